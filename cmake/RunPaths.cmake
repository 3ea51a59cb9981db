# Run paths of the build tree's programs. CMake's own way of giving a program
# its installed run path edits the built file in place when installing, and
# so builds it with a run path padded to the installed one's length and with
# a trailing separator: empty entries, which the loader reads as the current
# directory, so that a library planted there would run inside the program.
#
# Instead each program is built with its build run path as it stands (or
# $ORIGIN, beside the program, where the libraries are built), made at least
# as long as the installed one with further spellings of its first entry
# ("<entry>/.", "<entry>/./.", ...: the same folder, so the search does not
# change; CMake drops repeated entries, so each is spelled apart), and the
# installed copy gets its run path by an install step of its own.
#   ostrel41_own_install_rpath(TARGET DESTINATION)  DESTINATION as in install()
function(ostrel41_own_install_rpath target destination)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(install ${target} INSTALL_RPATH)
  get_target_property(build ${target} BUILD_RPATH)
  if(NOT install)
    set(install "")
  endif()
  if(NOT build)
    set(build "$ORIGIN")
  endif()
  list(GET build 0 filler)
  string(JOIN ":" installed ${install})
  string(LENGTH "${installed}" needed)
  string(JOIN ":" built ${build})
  string(LENGTH "${built}" length)
  while(length LESS needed)
    set(filler "${filler}/.")
    list(APPEND build "${filler}")
    string(JOIN ":" built ${build})
    string(LENGTH "${built}" length)
  endwhile()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${build}")
  if(NOT CMAKE_SKIP_INSTALL_RPATH AND NOT CMAKE_SKIP_RPATH)
    install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
                       NEW_RPATH \"${installed}\")")
  endif()
endfunction()
