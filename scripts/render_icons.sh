#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the icon's PNG sizes from its SVG, for the desktops and the window icon that want
# bitmaps: `scripts/render_icons.sh [SVG [FOLDER]]`. The PNGs in data/icons are committed, so
# building needs no SVG renderer; run this after changing data/quillet.svg.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
svg="${1:-$here/../data/quillet.svg}"
out="${2:-$here/../data/icons}"
sizes=(16 24 32 48 64 128 256)

command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (librsvg2-bin)" >&2; exit 1; }
for size in "${sizes[@]}"; do
    rsvg-convert --width "$size" --height "$size" --output "$out/${size}x${size}.png" "$svg"
done
