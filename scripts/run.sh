#!/bin/sh
# Installs, builds, makes the sample map from the NASA image, then opens the window on it when there is a
# display, or renders the tetrahedron net from it without one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"

out="$root/out"
mkdir -p "$out"
cd "$out"
"$root/build/velmora-cli" convert /usr/share/xplanet/images/earth.jpg mercator.bmp

# With a display, the window opens here, where its default input mercator.bmp is: load, go, save.
if [ -n "${DISPLAY:-}" ]; then
  echo "opening the window in $out (load, go, then save writes tetrahed.bmp there)"
  # x11 only: without a reachable X server SDL would fall back to drawing in the terminal.
  if SDL_VIDEODRIVER=x11 "$root/build/velmora"; then
    exit 0
  fi
  echo "the window could not open; rendering without it" >&2
fi
"$root/build/velmora-cli" render mercator.bmp tetrahed.bmp
echo
echo "sample map: $out/mercator.bmp"
echo "net:        $out/tetrahed.bmp"
