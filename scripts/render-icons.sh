#!/usr/bin/env bash
# Draws the program's SVG icon as the PNGs of the sizes the hicolor theme and the window use.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" quorvel.svg -o "quorvel-$size.png"
done
