# What `cmake --install` adds besides the programs (src/CMakeLists.txt) and the files
# beside them, the desktop entry and the icon (resources/CMakeLists.txt): the manual
# page of tavrello-cli. And the Debian package: `make deb`, or `cpack -G DEB` in the
# build folder.

# The manual page, compressed as Debian keeps them (plain when gzip is missing).
find_program(TAVRELLO_GZIP gzip)
if(TAVRELLO_GZIP)
  set(_man_gz ${CMAKE_BINARY_DIR}/man/tavrello-cli.1.gz)
  add_custom_command(OUTPUT ${_man_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${TAVRELLO_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/docs/tavrello-cli.1 > ${_man_gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/tavrello-cli.1
    COMMENT "Compressing the manual page of tavrello-cli")
  add_custom_target(tavrello_manual ALL DEPENDS ${_man_gz})
  install(FILES ${_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${CMAKE_SOURCE_DIR}/docs/tavrello-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME tavrello)
set(CPACK_PACKAGE_VENDOR Corvenna)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tavrello <support@tavrello.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Translates the text cells of spreadsheet workbooks between English and Thai")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Tavrello translates the text held in the cells of spreadsheet workbooks (.xlsx,\n"
  ".xlsm, .xltx, .xltm) between English and Thai through the Google Cloud\n"
  "Translation API under your own API key. The window program (tavrello) takes a\n"
  "list of workbooks; the batch program (tavrello-cli) translates whole folders\n"
  "from a shell, in batches of texts, each distinct text once a run.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps; the window also needs Qt's
# platform plugins, which nothing links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6svg6, iputils-ping")
include(CPack)
