zelvo_add_test(test_exchange_window GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ExchangeTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/test_exchange_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_exchange_dialer.cpp
  LIBS zelvo_test_servers zelvo_exchange_ui zelvo_test_support Qt6::Widgets Qt6::Test)
