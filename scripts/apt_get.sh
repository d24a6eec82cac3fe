# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the scripts that install or remove packages: `apt_get ARGS...` runs apt-get as
# root (through sudo when need be), without questions, retrying failed downloads.
# A freshly booted machine's own daily apt run often holds apt's locks for minutes. apt waits
# for dpkg's lock itself (DPkg::Lock::Timeout), but gives up at once on the lock of its lists
# (update) or of its download folder: a run stopped by a lock is tried again until the same
# deadline.

APT_LOCK_WAIT_SECONDS=600
APT_LOCK_POLL_SECONDS=5
APT_OPTIONS=(-o "DPkg::Lock::Timeout=$APT_LOCK_WAIT_SECONDS" -o Acquire::Retries=3)

apt_get() {
    local sudo=() deadline=$((SECONDS + APT_LOCK_WAIT_SECONDS)) errors status
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    errors=$(mktemp)
    while :; do
        status=0
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${APT_OPTIONS[@]}" "$@" \
            2>"$errors" || status=$?
        cat "$errors" >&2
        # apt names the lock file it could not get, in every language.
        if [ "$status" -eq 0 ] || ! grep -q '^E: .*/lock' "$errors" \
                || [ "$SECONDS" -ge "$deadline" ]; then
            break
        fi
        echo "apt is busy (a lock above is held); trying again until it is free" >&2
        sleep "$APT_LOCK_POLL_SECONDS" # the poll interval of the wait for the lock
    done
    rm -f "$errors"
    return "$status"
}
