add_executable(price_load_bench ${CMAKE_CURRENT_LIST_DIR}/price_load_bench.cpp
  ${CMAKE_SOURCE_DIR}/tools/zelvo-exchange-server/DemoData.cpp)
target_link_libraries(price_load_bench PRIVATE zelvo_settings zelvo_exchange zelvo_core zelvo_prices zelvo_schema
  zelvo_platform_db zelvo_platform_text Qt6::Core)
