# The generic record editor and the grid column settings window, on a real database.
zelvo_add_test(test_core_editor_columns GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_editor_columns.cpp
               LIBS zelvo_core_ui zelvo_browse zelvo_test_support Qt6::Widgets Qt6::Test)
