#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshots of the real editor in a private X server.
# usage: scripts/screenshot.sh path/to/quillet output-folder
set -euo pipefail
quillet="$1"
out="$2"
# shellcheck source=x11_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; stop_x_session; rm -rf "$work"; }
trap cleanup EXIT
start_x_session "$work" 1100x720x24

"$quillet" >/dev/null 2>&1 &
pids+=($!)
window=$(timeout 20 xdotool search --sync --onlyvisible --name 'Quillet$' | head -n1)
xdotool windowactivate --sync "$window" 2>/dev/null || true
for line in "Quillet: a plain-text editor." "Light as a notepad, and it never loses your text." \
            "Dark by default; one button switches to the light look."; do
    xdotool type --delay 15 "$line"
    xdotool key Return
done
sleep 0.5

# The window's area of the screen, so that an open menu (a window of its own) shows too.
x=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
read -r w h < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
shoot() { import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/$1"; echo "wrote $out/$1"; }

# Open the File menu and rest the pointer on its second item.
xdotool mousemove --window "$window" 40 17 click 1
sleep 0.5
xdotool mousemove --window "$window" 60 72
sleep 0.3
shoot screenshot-dark.png
xdotool key Escape
sleep 0.2
xdotool mousemove --window "$window" $((w - 90)) 17 click 1
sleep 0.3
xdotool mousemove --window "$window" 110 17 click 1
sleep 0.5
xdotool mousemove --window "$window" 130 100
sleep 0.3
shoot screenshot-light.png
