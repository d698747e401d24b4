#!/bin/sh
# Installs, builds and renders a print-ready A4 PDF of the globe from the NASA sample map, with its cut-file SVG.
# Extra arguments go to `velmora-cli render`, e.g. `./scripts/print.sh --paper a3`, `--copies 8` or `--edge-mm 200`.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"

out="$root/out"
mkdir -p "$out"
cd "$out"
# The exact fill samples the plate carree map as it is, and paints the bleed past the cut edges.
"$root/build/velmora-cli" render --fill exact --supersample 2 --input-projection equirectangular "$@" \
  /usr/share/xplanet/images/earth.jpg globe.pdf --cut-file globe-cut.svg
echo
echo "page:      $out/globe.pdf"
echo "cut lines: $out/globe-cut.svg (globe-cut-1.svg, ... when the print has several pages)"
