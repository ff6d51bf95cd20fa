# The project's own Firebird root: Debian's engine, but allowed to load our two
# function libraries from <root>/udf, and in SuperClassic mode so the program,
# the tools, isql-fb and the tests can all open one database file at a time.
# Its configuration comes from packaging/firebird/, never from this machine's
# /etc: a build must not depend on how the build machine's server was set up.
set(FB_SYSTEM_ROOT /usr/lib/x86_64-linux-gnu/firebird/3.0 CACHE PATH "Debian's Firebird 3 root")
if(NOT EXISTS ${FB_SYSTEM_ROOT}/plugins/libEngine12.so)
  message(FATAL_ERROR "Firebird 3 embedded engine not found under ${FB_SYSTEM_ROOT} (install firebird3.0-server-core)")
endif()

file(MAKE_DIRECTORY ${ZELVO_FIREBIRD_ROOT} ${ZELVO_FIREBIRD_ROOT}/udf ${ZELVO_FIREBIRD_ROOT}/intl ${ZELVO_FIREBIRD_LOCK})

# The page cache of each attachment (8 KB pages, per connection in SuperClassic);
# why this size: README, "The page cache".
set(ZELVO_FB_CACHE_PAGES 8192 CACHE STRING "DefaultDbCachePages of the project's Firebird root")
# zelvo_firebird_root_files(<dir> <installed at> <udf access>): a Firebird
# root's configuration and links into the engine, written to <dir> for a root
# that will live at <installed at>. Links are relative, so the tree stays whole
# wherever it is copied or unpacked with the engine at its usual place.
function(zelvo_firebird_root_files dir installed udf_access)
  set(ZELVO_UDF_ACCESS ${udf_access})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/firebird/firebird.conf.in ${dir}/firebird.conf @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/firebird/plugins.conf ${dir}/plugins.conf COPYONLY)
  file(MAKE_DIRECTORY ${dir}/intl)
  foreach(_link plugins firebird.msg intl/fbintl.conf)
    get_filename_component(_at ${installed}/${_link} DIRECTORY)
    file(RELATIVE_PATH _target ${_at} ${FB_SYSTEM_ROOT}/${_link})
    file(CREATE_LINK ${_target} ${dir}/${_link} SYMBOLIC)
  endforeach()
endfunction()
zelvo_firebird_root_files(${ZELVO_FIREBIRD_ROOT} ${ZELVO_FIREBIRD_ROOT} ${ZELVO_FIREBIRD_ROOT}/udf)
# A real file: the engine does not find WIN1251 through a symlinked library.
file(COPY_FILE ${FB_SYSTEM_ROOT}/intl/libfbintl.so ${ZELVO_FIREBIRD_ROOT}/intl/libfbintl.so ONLY_IF_DIFFERENT)

find_path(FIREBIRD_INCLUDE_DIR firebird/Interface.h REQUIRED)
find_library(FBCLIENT_LIBRARY NAMES fbclient REQUIRED)
find_library(IB_UTIL_LIBRARY NAMES ib_util PATHS ${FB_SYSTEM_ROOT}/lib REQUIRED)
add_library(Firebird::fbclient UNKNOWN IMPORTED)
set_target_properties(Firebird::fbclient PROPERTIES IMPORTED_LOCATION ${FBCLIENT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${FIREBIRD_INCLUDE_DIR})
