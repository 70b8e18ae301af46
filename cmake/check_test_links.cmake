# Fails when a test program links a layer its folder's tests may not use (test_layers.cmake):
# one above the layer it tests, or one beside it that the table does not name.
# Run as: cmake -DLINKS=<file> -P check_test_links.cmake, where the file (written when
# the tests are configured) sets R5X_TEST_FOLDERS and, for each, R5X_TEST_LINKS_<folder>:
# the layers its program links, directly or through another library.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED LINKS)
  message(FATAL_ERROR "LINKS is not set")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/test_layers.cmake)
include(${LINKS})
r5x_check_layer_order()
r5x_check_test_table()

set(violations "")
foreach(dir IN LISTS R5X_TEST_FOLDERS)
  r5x_tests_layer(${dir} layer)
  r5x_tests_allowed(${layer} allowed)
  foreach(linked IN LISTS R5X_TEST_LINKS_${dir})
    if(linked IN_LIST allowed)
      continue()
    endif()
    r5x_layer_closure(${linked} below)
    if(layer IN_LIST below)
      list(APPEND violations "tests/${dir} links r5x_${linked}, which is above ${layer}")
    else()
      list(APPEND violations "tests/${dir} links r5x_${linked}, which the tests of ${layer} do not use")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "Test links broken:\n${text}")
endif()
message(STATUS "Test programs link only their layers")
