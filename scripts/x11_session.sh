# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that run the real editor: a private X server with a window manager.
# After `start_x_session WORK`, DISPLAY points at it and `x_session_pids` holds what to stop.

x_session_pids=()

# Polls `command` until it succeeds, for at most `seconds`.
wait_for() {
    local seconds="$1"; shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

# Starts Xvfb and openbox, logging into folder `work`; returns non-zero when either fails.
start_x_session() {
    local work="$1" screen="${2:-1280x1024x24}"
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    x_session_pids+=($!)
    wait_for 10 test -s "$work/display" || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    x_session_pids+=($!)
    wait_for 20 wmctrl -m >/dev/null 2>&1 \
        || { echo "the window manager did not start" >&2; cat "$work/openbox.log" >&2; return 1; }
}

stop_x_session() {
    local pid
    for pid in "${x_session_pids[@]}"; do kill "$pid" 2>/dev/null; done
}
