#!/usr/bin/env bash
# The unit suites built and run as 32-bit programs (-m32), so that the native
# ABI's pointer-size paths (handles, the request argument, record layouts) and
# the stand-in's system calls are tested in 32 bits on every change, not only
# in the Windows DLLs. Where the kernel does not execute 32-bit programs, they
# run under user-mode emulation (qemu-i386).
set -euo pipefail
cd "$(dirname "$0")/.."

# GoogleTest for -m32, from Debian's sources.
gtest="$PWD/build-gtest32/install"
if [[ ! -f "$gtest/lib/libgtest.a" ]]; then
  cmake -S /usr/src/googletest -B build-gtest32 -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
        -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build build-gtest32 -j"$(nproc)" >/dev/null
  cmake --install build-gtest32 >/dev/null
fi

mkdir -p build-m32
probe=build-m32/can_run_32bit
echo 'int main(void) { return sizeof(void*) == 4 ? 0 : 1; }' | gcc -m32 -x c - -o "$probe"
emulator=""
if ! why=$("$probe" 2>&1); then
  emulator=$(command -v qemu-i386 || true)
  if [[ -z "$emulator" ]]; then
    echo "test_m32: this kernel does not execute 32-bit programs (${why:-exit code $?}), and qemu-i386 is missing" >&2
    exit 1
  fi
  echo "test_m32: this kernel does not execute 32-bit programs; the suites run under $emulator"
fi

# Discovery runs the test programs, so it waits for ctest: the build itself
# never executes a 32-bit program.
cmake -S . -B build-m32 -DOSTREL41_WERROR=ON -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
      -DCMAKE_PREFIX_PATH="$gtest" -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator"
cmake --build build-m32 -j"$(nproc)" --target modeldb_tests platform_tests profiles_tests devicelink_tests \
      printer_tests export_tests
ctest --test-dir build-m32 -L unit --output-on-failure -j"$(nproc)"
