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

# The titles of the windows the window manager manages, one per line.
managed_titles() { wmctrl -l 2>/dev/null | cut -d' ' -f5-; }
has_managed_window() { managed_titles | grep -qx -- "$1"; }

# Starts openbox and proves it manages windows: maps a probe window and waits until openbox
# lists it. Returns non-zero when the probe window is not managed in time.
start_window_manager() {
    local work="$1" probe="x session probe $$"
    openbox --sm-disable >>"$work/openbox.log" 2>&1 &
    x_session_wm=$!
    x_session_pids+=($x_session_wm)
    wait_for 20 wmctrl -m >/dev/null 2>&1 || return 1
    # openbox announces itself before it has finished starting, and a window mapped in that
    # gap is never managed (seen on a cold start). Its client list appears once it is done.
    wait_for 20 wmctrl -l >/dev/null 2>&1 || return 1
    xmessage -title "$probe" probe >/dev/null 2>&1 &
    local probe_pid=$!
    wait_for 20 has_managed_window "$probe"
    local managed=$?
    kill "$probe_pid" 2>/dev/null
    wait "$probe_pid" 2>/dev/null
    return "$managed"
}

# Replaces a window manager that stopped handling windows with a fresh one.
restart_window_manager() {
    kill -9 "$x_session_wm" 2>/dev/null
    wait "$x_session_wm" 2>/dev/null
    start_window_manager "$1"
}

# Starts Xvfb and a window manager, logging into folder `work`; returns non-zero when either
# fails. A window manager that fails its probe is replaced once before giving up.
start_x_session() {
    local work="$1" screen="${2:-1280x1024x24}"
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    x_session_pids+=($!)
    wait_for 10 test -s "$work/display" || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
    start_window_manager "$work" && return 0
    echo "the window manager did not manage a probe window:" >&2
    kill -0 "$x_session_wm" 2>/dev/null && echo "  it is still running" >&2 \
        || echo "  it has exited" >&2
    cat "$work/openbox.log" >&2
    restart_window_manager "$work"
}

stop_x_session() {
    local pid
    for pid in "${x_session_pids[@]}"; do kill "$pid" 2>/dev/null; done
}

ACCESSIBILITY_BUS_LAUNCHER=/usr/libexec/at-spi-bus-launcher

# True once the session bus names the accessibility bus's launcher. The editor finds that bus
# through the name; asked before the launcher has taken it, the session bus would start a second
# launcher. Asking whether the name has an owner starts nothing.
accessibility_bus_named() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}

# Starts the accessibility bus for the current session bus and waits until it is named; logs to
# WORK/bus.log. Its socket goes under WORK (the launcher's runtime folder), as the default place
# holds only the display's number and another X server of that number, in another sandbox,
# would share it.
start_accessibility_bus() {
    local work="$1"
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    "$ACCESSIBILITY_BUS_LAUNCHER" --launch-immediately >"$work/bus.log" 2>&1 &
    x_session_pids+=($!)
    wait_for 20 accessibility_bus_named
}

# Starts the editor QUILLET with its accessibility on, logging to WORK/quillet.log; sets
# `quillet_pid`, and `window` once its untitled window shows, which it then activates. Returns
# non-zero when no window showed.
start_accessible_editor() {
    local quillet="$1" work="$2"
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$quillet" >"$work/quillet.log" 2>&1 &
    quillet_pid=$!
    x_session_pids+=("$quillet_pid")
    window=""
    wait_for 60 find_untitled_editor || return 1
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
}
find_untitled_editor() {
    window=$(xdotool search --onlyvisible --name '^Untitled\.txt - Quillet$' 2>/dev/null | head -n1)
    [ -n "$window" ]
}

# Makes a work folder `work` and a list `pids` of the script's own background processes; on
# exit both go, with the X session.
with_work_folder() {
    work=$(mktemp -d)
    pids=()
    trap end_work_folder EXIT
}
end_work_folder() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    stop_x_session
    wait 2>/dev/null
    [ -n "${QUILLET_KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
