# Runs the program with one argument as a shell would and checks its exit code and what it wrote
# on standard error, where its log lines go.
#   cmake -DPROGRAM=<path> -DARGUMENT=<text> -DEXIT_CODE=<n> -DOUTPUT=<regex> -P program_run.cmake
unset(ENV{TANDREL_LOG_FILE})
execute_process(COMMAND "${PROGRAM}" "${ARGUMENT}" RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL "${EXIT_CODE}")
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENT} exited with ${code}, expected ${EXIT_CODE}:\n${err}")
endif()
if(NOT err MATCHES "${OUTPUT}")
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENT} did not write '${OUTPUT}':\n${err}")
endif()
