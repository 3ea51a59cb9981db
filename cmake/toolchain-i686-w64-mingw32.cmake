# The 32-bit Windows DLLs, the libraries' own target (Debian's g++-mingw-w64-i686).
set(MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)

# SSE2 is the baseline: every processor that runs Windows 8 or later has it.
# It gives the VCD writer its vector path, and doubles computed in SSE
# registers round as on x86-64 (no x87 excess precision), so the VCD's numbers
# come out as on the native build. With SSE on, mingw-w64's compiler realigns
# the stack on entry, as callers on 32-bit Windows promise only 4 bytes.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
