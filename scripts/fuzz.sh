#!/bin/sh
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for SECONDS (default 60), one after
# the other, from the seed corpus and the regression corpus; new inputs go to build-fuzz/corpus-TARGET.
# A crash, a sanitizer report, a leak or an input slower than 10 s stops the run with a non-zero status
# and leaves the input in build-fuzz/artifacts/: add it to fuzz/regression/ once fixed.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (targets: fuzz_mapreader fuzz_render fuzz_overlay)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-"fuzz_mapreader fuzz_render fuzz_overlay"}
build=$root/build-fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
  -DBUILD_TESTING=OFF -DVELMORA_BENCH=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "${FUZZ_JOBS:-2}" --target $targets
mkdir -p "$build/artifacts"
for t in $targets; do
  corpus=$build/corpus-$t
  mkdir -p "$corpus"
  echo "== $t: $seconds s =="
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 \
    "$corpus" "$root/fuzz/corpus" "$root/fuzz/regression" 2>&1 | grep -v '^#[0-9]*.*\(NEW\|REDUCE\|pulse\)\|NEW_FUNC' || true
  # The run's status is lost in the pipe: an artifact is the sign of a finding.
  if ls "$build/artifacts/$t-"* >/dev/null 2>&1; then
    echo "$t: findings in $build/artifacts" >&2
    exit 1
  fi
done
