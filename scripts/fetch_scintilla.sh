#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts an unpacked Scintilla tree into folder DEST and prints its path. Scintilla comes from the
# source package of the `scite` editor, fetched with apt through a private deb-src list derived
# from this machine's own apt sources: the system's apt configuration is never changed, no root
# is needed, and apt checks the files against the signed index. The unpacked tree is kept, so
# later runs need no network.
# Usage: fetch_scintilla.sh DEST
# Progress and errors go to stderr; the tree's path is the only output on stdout.
set -euo pipefail

dest="${1:?usage: fetch_scintilla.sh DEST}"
source_package=scite
tree="$dest/scintilla"
stamp="$dest/unpacked"

fail() {
    echo "Scintilla could not be fetched: $*" >&2
    echo "Alternatively, unpack Scintilla 5.2 or newer yourself and configure with" >&2
    echo "  cmake -DQUILLET_SCINTILLA_DIR=/path/to/scintilla ..." >&2
    exit 1
}

if [ -f "$stamp" ] && [ -f "$tree/qt/ScintillaEditBase/ScintillaEditBase.h" ]; then
    echo "$tree"
    exit 0
fi

command -v apt-get >/dev/null || fail "apt-get is not available on this machine."
command -v apt-config >/dev/null || fail "apt-config is not available on this machine."

apt_dir="$dest/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
         "$dest/download"
rm -f "$apt_dir/sources.list" "$apt_dir/sources.list.d/"*

# Where this machine keeps its sources, as apt itself resolves them.
system_list=/etc/apt/sources.list
system_parts=/etc/apt/sources.list.d
eval "$(apt-config shell system_list Dir::Etc::SourceList/f system_parts Dir::Etc::SourceParts/d)"

# Every source of binary packages becomes a source of source packages, with its options; the
# machine's own deb-src entries are left out, as they could only repeat those or clash with them.
# One-line format: "deb" lines as "deb-src" lines, duplicates dropped.
source_lines() {
    awk '$1 == "deb" { $1 = "deb-src"; if (!seen[$0]++) print }' "$1"
}

# deb822 format: the Types field, the rest of each stanza unchanged.
source_stanzas() {
    awk 'tolower($1) == "types:" {
             binary = 0
             for (i = 2; i <= NF; ++i) if ($i == "deb") binary = 1
             $0 = binary ? "Types: deb-src" : "Types: deb-src\nEnabled: no"
         }
         { print }' "$1"
}

: >"$apt_dir/sources.list"
[ -f "$system_list" ] && source_lines "$system_list" >"$apt_dir/sources.list"
shopt -s nullglob
for file in "$system_parts"/*.list; do
    source_lines "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
done
for file in "$system_parts"/*.sources; do
    source_stanzas "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
done
shopt -u nullglob

apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1"
)
# As root apt would hand the download to its sandbox user, who may not reach the build folder.
[ "$(id -u)" -eq 0 ] && apt_options+=(-o "APT::Sandbox::User=root")

echo "Fetching the source package $source_package (for Scintilla) with apt..." >&2
log="$dest/apt.log"
# A source without deb-src indexes (a third-party repository, say) makes update complain
# without harming the others, so only the download below decides.
apt-get -q "${apt_options[@]}" update >"$log" 2>&1 || true
if ! (cd "$dest/download" && apt-get -q "${apt_options[@]}" source --download-only \
        "$source_package") >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "apt could not download the source package $source_package (the log above is" \
         "kept in $log). Is the network reachable, and does an apt source of this machine" \
         "carry source packages?"
fi

shopt -s nullglob
tarballs=("$dest/download/${source_package}"_*.orig.tar.*)
shopt -u nullglob
[ "${#tarballs[@]}" -ge 1 ] || fail "the source package holds no .orig tarball."
tarball="${tarballs[-1]}"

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
