zelvo_add_test(test_exchange_run
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ExchangeTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/test_exchange_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_exchange_update_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_exchange_unattended.cpp
  LIBS zelvo_test_servers zelvo_exchange zelvo_test_support Qt6::Core)
target_compile_definitions(test_exchange_run PRIVATE ZELVO_PROGRAM="$<TARGET_FILE:Zelvo>")
add_dependencies(test_exchange_run Zelvo)
