#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# render.sh: draws the PNG sizes of the icon from navtex-station.svg. Run it
# after changing the drawing and commit the PNGs with it: the build uses the
# committed files, so that building needs no SVG renderer (rsvg-convert is
# in the Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" navtex-station.svg -o "hicolor/${size}x${size}/apps/navtex-station.png"
done
