#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the real quillet binary in a real X server (Xvfb, with a window manager) through real
# X input events, as a person would.
set -uo pipefail

quillet="$1"
for tool in Xvfb xdotool wmctrl openbox xclip xmodmap xwininfo import convert; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

# shellcheck source=../../scripts/x11_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x11_session.sh"
# shellcheck source=../../scripts/window_parts.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/window_parts.sh"

with_work_folder

failures=0
fail() { echo "FAIL [${SECONDS}s]: $*"; failures=$((failures + 1)); }
pass() { echo "ok [${SECONDS}s]: $*"; }

start_x_session "$work" || { echo "FAIL: no X session"; exit 1; }

geometry() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: //p'; }
title_is() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ]; }
process_gone() { ! kill -0 "$1" 2>/dev/null; }

untitled_title='^Untitled\.txt - Quillet$'

# Starts quillet with the given arguments; sets `pid`, and `window` once its untitled window shows.
start_quillet() {
    "$quillet" "$@" >"$work/quillet.log" 2>&1 &
    pid=$!
    window=""
    wait_for 60 find_untitled_window || recover_unmanaged_window
}
# The editor creates its window and asks for it to be mapped in one call, so a window that
# exists, titled, but was never mapped is waiting on the window manager. Says so, replaces
# the window manager and asks again; a missing window is left to the caller to report.
recover_unmanaged_window() {
    local id
    id=$(xdotool search --name "$untitled_title" 2>/dev/null | head -n1)
    [ -n "$id" ] || return 0
    echo "WARNING: the window exists but the window manager never mapped it"
    describe_x_session
    restart_window_manager "$work" || return 0
    xdotool windowmap "$id"
    wait_for 20 find_untitled_window || true
}
find_untitled_window() {
    window=$(xdotool search --onlyvisible --name "$untitled_title" 2>/dev/null | head -n1)
    [ -n "$window" ]
}

# Checks that process `pid` ends with status 0 within 10 s of `what`.
expect_clean_exit() {
    local pid="$1" what="$2"
    if wait_for 10 process_gone "$pid"; then
        wait "$pid"
        local status=$?
        [ "$status" -eq 0 ] && pass "$what ends the process with status 0" \
            || fail "$what ended the process with status $status"
    else
        fail "the process is still running 10 s after $what"
        kill "$pid" 2>/dev/null
    fi
}

# Closes the window through the window manager.
close_and_expect_clean_exit() {
    wmctrl -i -c "$2"
    expect_clean_exit "$1" "closing the window"
}

# What a failure to find the window needs explained: the editor's output, whether the window
# exists and is mapped, and the state of the window manager.
describe_x_session() {
    echo "--- quillet output"; cat "$work/quillet.log"
    kill -0 "$pid" 2>/dev/null && echo "--- quillet is running" || echo "--- quillet has exited"
    local id
    for id in $(xdotool search --name 'Quillet' 2>/dev/null); do
        echo "--- window $id"
        xwininfo -id "$id" | grep -E 'Map State|geometry|Absolute'
        xprop -id "$id" WM_STATE _NET_WM_STATE WM_NAME
    done
    kill -0 "$x_session_wm" 2>/dev/null && echo "--- openbox is running" || echo "--- openbox has exited"
    cat "$work/openbox.log"
    echo "--- managed windows"; wmctrl -l
    echo "--- Xvfb"; tail -n 20 "$work/xvfb.log"
}

start_quillet
if [ -z "${window:-}" ]; then
    fail "no window titled 'Untitled.txt - Quillet' appeared"
    describe_x_session
    exit 1
fi
pass "found the window by its title"

[ "$(geometry "$window")" = "1000x650" ] && pass "window is 1000x650" \
    || fail "window geometry is $(geometry "$window"), not 1000x650"

xdotool windowsize "$window" 300 200
# The window manager answers the request with a size of its choosing: wait for that answer.
size_answered() { [ "$(geometry "$window")" != 1000x650 ]; }
wait_for 5 size_answered
read -r width height < <(geometry "$window" | tr 'x' ' ')
if [ "${width:-0}" -ge 640 ] && [ "${height:-0}" -ge 380 ]; then
    pass "cannot be resized below 640x380 (now ${width}x${height})"
else
    fail "resized below the minimum: ${width}x${height}"
fi

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool type --delay 60 abc
if wait_for 10 title_is "$window" 'Untitled.txt* - Quillet'; then
    pass "typing marks the title"
