#!/bin/sh
# Runs, from the repository root, every command line of the README that starts with build/velmora-cli (or
# gdal_translate, which makes a sample for one) and has no placeholder (an upper-case name such as MAP, or
# [ ] | < >), after making the sample map the run command makes; exits non-zero when one fails. Needs the programs built (build/).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p out
[ -f out/mercator.bmp ] || build/velmora-cli convert /usr/share/xplanet/images/earth.jpg out/mercator.bmp >/dev/null
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT
# Indented code lines, continuation lines joined.
awk '
  /^    / { line = substr($0, 5); if (cont != "") { line = cont " " line; cont = "" }
            if (line ~ /\\$/) { sub(/\\$/, "", line); cont = line; next }
            sub(/[ \t]+#.*$/, "", line)
            if (line ~ /^(build\/velmora-cli|gdal_translate) / && line !~ /[][|<>]/ && line !~ /(^| )[A-Z][A-Z_.]*[A-Z]( |$|\.)/) print line
            next }
  { cont = "" }' README.md > "$lines"
# The sample overlays come from the npm registry; without them their lines are skipped, said as such.
"$root/scripts/sample-data.sh" >/dev/null || true
n=0
failed=0
skipped=0
while IFS= read -r cmd; do
  case "$cmd" in
    *data/natural-earth/*)
      if [ ! -d "$root/data/natural-earth" ]; then
        echo "skipped (no sample overlays in data/natural-earth): $cmd"
        skipped=$((skipped + 1))
        continue
      fi ;;
  esac
  n=$((n + 1))
  if sh -c "$cmd" >/dev/null 2>"$root/out/readme-line.err"; then
    echo "ok:     $cmd"
  else
    echo "FAILED: $cmd" >&2
    sed 's/^/        /' "$root/out/readme-line.err" >&2
    failed=$((failed + 1))
  fi
done < "$lines"
rm -f "$root/out/readme-line.err"
echo "readme: $((n - failed)) passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
