# The project's own Firebird root: Debian's engine, but allowed to load our two
# function libraries from <root>/udf, and in SuperClassic mode so the program,
# the tools, isql-fb and the tests can all open one database file at a time.
set(FB_SYSTEM_ROOT /usr/lib/x86_64-linux-gnu/firebird/3.0 CACHE PATH "Debian's Firebird 3 root")
if(NOT EXISTS ${FB_SYSTEM_ROOT}/plugins/libEngine12.so)
  message(FATAL_ERROR "Firebird 3 embedded engine not found under ${FB_SYSTEM_ROOT} (install firebird3.0-server-core)")
endif()

file(MAKE_DIRECTORY ${ZELVO_FIREBIRD_ROOT} ${ZELVO_FIREBIRD_ROOT}/udf ${ZELVO_FIREBIRD_ROOT}/intl)

file(READ /etc/firebird/3.0/firebird.conf _fbconf)
string(REGEX REPLACE "\n[ \t]*(UdfAccess|ServerMode)[ \t]*=[^\n]*" "\n" _fbconf "${_fbconf}")
string(APPEND _fbconf "\n# Added for Zelvo\nUdfAccess = Restrict ${ZELVO_FIREBIRD_ROOT}/udf\nServerMode = SuperClassic\n")
# The page cache: 8 KB pages, per connection in SuperClassic; why this size:
# README, "The page cache".
set(ZELVO_FB_CACHE_PAGES 8192 CACHE STRING "DefaultDbCachePages of the project's Firebird root")
string(REGEX REPLACE "\n[ \t]*DefaultDbCachePages[ \t]*=[^\n]*" "\n" _fbconf "${_fbconf}")
string(APPEND _fbconf "DefaultDbCachePages = ${ZELVO_FB_CACHE_PAGES}\n")

file(WRITE ${ZELVO_FIREBIRD_ROOT}/firebird.conf.new "${_fbconf}")
file(COPY_FILE ${ZELVO_FIREBIRD_ROOT}/firebird.conf.new ${ZELVO_FIREBIRD_ROOT}/firebird.conf ONLY_IF_DIFFERENT)
file(REMOVE ${ZELVO_FIREBIRD_ROOT}/firebird.conf.new)

file(COPY_FILE /etc/firebird/3.0/plugins.conf ${ZELVO_FIREBIRD_ROOT}/plugins.conf ONLY_IF_DIFFERENT)
file(CREATE_LINK ${FB_SYSTEM_ROOT}/plugins ${ZELVO_FIREBIRD_ROOT}/plugins SYMBOLIC)
file(CREATE_LINK ${FB_SYSTEM_ROOT}/firebird.msg ${ZELVO_FIREBIRD_ROOT}/firebird.msg SYMBOLIC)
# intl must be a real folder: the engine does not find WIN1251 through a symlinked one.
file(COPY_FILE ${FB_SYSTEM_ROOT}/intl/libfbintl.so ${ZELVO_FIREBIRD_ROOT}/intl/libfbintl.so ONLY_IF_DIFFERENT)
file(COPY_FILE /etc/firebird/3.0/fbintl.conf ${ZELVO_FIREBIRD_ROOT}/intl/fbintl.conf ONLY_IF_DIFFERENT)

find_path(FIREBIRD_INCLUDE_DIR firebird/Interface.h REQUIRED)
find_library(FBCLIENT_LIBRARY NAMES fbclient REQUIRED)
find_library(IB_UTIL_LIBRARY NAMES ib_util PATHS ${FB_SYSTEM_ROOT}/lib REQUIRED)
add_library(Firebird::fbclient UNKNOWN IMPORTED)
set_target_properties(Firebird::fbclient PROPERTIES IMPORTED_LOCATION ${FBCLIENT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${FIREBIRD_INCLUDE_DIR})
