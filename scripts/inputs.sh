#!/bin/sh
# Makes the NASA map in other layouts with GDAL's tools (a plate carree GeoTIFF, a Mercator GeoTIFF, a plain
# square Mercator PNG, an equal-area GeoTIFF from `convert`) and compares each one's globe with the plate
# carree globe; then renders an A4 page from a 21600 x 10800 upscale and from the 2048-pixel map, with the
# wall time and peak memory of each. Files go to out/inputs/. Set VELMORA_SKIP_BIG=1 to leave out the large map.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cli="$root/build/velmora-cli"
nasa=/usr/share/xplanet/images/earth.jpg
out="$root/out/inputs"
mkdir -p "$out"
cd "$out"
gdal() { "$@" --config GDAL_PAM_ENABLED NO -q; }

# The same map in other layouts, each said by its file or by its shape alone.
gdal gdal_translate -a_srs EPSG:4326 -a_ullr -180 90 180 -90 -co COMPRESS=DEFLATE "$nasa" earth-4326.tif
gdal gdalwarp -overwrite -t_srs EPSG:3857 -te -20037508.34 -20037508.34 20037508.34 20037508.34 -ts 2048 2048 \
  -r bilinear -co COMPRESS=DEFLATE earth-4326.tif earth-3857.tif
gdal gdal_translate -of PNG earth-3857.tif earth-mercator.png
"$cli" convert earth-4326.tif earth-equal-area.tif

# Each globe as an exact-fill net; the plate carree JPEG is the reference.
for map in "$nasa" earth-4326.tif earth-3857.tif earth-mercator.png earth-equal-area.tif; do
  name=$(basename "$map" | sed 's/\.[a-z]*$//')
  "$cli" render --fill exact --size 600 "$map" "net-$name.png" 2>/dev/null | grep '^Map '
done

# Mean difference and PSNR of each net against the reference, over the faces (pixels not white in both).
/usr/bin/python3 - <<'PY'
import numpy as np
from osgeo import gdal
def load(name):
    return gdal.Open(name).ReadAsArray().astype(np.float64)
ref = load("net-earth.png")
inside = ~np.all(ref == 255, axis=0)
for name in ["earth-4326", "earth-3857", "earth-mercator", "earth-equal-area"]:
    net = load("net-%s.png" % name)
    d = np.abs(net - ref)[:, inside]
    mse = np.mean(d * d)
    psnr = 10 * np.log10(255 * 255 / mse) if mse > 0 else float("inf")
    print("%-18s against the plate carree globe: mean difference %.2f levels, PSNR %.1f dB, "
          "%.2f %% of face pixels more than 32 levels off" % (name, d.mean(), psnr, 100.0 * np.mean(d.max(axis=0) > 32)))
PY

[ "${VELMORA_SKIP_BIG:-0}" = 1 ] && exit 0
# 21600 x 10800, the size of NASA's largest Blue Marble, as a JPEG; then an A4 page from each map.
[ -f earth-21600.jpg ] || gdal gdal_translate -outsize 21600 10800 -r bilinear -of JPEG -co QUALITY=90 \
  earth-4326.tif earth-21600.jpg
for map in "$nasa" earth-21600.jpg; do
  name=$(basename "$map" .jpg)
  /usr/bin/time -f "$name: %e s wall, %M KB peak resident" -o "time-$name.txt" \
    "$cli" render --fill exact "$map" "page-$name.pdf" 2>/dev/null | grep '^Map '
  cat "time-$name.txt"
done
