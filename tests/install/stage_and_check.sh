#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build in BUILD_DIR into a temporary folder, as packaging does, and checks it
# there with check_installed.sh. Needs no root and leaves nothing behind.
# Usage: stage_and_check.sh BUILD_DIR
set -uo pipefail

build="$1"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage" >"$stage.log" 2>&1 \
    || { cat "$stage.log"; rm -f "$stage.log"; echo "FAIL: cmake --install"; exit 1; }
rm -f "$stage.log"
echo "installed:"
(cd "$stage" && find . -type f | sort | sed 's/^\./    /')

# The application id is the desktop entry's name; the checks hold every other file to it.
entries=("$stage"/share/applications/*.desktop)
[ "${#entries[@]}" -eq 1 ] && [ -f "${entries[0]}" ] \
    || { echo "FAIL: expected one desktop entry, found: ${entries[*]}"; exit 1; }
exec bash "$(dirname "${BASH_SOURCE[0]}")/check_installed.sh" "$stage" \
    "$(basename "${entries[0]}" .desktop)"
