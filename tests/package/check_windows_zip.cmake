# Makes the DLLs' zip and its -debug zip from a Windows build with CPack,
# unpacks them, checks what a driver developer finds there, and builds tiny
# hosts against the unpacked files alone: with the MinGW cross compiler
# through libclrinfo41.dll.a (-lclrinfo41) and through -lCLRINFO41, and as
# for MSVC with clang and lld-link through CLRINFO41.lib. Each host's imports
# are read back; under Wine they run and print what the DLLs answer.
#   -DWIN_BUILD_DIR=... -DWORK_DIR=... -DHOSTS=... -DTRIPLE=i686-w64-mingw32
#   -DCLANG=... -DLLD_LINK=... -DREADOBJ=... [-DWINE=... -DWINESERVER=...]
#   -P check_windows_zip.cmake
file(REMOVE_RECURSE ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
string(REGEX REPLACE "-.*" "" arch ${TRIPLE})

run(cpack -G ZIP --config ${WIN_BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/cpack)
file(GLOB zip ${WORK_DIR}/cpack/ostrel41-*-win-${arch}.zip)
string(REPLACE ".zip" "-debug.zip" debug_zip "${zip}")
if(NOT EXISTS "${zip}" OR NOT EXISTS "${debug_zip}")
  message(FATAL_ERROR "CPack made no zip and -debug zip for ${arch}")
endif()
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${WORK_DIR}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${debug_zip} DESTINATION ${WORK_DIR}/unpacked-debug)
# Each zip unpacks into one folder.
file(GLOB root LIST_DIRECTORIES true ${WORK_DIR}/unpacked/*)
file(GLOB debug_root LIST_DIRECTORIES true ${WORK_DIR}/unpacked-debug/*)
list(LENGTH root roots)
list(LENGTH debug_root debug_roots)
if(NOT roots EQUAL 1 OR NOT debug_roots EQUAL 1 OR NOT IS_DIRECTORY "${root}")
  message(FATAL_ERROR "the zips do not unpack into one folder each: ${root} ${debug_root}")
endif()

set(expected README.txt C-HOST.txt LICENSE.txt include/ostrel41_model.h include/modeldb41.h include/clrinfo41.h)
foreach(dll MODELDB41 CLRINFO41)
  string(TOLOWER ${dll} lower)
  list(APPEND expected bin/${dll}.dll lib/${dll}.def lib/lib${lower}.dll.a lib/${dll}.lib)
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "the zip lacks ${file}")
  endif()
endforeach()
file(GLOB_RECURSE stray_debug ${root}/*.debug)
if(stray_debug)
  message(FATAL_ERROR "debug files in the zip itself: ${stray_debug}")
endif()
file(READ ${root}/README.txt readme)
if(NOT readme MATCHES "@1  PM_AddOptionValueToAttribute" OR NOT readme MATCHES "RynPI_VerifyPrinterModel")
  message(FATAL_ERROR "the README lists no exports:\n${readme}")
endif()

# The shipped DLLs: a version resource, no debug sections, a link to the
# debug file that the -debug zip holds.
foreach(dll MODELDB41 CLRINFO41 ostrel41)
  set(file ${root}/bin/${dll}.dll)
  if(dll STREQUAL "ostrel41")
    set(file ${root}/bin/${dll}.exe)
  endif()
  get_filename_component(name ${file} NAME)
  run(${TRIPLE}-objdump -h ${file})
  if(out MATCHES "\\.debug_" OR NOT out MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${name} is not stripped with a debug link:\n${out}")
  endif()
  if(NOT EXISTS ${debug_root}/bin/.debug/${name}.debug OR NOT EXISTS ${debug_root}/LICENSE.txt)
    message(FATAL_ERROR "the -debug zip lacks bin/.debug/${name}.debug or the licence")
  endif()
  run(${TRIPLE}-objdump -h ${debug_root}/bin/.debug/${name}.debug)
  if(NOT out MATCHES "\\.debug_info")
    message(FATAL_ERROR "${name}.debug holds no debug information")
  endif()
endforeach()
foreach(file MODELDB41.dll CLRINFO41.dll ostrel41.exe)
  run(${TRIPLE}-objdump -p ${root}/bin/${file})
  if(NOT out MATCHES "Entry: ID: 0x000010,")  # resource type 16, RT_VERSION
    message(FATAL_ERROR "${file} carries no version resource")
  endif()
endforeach()

# The hosts, built from the unpacked zip alone.
set(hosts ${WORK_DIR}/hosts)
file(MAKE_DIRECTORY ${hosts})
run(${TRIPLE}-gcc ${HOSTS}/consumer/main.c -I${root}/include -L${root}/lib -lmodeldb41 -o ${hosts}/gnu_modeldb41.exe)
run(${TRIPLE}-gcc ${HOSTS}/consumer/main.c -DUSE_CLRINFO41 -I${root}/include -L${root}/lib -lclrinfo41
    -o ${hosts}/gnu_clrinfo41.exe)
run(${TRIPLE}-gcc ${HOSTS}/consumer/main.c -DUSE_CLRINFO41 -I${root}/include -L${root}/lib -lCLRINFO41
    -o ${hosts}/gnu_upper_case.exe)
run(${CLANG} --target=${arch}-pc-windows-msvc -ffreestanding -O1 -c ${HOSTS}/windows/msvc_host.c
    -I${root}/include -o ${hosts}/msvc_host.obj)
# (mingw-w64's kernel32 import objects carry no safe-exception-handler table,
# which lld-link asks of 32-bit objects by default; this host has no handlers.)
set(safeseh "")
if(arch STREQUAL "i686")
  set(safeseh /safeseh:no)
endif()
run(${LLD_LINK} /nologo /subsystem:console /entry:HostMain /nodefaultlib ${safeseh} ${hosts}/msvc_host.obj
    ${root}/lib/CLRINFO41.lib /usr/${TRIPLE}/lib/libkernel32.a /out:${hosts}/msvc_clrinfo41.exe)

# Each host imports its functions by their plain names from the DLL (whose
# name Windows matches in either letter case).
foreach(host gnu_modeldb41:modeldb41 gnu_clrinfo41:clrinfo41 gnu_upper_case:clrinfo41 msvc_clrinfo41:clrinfo41)
  string(REPLACE ":" ";" pair ${host})
  list(GET pair 0 exe)
  list(GET pair 1 dll)
  run(${READOBJ} --coff-imports ${hosts}/${exe}.exe)
  string(TOLOWER "${out}" out)
  if(NOT out MATCHES "name: ${dll}\\.dll\n[^\n]*\n[^\n]*\n(  symbol: [a-z_]+ \\([0-9]+\\)\n)*  symbol: pm_getattrdescsize \\(")
    message(FATAL_ERROR "${exe}.exe does not import PM_GetAttrDescSize from ${dll}.dll:\n${out}")
  endif()
endforeach()

# Under Wine, where this machine runs the DLLs' architecture.
set(why_not "")
if(NOT WINE)
  set(why_not "no Wine for ${arch}")
else()
  execute_process(COMMAND ${WINE} --version RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(why_not "${WINE} does not run here (${rc})")
  endif()
endif()
if(why_not)
  message(STATUS "hosts built and their imports checked; not run: ${why_not}")
  return()
endif()
file(COPY ${root}/bin/MODELDB41.dll ${root}/bin/CLRINFO41.dll DESTINATION ${hosts})
set(ENV{WINEPREFIX} ${WORK_DIR}/prefix)
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
set(english "Media Class: Paper, Output Mode: Standard  1200x600 dpi:, Color Correction: Automatic\r?\nheader 379\r?\n")
set(italian "^Supporti di stampa: Carta, Uscita: Standard  1200x600 dpi:, Correzione del colore: Automatica\r?\nheader 379")
foreach(host "gnu_modeldb41:${english}" "gnu_clrinfo41:${italian}" "gnu_upper_case:${italian}"
             "msvc_clrinfo41:^Supporti di stampa: Carta, Uscita: Qualche, Correzione del colore: Qualche\n$")
  string(FIND "${host}" ":" colon)
  string(SUBSTRING "${host}" 0 ${colon} exe)
  math(EXPR colon "${colon} + 1")
  string(SUBSTRING "${host}" ${colon} -1 expected)
  execute_process(COMMAND ${WINE} ${exe}.exe WORKING_DIRECTORY ${hosts}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${expected}")
    message(FATAL_ERROR "${exe}.exe under Wine gave ${rc}:\n${out}\n${err}")
  endif()
endforeach()
# The host tool refuses what only the Linux stand-in understands, and speaks
# JSON when asked.
foreach(option --windir --printers --debug-log)
  execute_process(COMMAND ${WINE} ${root}/bin/ostrel41.exe ${option} x --json options WORKING_DIRECTORY ${hosts}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "${option} is understood only by the Linux build"
     OR NOT out MATCHES "^{\"error\": \"${option} is understood only")
    message(FATAL_ERROR "ostrel41.exe ${option} under Wine gave ${rc}:\n${out}\n${err}")
  endif()
endforeach()
execute_process(COMMAND ${WINE} ${root}/bin/ostrel41.exe --json header MediaClass=CoatedPaper WORKING_DIRECTORY ${root}/bin
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\"description\": \"Media Class: Coated Paper,")
  message(FATAL_ERROR "ostrel41.exe header under Wine gave ${rc}:\n${out}\n${err}")
endif()
execute_process(COMMAND ${WINESERVER} -k ERROR_QUIET)
file(REMOVE_RECURSE ${WORK_DIR}/prefix)
message(STATUS "the zip's hosts built, linked and ran under Wine")
