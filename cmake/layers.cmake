# The layers of the code, lowest first: one library per row, held in the folder of its
# name under src/, and the project libraries it uses.
# A library may use only libraries listed before it, so the dependencies run one way.
# The build links each library with exactly these (CMakeLists.txt, r5x_library), and
# cmake/check_layers.cmake lets a folder include only from itself and what its libraries
# use, directly or through another; so what compiles is what links.
set(R5X_LAYERS
  host        # files, processes, clocks, real-time waits, the hex formatter
  console     # the cell model, headless and text consoles, keys, CP437
  terminal    # the ncurses front end
  port        # parallel port back ends, the bus, the recording port and the trace
  records     # the plain records the subsystems share: chips, buffer, ranges, setup
  database    # the production database: SQLite and PostgreSQL, series, chip rows, the report
  formats     # the file formats: binary, Intel HEX, S-record, one row each
  adapter     # the driver of the R5X adapter
  sim         # the simulated board and chip
  stack       # the port back ends as a table and the port stack of a station
  screen      # boxes, frames, line input: the full-screen program's drawing
  menus       # menu tables, bar and pull-downs
  device      # the Program menu
  files       # the File menu
  editor      # the hex editor
  setup       # the Setup menu
  cli         # the command-line jobs
  production  # the gang, the production loop, the serial numbers' source, the chip log
  shell)      # start-up, hardware set-up, the main loop

set(R5X_USES_host "")
set(R5X_USES_console host)
set(R5X_USES_terminal console)
set(R5X_USES_port host)
set(R5X_USES_records "")
set(R5X_USES_database host records)
set(R5X_USES_formats records host)
set(R5X_USES_adapter port records)
set(R5X_USES_sim port records)
set(R5X_USES_stack adapter sim)
set(R5X_USES_screen console)
set(R5X_USES_menus screen records)
set(R5X_USES_device menus adapter)
set(R5X_USES_files menus formats)
set(R5X_USES_editor screen records)
set(R5X_USES_setup menus adapter formats)
set(R5X_USES_cli stack formats)
set(R5X_USES_production cli database)
set(R5X_USES_shell device files editor setup terminal sim production)

# Sets <out> to every library <name> uses, directly or through another.
function(r5x_layer_closure name out)
  set(seen "")
  set(todo ${R5X_USES_${name}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST seen)
      list(APPEND seen ${next})
      list(APPEND todo ${R5X_USES_${next}})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Fails unless every library uses only libraries listed before it.
function(r5x_check_layer_order)
  set(before "")
  foreach(name IN LISTS R5X_LAYERS)
    foreach(used IN LISTS R5X_USES_${name})
      if(NOT used IN_LIST before)
        message(FATAL_ERROR "layer ${name} uses ${used}, which is not listed before it")
      endif()
    endforeach()
    list(APPEND before ${name})
  endforeach()
endfunction()
