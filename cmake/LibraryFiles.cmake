# The files of a shipped library beyond its code. On Linux: the versioned
# shared object, libNAME.so.1 (its soname), with libNAME.so as the link-time
# symlink. On Windows: NAME.dll with a version resource, and import libraries
# for both linkers, made from the same module-definition file:
#   libname.dll.a  MinGW's (-lname)
#   NAME.lib       MSVC's, which GNU ld also takes for -lNAME, so that -l finds
#                  a library in either letter case on a case-sensitive host
#   NAME.def       the exports and their ordinals, for other tools
#
# ostrel_library_files(target NAME MODELDB41 DESCRIPTION "...")

# The ABI's version: it changes only when an export or a record changes
# incompatibly, and names the shared objects' files.
set(OSTREL41_SOVERSION 1)

if(WIN32)
  find_program(OSTREL41_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(OSTREL41_DLLTOOL_MACHINE i386:x86-64)
  else()
    set(OSTREL41_DLLTOOL_MACHINE i386)
  endif()
endif()

function(ostrel_library_files target)
  cmake_parse_arguments(ARG "" "NAME;DESCRIPTION" "" ${ARGN})
  if(NOT WIN32)
    set_target_properties(${target} PROPERTIES VERSION ${OSTREL41_SOVERSION} SOVERSION ${OSTREL41_SOVERSION})
    return()
  endif()

  string(TOLOWER "${ARG_NAME}" lower)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${ARG_NAME} ARCHIVE_OUTPUT_NAME ${lower})

  set(VERSION_FILE_NAME ${ARG_NAME}.dll)
  set(VERSION_FILE_TYPE VFT_DLL)
  set(VERSION_INTERNAL_NAME ${ARG_NAME})
  set(VERSION_DESCRIPTION "${ARG_DESCRIPTION}")
  configure_file(${OSTREL41_SOURCE_ROOT}/cmake/windows/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/version.rc)

  get_target_property(def ${target} OSTREL_DEF_FILE)
  set(msvc_lib ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.lib)
  add_custom_command(OUTPUT ${msvc_lib}
    COMMAND ${OSTREL41_DLLTOOL} -m ${OSTREL41_DLLTOOL_MACHINE} -d ${def} -D ${ARG_NAME}.dll -l ${msvc_lib}
    DEPENDS ${def} VERBATIM)
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${msvc_lib})
  install(FILES ${msvc_lib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${def} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME ${ARG_NAME}.def)
endfunction()
