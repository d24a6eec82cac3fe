# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# shellcheck disable=SC2034 # the positions are for the scripts that source this
# Sourced after x11_session.sh by the scripts that drive the real editor: where its window lays
# out its parts on screen, worked out from the layout's own constants and the window's
# geometry; what a pixel on screen is; the editor's open menu and its items.

# The colour of the screen's pixel at X Y, as #RRGGBB.
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null \
        | sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p' | head -n1 | tr 'a-f' 'A-F'
}
pixel_is() { [ "$(pixel "$1" "$2")" = "$3" ]; }

# The top bar's buttons: File, Edit, View and Help from the left, the appearance switch at the
# right end; the text area below them, the themed scrollbars along its right and bottom edges,
# the status bar at the bottom.
window_parts_sources="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The value of constant NAME in source file FILE: a number, or the numbers of a brace list.
layout_constant() {
    sed -n "s/^inline constexpr [A-Za-z:]* $1 *[={] *\([-0-9, ]*\)[};].*/\1/p" \
        "$window_parts_sources/$2" | tr -d ,
}
topbar_height=$(layout_constant TOPBAR_HEIGHT ui/ui_constants.h)
button_width=$(layout_constant MENU_BUTTON_WIDTH ui/ui_constants.h)
toggle_width=$(layout_constant TOGGLE_BUTTON_WIDTH ui/ui_constants.h)
read -r first_left button_top first_right _ \
    <<<"$(layout_constant FIRST_BUTTON_MARGINS ui/ui_constants.h)"
read -r gap_left _ gap_right _ <<<"$(layout_constant BUTTON_MARGINS ui/ui_constants.h)"
read -r _ _ toggle_right _ <<<"$(layout_constant TOGGLE_MARGINS ui/ui_constants.h)"
button_height=$(layout_constant BUTTON_HEIGHT theme/themed_widgets.h)
button_radius=$(layout_constant BUTTON_RADIUS theme/themed_widgets.h)
bar_thickness=$(layout_constant SCROLLBAR_THICKNESS theme/themed_widgets.h)
statusbar_height=$(layout_constant STATUSBAR_HEIGHT document/document_constants.h)
for name in topbar_height button_width toggle_width first_left button_top first_right gap_left \
            gap_right toggle_right button_height button_radius bar_thickness statusbar_height; do
    [ -n "${!name}" ] || { echo "FAIL: $name is not in the layout's constants"; exit 1; }
done

# The left edge of menu button N (File is 0), from the window's left edge.
button_left() {
    [ "$1" -eq 0 ] && { echo "$first_left"; return; }
    echo $((first_left + button_width + first_right + gap_left
            + ($1 - 1) * (button_width + gap_right + gap_left)))
}

# Sets the positions on screen of the parts of window `window`.
locate_parts() {
    local width height
    wx=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
    wy=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
    width=$(xwininfo -id "$window" | sed -n 's/.*Width: *//p')
    height=$(xwininfo -id "$window" | sed -n 's/.*Height: *//p')
    # The middle of each button, and a point on its face clear of its label.
    button_y=$((wy + button_top + button_height / 2))
    face_y=$((wy + button_top + button_radius))
    file_x=$((wx + $(button_left 0) + button_width / 2))
    file_face=$((wx + $(button_left 0) + button_radius))
    edit_x=$((wx + $(button_left 1) + button_width / 2))
    edit_face=$((wx + $(button_left 1) + button_radius))
    view_x=$((wx + $(button_left 2) + button_width / 2))
    help_x=$((wx + $(button_left 3) + button_width / 2))
    help_face=$((wx + $(button_left 3) + button_radius))
    toggle_x=$((wx + width - toggle_right - toggle_width / 2))
    # Between Help and the switch: nothing there shows the pointer.
    quiet_x=$(((help_x + toggle_x) / 2))
    # A menu posts at its button's bottom-left corner.
    corner_x=$((wx + $(button_left 0))) corner_y=$((wy + button_top + button_height))
    # The text area; its bottom edge is the horizontal bar's while that shows (no Word Wrap).
    text_top=$((wy + topbar_height)) text_right=$((wx + width - bar_thickness))
    text_bottom=$((wy + height - statusbar_height))
    text_x=$(((wx + text_right) / 2)) text_y=$(((text_top + text_bottom) / 2))
    # Well below the first lines and away from every menu.
    blank_x=$((wx + width * 7 / 10)) blank_y=$((wy + height * 6 / 10))
}

# The editor's open menu, a window of its own, into `popup`.
find_popup() {
    popup=$(xdotool search --onlyvisible --class '^quillet$' 2>/dev/null | grep -vx "$window" \
            | head -n1)
    [ -n "$popup" ]
}
popup_gone() { ! find_popup; }

# The height on screen of the middle of the open menu's item N (the first is 1), from the menu
# as drawn: the rows inside its edge whose middle part differs from the menu's background hold
# the items' labels, one run of rows for each item; a separator's line is thinner than a label.
item_y() {
    local x y w h
    x=$(xwininfo -id "$popup" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$popup" | sed -n 's/.*Absolute upper-left Y: *//p')
    w=$(xwininfo -id "$popup" | sed -n 's/.*Width: *//p')
    h=$(xwininfo -id "$popup" | sed -n 's/.*Height: *//p')
    import -window root -crop "$((w / 2))x$((h - 4))+$((x + w / 4))+$((y + 2))" +repage png:- \
        | convert - -colorspace Gray -scale "1x$((h - 4))!" -depth 8 txt:- 2>/dev/null \
        | sed -n 's/^0,\([0-9]*\): (\([0-9]*\).*/\1 \2/p' \
        | awk -v top=$((y + 2)) -v wanted="$1" '
            function differs(level) { return level - background > 8 || background - level > 8 }
            NR == 1 { background = $2 }
            !start && differs($2) { start = $1 }
            start && !differs($2) {
                if ($1 - start > 3 && ++runs == wanted) { print top + int((start + $1 - 1) / 2); exit }
                start = 0
            }'
}

# What a button's face shows at x X.
face() { pixel "$1" "$face_y"; }
help_looks_idle() { [ "$(face "$help_face")" = "$(face "$edit_face")" ]; }
help_looks_hovered() { [ "$(face "$help_face")" != "$(face "$edit_face")" ]; }
# Waits until the editor has handled the input sent so far: a pointer move onto Help sent
# after it shows on Help's face (Edit's stands for an idle button's). The pointer goes to the
# top bar's quiet part first, so that the move onto Help changes what Help shows.
input_handled() {
    xdotool mousemove "$quiet_x" "$button_y"
    wait_for 5 help_looks_idle || return 1
    xdotool mousemove "$help_x" "$button_y"
    wait_for 5 help_looks_hovered
}
