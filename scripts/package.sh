#!/bin/sh
# Installs what is needed, builds the programs for /usr and makes the Debian package out/velmora_*.deb.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$root/build-package" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DVELMORA_BENCH=OFF
cmake --build "$root/build-package" -j "$jobs"
mkdir -p "$root/out"
(cd "$root/build-package" && cpack -G DEB -B "$root/out" >/dev/null)
rm -rf "$root/out/_CPack_Packages"
ls "$root"/out/velmora_*.deb
