# One interface target carries the language level and warnings; every module links it.
add_library(zelvo_settings INTERFACE)
target_compile_features(zelvo_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(zelvo_settings INTERFACE
  -Wall -Wextra -Wshadow -Wold-style-cast -Woverloaded-virtual -Wcast-qual -Wnon-virtual-dtor)
option(ZELVO_WERROR "Treat warnings in project code as errors" OFF)
if(ZELVO_WERROR)
  target_compile_options(zelvo_settings INTERFACE -Werror)
endif()
# ZELVO_SANITIZE=address,undefined builds the whole tree with those sanitizers;
# the test command runs the suite a second time in such a build.
set(ZELVO_SANITIZE "" CACHE STRING "Sanitizers for the whole tree, e.g. address,undefined (empty: none)")
# Code that another process loads (the engine's function libraries: isql-fb and
# the server have no sanitizer runtime) sets the target property ZELVO_NO_SANITIZE.
if(ZELVO_SANITIZE)
  set(_san "$<NOT:$<BOOL:$<TARGET_PROPERTY:ZELVO_NO_SANITIZE>>>")
  target_compile_options(zelvo_settings INTERFACE
    "$<${_san}:-fsanitize=${ZELVO_SANITIZE};-fno-sanitize-recover=all;-fno-omit-frame-pointer>")
  target_link_options(zelvo_settings INTERFACE "$<${_san}:-fsanitize=${ZELVO_SANITIZE}>")
endif()
target_compile_definitions(zelvo_settings INTERFACE
  QT_NO_KEYWORDS
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  ZELVO_VERSION="${PROJECT_VERSION}")
target_include_directories(zelvo_settings INTERFACE ${CMAKE_SOURCE_DIR})

# The program's own code never turns bytes into text by accident: every text
# says how it is encoded. Linked PRIVATE by the program's libraries and
# executables; tests, full of literal expectations, are spared.
add_library(zelvo_strict_strings INTERFACE)
target_compile_definitions(zelvo_strict_strings INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_USE_QSTRINGBUILDER)

# zelvo_add_module(<target> <deps...>): one library per folder, every .cpp in it.
function(zelvo_add_module target)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
                                   ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(${target} STATIC ${srcs})
  target_link_libraries(${target} PUBLIC zelvo_settings ${ARGN})
  target_link_libraries(${target} PRIVATE zelvo_strict_strings)
endfunction()

# A test that goes wrong (a loop that never ends, a wait for an answer that never comes) must fail
# within minutes, not hold the suite: every test has a limit a wide margin above what it needs on
# a busy two-core machine. ZELVO_TEST_TIMEOUT is the limit of a test that names none; a slow test
# names its own with TIMEOUT.
if(NOT DEFINED ZELVO_TEST_TIMEOUT)
  set(ZELVO_TEST_TIMEOUT 120)
endif()
# Tests that may need longer, by name. Measured on a busy two-core machine (load 16), the slowest
# tests take about 30 s (the price list's statements and window); the shared-server test gets more
# because it waits up to two minutes for a server it starts, and should say so itself.
set(ZELVO_SLOW_TESTS test_server_shared=240)
# zelvo_test_timeout(<var> <seconds>): the limit for this build, in <var>. Under the sanitizers a
# test gets twice as long, up to the 300 s every test used to have there.
function(zelvo_test_timeout var seconds)
  set(_limit ${seconds})
  if(ZELVO_SANITIZE)
    math(EXPR _limit "${seconds} * 2")
    if(_limit GREATER 300 AND seconds LESS_EQUAL 300)
      set(_limit 300)
    endif()
  endif()
  set(${var} ${_limit} PARENT_SCOPE)
endfunction()

# zelvo_add_test(<name> [GUI] [TIMEOUT seconds] SOURCES ... LIBS ...): a GoogleTest binary
# registered with CTest. Its main (tests/support/TestMain.cpp) makes the Qt application: a widget
# one with GUI.
function(zelvo_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${ZELVO_TEST_TIMEOUT})
    foreach(entry ${ZELVO_SLOW_TESTS})
      if(entry MATCHES "^${name}=([0-9]+)$")
        set(T_TIMEOUT ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endif()
  zelvo_test_timeout(_timeout ${T_TIMEOUT})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    set(_main zelvo_test_main_gui)
  else()
    set(_main zelvo_test_main)
  endif()
  target_link_libraries(${name} PRIVATE zelvo_settings ${T_LIBS} ${_main} GTest::gtest)
  target_compile_definitions(${name} PRIVATE ZELVO_FIREBIRD_ROOT="${ZELVO_FIREBIRD_ROOT}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  # Test databases live in memory when it can: every commit waits for the disk otherwise.
  set(_tmp "")
  if(IS_DIRECTORY /dev/shm)
    set(_tmp ";TMPDIR=/dev/shm")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FIREBIRD=${ZELVO_FIREBIRD_ROOT};FIREBIRD_LOCK=${ZELVO_FIREBIRD_LOCK};ZELVO_SCHEMA_DIR=${CMAKE_SOURCE_DIR}/schema${_tmp}"
    TIMEOUT ${_timeout})
endfunction()

# zelvo_add_subsystem(<name> [ENGINE_LIBS ...] [UI_LIBS ...] [UI_SOURCES file...])
# A subsystem folder builds two libraries, so its rules are tested without a window:
#   zelvo_<name>     the engine: every file of the folder but the windows; Qt Core only
#   zelvo_<name>_ui  the windows: files named Tfm*, T_fm*, Registration.*, and UI_SOURCES
# Either is left out when it would be empty.
function(zelvo_add_subsystem name)
  cmake_parse_arguments(S "" "" "ENGINE_LIBS;UI_LIBS;UI_SOURCES" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
                                   ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  set(ui "")
  set(engine "")
  foreach(f ${all})
    get_filename_component(n ${f} NAME)
    if(n MATCHES "^(Tfm|T_fm|Registration\\.)" OR n IN_LIST S_UI_SOURCES)
      list(APPEND ui ${f})
    else()
      list(APPEND engine ${f})
    endif()
  endforeach()
  if(engine)
    add_library(zelvo_${name} STATIC ${engine})
    target_link_libraries(zelvo_${name} PUBLIC zelvo_settings Qt6::Core ${S_ENGINE_LIBS})
    target_link_libraries(zelvo_${name} PRIVATE zelvo_strict_strings)
    set_property(GLOBAL APPEND PROPERTY ZELVO_ENGINE_TARGETS zelvo_${name})
  endif()
  if(ui)
    add_library(zelvo_${name}_ui STATIC ${ui})
    target_link_libraries(zelvo_${name}_ui PUBLIC zelvo_settings Qt6::Widgets ${S_UI_LIBS})
    target_link_libraries(zelvo_${name}_ui PRIVATE zelvo_strict_strings)
    if(engine)
      target_link_libraries(zelvo_${name}_ui PUBLIC zelvo_${name})
    endif()
  endif()
endfunction()

# Fails the configure when an engine library reaches Qt Widgets through any of its links.
function(zelvo_check_engine_links)
  get_property(targets GLOBAL PROPERTY ZELVO_ENGINE_TARGETS)
  foreach(t ${targets})
    set(seen "")
    set(queue ${t})
    while(queue)
      list(POP_FRONT queue cur)
      if(cur IN_LIST seen OR NOT TARGET ${cur})
        continue()
      endif()
      list(APPEND seen ${cur})
      if(cur STREQUAL "Qt6::Widgets" OR cur STREQUAL "Qt6::Gui")
        message(FATAL_ERROR "${t} is an engine library but links ${cur} (through: ${seen})")
      endif()
      get_target_property(aliased ${cur} ALIASED_TARGET)
      if(aliased)
        list(APPEND queue ${aliased})
      endif()
      get_target_property(deps ${cur} INTERFACE_LINK_LIBRARIES)
      if(deps)
        foreach(d ${deps})
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
          list(APPEND queue ${d})
        endforeach()
      endif()
    endwhile()
  endforeach()
endfunction()
