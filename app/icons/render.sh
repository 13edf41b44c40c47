#!/usr/bin/env bash
# Renders the window icon's PNG sizes from adc-panel.svg (needs imagemagick), with
# 8 bits a channel: a 16-bit file takes Qt three times as long to read, and it is read
# before the window shows. (The files here were reduced from 16-bit renders so that
# Qt's premultiplied pixels of them are exactly those of the 16-bit files.)
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 256; do
    convert -background none -density 384 adc-panel.svg -resize "${size}x${size}" \
        -depth 8 "PNG32:adc-panel-${size}.png"
done
