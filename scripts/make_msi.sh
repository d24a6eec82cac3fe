#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Windows installer of a laid-out folder with wixl (msitools), from the installer
# source that the Windows build configured (data/quillet.wxs) and the icon it made.
# Usage: make_msi.sh BUILD FOLDER VERSION OUTPUT.msi
#   BUILD    the Windows CMake build folder
#   FOLDER   the folder as it runs on Windows, quillet.exe at its top
#   VERSION  the installer's version: the project's, or a later one to check upgrades with
set -euo pipefail

build="${1:?usage: make_msi.sh BUILD FOLDER VERSION OUTPUT.msi}"
folder="${2:?usage: make_msi.sh BUILD FOLDER VERSION OUTPUT.msi}"
version="${3:?usage: make_msi.sh BUILD FOLDER VERSION OUTPUT.msi}"
output="${4:?usage: make_msi.sh BUILD FOLDER VERSION OUTPUT.msi}"
for tool in wixl wixl-heat; do
    command -v "$tool" >/dev/null || { echo "make_msi: $tool is missing (wixl)" >&2; exit 1; }
done

# Windows Installer compares three numbers: the ones a shorter version leaves out are 0.
IFS=. read -r major minor patch _ <<<"$version"
msi_version="${major:-0}.${minor:-0}.${patch:-0}"

output="$(cd "$(dirname "$output")" && pwd)/$(basename "$output")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# wixl finds files only by paths relative to where it runs: links in its work folder.
ln -s "$(cd "$folder" && pwd)" "$work/folder"
ln -s "$(cd "$build" && pwd)/data" "$work/data"
cd "$work"
# Every file but quillet.exe, which the source declares itself with its shortcut. wixl makes
# each component's GUID from its place in the folder, so a later version keeps them.
(cd folder/ && find . -type f ! -path ./quillet.exe -printf '%P\n' | LC_ALL=C sort) \
    | wixl-heat -p "" --directory-ref INSTALLDIR --component-group QuilletFiles \
                --var var.SourceDir --win64 >files.wxs
wixl --arch x64 -D Win64=yes -D Version="$msi_version" -D SourceDir=folder \
     -D IconFile=data/quillet.ico -o "$output" data/quillet.wxs files.wxs
