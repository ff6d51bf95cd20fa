zelvo_add_test(test_core_locale_env SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_locale_env.cpp LIBS zelvo_core)
