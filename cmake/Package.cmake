# Installation and the Debian package (cpack). The program goes to
# /usr/lib/zelvo with the Firebird root it needs beside it, so the embedded
# engine finds our two function libraries the same way as in the build tree;
# /usr/bin holds links. User files live in the per-user data folder (the
# zelvo.installed marker tells the program so). Nothing is written into the
# Firebird packages' folders: our root only links to the engine.
include(GNUInstallDirs)
set(ZELVO_INSTALL_DIR lib/zelvo)
set(_fbroot ${ZELVO_INSTALL_DIR}/firebird)
set(ZELVO_MAINTAINER "Brisol Zelvo team <zelvo@brisol.ru>" CACHE STRING
    "Maintainer field of the Debian package: Name <address>")

# Hardening of what the package delivers, with the flags Debian's own packages
# get (dpkg-buildflags, every hardening feature on).
if(NOT ZELVO_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    foreach(_kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${DPKG_BUILDFLAGS} --get ${_kind}
                      OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE)
      separate_arguments(_flags UNIX_COMMAND "${_flags}")
      # Optimisation, debug information and path maps stay the build type's.
      list(FILTER _flags EXCLUDE REGEX "^-O|^-g$|^-ffile-prefix-map|^-fdebug-prefix-map")
      set(_hardening_${_kind} ${_flags})
    endforeach()
    # Compiled into every piece of the program, the libraries it links included
    # (the program's code is what links zelvo_strict_strings; tests are spared).
    target_compile_options(zelvo_strict_strings INTERFACE ${_hardening_CPPFLAGS} ${_hardening_CXXFLAGS})
    foreach(_target Zelvo zelvo-db zelvo-exchange-server brs_udf brs_udf_2_0_2_51)
      target_compile_options(${_target} PRIVATE ${_hardening_CPPFLAGS} ${_hardening_CXXFLAGS})
      target_link_options(${_target} PRIVATE ${_hardening_LDFLAGS})
    endforeach()
  endif()
endif()

install(TARGETS Zelvo zelvo-db zelvo-exchange-server RUNTIME DESTINATION ${ZELVO_INSTALL_DIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/zelvo-firebird-server DESTINATION ${ZELVO_INSTALL_DIR})
install(TARGETS brs_udf brs_udf_2_0_2_51 LIBRARY DESTINATION ${_fbroot}/udf
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The installed root: the UDF folder relative to the root, so the same file
# works wherever the tree is unpacked.
set(_stage ${CMAKE_BINARY_DIR}/package-stage)
file(REMOVE_RECURSE ${_stage})
set(_package_prefix /usr)
zelvo_firebird_root_files(${_stage}/firebird ${_package_prefix}/${_fbroot} udf)
install(FILES ${_stage}/firebird/firebird.conf ${_stage}/firebird/plugins.conf DESTINATION ${_fbroot})
install(FILES ${_stage}/firebird/plugins ${_stage}/firebird/firebird.msg DESTINATION ${_fbroot})
install(FILES ${_stage}/firebird/intl/fbintl.conf ${FB_SYSTEM_ROOT}/intl/libfbintl.so DESTINATION ${_fbroot}/intl)
file(WRITE ${_stage}/zelvo.installed "")
install(FILES ${_stage}/zelvo.installed DESTINATION ${ZELVO_INSTALL_DIR})
foreach(_bin Zelvo zelvo-db zelvo-exchange-server zelvo-firebird-server)
  string(TOLOWER ${_bin} _link)
  file(CREATE_LINK ../${ZELVO_INSTALL_DIR}/${_bin} ${_stage}/${_link} SYMBOLIC)
  install(FILES ${_stage}/${_link} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

install(FILES packaging/zelvo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The nightly exchange and backup as systemd user units, shipped disabled: a user
# turns them on with systemctl --user enable --now zelvo-exchange.timer zelvo-backup.timer.
install(FILES packaging/zelvo-exchange.service packaging/zelvo-exchange.timer packaging/zelvo-backup.service
              packaging/zelvo-backup.timer DESTINATION lib/systemd/user)
install(FILES packaging/zelvo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Man pages and the changelog compressed as Debian wants them: best
# compression, no name or time stamp in the gzip header.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(zelvo_gzip in out)
  execute_process(COMMAND ${GZIP_PROGRAM} -9n -c ${in} OUTPUT_FILE ${out} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip ${in} failed")
  endif()
endfunction()
set(ZELVO_VERSION ${PROJECT_VERSION})
foreach(_page zelvo zelvo-db zelvo-exchange-server zelvo-firebird-server)
  configure_file(packaging/${_page}.1 ${_stage}/${_page}.1 @ONLY)
  zelvo_gzip(${_stage}/${_page}.1 ${_stage}/${_page}.1.gz)
  install(FILES ${_stage}/${_page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
string(REGEX MATCH "<[^>]+>" _maintainer_address "${ZELVO_MAINTAINER}")
string(REGEX REPLACE "[ ]*<[^>]+>" "" ZELVO_MAINTAINER_NAME "${ZELVO_MAINTAINER}")
configure_file(packaging/changelog ${_stage}/changelog.Debian @ONLY)
zelvo_gzip(${_stage}/changelog.Debian ${_stage}/changelog.Debian.gz)
install(FILES ${_stage}/changelog.Debian.gz packaging/copyright README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zelvo)

# The engine's version exactly: our root carries a copy of its character-set
# library and links to its plugins, so an engine update must come with ours.
execute_process(COMMAND dpkg-query -W -f=\${Version} firebird3.0-server-core
                OUTPUT_VARIABLE _fb_version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR _fb_version STREQUAL "")
  message(FATAL_ERROR "firebird3.0-server-core is not installed: its version goes into the package's dependencies")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_VENDOR "Brisol")
set(CPACK_PACKAGE_CONTACT "${ZELVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ordering workstation for retail pharmacies")
set(CPACK_PACKAGE_DESCRIPTION "Consolidated price list of all suppliers, orders for one or several own
points, exchange of price lists, orders, refusals and invoices with a
central server, invoice pricing and reports, on an embedded Firebird 3
database or a Firebird server. The user interface is in Russian.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${_package_prefix})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The function libraries link the engine's ib_util, which has no shlibs entry.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${FB_SYSTEM_ROOT}/lib)
# Debug information stays in the build tree; a workstation gets the lean program.
set(CPACK_STRIP_FILES ON)
# libib-util and the client library come from the libraries' own dependencies (shlibdeps).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core (= ${_fb_version}), firebird3.0-common (= ${_fb_version})")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, firebird3.0-utils, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
