zelvo_add_test(test_core_inifile SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_inifile.cpp LIBS zelvo_core)
zelvo_add_test(test_core_paths SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_paths.cpp LIBS zelvo_core)
zelvo_add_test(test_core_paramstore SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_paramstore.cpp LIBS zelvo_core zelvo_test_support)