else
    fail "title after typing is '$(xdotool getwindowname "$window")'"
fi

# A character beyond the Basic Multilingual Plane, typed as an X key event, must land in the
# text: select all and copy with the text area's own keys, then read the X clipboard.
# xdotool would remap a spare key for the emoji just before pressing it and put it back right
# after, racing the client's reload of the keyboard map; map a key to it for good first, then
# press it. The client hears of the new map before it gets the key, so it reads the map with
# the emoji on it before it reads the key.
xmodmap -e "keycode 250 = U1F600"
emoji_key_mapped() { xmodmap -pke | grep -q '^keycode 250 = U0*1F600 '; }
wait_for 5 emoji_key_mapped
xdotool type --delay 60 x
xdotool key --delay 60 U1F600
xdotool type --delay 60 y
xdotool key ctrl+a ctrl+c
clipboard_is() { [ "$(timeout 2 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
# The emoji as its UTF-8 bytes: a \U escape depends on the shell's locale.
if wait_for 5 clipboard_is $'abcx\xf0\x9f\x98\x80y'; then
    pass "an emoji typed through X key events is inserted"
else
    fail "clipboard after typing an emoji: '$(timeout 2 xclip -o -selection clipboard)'"
fi

# Closing with unsaved text asks first. Escape keeps the editor and its text; Return saves,
# through the Save As dialog, and only then closes.
find_dialog() {
    dialog=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
    [ -n "$dialog" ]
}
# Waits for the dialog titled like pattern $1 and gives it the keyboard focus.
focus_dialog() {
    wait_for 10 find_dialog "$1" || return 1
    xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
}
wmctrl -i -c "$window"
if focus_dialog '^Quillet$'; then
    pass "closing with unsaved changes asks first"
    xdotool key Escape
    # The question gone is the sign that Escape was handled.
    question_gone() { ! find_dialog '^Quillet$'; }
    wait_for 10 question_gone
    if kill -0 "$pid" 2>/dev/null && title_is "$window" 'Untitled.txt* - Quillet'; then
        pass "Escape keeps the editor running with its unsaved text"
    else
        fail "after Escape: running=$(kill -0 "$pid" 2>/dev/null && echo yes || echo no)," \
            "title '$(xdotool getwindowname "$window" 2>/dev/null)'"
    fi
    wmctrl -i -c "$window"
    if focus_dialog '^Quillet$'; then
        xdotool key Return
        if focus_dialog '^Save As$'; then
            xdotool type --delay 30 "$work/closing"
            xdotool key Return
            expect_clean_exit "$pid" "saving through the closing question"
            if [ "$(cat "$work/closing.txt" 2>/dev/null)" = $'abcx\xf0\x9f\x98\x80y' ]; then
                pass "the closing question's Save wrote the text to closing.txt"
            else
                fail "closing.txt holds '$(cat "$work/closing.txt" 2>/dev/null)'"
            fi
        else
            fail "Save in the closing question showed no Save As dialog"
            kill "$pid" 2>/dev/null
        fi
    else
        fail "the second close showed no question"
        kill "$pid" 2>/dev/null
    fi
else
    fail "closing with unsaved changes asked nothing (running: $(kill -0 "$pid" 2>/dev/null \
        && echo yes || echo no))"
    kill "$pid" 2>/dev/null
fi

printf 'some text\n' >"$work/notes.txt"
start_quillet "$work/notes.txt"
if [ -n "${window:-}" ]; then
    pass "a file name argument is ignored: the document is untitled"
    close_and_expect_clean_exit "$pid" "$window"
else
    fail "with a file name argument no untitled window appeared"
    kill "$pid" 2>/dev/null
fi

# The top bar, its menus, the zoom keys and the appearance switch, with the mouse and keyboard.
# Width of what is drawn on the text area's first line, in pixels.
first_line_width() {
    import -window root -crop "600x18+$((wx + 1))+$text_top" +repage -depth 8 "$work/line.png"
    convert "$work/line.png" -fuzz 20% -trim -format '%w' info: 2>/dev/null
}

# Qt's own options are arguments like any other: -reverse would mirror the top bar and so
# move every button these checks click.
start_quillet -reverse
if [ -n "${window:-}" ]; then
    locate_parts
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool mousemove "$file_x" "$button_y" click 1
    if wait_for 5 pixel_is $((corner_x + 4)) $((corner_y + 4)) '#101010'; then
        # The menu's corner lies within a few pixels of the button's bottom-left corner.
        left=none top=none
        for d in -3 -2 -1 0 1 2 3; do
            [ "$left" = none ] && pixel_is $((corner_x + d)) $((corner_y + 8)) '#101010' && left=$d
            [ "$top" = none ] && pixel_is $((corner_x + 12)) $((corner_y + d)) '#101010' && top=$d
        done
        if [ "$left" != none ] && [ "$top" != none ]; then
            pass "File opens a #101010 menu at the button's bottom-left (offset ${left},${top})"
        else
            fail "the File menu's corner is not at the button's bottom-left (${left},${top})"
        fi
    else
        fail "no #101010 menu under File (pixel $(pixel $((corner_x + 4)) $((corner_y + 4))))"
    fi
    xdotool click 1 # on the same button again: the menu closes and stays closed
    # A menu opened again by the same click would be there by the time the pointer's move off
    # the button, sent after the click, shows on File's face.
    wait_for 5 pixel_is $((corner_x + 4)) $((corner_y + 4)) '#000000'
    xdotool mousemove "$quiet_x" "$button_y"
    file_looks_idle() { [ "$(face "$file_face")" = "$(face "$edit_face")" ]; }
    wait_for 5 file_looks_idle
    if popup_gone && pixel_is $((corner_x + 4)) $((corner_y + 4)) '#000000'; then
        pass "clicking File again closes its menu"
    else
        fail "after a second click on File the menu area is $(pixel $((corner_x + 4)) $((corner_y + 4)))"
    fi

    xdotool mousemove "$text_x" "$text_y" click 1
    xdotool type --delay 30 'WWWWWWWWWW'
    input_handled
    before=$(first_line_width)
    xdotool key ctrl+plus ctrl+plus ctrl+plus
    grown() { after=$(first_line_width); [ -n "$after" ] && [ "$after" -gt "$before" ]; }
    if [ -n "$before" ] && wait_for 5 grown; then
        pass "Ctrl+plus grows the text (line width $before -> $after px)"
    else
        fail "Ctrl+plus did not grow the text (line width '$before' -> '$after')"
    fi

    # The text area's right-click menu is ours: dark like the four, with the themed edge.
    menu_x=$text_x menu_y=$text_y
    xdotool mousemove "$menu_x" "$menu_y" click 3
    if wait_for 5 pixel_is $((menu_x + 10)) $((menu_y + 60)) '#101010'; then
        if pixel_is "$menu_x" $((menu_y + 60)) '#4A4A4A'; then
            pass "right-click opens our #101010 menu with a #4A4A4A edge"
        else
            fail "the text area's menu has no themed edge ($(pixel "$menu_x" $((menu_y + 60))))"
        fi
    else
        fail "right-click menu is $(pixel $((menu_x + 10)) $((menu_y + 60))), not #101010"
    fi
    xdotool key Escape
    wait_for 5 popup_gone

    # Select All from the Edit menu paints the selection as Ctrl+A does, not in grey.
    first_line_colour() {
        import -window root -crop "60x10+$((wx + 2))+$((text_top + 4))" +repage -depth 8 "$work/sel.png"
        convert "$work/sel.png" -format %c histogram:info:- | sort -rn | head -n1 \
            | sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p'
    }
    unselected=$(first_line_colour)
    selection_shows() { by_keys=$(first_line_colour); [ "$by_keys" != "$unselected" ]; }
    selection_gone() { [ "$(first_line_colour)" = "$unselected" ]; }
    selection_by_menu() { by_menu=$(first_line_colour); [ "$by_menu" = "$by_keys" ]; }
    xdotool key ctrl+a
    wait_for 5 selection_shows
    # The selection gone again shows that End was handled before the menu's Select All.
    xdotool key End
    wait_for 5 selection_gone
    xdotool key alt+e
    wait_for 5 find_popup
    xdotool key Down Down Down Down Down Return # Select All
    wait_for 5 popup_gone && wait_for 5 selection_by_menu
    if [ -n "$by_keys" ] && [ "$by_keys" != '#000000' ] && [ "$by_menu" = "$by_keys" ]; then
        pass "Select All from the Edit menu looks like Ctrl+A ($by_menu)"
    else
        fail "the selection is $by_keys with Ctrl+A but $by_menu from the Edit menu"
    fi
    xdotool key End

    xdotool mousemove "$toggle_x" "$button_y" click 1
    if wait_for 5 pixel_is "$blank_x" "$blank_y" '#FFFFFF'; then
        pass "Toggle Dark Mode turns the text area white"
    else
        fail "text area after the toggle is $(pixel "$blank_x" "$blank_y")"
    fi
    edit_menu_x=$((wx + $(button_left 1) + 4))
    xdotool mousemove "$edit_x" "$button_y" click 1
    if wait_for 5 pixel_is "$edit_menu_x" $((corner_y + 4)) '#FFFFFF'; then
        pass "a menu opened after the toggle is white"
    else
        fail "the Edit menu after the toggle is $(pixel "$edit_menu_x" $((corner_y + 4)))"
    fi
    xdotool key Escape
    wait_for 5 popup_gone

    # A button looks hovered only while the pointer is over it: not after the pointer went
    # down into its menu, nor after a click elsewhere closed the menu (light look now).
    xdotool mousemove "$file_x" "$button_y" click 1
    wait_for 5 find_popup
    xdotool mousemove "$file_x" "$(item_y 1)" # onto New
    xdotool click 1
    # The text typed above is unsaved: New asks before it drops it, and Don't Save (Alt+D)
    # empties the document.
    if focus_dialog '^Quillet$'; then
        xdotool key alt+d
        if wait_for 5 title_is "$window" 'Untitled.txt - Quillet'; then
            pass "File > New with unsaved text asks first, and Don't Save empties the document"
        else
            fail "after New and Don't Save the title is '$(xdotool getwindowname "$window")'"
        fi
    else
        fail "File > New with unsaved text asked nothing"
    fi
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool mousemove "$edit_x" "$button_y" click 1
    wait_for 5 find_popup
    xdotool mousemove "$blank_x" "$blank_y" click 1
    wait_for 5 popup_gone
    idle_faces() { [ "$(face "$file_face")" = '#3B8ED0' ] && [ "$(face "$edit_face")" = '#3B8ED0' ]; }
    if wait_for 5 idle_faces; then
        pass "after their menus close, File and Edit are back to #3B8ED0"
    else
        fail "buttons left hovered: File $(face "$file_face"), Edit $(face "$edit_face")"
    fi
    xdotool mousemove "$help_x" "$button_y"
    if wait_for 5 pixel_is "$help_face" "$face_y" '#36719F'; then
        pass "the button under the pointer shows its hover colour #36719F"
    else
        fail "Help under the pointer is $(face "$help_face"), not #36719F"
    fi

    # File > Exit, chosen with the keyboard once the menu is open; the text typed now is
    # dropped with the question's Don't Save (Alt+D).
    xdotool type --delay 30 'bye'
    xdotool mousemove "$file_x" "$button_y" click 1
    wait_for 5 find_popup
    xdotool key Up Return
    if focus_dialog '^Quillet$'; then
        xdotool key alt+d
        expect_clean_exit "$pid" "File > Exit and Don't Save"
    else
        fail "File > Exit with unsaved text asked nothing"
        expect_clean_exit "$pid" "File > Exit"
    fi
else
    fail "no window for the top-bar checks"
fi

# Opens file $1 through Ctrl+O and the Open dialog; true once the title names the file.
open_by_keys() {
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool key ctrl+o
    focus_dialog '^Open$' || { fail "Ctrl+O showed no Open dialog"; return 1; }
    xdotool type --delay 20 "$1"
    xdotool key Return
    wait_for 10 title_is "$window" "$(basename "$1") - Quillet" && return 0
    fail "opening $(basename "$1") gave the title '$(xdotool getwindowname "$window")'"
    return 1
}

# Only the themed scrollbars ever show: a file with long lines, Word Wrap on and off from the
# View menu, and zoom leave no bar of the text widget's own along the text area's right or
# bottom edge, where the text is short and so the dark look shows pure black.
{
    for i in 1 2 3; do printf 'long %0300d\n' "$i"; done
    for i in $(seq 1 200); do printf 'line %d\n' "$i"; done
} >"$work/long.txt"
edge_is_black() {
    local x="$1" y="$2" w="$3" h="$4" what="$5"
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$work/edge.png"
    local brightest
    brightest=$(convert "$work/edge.png" -colorspace Gray -format '%[fx:maxima]' info: 2>/dev/null)
    if [ "$brightest" = 0 ]; then
        pass "no scrollbar of the text widget's own along the $what"
    else
        fail "something light along the $what (brightest $brightest)"
    fi
}
# The themed horizontal bar shows in its row exactly while Word Wrap is off.
hsb_row_is_text() { pixel_is "$text_x" $((text_bottom - bar_thickness / 2)) '#000000'; }
hsb_shows() { ! hsb_row_is_text; }
# Checks the edges with Word Wrap `on` or `off`, once the horizontal bar shows as it should.
check_edges() {
    local wrap="$1" when="$2" bottom="$text_bottom"
    if [ "$wrap" = on ]; then
        wait_for 5 hsb_row_is_text || fail "Word Wrap on left the horizontal bar's row $when"
    else
        bottom=$((text_bottom - bar_thickness))
        wait_for 5 hsb_shows || fail "no themed horizontal bar $when"
    fi
    edge_is_black $((text_right - 20)) $((text_top + (bottom - text_top) / 3)) 20 300 \
        "right edge $when"
    # From clear of the short lines' text to short of the corner between the bars.
    edge_is_black $((wx + 300)) $((bottom - 20)) $((text_right - 2 * bar_thickness - wx - 300)) 20 \
        "bottom edge $when"
}
# The text area's top left corner as drawn now, into image $1.
text_corner() { import -window root -crop "200x40+$((wx + 1))+$text_top" +repage "$work/$1.png"; }
corner_is_unzoomed() {
    text_corner now
    [ "$(compare -metric AE "$work/now.png" "$work/unzoomed.png" null: 2>&1)" = 0 ]
}
corner_is_zoomed() { ! corner_is_unzoomed; }
start_quillet
if [ -n "${window:-}" ]; then
    locate_parts
    toggle_wrap_from_menu() {
        xdotool mousemove "$view_x" "$button_y" click 1
        wait_for 5 find_popup
        xdotool mousemove "$view_x" "$(item_y 1)" click 1 # Word Wrap, the first item
        wait_for 5 popup_gone
    }
    if open_by_keys "$work/long.txt"; then
        check_edges off "after Open"
        toggle_wrap_from_menu
        check_edges on "with Word Wrap on"
        toggle_wrap_from_menu
        check_edges off "with Word Wrap off again"
        # Zoomed in and back: the text's corner grows and then looks as it did again, the
        # sign that the keys were handled.
        text_corner unzoomed
        xdotool key ctrl+plus ctrl+plus ctrl+plus
        wait_for 5 corner_is_zoomed
        xdotool key ctrl+0
        wait_for 5 corner_is_unzoomed
        check_edges off "after zooming"
    fi
    close_and_expect_clean_exit "$pid" "$window"
else
    fail "no window for the scrollbar checks"
fi

# Another program appends to the open file before Ctrl+S: Save asks first. Escape (Cancel)
# keeps both its line and the unsaved text; Overwrite (Alt+O) then writes the document.
printf 'first\n' >"$work/shared.txt"
file_is() { [ "$(cat "$work/shared.txt" 2>/dev/null)" = "$1" ]; }
dialog_gone() { ! find_dialog '^Quillet$'; }
start_quillet
if [ -n "${window:-}" ]; then
    if open_by_keys "$work/shared.txt"; then
        xdotool windowactivate --sync "$window" 2>/dev/null || true
        xdotool key ctrl+End
        xdotool type --delay 30 'mine'
        wait_for 5 title_is "$window" 'shared.txt* - Quillet' \
            || fail "typing left the title unmarked"
        printf 'theirs\n' >>"$work/shared.txt"
        xdotool key ctrl+s
        if focus_dialog '^Quillet$'; then
            pass "Ctrl+S after another program appended to the file asks first"
            xdotool key Escape
            if wait_for 5 dialog_gone && title_is "$window" 'shared.txt* - Quillet' \
                && file_is $'first\ntheirs'; then
                pass "Escape keeps the other program's line and the unsaved text"
            else
                fail "after Escape: title '$(xdotool getwindowname "$window")'," \
                    "file '$(cat "$work/shared.txt")'"
            fi
            xdotool windowactivate --sync "$window" 2>/dev/null || true
            xdotool key ctrl+s
            if focus_dialog '^Quillet$'; then
                xdotool key alt+o
                if wait_for 10 title_is "$window" 'shared.txt - Quillet' \
                    && file_is $'first\nmine'; then
                    pass "Overwrite writes the document over the other program's change"
                else
                    fail "after Overwrite: title '$(xdotool getwindowname "$window")'," \
                        "file '$(cat "$work/shared.txt")'"
                fi
            else
                fail "the second Ctrl+S asked nothing"
            fi
        else
            fail "Ctrl+S after an external append asked nothing; the file holds" \
                "'$(cat "$work/shared.txt")'"
        fi
    fi
    close_and_expect_clean_exit "$pid" "$window"
else
    fail "no window for the external-change checks"
fi

# Find and Replace with the keys alone, checked in the saved file: Ctrl+F and typing select
# the first "fish", Return and F3 the next two; Escape gives the text the keys again, so typing
# replaces the third. Ctrl+H with the field's text kept, Tab to the replace field and on to
# Replace All, Space; then Escape and one Ctrl+Z takes back every replacement at once.
saved_is() { [ "$(cat "$work/fish.txt" 2>/dev/null)" = "$1" ]; }
start_quillet
if [ -n "${window:-}" ]; then
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool type --delay 30 'one fish two fish'
    xdotool key Return
    xdotool type --delay 30 'red fish blue fish'
    xdotool key ctrl+Home ctrl+f
    xdotool type --delay 60 'fish'
    xdotool key Return F3 Escape
    xdotool type --delay 30 'X'
    xdotool key ctrl+h Tab Tab Tab Tab
    xdotool type --delay 60 'cat'
    xdotool key Tab Tab space
    xdotool key ctrl+s
    if focus_dialog '^Save As$'; then
        xdotool type --delay 20 "$work/fish"
        xdotool key Return
        if wait_for 10 saved_is $'one cat two cat\nred X blue cat'; then
            pass "Ctrl+F, Return, F3, Escape and Ctrl+H's Replace All, with the keys alone"
        else
            fail "after finding and Replace All the file holds '$(cat "$work/fish.txt" 2>/dev/null)'"
        fi
        wait_for 10 title_is "$window" 'fish.txt - Quillet'
        xdotool windowactivate --sync "$window" 2>/dev/null || true
        xdotool key ctrl+h Escape ctrl+z ctrl+s
        if wait_for 10 saved_is $'one fish two fish\nred X blue fish'; then
            pass "one Ctrl+Z takes back the whole Replace All"
        else
            fail "after Ctrl+Z the file holds '$(cat "$work/fish.txt" 2>/dev/null)'"
        fi
    else
        fail "Ctrl+S after Replace All showed no Save As dialog"
    fi
    close_and_expect_clean_exit "$pid" "$window"
else
    fail "no window for the find checks"
fi

# A Windows-1252 file (not valid UTF-8, no mark): Open asks how to read it, Return reads it as
# Windows-1252, and Save writes it back so, with the word typed and LF line ends. A character
# Windows-1252 has no byte for makes Save ask first, with the file untouched; Escape keeps it so.
# The letters get keys of their own first, for the reason given at the emoji above.
printf 'Caf\xe9 cr\xe8me br\xfbl\xe9e\r\nna\xefve\r\n' >"$work/cafe.txt"
printf 'Caf\xe9 cr\xe8me br\xfbl\xe9e\nna\xefve\n\xe9t\xe9' >"$work/cafe.expected"
cafe_as_expected() { cmp -s "$work/cafe.txt" "$work/cafe.expected"; }
cafe_bytes() { od -An -tx1 "$work/cafe.txt" | tr -s ' \n' ' '; }
xmodmap -e "keycode 247 = eacute" -e "keycode 248 = Greek_OMEGA"
letter_keys_mapped() {
    [ "$(xmodmap -pke | grep -c -e '^keycode 247 = eacute ' \
        -e '^keycode 248 = Greek_omega Greek_OMEGA ')" = 2 ]
}
wait_for 5 letter_keys_mapped
check_windows_1252() {
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool key ctrl+o
    focus_dialog '^Open$' || { fail "Ctrl+O showed no Open dialog"; return; }
    xdotool type --delay 20 "$work/cafe.txt"
    xdotool key Return
    if ! focus_dialog '^Quillet$'; then
        fail "opening a Windows-1252 file asked nothing ('$(xdotool getwindowname "$window")')"
        return
    fi
    xdotool key Return
    if ! wait_for 10 title_is "$window" 'cafe.txt - Quillet'; then
        fail "after Return to the question the title is '$(xdotool getwindowname "$window")'"
        return
    fi
    pass "opening a file that is not UTF-8 asks how to read it, and Return opens it"
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool key --delay 60 ctrl+End eacute t eacute
    wait_for 5 title_is "$window" 'cafe.txt* - Quillet' || fail "typing left the title unmarked"
    xdotool key ctrl+s
    if wait_for 10 title_is "$window" 'cafe.txt - Quillet' && cafe_as_expected; then
        pass "Return read the file as Windows-1252, and Save wrote it back so with 'été'"
    else
        fail "after Ctrl+S the file holds$(cafe_bytes)"
        return
    fi
    xdotool key Greek_OMEGA
    wait_for 5 title_is "$window" 'cafe.txt* - Quillet' || fail "typing Ω left the title unmarked"
    xdotool key ctrl+s
    if ! focus_dialog '^Quillet$'; then
        fail "Ctrl+S with Ω in a Windows-1252 file asked nothing; it holds$(cafe_bytes)"
        return
    fi
    if cafe_as_expected; then
        pass "Ctrl+S with a character Windows-1252 cannot store asks before writing anything"
    else
        fail "the file holds$(cafe_bytes) while Save asks about Ω"
    fi
    xdotool key Escape
    if wait_for 5 dialog_gone && title_is "$window" 'cafe.txt* - Quillet' && cafe_as_expected; then
        pass "Escape keeps the file as it was and the text unsaved"
    else
        fail "after Escape: title '$(xdotool getwindowname "$window")', file$(cafe_bytes)"
    fi
}
start_quillet
if [ -n "${window:-}" ]; then
    check_windows_1252
    wmctrl -i -c "$window"
    # Unsaved text asks first: Don't Save.
    case "$(xdotool getwindowname "$window")" in
        *'* - Quillet') focus_dialog '^Quillet$' && xdotool key alt+d ;;
    esac
    expect_clean_exit "$pid" "closing after the Windows-1252 checks"
else
    fail "no window for the Windows-1252 checks"
fi

# Forty lines, line 20 being $1.
goto_lines() {
    local i
    for i in $(seq 1 40); do
        if [ "$i" -eq 20 ]; then printf '%s\n' "$1"; else printf 'line %d\n' "$i"; fi
    done
}
goto_lines $'a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80b' >"$work/goto.txt"
goto_lines $'a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80Xb' >"$work/goto.expected"
# Ctrl+G, a line and column typed over the current line, Return: the next character typed lands
# there, after é, 中 and 😀 (one column each), in the saved file.
start_quillet
if [ -n "${window:-}" ]; then
    if open_by_keys "$work/goto.txt"; then
        xdotool key ctrl+g
        if focus_dialog '^Go To Line$'; then
            xdotool type --delay 30 '20:5'
            xdotool key Return
            go_to_gone() { ! find_dialog '^Go To Line$'; }
            wait_for 5 go_to_gone || fail "Return left the Go To Line dialog open"
            title_is "$window" 'goto.txt - Quillet' \
                || fail "Go To Line marked the document changed"
            xdotool type --delay 30 'X'
            wait_for 5 title_is "$window" 'goto.txt* - Quillet'
            xdotool key ctrl+s
            wait_for 10 title_is "$window" 'goto.txt - Quillet'
            if cmp -s "$work/goto.txt" "$work/goto.expected"; then
                pass "Ctrl+G 20:5 and Return put the next character after é, 中 and 😀 on line 20"
            else
                fail "after Ctrl+G 20:5 the saved line 20 is '$(sed -n 20p "$work/goto.txt")'"
            fi
        else
            fail "Ctrl+G showed no Go To Line dialog"
        fi
    fi
    close_and_expect_clean_exit "$pid" "$window"
else
    fail "no window for the Go To Line checks"
fi

# X's primary selection: Ctrl+A hands the whole text to another program that asks for it;
# the middle button pastes a word selected with the keys where it is clicked, and leaves no
# cursor drawn where the cursor was before.
primary_is() { [ "$(timeout 2 xclip -o -selection primary 2>/dev/null)" = "$1" ]; }
start_quillet
if [ -n "${window:-}" ]; then
    locate_parts
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    for word in one two three four five six; do
        xdotool type --delay 20 "$word"
        xdotool key Return
    done
    xdotool key BackSpace ctrl+a
    if wait_for 5 primary_is $'one\ntwo\nthree\nfour\nfive\nsix'; then
        pass "after Ctrl+A another program reads the whole text as the primary selection"
    else
        fail "after Ctrl+A the primary selection is '$(timeout 2 xclip -o -selection primary)'"
    fi
    xdotool key ctrl+Home Down shift+End
    wait_for 5 primary_is two || fail "Shift+End did not make 'two' the primary selection"
    # The cursor at the end of the last line, then the middle button at the first line's start.
    xdotool key ctrl+End
    input_handled
    xdotool mousemove $((wx + 1)) $((text_top + 2)) click 2
    input_handled
    # Below the first line, where the cursor is now: as drawn after the paste, and once the
    # cursor has been to the end and back, which draws those lines afresh.
    lines_below() {
        import -window root -crop "200x100+$((wx + 1))+$((text_top + 30))" +repage "$work/$1.png"
    }
    lines_below pasted
    xdotool key ctrl+End ctrl+Home
    input_handled
    lines_below fresh
    if [ "$(compare -metric AE "$work/pasted.png" "$work/fresh.png" null: 2>&1)" = 0 ]; then
        pass "the middle button's paste leaves no cursor drawn where the cursor was"
    else
        fail "a cursor stays drawn where it was before the middle button's paste"
    fi
    xdotool key ctrl+s
    if focus_dialog '^Save As$'; then
        xdotool type --delay 20 "$work/primary"
        xdotool key Return
        pasted_file() { [ "$(cat "$work/primary.txt" 2>/dev/null)" = $'twoone\ntwo\nthree\nfour\nfive\nsix' ]; }
        if wait_for 10 pasted_file; then
            pass "the middle button pastes the primary selection where it is clicked"
        else
            fail "after the middle button's paste the file holds '$(cat "$work/primary.txt")'"
        fi
    else
        fail "Ctrl+S showed no Save As dialog"
    fi
    close_and_expect_clean_exit "$pid" "$window"
else
    fail "no window for the primary selection checks"
fi

# A large file opens with its progress row shown after half a second, and Escape while it
# shows cancels the Open: the text typed before and the title are as they were.
progress_row_height=$(layout_constant PROGRESS_ROW_HEIGHT document/file_progress.h)
progress_margin=$(layout_constant PROGRESS_MARGIN_X document/file_progress.h)
cancel_width=$(layout_constant CANCEL_BUTTON_WIDTH document/file_progress.h)
# Lines of about 90 bytes, some of them not ASCII; large enough that the Open is still running
# well after its row shows.
yes 'a line of text with café, naïve, Straße and 日本語 in it, and then some plain words' \
    | head -c $((640 * 1024 * 1024)) >"$work/large.txt"
start_quillet
if [ -n "${window:-}" ]; then
    locate_parts
    width=$(xwininfo -id "$window" | sed -n 's/.*Width: *//p')
    height=$(xwininfo -id "$window" | sed -n 's/.*Height: *//p')
    # A point on the Cancel button's face, clear of its label: the button's colour there.
    cancel_x=$((wx + width - progress_margin - cancel_width + button_radius + 2))
    cancel_y=$((wy + height - statusbar_height - progress_row_height / 2 - button_height / 2
                + button_radius))
    progress_shows() { pixel_is "$cancel_x" "$cancel_y" '#1F6AA5'; }
    progress_gone() { ! progress_shows; }
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool type --delay 30 'kept'
    wait_for 5 title_is "$window" 'Untitled.txt* - Quillet'
    xdotool key ctrl+o
    if focus_dialog '^Quillet$'; then
        xdotool key alt+d # Don't Save: the Open goes on
        if focus_dialog '^Open$'; then
            xdotool type --delay 10 "$work/large.txt"
            xdotool key Return
            if wait_for 20 progress_shows; then
                pass "opening a 640 MB file shows its progress row"
                xdotool key Escape
                if wait_for 20 progress_gone \
                    && title_is "$window" 'Untitled.txt* - Quillet'; then
                    xdotool key ctrl+a ctrl+c
                    if wait_for 5 clipboard_is 'kept'; then
                        pass "Escape while the progress shows cancels the Open, and the text is as it was"
                    else
                        fail "after Escape the text is '$(timeout 2 xclip -o -selection clipboard)'"
                    fi
                else
                    fail "after Escape the title is '$(xdotool getwindowname "$window")'" \
                        "(the Open may have ended first)"
                fi
            else
                fail "no progress row showed while opening (title '$(xdotool getwindowname "$window")')"
            fi
        else
            fail "Don't Save showed no Open dialog"
        fi
    else
        fail "Ctrl+O with unsaved text asked nothing"
    fi
    rm -f "$work/large.txt"
    wmctrl -i -c "$window"
    if focus_dialog '^Quillet$'; then
        xdotool key alt+d
        expect_clean_exit "$pid" "closing after the cancelled Open"
    else
        fail "closing with the kept text asked nothing"
        kill "$pid" 2>/dev/null
    fi
else
    fail "no window for the large-file checks"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all end-to-end checks passed"
