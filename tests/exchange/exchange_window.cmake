zelvo_add_test(test_exchange_window GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ExchangeTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/test_exchange_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_exchange_dialer.cpp
    ${CMAKE_SOURCE_DIR}/tests/net/NetTestSupport.h
    ${CMAKE_SOURCE_DIR}/tests/net/NetTestSupport.cpp
  LIBS zelvo_exchange_ui zelvo_test_support Qt6::Widgets Qt6::Test)
target_compile_definitions(test_exchange_window PRIVATE
  ZELVO_EXCHANGE_SERVER="$<TARGET_FILE:zelvo-exchange-server>"
  ZELVO_SMTP_SERVER_PY="${CMAKE_SOURCE_DIR}/tests/net/smtp_server.py")
add_dependencies(test_exchange_window zelvo-exchange-server)
