#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Downloads the files of one Debian source package into folder DEST/download and prints the
# path of its upstream (.orig) tarball, or of the tarball whose name holds PATTERN when given.
# The package comes through apt with a private deb-src list derived from this machine's own
# apt sources: the system's apt configuration is never changed, no root is needed, and apt
# checks the files against the signed index. A tarball already downloaded is used as it is.
# Usage: fetch_source_package.sh PACKAGE DEST [PATTERN]
# Progress and errors go to stderr; the tarball's path is the only output on stdout.
set -euo pipefail

source_package="${1:?usage: fetch_source_package.sh PACKAGE DEST [PATTERN]}"
dest="${2:?usage: fetch_source_package.sh PACKAGE DEST [PATTERN]}"
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"  # apt reads relative paths from its own folder
pattern="${3:-.orig.tar.}"
download="$dest/download"

fail() {
    echo "The source package $source_package could not be fetched: $*" >&2
    exit 1
}

find_tarball() {
    local file
    shopt -s nullglob
    for file in "$download/${source_package}"_*"$pattern"*; do
        case "$file" in *.asc | *.sig) ;; *) echo "$file" ;; esac
    done | sort | tail -n 1
    shopt -u nullglob
}

tarball=$(find_tarball)
if [ -n "$tarball" ] && [ -f "$download/${source_package}.complete" ]; then
    echo "$tarball"
    exit 0
fi

command -v apt-get >/dev/null || fail "apt-get is not available on this machine."
command -v apt-config >/dev/null || fail "apt-config is not available on this machine."

apt_dir="$dest/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
         "$download"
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
    # Nothing here waits for a lock (the folders are this script's own), but downloads may fail
    # for a moment on a fresh machine.
    -o "Acquire::Retries=3"
)
# As root apt would hand the download to its sandbox user, who may not reach the build folder.
[ "$(id -u)" -eq 0 ] && apt_options+=(-o "APT::Sandbox::User=root")

echo "Fetching the source package $source_package with apt..." >&2
log="$dest/apt-$source_package.log"
# A source without deb-src indexes (a third-party repository, say) makes update complain
# without harming the others, so only the download below decides. One successful index update
# serves every package fetched into the same DEST within a day; after a failed one, the next
# fetch updates again.
stamp="$apt_dir/updated"
if [ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]; then
    if apt-get -q "${apt_options[@]}" update >"$log" 2>&1; then
        touch "$stamp"
    fi
fi
if ! (cd "$download" && apt-get -q "${apt_options[@]}" source --download-only \
        "$source_package") >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "apt could not download it (the log above is kept in $log). Is the network" \
         "reachable, and does an apt source of this machine carry source packages?"
fi

tarball=$(find_tarball)
[ -n "$tarball" ] || fail "it holds no tarball matching '$pattern'."
touch "$download/${source_package}.complete"
echo "Downloaded $(basename "$tarball")" >&2
echo "$tarball"
