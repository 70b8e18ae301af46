# Run by cpack after it made the Debian package: a package whose Depends line is empty
# installs and then cannot find its libraries, so it is removed and cpack fails.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND dpkg-deb -f ${deb} Depends OUTPUT_VARIABLE depends
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR depends STREQUAL "")
    file(REMOVE ${deb})
    message(FATAL_ERROR "${deb} came out without a Depends line; it was removed")
  endif()
endforeach()
