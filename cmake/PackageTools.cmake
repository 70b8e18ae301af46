# Read by cpack before it makes the Debian package. The package's Depends line comes from
# dpkg-shlibdeps, which CPack only runs on the files that `file` calls ELF; without either
# tool CPack fails with a bare "file utility is not available" or, worse, makes a package
# with an empty Depends that installs and then cannot find its libraries. Stop first and
# name the missing packages.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(r5x_missing "")
  foreach(tool_package IN ITEMS "dpkg-shlibdeps:dpkg-dev" "file:file")
    string(REPLACE ":" ";" tool_package "${tool_package}")
    list(GET tool_package 0 tool)
    list(GET tool_package 1 package)
    # Only the PATH, as a shell would look: CMake's own default folders would find a
    # tool the user's PATH does not reach.
    find_program(r5x_${tool}_found ${tool} PATHS ENV PATH NO_DEFAULT_PATH NO_CACHE)
    if(NOT r5x_${tool}_found)
      list(APPEND r5x_missing "${tool} (package ${package})")
    endif()
  endforeach()
  if(r5x_missing)
    list(JOIN r5x_missing ", " r5x_missing_text)
    string(REGEX REPLACE "[^;]* \\(package ([^)]*)\\)" "\\1" r5x_packages "${r5x_missing}")
    list(JOIN r5x_packages " " r5x_packages)
    message(FATAL_ERROR
      "The Debian package is made with ${r5x_missing_text}: they find the libraries r5x "
      "depends on, and without them its Depends would be empty. Install, as root:\n"
      "  apt-get install -y --no-install-recommends ${r5x_packages}")
  endif()
endif()
