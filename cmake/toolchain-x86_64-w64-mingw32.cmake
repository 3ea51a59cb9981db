# The same DLLs for 64-bit Windows (Debian's g++-mingw-w64-x86-64): what Wine
# runs on machines whose kernel cannot execute 32-bit programs.
set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
