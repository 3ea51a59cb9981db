# Install rules, the CMake package (find_package(ostrel41)), pkg-config files
# and the CPack archives: a .tar.gz of the native build, a .zip of the DLLs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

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
install(FILES include/ostrel41_model.h include/modeldb41.h include/clrinfo41.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ostrel41Targets NAMESPACE ostrel41:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ostrel41)
configure_package_config_file(cmake/package/ostrel41Config.cmake.in
  ${CMAKE_BINARY_DIR}/ostrel41Config.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ostrel41)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ostrel41ConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ostrel41Config.cmake ${CMAKE_BINARY_DIR}/ostrel41ConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ostrel41)

if(NOT WIN32)
  set(PC_NAME modeldb41)
  set(PC_DESCRIPTION "Ostrel 4100 model table (English edition)")
  configure_file(cmake/package/library.pc.in ${CMAKE_BINARY_DIR}/modeldb41.pc @ONLY)
  set(PC_NAME clrinfo41)
  set(PC_DESCRIPTION "Ostrel 4100 printer information: model table (Italian edition), profiles, VCD translation")
  configure_file(cmake/package/library.pc.in ${CMAKE_BINARY_DIR}/clrinfo41.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/modeldb41.pc ${CMAKE_BINARY_DIR}/clrinfo41.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

set(CPACK_PACKAGE_NAME ostrel41)
set(CPACK_PACKAGE_VENDOR "Ostrel 4100 printer libraries")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MODELDB41 and CLRINFO41, the Ostrel 4100 printer-support libraries")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
