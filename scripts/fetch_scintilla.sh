#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts an unpacked Scintilla tree into folder DEST and prints its path. Scintilla comes from the
# source package of the `scite` editor, fetched with apt by fetch_source_package.sh. The
# unpacked tree is kept, so later runs need no network.
# Usage: fetch_scintilla.sh DEST
# Progress and errors go to stderr; the tree's path is the only output on stdout.
set -euo pipefail

dest="${1:?usage: fetch_scintilla.sh DEST}"
source_package=scite
tree="$dest/scintilla"
stamp="$dest/unpacked"

fail() {
    echo "Scintilla could not be fetched: $*" >&2
    echo "Alternatively, unpack Scintilla 5.2 to 5.3.3 yourself and configure with" >&2
    echo "  cmake -DQUILLET_SCINTILLA_DIR=/path/to/scintilla ..." >&2
    exit 1
}

if [ -f "$stamp" ] && [ -f "$tree/qt/ScintillaEditBase/ScintillaEditBase.h" ]; then
    echo "$tree"
    exit 0
fi

tarball=$("$(dirname "${BASH_SOURCE[0]}")/fetch_source_package.sh" "$source_package" "$dest") \
    || fail "apt could not download the source package $source_package. Is the network" \
            "reachable, and does an apt source of this machine carry source packages?"

work="$dest/unpacking"
rm -rf "$work" "$tree" "$stamp"
mkdir -p "$work"
tar -xf "$tarball" -C "$work" scintilla/ \
    || fail "$(basename "$tarball") holds no scintilla folder or could not be unpacked."
mv "$work/scintilla" "$tree"
rmdir "$work"
[ -f "$tree/qt/ScintillaEditBase/ScintillaEditBase.h" ] \
    || fail "$(basename "$tarball") holds no Qt port of Scintilla (qt/ScintillaEditBase)."
echo "$(basename "$tarball")" >"$stamp"
echo "Unpacked Scintilla $(cat "$tree/version.txt" 2>/dev/null) from $(basename "$tarball")" >&2
echo "$tree"
