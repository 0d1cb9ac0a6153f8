# What `cmake --install` adds besides the programs (src/CMakeLists.txt) and their files,
# the desktop entry and the icon (resources/CMakeLists.txt): the manual pages, the
# copyright file and the changelog. And the Debian package: `make deb`, or
# `cpack -G DEB` in the build folder.

set(TAVRELLO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tavrello)

# Manual pages and the changelog, compressed as Debian keeps them (plain when gzip
# is missing).
find_program(TAVRELLO_GZIP gzip)
set(_compressed)
function(tavrello_compress source output destination)
  if(TAVRELLO_GZIP)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${TAVRELLO_GZIP} -9 -n -c ${source} > ${output}
      DEPENDS ${source}
      COMMENT "Compressing ${source}")
    install(FILES ${output} DESTINATION ${destination})
    set(_compressed ${_compressed} ${output} PARENT_SCOPE)
  else()
    install(FILES ${source} DESTINATION ${destination})
  endif()
endfunction()
tavrello_compress(${CMAKE_SOURCE_DIR}/docs/tavrello.1 ${CMAKE_BINARY_DIR}/man/tavrello.1.gz
  ${CMAKE_INSTALL_MANDIR}/man1)
tavrello_compress(${CMAKE_SOURCE_DIR}/docs/tavrello-cli.1 ${CMAKE_BINARY_DIR}/man/tavrello-cli.1.gz
  ${CMAKE_INSTALL_MANDIR}/man1)
tavrello_compress(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/man/changelog.Debian.gz
  ${TAVRELLO_DOC_DIR})
if(_compressed)
  add_custom_target(tavrello_manual ALL DEPENDS ${_compressed})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${TAVRELLO_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tavrello)

set(CPACK_PACKAGE_NAME tavrello)
set(CPACK_PACKAGE_VENDOR Corvenna)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tavrello <support@tavrello.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "translates spreadsheet workbooks between English and Thai")
# Lines of at most 80 characters, as the control file wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Tavrello translates the text held in the cells of spreadsheet workbooks\n"
  "between English and Thai through the Google Cloud Translation API under\n"
  "your own API key. The window program (tavrello) takes a list of workbooks;\n"
  "the batch program (tavrello-cli) translates whole folders from a shell, in\n"
  "batches of texts, each distinct text once a run.\n"
  ".\n"
  "Office Open XML workbooks (.xlsx, .xlsm, .xltx, .xltm) are read and written\n"
  "directly; .xls, .xlt, .ods, .ots, .fods and .xlsb workbooks go through\n"
  "LibreOffice Calc.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (Qt, libzip, pugixml, zlib, QtKeychain) come from
# dpkg-shlibdeps. Nothing links Qt's platform plugins, the Thai font the window's
# Thai texts need, or xdg-open, which opens the help page and the samples.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-thai-tlwg, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-calc, libqt6svg6, iputils-ping")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
