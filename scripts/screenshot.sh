#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshots of the real editor in a private X server.
# usage: scripts/screenshot.sh path/to/quillet output-folder
set -euo pipefail
quillet="$1"
out="$2"
# shellcheck source=x11_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
# shellcheck source=window_parts.sh
source "$(dirname "${BASH_SOURCE[0]}")/window_parts.sh"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; stop_x_session; rm -rf "$work"; }
trap cleanup EXIT
start_x_session "$work" 1100x720x24

"$quillet" >/dev/null 2>&1 &
pids+=($!)
window=$(timeout 20 xdotool search --sync --onlyvisible --name 'Quillet$' | head -n1)
xdotool windowactivate --sync "$window" 2>/dev/null || true
locate_parts
for line in "Quillet: a plain-text editor." "Light as a notepad, and it never loses your text." \
            "Dark by default; one button switches to the light look."; do
    xdotool type --delay 15 "$line"
    xdotool key Return
done
input_handled

# The window's area of the screen, so that an open menu (a window of its own) shows too.
read -r w h < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
shoot() { import -window root -crop "${w}x${h}+${wx}+${wy}" +repage "$out/$1"; echo "wrote $out/$1"; }

# Opens the menu of the button at X and rests the pointer on its item N, once that item shows
# the pointer (its right end no longer the menu's background).
rest_on_item() {
    local item
    xdotool mousemove "$1" "$button_y" click 1
    wait_for 5 find_popup
    item=$(item_y "$2")
    xdotool mousemove "$1" "$item"
    item_lit() {
        local right top
        right=$(( $(xwininfo -id "$popup" | sed -n 's/.*Absolute upper-left X: *//p')
                  + $(xwininfo -id "$popup" | sed -n 's/.*Width: *//p') - 4 ))
        top=$(xwininfo -id "$popup" | sed -n 's/.*Absolute upper-left Y: *//p')
        [ "$(pixel "$right" "$item")" != "$(pixel "$right" $((top + 2)))" ]
    }
    wait_for 5 item_lit
}

rest_on_item "$file_x" 2 # Open...
shoot screenshot-dark.png
xdotool key Escape
wait_for 5 popup_gone
xdotool mousemove "$toggle_x" "$button_y" click 1
wait_for 5 pixel_is "$blank_x" "$blank_y" '#FFFFFF'
rest_on_item "$edit_x" 3 # Cut
shoot screenshot-light.png
