#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the real quillet binary with the Orca screen reader as a real client, in a private X
# server with its own session bus, accessibility bus and speech server, and checks what Orca
# logged that it would say (tests/e2e/orca_checks.py).
# Usage: run_orca.sh QUILLET [--large-mb N] [--echo-only]
#   --large-mb N   the size of the large document typed into at the end (default 20)
#   --echo-only    only the large document's echo, measured (bench/run_orca_echo.sh)
set -uo pipefail

quillet="$1"; shift
large_mb=20
checks=all
while [ $# -gt 0 ]; do
    case "$1" in
        --large-mb) large_mb="$2"; shift 2 ;;
        --echo-only) checks=echo; shift ;;
        *) echo "FAIL: unknown option $1"; exit 1 ;;
    esac
done
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../../scripts/x11_session.sh
source "$here/../../scripts/x11_session.sh"
for tool in Xvfb xdotool xmodmap wmctrl openbox dbus-launch dbus-send orca speech-dispatcher \
    "$ACCESSIBILITY_BUS_LAUNCHER"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

with_work_folder
orca_pid=""
# Orca may not end on a polite request while it waits on a client: it is stopped outright,
# the rest as the work folder's own.
stop_orca() {
    [ -n "$orca_pid" ] && kill -9 "$orca_pid" 2>/dev/null
    end_work_folder
}
trap stop_orca EXIT

start_x_session "$work" || { echo "FAIL: no X session"; exit 1; }

# The session bus, as a desktop session starts it.
eval "$(dbus-launch --sh-syntax)" || { echo "FAIL: dbus-launch gave no session bus"; exit 1; }
pids+=("$DBUS_SESSION_BUS_PID")
start_accessibility_bus "$work" \
    || { echo "FAIL: no accessibility bus"; cat "$work/bus.log"; exit 1; }

# The speech server with a configuration of its own: the dummy output module, sound to ALSA's
# null device, on a socket in the work folder that Orca finds through SPEECHD_ADDRESS.
mkdir -p "$work/speechd"
cat >"$work/speechd/speechd.conf" <<'EOF'
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
EOF
speech-dispatcher --run-single --timeout 0 --config-dir "$work/speechd" \
    --communication-method unix_socket --socket-path "$work/speechd.sock" \
    --log-dir "$work/speechd" >"$work/speechd.out" 2>&1 &
pids+=($!)
wait_for 20 test -S "$work/speechd.sock" \
    || { echo "FAIL: the speech server did not start"; cat "$work/speechd.out"; exit 1; }
export SPEECHD_ADDRESS="unix_socket:$work/speechd.sock"

# Orca with preferences of its own. Its customizations file (read from that folder) makes its
# debug log line-buffered, so each line can be waited for as Orca writes it.
prefs="$work/orca-prefs"
mkdir -p "$prefs"
cat >"$prefs/orca-customizations.py" <<'EOF'
from orca import debug
if debug.debugFile:
    debug.debugFile.reconfigure(line_buffering=True)
EOF
orca_log="$work/orca.log"
# Orca will not start while any other Orca of the same user runs (it looks for the name among
# the processes); one of its own process namespace sees no other, nor a finished one.
isolate=()
if unshare --pid --fork --mount-proc true 2>/dev/null; then
    isolate=(unshare --pid --fork --mount-proc --kill-child)
elif unshare --map-root-user --pid --fork --mount-proc true 2>/dev/null; then
    isolate=(unshare --map-root-user --pid --fork --mount-proc --kill-child)
fi
"${isolate[@]}" orca --disable=braille --user-prefs "$prefs" --debug-file "$orca_log" \
    >"$work/orca.out" 2>&1 &
orca_pid=$!
orca_ready() { grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$orca_log" 2>/dev/null; }
wait_for 30 orca_ready || { echo "FAIL: Orca did not start"; cat "$work/orca.out"; exit 1; }

# Started after Orca, so that Orca hears the first focus.
start_accessible_editor "$quillet" "$work" \
    || { echo "FAIL: no editor window"; cat "$work/quillet.log"; exit 1; }

/usr/bin/python3 "$here/orca_checks.py" --log "$orca_log" --window "$window" \
    --pid "$quillet_pid" --work "$work" --large-mb "$large_mb" --checks "$checks"
status=$?
if [ "$status" -ne 0 ]; then
    echo "--- the last lines of Orca's log"
    tail -n 40 "$orca_log"
fi
exit "$status"
