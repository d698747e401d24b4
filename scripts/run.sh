#!/bin/sh
# Installs, builds, makes the sample map from the NASA image, then opens the window on it when there is a
# display, or renders the tetrahedron net from it without one, saying why.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"

out="$root/out"
mkdir -p "$out"
cd "$out"
"$root/build/velmora-cli" convert /usr/share/xplanet/images/earth.jpg mercator.bmp

# Whether the X display answers, waiting up to 10 s for one that is still starting (an Xvfb started just
# before this script). Without xdpyinfo the window's own start decides.
display_answers() {
  command -v xdpyinfo >/dev/null 2>&1 || return 0
  tries=0
  until xdpyinfo >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -ge 50 ] && return 1
    sleep 0.2
  done
}

# With a display, the window opens here, where its default input mercator.bmp is: load, go, save.
if [ -z "${DISPLAY:-}" ]; then
  why="DISPLAY is not set, so there is no X display for the window"
elif ! display_answers; then
  why="the X display $DISPLAY does not answer (waited 10 s; xdpyinfo -display $DISPLAY says why)"
else
  echo "opening the window in $out (load, go, then save writes tetrahed.bmp there)"
  # x11 only: without a reachable X server SDL would fall back to drawing in the terminal.
  status=0
  SDL_VIDEODRIVER=x11 "$root/build/velmora" || status=$?
  [ "$status" -eq 0 ] && exit 0
  why="the window did not open on $DISPLAY or ended with a failure (exit status $status; its reason is above)"
fi
echo "Rendering the net without the window: $why." >&2
"$root/build/velmora-cli" render mercator.bmp tetrahed.bmp
echo
echo "sample map: $out/mercator.bmp"
echo "net:        $out/tetrahed.bmp"
