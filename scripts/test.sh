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

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, with
# the libFuzzer targets replaying their corpora and fuzzing for a minute each.
cmake -S . -B build-sanitize -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTREL41_WERROR=ON \
      -DOSTREL41_SANITIZE=ON -DOSTREL41_FUZZ=ON -DFUZZ_SECONDS="${FUZZ_SECONDS:-60}"
cmake --build build-sanitize -j"$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"

# The four-thread host under ThreadSanitizer: only that program and the libraries.
cmake -S . -B build-tsan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTREL41_WERROR=ON -DOSTREL41_TSAN=ON
cmake --build build-tsan -j"$(nproc)" --target export_thread_tests
ctest --test-dir build-tsan -R '^exports\.Threads\.' --output-on-failure

# The unit suites as 32-bit programs.
bash scripts/test_m32.sh

# The native build, its packages and its tests, the Wine tests among them.
cmake -S . -B build -DOSTREL41_WERROR=ON \
      -DOSTREL41_WIN32_BIN="$PWD/build-win-i686/bin" -DOSTREL41_WIN64_BIN="$PWD/build-win-x86_64/bin"
cmake --build build -j"$(nproc)"
(cd build && cpack -G TGZ >/dev/null)
(cd build-win-i686 && cpack -G ZIP >/dev/null)    # the DLLs' .zip, 32-bit
(cd build-win-x86_64 && cpack -G ZIP >/dev/null)  # ... and 64-bit

ctest --test-dir build --output-on-failure -j"$(nproc)"
