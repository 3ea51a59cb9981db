#!/usr/bin/env bash
# Sets up, builds everything with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# The Windows DLLs: 32-bit (the deliverables) and 64-bit (what Wine runs here).
for arch in i686 x86_64; do
  cmake -S . -B "build-win-$arch" -DOSTREL41_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch-w64-mingw32.cmake"
  cmake --build "build-win-$arch" -j"$(nproc)"
done

cmake -S . -B build -DOSTREL41_WERROR=ON \
      -DOSTREL41_WIN32_BIN="$PWD/build-win-i686/bin" -DOSTREL41_WIN64_BIN="$PWD/build-win-x86_64/bin"
cmake --build build -j"$(nproc)"

# The packages: a .tar.gz of the native build, a .zip of the 32-bit DLLs.
(cd build && cpack -G TGZ >/dev/null)
(cd build-win-i686 && cpack -G ZIP >/dev/null)

ctest --test-dir build --output-on-failure -j"$(nproc)"
