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
# Everything the install rules take from the build folder, so that `--target r5x r5x_docs`
# is enough for `cmake --install` and cpack (the socket picture's command is beside its tool).
add_custom_target(r5x_docs ALL
                  DEPENDS ${PROJECT_BINARY_DIR}/doc/r5x.1.gz ${PROJECT_BINARY_DIR}/doc/changelog.gz
                          ${PROJECT_BINARY_DIR}/doc/socket.svg)

# The documents as installed in the doc folder, where the README's links still lead: the
# doc/ pages and pictures sit in doc/ beside it as in the source, ARCHITECTURE.md beside
# it; the manual's source becomes the installed manual, LICENSE the copyright file.
function(r5x_installed_doc source output)
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=>" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(REPLACE "](${from})" "](${to})" text "${text}")
  endforeach()
  set(old "")
  if(EXISTS ${output})
    file(READ ${output} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${output} "${text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
endfunction()
set(installed_docs ${PROJECT_BINARY_DIR}/installed-docs)
set(r5x_doc_pages choices command-line development full-screen troubleshooting)
r5x_installed_doc(README.md ${installed_docs}/README.md
                  "doc/r5x.1.in=>../../man/man1/r5x.1.gz" "LICENSE=>copyright")
foreach(page IN LISTS r5x_doc_pages)
  r5x_installed_doc(doc/${page}.md ${installed_docs}/doc/${page}.md
                    "r5x.1.in=>../../../man/man1/r5x.1.gz")
endforeach()

install(TARGETS r5x RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/doc/r5x.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${installed_docs}/README.md ARCHITECTURE.md packaging/copyright
              ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
list(TRANSFORM r5x_doc_pages REPLACE "(.+)" "${installed_docs}/doc/\\1.md"
     OUTPUT_VARIABLE installed_pages)
install(FILES ${installed_pages} doc/screenshot.svg ${PROJECT_BINARY_DIR}/doc/socket.svg
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
install(FILES completion/r5x.bash RENAME r5x
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
