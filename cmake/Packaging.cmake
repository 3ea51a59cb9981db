# Install rules, the CMake package (find_package(ostrel41)), pkg-config files
# and the CPack archives: a .tar.gz of the native build, a .zip of the DLLs,
# each with a -debug archive beside it that holds the debug information.
include(CMakePackageConfigHelpers)

option(OSTREL41_SPLIT_DEBUG "Install binaries stripped, their debug information in separate files" ON)

foreach(lib modeldb41 clrinfo41)
  target_include_directories(${lib} INTERFACE $<BUILD_INTERFACE:${OSTREL41_PUBLIC_INCLUDE}>
                                               $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
install(TARGETS modeldb41 clrinfo41 EXPORT ostrel41Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ostrel41 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES tools/ostrel41/ostrel41.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(NOT WIN32)
  # The tool opens the libraries by name: from the installed lib folder, found
  # relative to itself wherever the tree is unpacked.
  file(RELATIVE_PATH tool_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(ostrel41 PROPERTIES INSTALL_RPATH "$ORIGIN/${tool_to_lib}")
endif()
install(FILES include/ostrel41_model.h include/modeldb41.h include/clrinfo41.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ostrel41Targets NAMESPACE ostrel41:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ostrel41)
configure_package_config_file(cmake/package/ostrel41Config.cmake.in
  ${CMAKE_BINARY_DIR}/ostrel41Config.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ostrel41)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ostrel41ConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ostrel41Config.cmake ${CMAKE_BINARY_DIR}/ostrel41ConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ostrel41)

# The licence goes into every archive, the debug one too.
if(WIN32)
  set(license_destination .)
  set(license_name LICENSE.txt)
else()
  set(license_destination ${CMAKE_INSTALL_DOCDIR})
  set(license_name LICENSE)
endif()
foreach(component Unspecified debug)
  install(FILES LICENSE DESTINATION ${license_destination} RENAME ${license_name} COMPONENT ${component})
endforeach()

# Each shipped binary is installed stripped, with a debug link to NAME.debug,
# which the debug component installs into .debug/ beside it, where debuggers
# look for it. The build tree keeps its binaries whole; the debug file is
# taken from them at install time, for both components alike.
function(ostrel_install_split_debug target destination)
  if(NOT OSTREL41_SPLIT_DEBUG)
    return()
  endif()
  set(debug_dir ${CMAKE_BINARY_DIR}/debug-info)
  set(debug_file "${debug_dir}/$<TARGET_FILE_NAME:${target}>.debug")
  set(extract "
    file(MAKE_DIRECTORY \"${debug_dir}\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"$<TARGET_FILE:${target}>\" \"${debug_file}\"
                    COMMAND_ERROR_IS_FATAL ANY)")
  install(CODE "${extract}
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-unneeded \"--add-gnu-debuglink=${debug_file}\"
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
                    COMMAND_ERROR_IS_FATAL ANY)")
  install(CODE "${extract}
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}/.debug\" TYPE FILE FILES \"${debug_file}\")"
    COMPONENT debug)
endfunction()
if(WIN32)
  set(library_destination ${CMAKE_INSTALL_BINDIR})
else()
  set(library_destination ${CMAKE_INSTALL_LIBDIR})
endif()
ostrel_install_split_debug(modeldb41 ${library_destination})
ostrel_install_split_debug(clrinfo41 ${library_destination})
ostrel_install_split_debug(ostrel41 ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  # The zip's README: the Windows integrator's guide, with each DLL's exports
  # and ordinals, read from exports.txt, appended.
  foreach(lib modeldb41 clrinfo41)
    file(STRINGS ${OSTREL41_SOURCE_ROOT}/libraries/${lib}/exports.txt names REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
    list(SORT names)
    string(TOUPPER ${lib} upper)
    set(OSTREL41_${upper}_EXPORT_LINES "")
    set(ordinal 1)
    foreach(name IN LISTS names)
      string(APPEND OSTREL41_${upper}_EXPORT_LINES "  @${ordinal}  ${name}\n")
      math(EXPR ordinal "${ordinal} + 1")
    endforeach()
  endforeach()
  set(guide ${OSTREL41_SOURCE_ROOT}/docs/windows.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${guide})
  file(READ ${guide} guide_text)
  file(WRITE ${CMAKE_BINARY_DIR}/README.txt
       "Ostrel 4100 printer libraries ${PROJECT_VERSION}, Windows ${CMAKE_SYSTEM_PROCESSOR}\n\n${guide_text}\n"
       "## MODELDB41.dll exports\n\n${OSTREL41_MODELDB41_EXPORT_LINES}\n"
       "## CLRINFO41.dll exports\n\n${OSTREL41_CLRINFO41_EXPORT_LINES}")
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  # The C host's guide: the typical road and every guarantee, which the
  # README points an integrator to.
  install(FILES ${OSTREL41_SOURCE_ROOT}/docs/c-host.md DESTINATION . RENAME C-HOST.txt)
else()
  # The prefix as seen from the pkgconfig folder, however deep the library
  # folder lies (lib, or a multiarch lib/<triplet>).
  file(RELATIVE_PATH PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" PC_TO_PREFIX "${PC_TO_PREFIX}")
  set(PC_NAME modeldb41)
  set(PC_DESCRIPTION "${OSTREL41_MODELDB41_DESCRIPTION}")
  configure_file(cmake/package/library.pc.in ${CMAKE_BINARY_DIR}/modeldb41.pc @ONLY)
  set(PC_NAME clrinfo41)
  set(PC_DESCRIPTION "${OSTREL41_CLRINFO41_DESCRIPTION}")
  configure_file(cmake/package/library.pc.in ${CMAKE_BINARY_DIR}/clrinfo41.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/modeldb41.pc ${CMAKE_BINARY_DIR}/clrinfo41.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  # Where each part of the archive goes and how to remove it: in the archive
  # only, not in an install into a prefix.
  install(FILES cmake/package/INSTALL.txt DESTINATION . RENAME INSTALL EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME ostrel41)
set(CPACK_PACKAGE_VENDOR "The Ostrel41 project authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MODELDB41 and CLRINFO41, the Ostrel 4100 printer-support libraries")
set(CPACK_RESOURCE_FILE_LICENSE ${OSTREL41_SOURCE_ROOT}/LICENSE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME})
endif()
# One archive per component: the package itself, and its debug information.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_ARCHIVE_UNSPECIFIED_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-debug)
include(CPack)
