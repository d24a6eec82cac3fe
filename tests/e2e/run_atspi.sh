#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the real quillet binary in a private X server with its own session bus and
# accessibility bus, and checks what a screen reader gets from it (tests/e2e/atspi_checks.py).
set -uo pipefail

quillet="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb xdotool xmodmap wmctrl openbox dbus-run-session dbus-send "$launcher"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "FAIL: pyatspi is not installed"; exit 1; }

# A session bus of its own, so that nothing of the desktop it may run in is touched.
if [ -z "${QUILLET_ATSPI_SESSION:-}" ]; then
    QUILLET_ATSPI_SESSION=1 exec dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@"
fi

# shellcheck source=../../scripts/x11_session.sh
source "$here/../../scripts/x11_session.sh"
with_work_folder

start_x_session "$work" || { echo "FAIL: no X session"; exit 1; }
"$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
pids+=($!)
# The editor finds the accessibility bus through the launcher's name on the session bus; asked
# before the launcher has taken it, the session bus would start a second launcher. Asking
# whether the name has an owner starts nothing.
launcher_named() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}
wait_for 20 launcher_named \
    || { echo "FAIL: no accessibility bus"; cat "$work/bus.log"; exit 1; }

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$quillet" >"$work/quillet.log" 2>&1 &
pids+=($!)
window=""
find_window() {
    window=$(xdotool search --onlyvisible --name '^Untitled\.txt - Quillet$' 2>/dev/null | head -n1)
    [ -n "$window" ]
}
wait_for 60 find_window || { echo "FAIL: no editor window"; cat "$work/quillet.log"; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"

/usr/bin/python3 "$here/atspi_checks.py"
status=$?
[ "$status" -eq 0 ] && echo "all accessibility-bus checks passed"
exit "$status"
