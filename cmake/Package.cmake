# Installation and the Debian package (cpack). The program goes to
# /usr/lib/zelvo with the Firebird root it needs beside it, so the embedded
# engine finds our two function libraries the same way as in the build tree;
# /usr/bin holds links. User files live in the per-user data folder (the
# zelvo.installed marker tells the program so).
include(GNUInstallDirs)
set(ZELVO_INSTALL_DIR lib/zelvo)
set(_fbroot ${ZELVO_INSTALL_DIR}/firebird)

install(TARGETS Zelvo zelvo-db zelvo-exchange-server RUNTIME DESTINATION ${ZELVO_INSTALL_DIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/zelvo-firebird-server DESTINATION ${ZELVO_INSTALL_DIR})
install(TARGETS brs_udf brs_udf_2_0_2_51 LIBRARY DESTINATION ${_fbroot}/udf)

# The installed root's configuration: the UDF folder relative to the root, so
# the same file works wherever the tree is unpacked.
file(READ /etc/firebird/3.0/firebird.conf _fbconf_inst)
string(REGEX REPLACE "\n[ \t]*(UdfAccess|ServerMode)[ \t]*=[^\n]*" "\n" _fbconf_inst "${_fbconf_inst}")
string(APPEND _fbconf_inst "\n# Added for Zelvo\nUdfAccess = Restrict udf\nServerMode = SuperClassic\n")
# The page cache, as in the build tree's root (cmake/FirebirdRoot.cmake).
string(REGEX REPLACE "\n[ \t]*DefaultDbCachePages[ \t]*=[^\n]*" "\n" _fbconf_inst "${_fbconf_inst}")
string(APPEND _fbconf_inst "DefaultDbCachePages = ${ZELVO_FB_CACHE_PAGES}\n")
set(_stage ${CMAKE_BINARY_DIR}/package-stage)
file(WRITE ${_stage}/firebird.conf "${_fbconf_inst}")
file(WRITE ${_stage}/zelvo.installed "")
file(CREATE_LINK ${FB_SYSTEM_ROOT}/plugins ${_stage}/plugins SYMBOLIC)
file(CREATE_LINK ${FB_SYSTEM_ROOT}/firebird.msg ${_stage}/firebird.msg SYMBOLIC)
foreach(_bin Zelvo zelvo-db zelvo-exchange-server zelvo-firebird-server)
  string(TOLOWER ${_bin} _link)
  file(CREATE_LINK ../${ZELVO_INSTALL_DIR}/${_bin} ${_stage}/${_link} SYMBOLIC)
  install(FILES ${_stage}/${_link} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
install(FILES ${_stage}/firebird.conf /etc/firebird/3.0/plugins.conf DESTINATION ${_fbroot})
install(FILES ${_stage}/plugins ${_stage}/firebird.msg DESTINATION ${_fbroot})
install(FILES ${FB_SYSTEM_ROOT}/intl/libfbintl.so /etc/firebird/3.0/fbintl.conf DESTINATION ${_fbroot}/intl)
install(FILES ${_stage}/zelvo.installed DESTINATION ${ZELVO_INSTALL_DIR})

install(FILES packaging/zelvo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/zelvo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(_page zelvo-db zelvo-exchange-server)
  configure_file(packaging/${_page}.1 ${_stage}/${_page}.1 @ONLY)
  install(FILES ${_stage}/${_page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zelvo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brisol")
set(CPACK_PACKAGE_CONTACT "Zelvo maintainers <zelvo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ordering workstation for retail pharmacies")
set(CPACK_PACKAGE_DESCRIPTION "Consolidated price list of all suppliers, orders for one or several own points, exchange of price lists, orders, refusals and invoices with a central server, invoice pricing and reports, on an embedded Firebird 3 database or a Firebird server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debug information stays in the build tree; a workstation gets the lean program.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core, firebird3.0-common, libib-util")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, firebird3.0-utils, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
