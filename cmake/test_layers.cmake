# What the tests may link, from the layer table (layers.cmake): the test program of a
# layer's folder (tests/<layer>) links that layer's library, the layers the table says it
# uses, and the shared fixtures (tests/support) that need nothing more, so a layer's tests
# build without the layers above it.

# The shared fixtures, one library per row (tests/support/<row>.cpp, or headers only),
# and what each uses: layers, and rows listed before it.
set(R5X_SUPPORT
  fake_port       # a port that records every access and shows the latches, a clock that only counts
  scripted_files  # the host's files with failures from a script
  json_value      # a strict JSON reader
  device_files    # the guard on /dev/full and /dev/zero
  record_texts    # bytes in a pattern, Intel HEX and S-record texts of them
  pg_cluster      # a throwaway PostgreSQL server on a private socket
  adapter_rig     # the driver on the fake port
  board_rig       # the driver on the simulated board
  sim_rig         # the whole App on the simulated board
  headless_app)   # the whole App on an idle port

set(R5X_SUPPORT_USES_fake_port port records)
set(R5X_SUPPORT_USES_scripted_files host)
set(R5X_SUPPORT_USES_json_value "")
set(R5X_SUPPORT_USES_device_files "")
set(R5X_SUPPORT_USES_record_texts "")
set(R5X_SUPPORT_USES_pg_cluster "")
set(R5X_SUPPORT_USES_adapter_rig adapter fake_port)
set(R5X_SUPPORT_USES_board_rig sim adapter_rig)
set(R5X_SUPPORT_USES_sim_rig shell adapter_rig)
set(R5X_SUPPORT_USES_headless_app shell)

# Layers a folder's tests use beside their own: only a layer that does not use theirs
# (a sibling, never one above).
set(R5X_TESTS_ALSO_sim adapter)  # the board is driven by the real driver
set(R5X_TESTS_ALSO_device sim)   # the Program menu runs on the simulated board

# Test folders that are not a layer's, or that test the whole program as the shell's:
# they run the binary (cli, e2e).
set(R5X_TESTS_LAYER_cli shell)
set(R5X_TESTS_LAYER_e2e shell)

# Sets <out> to the layer whose tests tests/<dir> holds.
function(r5x_tests_layer dir out)
  if(DEFINED R5X_TESTS_LAYER_${dir})
    set(${out} ${R5X_TESTS_LAYER_${dir}} PARENT_SCOPE)
  else()
    set(${out} ${dir} PARENT_SCOPE)
  endif()
endfunction()

# Sets <out> to the layers the tests of <layer> may link: the layer, what it uses, and
# its R5X_TESTS_ALSO layers with what they use.
function(r5x_tests_allowed layer out)
  set(allowed ${layer})
  foreach(name IN ITEMS ${layer} ${R5X_TESTS_ALSO_${layer}})
    r5x_layer_closure(${name} used)
    list(APPEND allowed ${name} ${used})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# Sets <out> to every layer support row <row> needs, directly or through another row.
function(r5x_support_layers row out)
  set(layers "")
  foreach(used IN LISTS R5X_SUPPORT_USES_${row})
    if(used IN_LIST R5X_SUPPORT)
      r5x_support_layers(${used} more)
      list(APPEND layers ${more})
    else()
      r5x_layer_closure(${used} more)
      list(APPEND layers ${used} ${more})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES layers)
  set(${out} ${layers} PARENT_SCOPE)
endfunction()

# Sets <out> to the support rows the tests of <layer> link: those needing no layer beyond
# what they may link.
function(r5x_tests_support layer out)
  r5x_tests_allowed(${layer} allowed)
  set(rows "")
  foreach(row IN LISTS R5X_SUPPORT)
    r5x_support_layers(${row} needs)
    set(fits TRUE)
    foreach(need IN LISTS needs)
      if(NOT need IN_LIST allowed)
        set(fits FALSE)
      endif()
    endforeach()
    if(fits)
      list(APPEND rows ${row})
    endif()
  endforeach()
  set(${out} ${rows} PARENT_SCOPE)
endfunction()

# Fails unless each support row uses known layers and rows listed before it, and each
# R5X_TESTS_ALSO layer is beside its folder's layer, not above it.
function(r5x_check_test_table)
  set(before "")
  foreach(row IN LISTS R5X_SUPPORT)
    foreach(used IN LISTS R5X_SUPPORT_USES_${row})
      if(NOT used IN_LIST before AND NOT used IN_LIST R5X_LAYERS)
        message(FATAL_ERROR "support ${row} uses ${used}, which is neither a layer nor a row before it")
      endif()
    endforeach()
    list(APPEND before ${row})
  endforeach()
  foreach(layer IN LISTS R5X_LAYERS)
    foreach(also IN LISTS R5X_TESTS_ALSO_${layer})
      r5x_layer_closure(${also} below)
      if(also STREQUAL layer OR layer IN_LIST below OR NOT also IN_LIST R5X_LAYERS)
        message(FATAL_ERROR "the tests of ${layer} may not use ${also}: it is not a layer beside it")
      endif()
    endforeach()
  endforeach()
endfunction()
