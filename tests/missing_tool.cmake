# Stands in for a test whose tool is missing from this machine. Under CI (the
# variable CI set) that is a failure that says what to install; elsewhere the
# test is skipped, and ctest shows it as skipped with the reason.
# usage: cmake -DTEST=NAME -DNEEDS=WHAT -P missing_tool.cmake
if(DEFINED ENV{CI})
  message(FATAL_ERROR "${TEST} cannot run under CI: it needs ${NEEDS}")
endif()
message("SKIPPED ${TEST}: it needs ${NEEDS}")
