# What `cmake --install` puts where: the program, its manual page, its documentation and
# its bash completion. Tests, benchmarks and fuzzers are never installed.
include(GNUInstallDirs)

# Directories the install creates are 0755 whatever the umask (Debian policy).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The manual and the changelog go in compressed, the way man-db and Debian expect them;
# -n keeps the name and time out of the header so that builds are reproducible.
function(r5x_gzip input output)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9 -n -c ${input} > ${output}
                     DEPENDS ${input}
                     COMMENT "Compressing ${output}"
                     VERBATIM)
endfunction()

configure_file(doc/r5x.1.in ${PROJECT_BINARY_DIR}/doc/r5x.1 @ONLY)
r5x_gzip(${PROJECT_BINARY_DIR}/doc/r5x.1 ${PROJECT_BINARY_DIR}/doc/r5x.1.gz)
r5x_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_target(r5x_docs ALL
                  DEPENDS ${PROJECT_BINARY_DIR}/doc/r5x.1.gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)

install(TARGETS r5x RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/doc/r5x.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES completion/r5x.bash RENAME r5x
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
