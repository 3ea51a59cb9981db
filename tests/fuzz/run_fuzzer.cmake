# Replays a fuzz target's corpus, then fuzzes for a bounded time on a copy of
# it, adding real profiles of Debian's packages as further seeds.
# -DFUZZER=... -DCORPUS=dir -DDICT=file -DSECONDS=n -DWORK=dir -P run_fuzzer.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
file(GLOB seeds ${CORPUS}/*)
file(GLOB real /usr/share/color/icc/*.icc /usr/share/ghostscript/*/iccprofiles/ps_cmyk.icc)
file(COPY ${seeds} ${real} DESTINATION ${WORK}/corpus)

execute_process(COMMAND ${FUZZER} ${seeds} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "replaying the corpus failed:\n${err}")
endif()
list(LENGTH seeds n)
message(STATUS "replayed ${n} corpus inputs")

execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -dict=${DICT} -max_len=70000 -timeout=20
                        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/corpus
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCH "stat::number_of_executed_units: *[0-9]+" runs "${err}")
message(STATUS "${runs} in ${SECONDS} s")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a failure (input kept in ${WORK}):\n${err}")
endif()
