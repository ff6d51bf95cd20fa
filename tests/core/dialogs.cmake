# The message and input dialogs and the application-wide error handler. Built from their own
# sources so the widget tests do not wait on the rest of the core library.
zelvo_add_test(core_dialogs
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_dialogs.cpp
    ${CMAKE_SOURCE_DIR}/core/CustomMessage.h ${CMAKE_SOURCE_DIR}/core/CustomMessage.cpp
    ${CMAKE_SOURCE_DIR}/core/InputQuery.h ${CMAKE_SOURCE_DIR}/core/InputQuery.cpp
    ${CMAKE_SOURCE_DIR}/core/ErrorHandler.h ${CMAKE_SOURCE_DIR}/core/ErrorHandler.cpp
    ${CMAKE_SOURCE_DIR}/core/Locale.h ${CMAKE_SOURCE_DIR}/core/Locale.cpp
  LIBS Qt6::Widgets Qt6::Test)
