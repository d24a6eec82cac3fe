# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the install checks: counts what passed and what failed, and says so at the end.

passed=0
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passed=$((passed + 1)); }
# check WHAT COMMAND...: passes when the command succeeds.
check() {
    local what="$1"; shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
# Prints the closing count; succeeds when nothing failed.
summary() {
    echo "$passed passed, $failures failed"
    [ "$failures" -eq 0 ]
}
