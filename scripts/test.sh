#!/usr/bin/env bash
# Sets up, builds everything with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# run_tests BUILD [ARGS...]: runs a build's tests, then says on one line each
# which tests were skipped and why (CTest itself shows output for failures
# only); its status is ctest's.
run_tests() {
  local dir=$1 status=0
  shift
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --output-junit "$PWD/$dir/junit.xml" "$@" || status=$?
  python3 scripts/report_skips.py "$dir/junit.xml" "$dir" || true
  return "$status"
}

# phase NAME: the previous phase's time is told, and NAME's begins; the
# times are told again, all together, when the command ends.
phase_name= phase_start=$SECONDS phase_times=()
phase() {
  if [[ -n $phase_name ]]; then
    phase_times+=("$phase_name: $((SECONDS - phase_start)) s")
    echo "== $phase_name took $((SECONDS - phase_start)) s"
  fi
  phase_name=$1 phase_start=$SECONDS
}
trap 'phase ""; printf "phase %s\n" "${phase_times[@]}"' EXIT

phase setup
bash scripts/setup.sh

phase "Windows builds"
# The Windows DLLs: 32-bit (the deliverables) and 64-bit (what Wine runs here).
for arch in i686 x86_64; do
  cmake -S . -B "build-win-$arch" -DOSTREL41_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch-w64-mingw32.cmake"
  cmake --build "build-win-$arch" -j"$(nproc)"
done

phase "sanitizer build and tests"
# The suite under AddressSanitizer and UndefinedBehaviorSanitizer, with the
# libFuzzer targets replaying their corpora and fuzzing for a minute each.
# The tests labelled slow (whole scenarios through a browser, a cupsd or the
# IPP suites) run in the native build alone: the host code they reach runs
# here already, under the printer application's job, hostile-input and
# upload tests and the tool's checks.
cmake -S . -B build-sanitize -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTREL41_WERROR=ON \
      -DOSTREL41_SANITIZE=ON -DOSTREL41_FUZZ=ON -DFUZZ_SECONDS="${FUZZ_SECONDS:-60}"
cmake --build build-sanitize -j"$(nproc)"
run_tests build-sanitize -LE slow

phase "ThreadSanitizer"
# The four-thread host under ThreadSanitizer: only that program and the libraries.
cmake -S . -B build-tsan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTREL41_WERROR=ON -DOSTREL41_TSAN=ON
cmake --build build-tsan -j"$(nproc)" --target export_thread_tests
run_tests build-tsan -R '^exports\.Threads\.'

phase "32-bit unit suites"
# The unit suites as 32-bit programs.
bash scripts/test_m32.sh

phase "native build and archives"
# The native build, its packages and its tests, the Wine tests among them.
cmake -S . -B build -DOSTREL41_WERROR=ON \
      -DOSTREL41_WIN32_BIN="$PWD/build-win-i686/bin" -DOSTREL41_WIN64_BIN="$PWD/build-win-x86_64/bin"
cmake --build build -j"$(nproc)"
(cd build && cpack -G TGZ >/dev/null)
(cd build-win-i686 && cpack -G ZIP >/dev/null)    # the DLLs' .zip, 32-bit
(cd build-win-x86_64 && cpack -G ZIP >/dev/null)  # ... and 64-bit

phase "native tests"
run_tests build
