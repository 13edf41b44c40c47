#!/usr/bin/env bash
# Renders the window icon's PNG sizes from adc-panel.svg (needs imagemagick).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 256; do
    convert -background none -density 384 adc-panel.svg -resize "${size}x${size}" "adc-panel-${size}.png"
done
