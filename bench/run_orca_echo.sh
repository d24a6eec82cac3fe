#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures, with the Orca screen reader running, how long Orca takes to echo each of three keys
# typed at the end of a large document (key press to Orca's speech line), and whether Orca's
# log has "Did not receive a reply" (a request to the editor that timed out).
# Usage: bench/run_orca_echo.sh QUILLET [MEGABYTES]   (default 100)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exec bash "$here/../tests/e2e/run_orca.sh" "${1:?usage: run_orca_echo.sh QUILLET [MEGABYTES]}" \
    --echo-only --large-mb "${2:-100}"
