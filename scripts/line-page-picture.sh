#!/usr/bin/env bash
# The picture in docs/desk.md of the line's page: examples/desk.line with the CT station replaced by
# one without its route check, run with --html, the page's top taken by headless Chromium.
#   scripts/line-page-picture.sh [BUILD]   BUILD: the native build (build/linux), already built
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/linux}/bin
for program in "$bin/stagemark-phone" "$bin/station" "$bin/bad_station"; do
  [ -x "$program" ] || { echo "line-page-picture.sh: $program is missing; build first: cmake --build --preset linux" >&2; exit 1; }
done
command -v chromium >/dev/null || { echo "line-page-picture.sh: chromium is missing; run scripts/install-deps.sh as root" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|^ct .*|ct      3     CT     $bin/bad_station skip-route-check {port} CT BSN BT|" examples/desk.line > "$work/bad.line"
# Exit 1: the escapes are what the picture shows.
STAGEMARK_SIM_DIR="$work/desk" "$bin/stagemark-phone" line "$work/bad.line" --phones 50 --faults 0.05 --seed 1 \
  --html "$work/line.html" > /dev/null || [ $? -eq 1 ]
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --hide-scrollbars \
  --window-size=1200,1250 --screenshot="$PWD/docs/line-page.png" "file://$work/line.html" 2>/dev/null
echo "docs/line-page.png: $(stat -c %s docs/line-page.png) bytes"
