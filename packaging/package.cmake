# What `cmake --install` puts where, and the Debian package made from it
# with `cpack -G DEB` (see the README).

# Debian keeps manual pages and the changelog compressed.
set(voskarin_compressed ${CMAKE_BINARY_DIR}/compressed)
foreach(pair "man/voskarin.1;voskarin.1.gz" "packaging/changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  add_custom_command(OUTPUT ${voskarin_compressed}/${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${voskarin_compressed}
                     COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${source} > ${voskarin_compressed}/${compressed}
                     DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND voskarin_compressed_files ${voskarin_compressed}/${compressed})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${voskarin_compressed_files})

install(TARGETS voskarin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${voskarin_compressed}/voskarin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES VOSKARIN.DOC ${voskarin_compressed}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES examples/voskarin.service examples/voskarin.timer examples/voskarin.cron examples/voskarin.env
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES packaging/voskarin.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME voskarin)

set(CPACK_PACKAGE_NAME voskarin)
set(CPACK_PACKAGE_VENDOR "The VOSKARIN authors")
set(CPACK_PACKAGE_CONTACT "VOSKARIN maintainers <${VOSKARIN_FIRST_CONTACT}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "deletes temporary files on drives mapped to host directories")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "VOSKARIN deletes every *.TMP file on the drives it is given and, with\n"
    "-envdel, every file under the directories TMP and TEMP name. Drives are\n"
    "host directories named by VOSKARIN_DRIVE_A to VOSKARIN_DRIVE_Z. It can\n"
    "show what it would delete (--dry-run), spare files still in use\n"
    "(--older-than) and run at most once a day (-onceaday).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
