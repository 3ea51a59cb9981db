# One list of exported names per library (exports.txt, one name a line) drives
# both the ELF version script and the Windows module-definition file, whose
# ordinals run from 1 in the alphabetical order of the names.
#
# ELF_DATA names data symbols that only the native shared object exports (the
# Windows DLL carries the same data as a resource).
function(ostrel_export_list target list_file)
  cmake_parse_arguments(ARG "" "" "ELF_DATA" ${ARGN})
  file(STRINGS "${list_file}" names REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
  list(SORT names)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
  if(WIN32)
    set(def "LIBRARY ${target}\nEXPORTS\n")
    set(ordinal 1)
    foreach(name IN LISTS names)
      string(APPEND def "  ${name} @${ordinal}\n")
      math(EXPR ordinal "${ordinal} + 1")
    endforeach()
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.def")
    file(WRITE "${out}" "${def}")
    target_sources(${target} PRIVATE "${out}")
    set_property(TARGET ${target} PROPERTY OSTREL_DEF_FILE "${out}")
  else()
    set(map "{\n  global:\n")
    foreach(name IN LISTS names ARG_ELF_DATA)
      string(APPEND map "    ${name};\n")
    endforeach()
    string(APPEND map "  local:\n    *;\n};\n")
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
    file(WRITE "${out}" "${map}")
    target_link_options(${target} PRIVATE "-Wl,--version-script=${out}")
    if(NOT OSTREL41_SANITIZE AND NOT OSTREL41_TSAN)
      # Under the sanitizers the runtime's symbols come from the executable.
      target_link_options(${target} PRIVATE "-Wl,--no-undefined")
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${out}")
    set_property(TARGET ${target} PROPERTY OSTREL_ELF_DATA_EXPORTS "${ARG_ELF_DATA}")
  endif()
endfunction()
