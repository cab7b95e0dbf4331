# What `cmake --install` puts where, and the Debian package made from it
# with `cpack -G DEB` (see the README).

# Debian keeps manual pages and the changelog compressed.
set(voskarin_compressed ${CMAKE_BINARY_DIR}/compressed)
foreach(pair "man/voskarin.1;voskarin.1.gz" "man/voskarin.rules.5;voskarin.rules.5.gz" "packaging/changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  add_custom_command(OUTPUT ${voskarin_compressed}/${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${voskarin_compressed}
                     COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${source} > ${voskarin_compressed}/${compressed}
                     DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND voskarin_compressed_files ${voskarin_compressed}/${compressed})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${voskarin_compressed_files})

# Two installs of one build: `cmake --install` below its prefix, and the
# Debian package below /usr with its settings in /etc. The files that name
# where things are installed (the program, for --help; the service; the
# cron line) are made once for each, so each names its own paths.
set(voskarin_unit_subdir lib/systemd/system)
set(voskarin_package_prefix /usr)

# The files of one install, in ${CMAKE_BINARY_DIR}/<install>: the
# program's host_build.h, voskarin.service and voskarin.cron.
function(voskarin_install_paths install prefix sysconfdir)
  set(directory ${CMAKE_BINARY_DIR}/${install})
  set(VOSKARIN_PROGRAM ${prefix}/${CMAKE_INSTALL_BINDIR}/voskarin)
  set(VOSKARIN_DRIVE_MAP ${sysconfdir}/default/voskarin)
  set(VOSKARIN_MANUAL_TEXT ${prefix}/${CMAKE_INSTALL_DOCDIR}/VOSKARIN.DOC)
  configure_file(${PROJECT_SOURCE_DIR}/platform/posix/run/host_build.h.in ${directory}/host_build.h @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/voskarin.service.in ${directory}/voskarin.service @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/examples/voskarin.cron.in ${directory}/voskarin.cron @ONLY)
endfunction()
voskarin_install_paths(installed ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_SYSCONFDIR})
voskarin_install_paths(packaged ${voskarin_package_prefix} /etc)

target_include_directories(voskarin BEFORE PRIVATE ${CMAKE_BINARY_DIR}/installed)
# The program of the package: the same but for the paths --help names.
add_executable(voskarin_packaged platform/posix/run/main.cpp)
target_include_directories(voskarin_packaged BEFORE PRIVATE ${CMAKE_BINARY_DIR}/packaged)
target_link_libraries(voskarin_packaged PRIVATE voskarin_core voskarin_posix)
target_link_options(voskarin_packaged PRIVATE ${VOSKARIN_HOST_PROGRAM_LINK_OPTIONS})
set_target_properties(voskarin_packaged PROPERTIES OUTPUT_NAME voskarin
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/packaged)

# What both installs hold, below the prefix.
install(FILES ${voskarin_compressed}/voskarin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${voskarin_compressed}/voskarin.rules.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES VOSKARIN.DOC ${voskarin_compressed}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES packaging/voskarin.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME voskarin)
install(FILES packaging/voskarin.timer DESTINATION ${voskarin_unit_subdir})

# `cmake --install`: the units below the prefix, where systemd looks too
# (/usr/local/lib/systemd/system), and the drive map in the prefix's
# settings, unless one is there already, which is kept.
install(TARGETS voskarin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT installed)
install(FILES ${CMAKE_BINARY_DIR}/installed/voskarin.service DESTINATION ${voskarin_unit_subdir}
        COMPONENT installed)
install(FILES ${CMAKE_BINARY_DIR}/installed/voskarin.cron DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        COMPONENT installed)
install(CODE "
  set(drive_map \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/voskarin\")
  if(EXISTS \"\${drive_map}\")
    message(STATUS \"Kept: \${drive_map}\")
  else()
    file(INSTALL DESTINATION \"${CMAKE_INSTALL_FULL_SYSCONFDIR}/default\" TYPE FILE
         RENAME voskarin FILES \"${PROJECT_SOURCE_DIR}/packaging/voskarin.default\")
  endif()
  if(NOT EXISTS \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_SYSCONFDIR}/voskarin.d/example.rules\")
    file(INSTALL DESTINATION \"${CMAKE_INSTALL_FULL_SYSCONFDIR}/voskarin.d\" TYPE FILE
         FILES \"${PROJECT_SOURCE_DIR}/packaging/example.rules\")
  endif()" COMPONENT installed)

# The package: the units in the system's unit directory, installed
# disabled; the drive map a conffile in /etc/default.
install(TARGETS voskarin_packaged RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT packaged EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/packaged/voskarin.service DESTINATION ${voskarin_unit_subdir}
        COMPONENT packaged EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/packaged/voskarin.cron DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        COMPONENT packaged EXCLUDE_FROM_ALL)
install(FILES packaging/voskarin.default DESTINATION /etc/default RENAME voskarin
        COMPONENT packaged EXCLUDE_FROM_ALL)
install(FILES packaging/example.rules DESTINATION /etc/voskarin.d COMPONENT packaged EXCLUDE_FROM_ALL)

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
set(CPACK_PACKAGING_INSTALL_PREFIX ${voskarin_package_prefix})
# The package holds what both installs hold and its own files, never
# those of `cmake --install`.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};voskarin;Unspecified;/"
                                 "${CMAKE_BINARY_DIR};voskarin;packaged;/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/conffiles ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/prerm ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded with the journal's first entry, so the scan of the libraries
# linked does not find it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsystemd0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
