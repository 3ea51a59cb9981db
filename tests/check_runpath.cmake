# The run paths of built programs and libraries: none may hold an empty entry
# (or "."), which the loader reads as the current directory, so that a
# library planted there would run inside the program. Every entry must be
# $ORIGIN-relative or absolute.
#   -DREADELF=readelf -DFILES="a;b;..."
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} -d ${file} failed")
  endif()
  string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^.*\\[([^]]*)\\]$" "\\1" path "${entry}")
    if(path STREQUAL "" OR path MATCHES "^:" OR path MATCHES ":$" OR path MATCHES "::")
      message(SEND_ERROR "${file}: run path [${path}] has an empty entry, which names the current directory")
      continue()
    endif()
    string(REPLACE ":" ";" pieces "${path}")
    foreach(piece IN LISTS pieces)
      if(NOT piece MATCHES "^(\\$ORIGIN|/)")
        message(SEND_ERROR "${file}: run path [${path}] has the relative entry '${piece}'")
      endif()
    endforeach()
  endforeach()
  message(STATUS "${file}: ${entries}")
endforeach()
