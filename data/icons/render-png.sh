#!/usr/bin/env bash
# Renders the hicolor PNG sizes of the icon from tavrin.svg. The PNGs are
# kept in the repository so that building needs no image tools; run this
# again (needs rsvg-convert from librsvg2-bin) after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}"
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "${size}x${size}/tavrin.png" tavrin.svg
done
