#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (fuzz/CMakeLists.txt) and runs each one for SECONDS (default
# 300), starting from the seed corpus in fuzz/corpus/TARGET/ and from a working corpus kept
# outside the clone, which long runs grow. A failed check, a sanitizer's report, a crash or a
# hang fails the run; the input that caused it is kept, and the command to replay it printed.
# Usage: run_fuzz.sh [SECONDS]. quillet.sh installs clang and libFuzzer first.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-300}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi
home="${QUILLET_FUZZ_HOME:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/quillet-fuzz}"
build="${QUILLET_FUZZ_BUILD_DIR:-$here/build-fuzz}"
targets=(decode save_round_trip read_file search encodings)
# One input that takes this long is a hang.
input_timeout=10
# Beyond the run time: loading the corpus and writing the report. Past that the run is stuck.
grace=60
jobs=$(nproc 2>/dev/null || echo 2)
jobs=$(( jobs > 8 ? 8 : jobs ))

started=$(date +%s)
cmake -S "$here/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    >/dev/null
cmake --build "$build" -j "$jobs"
echo "fuzz: built in $(( $(date +%s) - started )) s"

# The targets write their files on a memory file system where there is one: a save's fsync
# costs nothing there.
scratch_parent=/dev/shm
[ -d "$scratch_parent" ] && [ -w "$scratch_parent" ] || scratch_parent="${TMPDIR:-/tmp}"
scratch=$(mktemp -d "$scratch_parent/quillet-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

passed=0
failed=()
for target in "${targets[@]}"; do
    corpus="$home/corpus/$target"
    crashes="$home/crashes/$target"
    log="$home/logs/$target.log"
    mkdir -p "$corpus" "$crashes" "$home/logs"
    status=0
    TMPDIR="$scratch" timeout --kill-after=10 $(( seconds + grace )) \
        "$build/fuzz_$target" -max_total_time="$seconds" -timeout="$input_timeout" \
        -rss_limit_mb=2048 -print_final_stats=1 -dict="$here/fuzz/utf8.dict" \
        -artifact_prefix="$crashes/" "$corpus" "$here/fuzz/corpus/$target" \
        >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
        inputs=$(find "$corpus" -type f | wc -l)
        echo "fuzz: $target: $runs runs in $seconds s ($rate a second), working corpus" \
             "$inputs inputs, no failure"
        passed=$(( passed + 1 ))
        continue
    fi
    tail -n 60 "$log"
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "fuzz: $target did not stop within $(( seconds + grace )) s"
    fi
    echo "fuzz: $target FAILED (exit status $status); the whole log is $log"
    reproducer=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    if [ -n "$reproducer" ]; then
        echo "fuzz: the input is kept in $reproducer; replay it with:"
        echo "    $build/fuzz_$target $reproducer"
    fi
    failed+=("$target")
done

echo "fuzz: took $(( $(date +%s) - started )) s; working corpus and logs in $home"
echo "fuzz: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
