# The message and input dialogs and the application-wide error handler.
zelvo_add_test(test_core_dialogs GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dialogs.cpp LIBS zelvo_core_ui Qt6::Widgets Qt6::Test)
