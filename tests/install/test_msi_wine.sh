#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Windows installer under Wine, in a Wine prefix of its own that starts empty:
# a silent install puts the folder's files under Program Files\Quillet, a Start-menu shortcut
# to quillet.exe with the icon, and an entry in Apps & features with the version and the
# publisher; the installed quillet.exe shows its window with the icon's drawing; a later
# version installed over it replaces it, and the earlier one then refuses to install; a silent
# uninstall leaves nothing of Quillet behind.
# Usage: test_msi_wine.sh INSTALLER.msi BUILD FOLDER
#   BUILD is the Windows CMake build (for the icon and the later version's installer source),
#   FOLDER the laid-out folder the installer was made from.
set -uo pipefail

installer="$1"
build="$2"
folder="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# The cross toolchain's strings, which reads any file, is there wherever the build is.
strings="x86_64-w64-mingw32-strings"
for tool in wine wineserver winepath wineboot msiinfo Xvfb xdotool xprop wmctrl openbox \
            xmessage convert compare "$strings"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko offers, and no menu entries on this machine for the installer's shortcut.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# shellcheck source=../../scripts/x11_session.sh
source "$here/scripts/x11_session.sh"

with_work_folder
export WINEPREFIX="$work/prefix"
# The prefix's Wine processes end before its folder goes.
end_wine() {
    wineserver -k 2>/dev/null
    end_work_folder
}
trap end_wine EXIT

