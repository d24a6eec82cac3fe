#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the real quillet binary in a private X server with its own session bus and
# accessibility bus, and checks what a screen reader gets from it (tests/e2e/atspi_checks.py).
set -uo pipefail

quillet="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../../scripts/x11_session.sh
source "$here/../../scripts/x11_session.sh"
for tool in Xvfb xdotool xmodmap wmctrl openbox dbus-run-session dbus-send \
    "$ACCESSIBILITY_BUS_LAUNCHER"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "FAIL: pyatspi is not installed"; exit 1; }

# A session bus of its own, so that nothing of the desktop it may run in is touched.
if [ -z "${QUILLET_ATSPI_SESSION:-}" ]; then
    QUILLET_ATSPI_SESSION=1 exec dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@"
fi

with_work_folder

start_x_session "$work" || { echo "FAIL: no X session"; exit 1; }
start_accessibility_bus "$work" \
    || { echo "FAIL: no accessibility bus"; cat "$work/bus.log"; exit 1; }

start_accessible_editor "$quillet" "$work" \
    || { echo "FAIL: no editor window"; cat "$work/quillet.log"; exit 1; }

/usr/bin/python3 "$here/atspi_checks.py"
status=$?
[ "$status" -eq 0 ] && echo "all accessibility-bus checks passed"
exit "$status"
