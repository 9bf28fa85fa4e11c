#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs lomir's libFuzzer targets, a few at a time, each for a set time.
#   fuzz/run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# BUILD_DIR is a build configured with clang and -DLOMIR_BUILD_FUZZ=ON; the TARGET names are
# those of fuzz/CMakeLists.txt: every routine's fuzz target in tests/routines.h,
# douglas_peucker_reference, positional_errors, simplify_each, ring, topology and rank (all that are
# built, by default).
# FUZZ_JOBS (default 4) targets run at once. Each target starts from its seeds in
# fuzz/corpus/<target>/ and keeps what it finds in
# BUILD_DIR/fuzz-corpus/<target>/; a crash, a broken invariant, a leak or a hang (10 s for one
# input) leaves the input in BUILD_DIR/fuzz-artifacts/ and makes the script fail.
set -eu

here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--one" ]; then
    # one target: its own work corpus first (new inputs go there), the seeds second
    build=$2 seconds=$3 target=$4
    log="$build/fuzz-logs/$target.log"
    if "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" \
        "$build/fuzz-corpus/$target" "$here/corpus/$target" >"$log" 2>&1; then
        runs=$(awk '/^stat::number_of_executed_units/ {print $2}' "$log")
        echo "$target: ok, $runs inputs in $seconds s"
    else
        echo "$target: FAILED, see $log"
        grep -E 'ERROR|invariant broken|SUMMARY|Test unit written' "$log" | head -5
        exit 1
    fi
    exit 0
fi

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
if [ $# -eq 0 ]; then
    for program in "$build"/fuzz/*_fuzz; do
        [ -x "$program" ] && set -- "$@" "$(basename "$program" _fuzz)"
    done
    if [ $# -eq 0 ]; then
        echo "$0: no fuzz target is built in $build/fuzz" >&2
        exit 2
    fi
fi

mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"
for target in "$@"; do
    if [ ! -x "$build/fuzz/${target}_fuzz" ]; then
        echo "$0: $build/fuzz/${target}_fuzz is not built" >&2
        exit 2
    fi
    mkdir -p "$build/fuzz-corpus/$target" "$here/corpus/$target"
done

if printf '%s\n' "$@" | xargs -P "${FUZZ_JOBS:-4}" -n 1 "$0" --one "$build" "$seconds"; then
    echo "fuzz: $# passed, 0 failed"
else
    echo "fuzz: at least one of $# targets failed" >&2
    exit 1
fi
