#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshots of the real editor in a private X server.
# usage: scripts/screenshot.sh path/to/quillet output-folder
set -euo pipefail
quillet="$1"
out="$2"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1100x720x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done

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
import -window "$window" "$out/screenshot-dark.png"
echo "wrote $out/screenshot-dark.png"
