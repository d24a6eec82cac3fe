#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads quillet.exe's resources as Explorer does: its icon holds every size of the icon's PNGs,
# each the same drawing, and its version resource names the product, its version and the
# licence. The icon goes through wrestool and icotool (icoutils), the version through the cross
# toolchain's windres, which reads the executable back into resource source text.
# Usage: check_exe_resources.sh quillet.exe ICON_FOLDER VERSION
set -uo pipefail

exe="$1"
icons="$2"
version="$3"
triple=x86_64-w64-mingw32
for tool in wrestool icotool compare "$triple-windres"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The icon: wrestool puts the group and its images back together as an .ico file.
if wrestool --extract --type=group_icon "$exe" >"$work/quillet.ico" 2>"$work/wrestool.log" \
        && [ -s "$work/quillet.ico" ]; then
    mkdir -p "$work/sizes"
    icotool --extract --output="$work/sizes" "$work/quillet.ico"
    for png in "$icons"/*x*.png; do
        size=$(basename "$png" .png)
        found=$(find "$work/sizes" -name "*_${size}x32.png" -print -quit)
        if [ -z "$found" ]; then
            fail "the icon has no ${size} image"
            continue
        fi
        # Count of the pixels that differ, which must be none.
        differing=$(compare -metric AE "$png" "$found" null: 2>&1)
        if [ "$differing" = "0" ]; then
            pass "the icon's ${size} image is $(basename "$png")"
        else
            fail "the icon's ${size} image differs from $(basename "$png") in $differing pixels"
        fi
    done
else
    fail "quillet.exe has no icon: $(cat "$work/wrestool.log")"
fi

# The version: the numbers and the texts Explorer's Properties show.
if ! "$triple-windres" --input="$exe" --output="$work/resources.rc" --output-format=rc \
        2>"$work/windres.log"; then
    fail "windres could not read quillet.exe: $(cat "$work/windres.log")"
    : >"$work/resources.rc"
fi
# The value of a string in the version resource, such as ProductName.
version_text() {
    sed -n "s/^ *VALUE \"$1\", \"\(.*\)\"$/\1/p" "$work/resources.rc" | head -n1
}
IFS=. read -r major minor patch _ <<<"$version"
numbers="${major:-0},${minor:-0},${patch:-0},0"
# windres writes the numbers as "0, 1, 0, 0".
check_numbers() {
    local actual
    actual=$(sed -n "s/^ *$1 *//p" "$work/resources.rc" | tr -d ' ' | head -n1)
    if [ "$actual" = "$numbers" ]; then
        pass "$1 is $numbers"
    else
        fail "$1 is \"$actual\", not $numbers"
    fi
}
check_numbers FILEVERSION
check_numbers PRODUCTVERSION
check_text() {
    local actual
    actual=$(version_text "$1")
    if [[ "$actual" == $2 ]]; then
        pass "$1 is \"$actual\""
    else
        fail "$1 is \"$actual\", not $2"
    fi
}
check_text ProductName "Quillet"
check_text FileDescription "Quillet"
check_text ProductVersion "$version"
check_text FileVersion "$version"
check_text OriginalFilename "quillet.exe"
check_text LegalCopyright "*GPL-3.0-or-later*"

if [ "$failures" -eq 0 ]; then
    echo "PASS: quillet.exe's icon and version"
else
    echo "FAIL: $failures check(s)"
fi
[ "$failures" -eq 0 ]
