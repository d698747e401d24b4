#!/bin/sh
# Installs what is needed, builds, and runs every test twice: in a normal build (then the README's command
# lines) and under AddressSanitizer + UndefinedBehaviorSanitizer; then the Debian package, built and run
# from a staging folder; the threaded tests under ThreadSanitizer; and each fuzz target for a short while
# (FUZZ_SECONDS, 30 by default). Exits non-zero on any failure.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  dir=$1; shift
  echo "== $dir =="
  cmake -S "$root" -B "$root/$dir" "$@"
  cmake --build "$root/$dir" -j "$jobs"
  (cd "$root/$dir" && ctest --output-on-failure -j "$jobs")
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BENCH=ON
"$root/scripts/readme-lines.sh"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF
"$root/scripts/package-test.sh"
TSAN_JOBS=$jobs "$root/scripts/tsan.sh"
FUZZ_JOBS=$jobs "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-30}"
echo "all tests passed"
