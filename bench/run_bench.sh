#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the benchmark in a private X server (Xvfb, with openbox as window manager), then on Qt's
# offscreen platform, then once more in the X server with a screen reader's part active: its
# own session and accessibility bus, Qt's bridge switched on, and a listener for the text
# events (bench/atspi_listener.py); that pass runs only the figures a screen reader changes,
# and times a client's request for the whole text over the bus (bench/atspi_text_client.py).
# Usage: run_bench.sh <path-to-quillet_bench> [bench arguments]
# With QUILLET_BENCH_SCREEN_READER_ONLY=1 only the last pass runs.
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

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
launcher=/usr/libexec/at-spi-bus-launcher

# Inside a session bus of its own: the accessibility bus, the listener, then the benchmark.
if [ -n "${QUILLET_BENCH_SCREEN_READER_PASS:-}" ]; then
    "$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
    bus_launcher=$!
    sleep 1
    /usr/bin/python3 "$here/atspi_listener.py" >"$work/listener.log" 2>&1 &
    listener=$!
    wait_for 20 grep -q listening "$work/listener.log" || echo "the listener did not start" >&2
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QUILLET_BENCH_ATSPI_CLIENT="$here/atspi_text_client.py" \
        "$bench" --screen-reader "$@"
    status=$?
    kill "$listener" 2>/dev/null
    wait "$listener" 2>/dev/null
    kill "$bus_launcher" 2>/dev/null
    wait 2>/dev/null
    sed -n '2,$p' "$work/listener.log"
    exit "$status"
fi

status=0
x_running=""
if [ -z "${QUILLET_BENCH_SCREEN_READER_ONLY:-}" ]; then
    echo "== Xvfb + openbox (xcb) =="
    if start_x_session "$work"; then
        x_running=1
        "$bench" "$@" || status=1
    else
        status=1
    fi
    echo
    echo "== offscreen =="
    # A desktop's screen, as the tests have: the window starts at its own size on it.
    env -u WAYLAND_DISPLAY -u DISPLAY \
        QT_QPA_PLATFORM="offscreen:configfile=$here/../tests/offscreen_screens.json" \
        "$bench" "$@" || status=1
    echo
fi
echo "== Xvfb + openbox (xcb), screen reader active (AT-SPI bus, a listener for text events) =="
for tool in dbus-run-session "$launcher" python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
if [ -n "$x_running" ] || start_x_session "$work"; then
    QUILLET_BENCH_SCREEN_READER_PASS=1 dbus-run-session -- bash "${BASH_SOURCE[0]}" "$bench" "$@" \
        || status=1
else
    status=1
fi
exit "$status"
