find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport Qml)
add_executable(report_bench ${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp)
target_link_libraries(report_bench PRIVATE zelvo_settings zelvo_platform_report Qt6::Widgets)
target_compile_definitions(report_bench PRIVATE ZELVO_REPORT_EXAMPLES="${CMAKE_SOURCE_DIR}/platform/report/examples")

add_executable(report_query_bench ${CMAKE_CURRENT_LIST_DIR}/report_query_bench.cpp)
target_link_libraries(report_query_bench PRIVATE zelvo_settings zelvo_platform_report Qt6::Widgets)
