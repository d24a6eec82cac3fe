#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the benchmark twice: in a private X server (Xvfb, with openbox as window manager), then
# on Qt's offscreen platform. Usage: run_bench.sh <path-to-quillet_bench> [bench arguments]
set -uo pipefail

bench="${1:?usage: run_bench.sh <path-to-quillet_bench> [arguments]}"
shift
for tool in Xvfb openbox wmctrl; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

# shellcheck source=../scripts/x11_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/x11_session.sh"
work=$(mktemp -d)
cleanup() {
    stop_x_session
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

status=0
echo "== Xvfb + openbox (xcb) =="
if start_x_session "$work"; then
    "$bench" "$@" || status=1
else
    status=1
fi
echo
echo "== offscreen =="
env -u WAYLAND_DISPLAY -u DISPLAY QT_QPA_PLATFORM=offscreen "$bench" "$@" || status=1
exit "$status"
