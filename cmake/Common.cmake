# One interface target carries the language level and warnings; every module links it.
add_library(zelvo_settings INTERFACE)
target_compile_features(zelvo_settings INTERFACE cxx_std_20)
target_compile_options(zelvo_settings INTERFACE -Wall -Wextra -Wnon-virtual-dtor)
option(ZELVO_WERROR "Treat warnings in project code as errors" OFF)
if(ZELVO_WERROR)
  target_compile_options(zelvo_settings INTERFACE -Werror)
endif()
target_compile_definitions(zelvo_settings INTERFACE
  QT_NO_KEYWORDS
  ZELVO_VERSION="${PROJECT_VERSION}")
target_include_directories(zelvo_settings INTERFACE ${CMAKE_SOURCE_DIR})

# zelvo_add_module(<target> <deps...>): one library per folder, every .cpp in it.
function(zelvo_add_module target)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
                                   ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(${target} STATIC ${srcs})
  target_link_libraries(${target} PUBLIC zelvo_settings ${ARGN})
endfunction()

# zelvo_add_test(<name> SOURCES ... LIBS ...): a GoogleTest binary registered with CTest.
function(zelvo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE zelvo_settings ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ZELVO_FIREBIRD_ROOT="${ZELVO_FIREBIRD_ROOT}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  # Test databases live in memory when it can: every commit waits for the disk otherwise.
  set(_tmp "")
  if(IS_DIRECTORY /dev/shm)
    set(_tmp ";TMPDIR=/dev/shm")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FIREBIRD=${ZELVO_FIREBIRD_ROOT};ZELVO_SCHEMA_DIR=${CMAKE_SOURCE_DIR}/schema${_tmp}"
    TIMEOUT 300)
endfunction()
