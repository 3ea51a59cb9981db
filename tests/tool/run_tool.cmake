# Runs the host tool as a process and checks its exit code and output.
# -DTOOL=... -DARGS="a|b|c" -DEXIT=n [-DOUT=regex] [-DERR=regex] [-DSTDOUT=file] -P run_tool.cmake
# With STDOUT the tool's standard output goes to that file (such as /dev/full).
string(REPLACE "|" ";" args "${ARGS}")
if(DEFINED STDOUT)
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE rc OUTPUT_FILE ${STDOUT} ERROR_VARIABLE err)
  set(out "")
else()
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
if(NOT rc EQUAL EXIT)
  message(FATAL_ERROR "exit code ${rc}, expected ${EXIT}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(DEFINED OUT AND NOT out MATCHES "${OUT}")
  message(FATAL_ERROR "standard output does not match '${OUT}':\n${out}")
endif()
if(DEFINED ERR AND NOT err MATCHES "${ERR}")
  message(FATAL_ERROR "standard error does not match '${ERR}':\n${err}")
endif()