failures=0
fail() { echo "FAIL [${SECONDS}s]: $*"; failures=$((failures + 1)); }
pass() { echo "ok [${SECONDS}s]: $*"; }
check() {
    local what="$1"; shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

start_x_session "$work" || { echo "FAIL: no X session"; exit 1; }
# A fresh prefix, made with the display present so that the program's window shows.
timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || { echo "FAIL: wineboot"; exit 1; }

drive_c="$WINEPREFIX/drive_c"
installed="$drive_c/Program Files/Quillet"
# Wine files a per-machine shortcut among the user's programs, Windows among everyone's.
start_menu="Microsoft/Windows/Start Menu/Programs"
shortcuts=("$drive_c/ProgramData/$start_menu/Quillet.lnk"
           "$drive_c/users/$(id -un)/AppData/Roaming/$start_menu/Quillet.lnk")
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# A property of an installer, from its Property table.
msi_property() {
    msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name { print $2 }'
}
# The Apps & features entry of a product code, as `reg query` prints it.
arp_entry() { wine reg query "$uninstall_key\\$1" 2>/dev/null | tr -d '\r'; }
arp_value() {
    arp_entry "$1" | awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
# The product codes of every Quillet that Apps & features lists.
listed_quillets() {
    wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' \
        | awk '/^HKEY/ { key = $0 } $1 == "DisplayName" && $3 == "Quillet" { print key }' \
        | sed 's/.*\\//'
}
shortcut() {
    local link
    for link in "${shortcuts[@]}"; do [ -f "$link" ] && { echo "$link"; return 0; }; done
    return 1
}
has_shortcut() { shortcut >/dev/null; }
# Whether the shortcut names a path, as its target or its icon's file: it holds some of its
# texts in 8-bit characters and some in UTF-16.
link_texts() { "$strings" -a "$link"; "$strings" -a -el "$link"; }
link_names() { link_texts | grep -F "$1" >/dev/null || { link_texts; return 1; }; }
# msiexec /i or /x on an installer, silently; what it says goes to msiexec.log.
msiexec() {
    timeout 300 wine msiexec "$1" "$(winepath -w "$2")" /qn >"$work/msiexec.log" 2>&1
}
# The whole file system Windows sees, for what an install and uninstall leave behind: the
# users' folders hold what the program itself writes, Wine's temp folders come and go, and
# Wine makes the installer's own folder, which every Windows has, on the first install.
list_drive_c() {
    (cd "$drive_c" && find . -path ./users -prune -o -path ./windows/temp -prune \
        -o ! -path ./windows/Installer -print | LC_ALL=C sort)
}

product=$(msi_property "$installer" ProductCode)
version=$(msi_property "$installer" ProductVersion)
publisher=$(msi_property "$installer" Manufacturer)
[ -n "$product" ] && [ -n "$version" ] && [ -n "$publisher" ] \
    || { echo "FAIL: $installer names no product code, version or publisher"; exit 1; }

list_drive_c >"$work/before.txt"

# Install.
if msiexec /i "$installer"; then
    pass "msiexec /i $(basename "$installer") /qn succeeds"
else
    fail "msiexec /i failed:"; cat "$work/msiexec.log"
fi
if diff -r "$folder" "$installed" >"$work/diff.txt"; then
    pass "Program Files\\Quillet holds the folder's files as they are"
else
    fail "Program Files\\Quillet differs from the folder:"; head -n 20 "$work/diff.txt"
fi
if link=$(shortcut); then
    pass "the Start menu holds Quillet.lnk (${link#"$drive_c"/})"
    check "the shortcut starts C:\\Program Files\\Quillet\\quillet.exe" \
        link_names 'C:\Program Files\Quillet\quillet.exe'
    # The installer keeps the shortcut's and the entry's icon for as long as it is installed.
    check "the shortcut's icon is Quillet's, kept by the installer" \
        link_names "C:\\windows\\Installer\\$product\\quillet.ico"
    check "the installer keeps Quillet's icon for it" \
        cmp -s "$drive_c/windows/Installer/$product/quillet.ico" "$build/data/quillet.ico"
else
    fail "the Start menu holds no Quillet.lnk"
fi
check "Apps & features lists Quillet $version" \
    test "$(arp_value "$product" DisplayVersion)" = "$version"
check "Apps & features names the publisher \"$publisher\"" \
    test "$(arp_value "$product" Publisher)" = "$publisher"
check "Apps & features can uninstall it" \
    grep -q "UninstallString.*MsiExec.exe /X$product" <(arp_entry "$product")

# Start the installed program, as the shortcut does, and see its window and its icon.
window=""
find_window() {
    window=$(xdotool search --onlyvisible --name '^Untitled\.txt - Quillet$' 2>/dev/null \
        | head -n1)
    [ -n "$window" ]
}
# The window's icon, as Wine hands it to the X server, against the PNG of the same size: it
# must be Quillet's drawing, not Wine's default icon. Colours may round off by a step or two.
icon_matches() {
    local sizes
    xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON 2>/dev/null \
        >"$work/net_wm_icon.txt"
    # _NET_WM_ICON is width, height and that many ARGB pixels, one image after another.
    sizes=$(tr -d ' ' <"$work/net_wm_icon.txt" | sed 's/^_NET_WM_ICON=//' | tr ',' '\n' \
        | awk -v dir="$work" '
        BEGIN { state = "w" }
        state == "w" { w = $1; state = "h"; next }
        state == "h" { h = $1; n = w * h; i = 0
                       if (out) close(out)
                       out = dir "/wm_icon_" w ".txt"
                       printf "# ImageMagick pixel enumeration: %d,%d,255,srgba\n", w, h > out
                       print w; state = n > 0 ? "p" : "w"; next }
        state == "p" { p = $1 + 0
                       printf "%d,%d: (%d,%d,%d,%d)\n", i % w, int(i / w), int(p / 65536) % 256,
                              int(p / 256) % 256, p % 256, int(p / 16777216) % 256 > out
                       if (++i == n) state = "w" }')
    [ -n "$sizes" ] || return 1
    local size differing
    for size in $sizes; do
        [ -f "$here/data/icons/${size}x${size}.png" ] || return 1
        differing=$(compare -metric AE -fuzz 3% "$work/wm_icon_$size.txt" \
            "$here/data/icons/${size}x${size}.png" null: 2>&1)
        echo "  ${size}x${size}: $differing pixels differ"
        [ "$differing" = "0" ] || return 1
    done
}
(cd "$installed" && exec timeout 300 wine "C:\\Program Files\\Quillet\\quillet.exe") \
    >"$work/quillet.log" 2>&1 &
pid=$!
pids+=("$pid")
if wait_for 120 find_window; then
    pass "the installed quillet.exe shows its window"
    check "its window's icon is Quillet's drawing" icon_matches
    wmctrl -i -c "$window"
    if wait_for 20 eval '! kill -0 "$pid" 2>/dev/null'; then
        pass "closing the window ends it"
    else
        fail "it still runs 20 s after its window was closed"
    fi
else
    fail "the installed quillet.exe shows no window within 120 s; windows:"
    wmctrl -l
    cat "$work/quillet.log"
fi

# A later version replaces this one.
IFS=. read -r major minor patch <<<"$version"
later_version="$major.$minor.$((patch + 1))"
later="$work/Quillet-$later_version-x64.msi"
if bash "$here/scripts/make_msi.sh" "$build" "$folder" "$later_version" "$later" \
        && msiexec /i "$later"; then
    later_product=$(msi_property "$later" ProductCode)
    check "Apps & features lists only the later version, $later_version" \
        test "$(listed_quillets)" = "$later_product"
    check "the later version's entry has its version" \
        test "$(arp_value "$later_product" DisplayVersion)" = "$later_version"
    check "its files are in place" diff -rq "$folder" "$installed"
    check "its shortcut is in place" has_shortcut
    check "the earlier version refuses to install over it" eval '! msiexec /i "$installer"'
    check "which leaves the later one listed alone" test "$(listed_quillets)" = "$later_product"
else
    fail "the later version $later_version did not install over $version"
    later="$installer"
fi

# Uninstall.
if msiexec /x "$later"; then
    pass "msiexec /x /qn succeeds"
else
    fail "msiexec /x failed:"; cat "$work/msiexec.log"
fi
check "Program Files\\Quillet is gone" test ! -e "$installed"
check "the Start menu holds no Quillet.lnk" eval '! has_shortcut'
check "Apps & features lists no Quillet" test -z "$(listed_quillets)"
list_drive_c >"$work/after.txt"
if diff "$work/before.txt" "$work/after.txt" >"$work/left.txt"; then
    pass "nothing of it is left on drive C:"
else
    fail "the install and uninstall changed drive C::"; head -n 20 "$work/left.txt"
fi
# The registry is written to disk once the Wine session ends. The product codes are sought
# without their braces, as the registry also holds them within longer names.
timeout 60 wineserver -w
names=(-e quillet -e "${product//[\{\}]/}")
[ -n "${later_product:-}" ] && names+=(-e "${later_product//[\{\}]/}")
if grep -qi "${names[@]}" "$WINEPREFIX/system.reg" 2>/dev/null; then
    fail "the machine's registry still names Quillet:"
    grep -i "${names[@]}" "$WINEPREFIX/system.reg" | head -n 10
else
    pass "the machine's registry names Quillet no more"
fi

if [ "$failures" -eq 0 ]; then
    echo "PASS: the installer under Wine"
else
    echo "FAIL: $failures check(s)"
fi
[ "$failures" -eq 0 ]
