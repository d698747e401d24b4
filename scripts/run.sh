#!/bin/sh
# Installs, builds, makes the sample map from the NASA image and renders the tetrahedron net from it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$jobs"

out="$root/out"
mkdir -p "$out"
cd "$out"
"$root/build/velmora-cli" convert /usr/share/xplanet/images/earth.jpg mercator.bmp
"$root/build/velmora-cli" render mercator.bmp tetrahed.bmp
echo
echo "sample map: $out/mercator.bmp"
echo "net:        $out/tetrahed.bmp"
