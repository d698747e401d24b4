#!/bin/sh
# Installs the packages Velmora needs and builds it into build/ (the programs: build/velmora, build/velmora-cli).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The two programs and GDAL's module only: the tests and benchmarks are the test command's.
cmake --build "$root/build" -j "$jobs" --target velmora velmora-cli
