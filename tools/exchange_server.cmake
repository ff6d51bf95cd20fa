# Stand-in central exchange server (tests, demos, training).
add_executable(zelvo-exchange-server
  ${CMAKE_CURRENT_LIST_DIR}/zelvo-exchange-server/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zelvo-exchange-server/DemoData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zelvo-exchange-server/DemoData.h
  ${CMAKE_SOURCE_DIR}/core/Locale.cpp)
target_link_libraries(zelvo-exchange-server PRIVATE zelvo_settings zelvo_strict_strings zelvo_platform_text Qt6::Core)
