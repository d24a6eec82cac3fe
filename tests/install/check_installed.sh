#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks an install of Quillet under PREFIX as a desktop sees it: the desktop entry and the
# metainfo validate and name application id ID, the icons have their sizes and match their
# SVG, the licence and README are there, and the program started from its entry's Exec line
# shows a managed window with the icon and the WM_CLASS that the entry names.
# Usage: check_installed.sh PREFIX ID
set -uo pipefail

prefix="$1"
id="$2"
for tool in desktop-file-validate appstreamcli rsvg-convert compare identify Xvfb openbox \
            wmctrl xdotool xprop xmessage; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=../../scripts/x11_session.sh
source "$here/../../scripts/x11_session.sh"
# shellcheck source=checks.sh
source "$here/checks.sh"

work=$(mktemp -d)
quillet_pid=""
cleanup() {
    [ -n "$quillet_pid" ] && kill "$quillet_pid" 2>/dev/null
    stop_x_session
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

share="$prefix/share"
entry="$share/applications/$id.desktop"
metainfo="$share/metainfo/$id.metainfo.xml"
icons="$share/icons/hicolor"
docs="$share/doc/quillet"

# The value of KEY in the desktop entry, the one group it has.
entry_value() { sed -n "s/^$1=//p" "$entry"; }
# Runs a validator; fails on an error or a warning, and shows whatever it says.
validates() {
    local said status
    said=$("$@" 2>&1)
    status=$?
    [ -n "$said" ] && printf '%s\n' "$said" | sed 's/^/    /'
    [ "$status" -eq 0 ] && ! grep -qE '^[EW]: |(^|[: ])(error|warning)s?:' <<<"$said"
}

[ -f "$entry" ] || { fail "no desktop entry $entry"; exit 1; }
check "desktop-file-validate accepts $entry" validates desktop-file-validate "$entry"
while IFS='|' read -r key expected; do
    actual=$(entry_value "$key")
    check "the desktop entry's $key is '$expected' (it is '$actual')" test "$actual" = "$expected"
done <<EOT
Type|Application
Name|Quillet
GenericName|Text Editor
Categories|Utility;TextEditor;
Icon|$id
Terminal|false
MimeType|
EOT
exec_line=$(entry_value Exec)
wm_class=$(entry_value StartupWMClass)
check "the desktop entry names a StartupWMClass" test -n "$wm_class"
check "Exec '$exec_line' passes the program no file (no field codes)" \
    bash -c '[[ "$1" != *%* ]]' _ "$exec_line"
read -r -a exec_words <<<"$exec_line"
program=$(PATH="$prefix/bin:$PATH" command -v "${exec_words[0]:-}")
check "Exec's program is the installed $prefix/bin/quillet (it is '$program')" \
    test "$program" = "$prefix/bin/quillet" -a -x "$prefix/bin/quillet"

[ -f "$metainfo" ] || fail "no metainfo $metainfo"
check "appstreamcli validates $metainfo" validates appstreamcli validate --no-net "$metainfo"
for element in "<id>$id</id>" "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
               "<project_license>GPL-3.0-or-later</project_license>" "<summary>" \
               "<description>" "<screenshot type=\"default\">"; do
    check "the metainfo holds $element" grep -qF -- "$element" "$metainfo"
done

check "the scalable icon is $icons/scalable/apps/$id.svg" test -s "$icons/scalable/apps/$id.svg"
icon_sizes=()
for png in "$icons"/*/apps/"$id".png; do
    [ -f "$png" ] || continue
    folder=$(basename "$(dirname "$(dirname "$png")")")
    icon_sizes+=("$folder")
    check "$png is $folder" test "$(identify -format '%wx%h' "$png")" = "$folder"
    rsvg-convert --width "${folder%x*}" --height "${folder#*x}" \
        --output "$work/svg-$folder.png" "$icons/scalable/apps/$id.svg"
    differing=$(compare -metric AE -fuzz 2% "$png" "$work/svg-$folder.png" null: 2>&1)
    check "$png is the SVG drawn at $folder ($differing pixels differ)" test "$differing" = 0
done
for needed in 16x16 32x32 48x48 64x64 128x128 256x256; do
    check "there is a $needed icon" grep -qxF "$needed" <(printf '%s\n' "${icon_sizes[@]}")
done

check "the licence is in $docs" grep -q "GNU GENERAL PUBLIC LICENSE" "$docs/LICENSE"
check "the README is in $docs" grep -qx "# Quillet" "$docs/README.md"
check "Scintilla's licence notice is in $docs" grep -q "Permission to use, copy, modify" \
    "$docs/LICENSE.Scintilla"

start_x_session "$work" || { fail "no X session"; exit 1; }
title="Untitled.txt - Quillet"
PATH="$prefix/bin:$PATH" "${exec_words[@]}" >"$work/quillet.log" 2>&1 &
quillet_pid=$!
if wait_for 60 has_managed_window "$title"; then
    pass "the program started from the desktop entry shows a managed window"
    window=$(xdotool search --onlyvisible --name "^$title\$" | head -n1)
    classes=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = //p')
    check "the window's WM_CLASS ($classes) has the class '$wm_class' of the entry" \
        test "$(sed 's/^"[^"]*", "\(.*\)"$/\1/' <<<"$classes")" = "$wm_class"
    # Without -len, xprop reads only the start of a property this long.
    window_sizes=$(xprop -len 4000000 -id "$window" _NET_WM_ICON \
                   | sed -n 's/.*Icon (\([0-9]*\) x \([0-9]*\)).*/\1x\2/p' | sort -n)
    check "the window's _NET_WM_ICON has every installed size (${window_sizes//$'\n'/ })" \
        test "$window_sizes" = "$(printf '%s\n' "${icon_sizes[@]}" | sort -n)"
    wmctrl -c "$title"
    if wait_for 10 bash -c '! kill -0 "$1" 2>/dev/null' _ "$quillet_pid"; then
        wait "$quillet_pid"
        check "closing the window ends the program with status 0" test $? -eq 0
    else
        fail "the program is still running 10 s after its window was closed"
    fi
    quillet_pid=""
else
    fail "no managed window titled '$title' within 60 s; the program said:"
    cat "$work/quillet.log"
fi

summary
