# Qt's own dialogs and menus in Russian.
zelvo_add_test(test_core_qt_translations GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_qt_translations.cpp
  LIBS zelvo_core Qt6::Widgets)
