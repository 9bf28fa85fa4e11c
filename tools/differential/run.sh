#!/bin/sh
# SPDX-License-Identifier: MIT
# Compares every routine's output on this tree's headers with its output on another revision's:
#   tools/differential/run.sh [REVISION [LARGEST_SIZE_CLASS]]      (default: main, 4)
# Builds tools/differential/differential.cpp against both (in build-differential/), runs both
# and prints the lines that differ; exits 1 when any does.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
revision=${1:-main}
largest=${2:-4}
work="$here/build-differential${DIFF_TAG:-}"
rm -rf "$work/other"
mkdir -p "$work/other"
git -C "$here" archive "$revision" library/include | tar -x -C "$work/other"
flags="-std=c++17 -O2 -ffp-contract=off -I$here/tests ${CXXFLAGS:-}"
c++ $flags -I"$work/other/library/include" "$here/tools/differential/differential.cpp" -o "$work/other.bin" &
c++ $flags -I"$here/library/include" "$here/tools/differential/differential.cpp" -o "$work/this.bin" &
wait
"$work/other.bin" "$largest" >"$work/other.txt" &
"$work/this.bin" "$largest" >"$work/this.txt" &
wait
lines=$(wc -l <"$work/this.txt")
if diff "$work/other.txt" "$work/this.txt" >"$work/diff.txt"; then
    echo "differential: $lines runs, the same on $revision and this tree"
else
    echo "differential: $(grep -c '^>' "$work/diff.txt") of $lines runs differ from $revision:"
    head -40 "$work/diff.txt"
    exit 1
fi
