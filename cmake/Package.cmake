# The Debian package, made by `cpack -G DEB` in a build folder from the install rules.
set(R5X_MAINTAINER "the r5x developers <r5x@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME r5x)
set(CPACK_PACKAGE_VENDOR "the r5x developers")
set(CPACK_PACKAGE_CONTACT "${R5X_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "programmer for AT89C51/AT89C52 chips on the R5X parallel-port adapter")
# Debian's long description: paragraphs are separated by a line holding a lone ".".
set(CPACK_PACKAGE_DESCRIPTION
    "r5x programs the Atmel AT89C51 (4 KB flash) and AT89C52 (8 KB flash)
microcontrollers in the R5X adapter on a PC parallel port, through Linux ppdev.
.
Run without a command it is a full-screen, menu-driven terminal program with
the screens and keys of the DOS program its users know: blank check, erase,
read, compare, program with verify, Auto Program and lock bits; binary,
Intel HEX and Motorola S-record files; a hex editor and a Setup menu.
.
Run with a command (id, blank, erase, read, verify, write, lock, info) it does
one job with a progress bar and an exit code, for Makefiles and production
benches. A built-in simulated board and chip let every operation be tried
without the hardware.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${R5X_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# `man r5x` needs man-db and the completion bash-completion; apt installs Recommends by
# default, so a minimal system gets both, and --no-install-recommends still leaves them out.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "man-db, bash-completion")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageTools.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageDepends.cmake)

include(CPack)

if(R5X_TESTS)
  enable_testing()
  add_subdirectory(tests/packaging)
endif()
