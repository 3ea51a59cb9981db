# Installs the build into a fresh prefix as a distribution would take it:
# versioned shared objects with their link-time symlinks, stripped binaries
# whose debug information is in separate files, the licence. Then builds and
# runs C hosts with find_package, checks the pkg-config files, and runs the
# installed tool from another place than where it was installed.
# -DBUILD_DIR=... -DSOURCE_ROOT=... -DWORK_DIR=... -DSOURCE_DIR=... -DOBJDUMP=... -P check_package.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/modeldb41.h include/clrinfo41.h include/ostrel41_model.h bin/ostrel41 share/man/man1/ostrel41.1
             lib/cups/driver/ostrel41 lib/cups/filter/ostrel41-setup
             lib/libmodeldb41.so.1 lib/libclrinfo41.so.1 lib/cmake/ostrel41/ostrel41Config.cmake
             lib/pkgconfig/modeldb41.pc lib/pkgconfig/clrinfo41.pc share/doc/ostrel41/LICENSE
             lib/.debug/libmodeldb41.so.1.debug lib/.debug/libclrinfo41.so.1.debug bin/.debug/ostrel41.debug)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The soname is the versioned file; the unversioned name links to it.
foreach(lib modeldb41 clrinfo41)
  file(READ_SYMLINK ${prefix}/lib/lib${lib}.so target)
  if(NOT target STREQUAL "lib${lib}.so.1")
    message(FATAL_ERROR "lib${lib}.so points to '${target}'")
  endif()
  run(${OBJDUMP} -p ${prefix}/lib/lib${lib}.so.1)
  if(NOT out MATCHES "SONAME +lib${lib}\\.so\\.1\n")
    message(FATAL_ERROR "lib${lib}.so.1 has no soname lib${lib}.so.1")
  endif()
endforeach()

# Stripped binaries that name their debug files; the debug files hold it all.
foreach(binary lib/libmodeldb41.so.1 lib/libclrinfo41.so.1 bin/ostrel41)
  get_filename_component(name ${binary} NAME)
  get_filename_component(dir ${binary} DIRECTORY)
  run(${OBJDUMP} -h ${prefix}/${binary})
  if(out MATCHES "\\.debug_|\\.symtab" OR NOT out MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${binary} is not stripped with a debug link:\n${out}")
  endif()
  run(${OBJDUMP} -s -j .gnu_debuglink ${prefix}/${binary})
  string(SUBSTRING "${name}.debug" 0 12 head)
  if(NOT out MATCHES "${head}")
    message(FATAL_ERROR "${binary} links to another debug file:\n${out}")
  endif()
  run(${OBJDUMP} -h ${prefix}/${dir}/.debug/${name}.debug)
  if(NOT out MATCHES "\\.debug_info" OR NOT out MATCHES "\\.debug_line")
    message(FATAL_ERROR "${dir}/.debug/${name}.debug holds no debug information")
  endif()
endforeach()

# Hosts built with find_package: both components by name, then an unknown one.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/consumer -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
if(NOT out STREQUAL "Media Class: Paper, Output Mode: Standard  1200x600 dpi:, Color Correction: Automatic\nheader 379\n")
  message(FATAL_ERROR "the English host printed:\n${out}")
endif()
run(${WORK_DIR}/consumer/consumer_info)
if(NOT out MATCHES "^Supporti di stampa: Carta")
  message(FATAL_ERROR "the Italian host printed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/unknown -DCMAKE_PREFIX_PATH=${prefix}
                        -DEXTRA_COMPONENT=colour
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "ostrel41 has no component colour")
  message(FATAL_ERROR "an unknown component was not named:\n${out}\n${err}")
endif()

set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --cflags --libs clrinfo41)
if(NOT out MATCHES "-I${prefix}/lib/pkgconfig/../../include.*-L${prefix}/lib/pkgconfig/../../lib -lclrinfo41")
  message(FATAL_ERROR "pkg-config gave: ${out}")
endif()

# The installed tool finds the installed libraries, also when the tree is
# moved away from the build, and neither it nor the libraries carry a path of
# the build or the sources.
if(DEFINED ENV{TMPDIR})
  set(temporary $ENV{TMPDIR})
else()
  set(temporary /tmp)
endif()
string(RANDOM LENGTH 8 suffix)
set(moved ${temporary}/ostrel41-package-${suffix})
file(COPY ${prefix}/ DESTINATION ${moved})
set(prefix ${moved})
run(${prefix}/bin/ostrel41 printer color-count)
if(NOT out STREQUAL "11\n")
  message(FATAL_ERROR "the installed tool printed: ${out}")
endif()
# The CUPS driver program finds them too, with cupsd's empty environment.
run(env -i ${prefix}/lib/cups/driver/ostrel41 list)
if(NOT out MATCHES "^\"ostrel41:///Ostrel4100.ppd\" en \"Rynalwick\"")
  message(FATAL_ERROR "the installed CUPS driver program printed: ${out}")
endif()
run(${prefix}/bin/ostrel41 --json options)
execute_process(COMMAND ${prefix}/bin/ostrel41 --library modeldb41 strings
                OUTPUT_VARIABLE refused ERROR_VARIABLE refused)
foreach(text IN ITEMS "${out}" "${refused}")
  if(text MATCHES "${BUILD_DIR}|${SOURCE_ROOT}")
    message(FATAL_ERROR "the installed tool names a path of the build: ${text}")
  endif()
endforeach()
foreach(binary lib/libmodeldb41.so.1 lib/libclrinfo41.so.1 bin/ostrel41)
  file(STRINGS ${prefix}/${binary} texts)
  if(texts MATCHES "${BUILD_DIR}|${SOURCE_ROOT}")
    message(FATAL_ERROR "${binary} holds a path of the build")
  endif()
endforeach()
file(REMOVE_RECURSE ${moved})
message(STATUS "installed, found with find_package and pkg-config, and used")
