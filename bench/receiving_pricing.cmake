add_executable(receiving_pricing_bench ${CMAKE_CURRENT_LIST_DIR}/receiving_pricing_bench.cpp)
target_link_libraries(receiving_pricing_bench PRIVATE zelvo_settings zelvo_receiving zelvo_schema zelvo_platform_db
                                                      Qt6::Core)
