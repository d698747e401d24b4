#!/bin/sh
# Installs, builds and renders a print-ready A4 PDF of the globe from the NASA sample map, with its cut-line SVG.
# Extra arguments go to `velmora-cli render`, e.g. `./scripts/print.sh --paper a3` or `--edge-mm 90`.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$jobs"

out="$root/out"
mkdir -p "$out"
cd "$out"
# The exact fill samples the plate carree map as it is, and paints the bleed past the cut edges.
"$root/build/velmora-cli" render --fill exact --supersample 2 --input-projection equirectangular "$@" \
  /usr/share/xplanet/images/earth.jpg globe-a4.pdf --cut-file globe-a4-cut.svg
echo
echo "page:      $out/globe-a4.pdf"
echo "cut lines: $out/globe-a4-cut.svg"
