#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the Windows build, started from its laid-out folder under Wine, in a private X server
# with real X input events: the untitled window shows, typing marks it modified, Ctrl+S saves
# through the save dialog, and the file holds the text with CR LF line ends.
# Usage: run_e2e_wine.sh FOLDER/quillet.exe (WINEPREFIX names the Wine prefix to use).
set -uo pipefail

quillet="$1"
for tool in wine wineserver Xvfb xdotool wmctrl openbox xmessage import; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
: "${WINEPREFIX:?the Wine prefix to use}"
export WINEDEBUG="${WINEDEBUG:--all}"

# shellcheck source=../../scripts/x11_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x11_session.sh"
# shellcheck source=../../scripts/window_parts.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/window_parts.sh"

work=$(mktemp -d)
shots="${QUILLET_E2E_SHOTS:-$work}"
mkdir -p "$shots"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    # Ends the Wine processes of this prefix only, this run's among them.
    wineserver -k 2>/dev/null
    stop_x_session
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL [${SECONDS}s]: $*"; failures=$((failures + 1)); }
pass() { echo "ok [${SECONDS}s]: $*"; }
shot() { import -window root "$shots/$1.png" 2>/dev/null; }

start_x_session "$work" || { echo "FAIL: no X session"; exit 1; }
# A Wine session started without a display (wineboot, the offscreen tests) keeps its desktop
# without one while it lasts, and every window it creates stays invisible: start a fresh one.
wineserver -k 2>/dev/null
wineserver -w

window=""
find_window() {
    window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
    [ -n "$window" ]
}
title_is() { [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$1" ]; }
# Window `window` shows more than a blank area: it has drawn itself.
drawn() {
    [ "$(import -window "$window" -depth 8 png:- 2>/dev/null | convert - -format %k info:)" -gt 2 ]
}
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
# A visible window that was not there when `known` was taken.
find_new_window() {
    window=$(comm -13 <(echo "$known") <(visible_windows) | head -n1)
    [ -n "$window" ]
}

# A missing DLL or plugin makes Windows programs stop at a message box: the timeout ends it.
(cd "$(dirname "$quillet")" && exec timeout 300 wine "$(basename "$quillet")") \
    >"$work/quillet.log" 2>&1 &
pid=$!

if wait_for 120 find_window 'Untitled\.txt - Quillet'; then
    pass "the window titled \"Untitled.txt - Quillet\" shows"
else
    shot no-window
    fail "no window titled \"Untitled.txt - Quillet\" within 120 s; windows:"
    wmctrl -l
    cat "$work/quillet.log"
    exit 1
fi
# The top bar drawn: File's face differs from the bar around it.
locate_parts
top_bar_drawn() { [ "$(face "$file_face")" != "$(pixel "$quiet_x" "$face_y")" ]; }
wait_for 20 top_bar_drawn || echo "the window's top bar has not been drawn"
shot started

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
# Into the text area; the keys typed after the click reach the program after it.
xdotool mousemove "$text_x" "$text_y" click 1
xdotool type --delay 50 "hello"
xdotool key Return
xdotool type --delay 50 "world"
if wait_for 10 title_is "Untitled.txt* - Quillet"; then
    pass "typing marks the title \"Untitled.txt* - Quillet\""
else
    fail "after typing the title is \"$(xdotool getwindowname "$window")\""
fi
shot typed

# Wine's drive Z: is this machine's root, so the saved file is found here.
target_dir="$work/saved"
mkdir -p "$target_dir"
windows_path="Z:${target_dir//\//\\}\\notes"
main_window="$window"
known=$(visible_windows)
xdotool key ctrl+s
# Wine's save dialog has no title of its own: it is the window that appears.
if wait_for 20 find_new_window; then
    pass "Ctrl+S opens the save dialog"
    # Drawn, it has made its controls and given the file name field the focus.
    wait_for 20 drawn || echo "the save dialog has not been drawn"
    shot save-dialog
    # The file name field has the focus; the dialog adds ".txt".
    xdotool key --window "$window" ctrl+a
    xdotool type --delay 30 "$windows_path"
    xdotool key Return
else
    shot no-dialog
    fail "Ctrl+S showed no save dialog; windows:"
    wmctrl -l
fi

window="$main_window"
if wait_for 20 title_is "notes.txt - Quillet"; then
    pass "after saving the title is \"notes.txt - Quillet\""
else
    shot after-save
    fail "after saving the title is \"$(xdotool getwindowname "$window")\""
fi

saved="$target_dir/notes.txt"
if [ -f "$saved" ]; then
    expected=$(printf 'hello\r\nworld' | od -An -c)
    actual=$(od -An -c "$saved")
    if [ "$actual" = "$expected" ]; then
        pass "notes.txt holds \"hello\", CR LF, \"world\""
    else
        fail "notes.txt holds:$actual"
    fi
else
    fail "no notes.txt was saved; the folder holds: $(ls -A "$target_dir")"
fi

wmctrl -i -c "$window"
if wait_for 20 eval '! kill -0 "$pid" 2>/dev/null'; then
    pass "closing the saved document ends the program"
    pid=""
else
    fail "the program is still running 20 s after its window was closed"
fi

[ "$failures" -eq 0 ] && echo "PASS: the Windows build under Wine" || echo "FAIL: $failures check(s)"
[ "$failures" -eq 0 ]
