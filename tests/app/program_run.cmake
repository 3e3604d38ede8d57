# Runs the program as a shell would and checks its exit code and what it wrote on standard error,
# where its log lines go.
#   cmake -DPROGRAM=<path> [-DARGUMENT=<text>] [-DFRESH_DIR=<dir> [-DWINDOW=ON]] -DEXIT_CODE=<n>
#         -DOUTPUT=<regex> -P program_run.cmake
# Without ARGUMENT the program gets none. With FRESH_DIR it starts as on a fresh clone, in that
# emptied directory: no disc variable, no asset directory, no saved settings or disc choice, no
# display and no window allowed; WINDOW keeps the display and shows the window.
unset(ENV{TANDREL_LOG_FILE})
set(directory)
if(DEFINED FRESH_DIR)
  file(REMOVE_RECURSE "${FRESH_DIR}")
  file(MAKE_DIRECTORY "${FRESH_DIR}/config")
  set(ENV{XDG_CONFIG_HOME} "${FRESH_DIR}/config")
  set(unset_names TANDREL_DISC TANDREL_ORVIK_DISC TANDREL_ORVIK2_DISC TANDREL_ORVIK3_DISC TANDREL_SETTINGS
                  TANDREL_ASSET_DIR)
  if(WINDOW)
    set(ENV{TANDREL_SHOW_WINDOW} 1)
  else()
    list(APPEND unset_names DISPLAY WAYLAND_DISPLAY)
    set(ENV{TANDREL_SHOW_WINDOW} 0)
  endif()
  foreach(name ${unset_names})
    unset(ENV{${name}})
  endforeach()
  set(directory WORKING_DIRECTORY "${FRESH_DIR}")
endif()
execute_process(COMMAND "${PROGRAM}" ${ARGUMENT} ${directory} RESULT_VARIABLE code OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT code STREQUAL "${EXIT_CODE}")
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENT} exited with ${code}, expected ${EXIT_CODE}:\n${err}")
endif()
if(NOT err MATCHES "${OUTPUT}")
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENT} did not write '${OUTPUT}':\n${err}")
endif()
