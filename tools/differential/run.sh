#!/bin/sh
# SPDX-License-Identifier: MIT
# Compares every routine's output on this tree's headers with its output on another revision's:
#   tools/differential/run.sh [REVISION [LARGEST_SIZE_CLASS]]      (default: main, 4)
# Builds tools/differential/differential.cpp against both (in build-differential/), runs both
# and prints the lines that differ; exits 1 when any does. With FINITE_ONLY=1 only the runs on
# finite input are compared (those on input with a NaN or an infinity are tagged `nonfinite`),
# for a change that is meant to change nothing else. CXXFLAGS=-DLOMIR_NO_SIMD or -DLOMIR_NO_AVX2
# compare the portable and the SSE2 paths.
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
if [ "${FINITE_ONLY:-0}" = 1 ]; then
    scope="runs on finite input"
    grep -v ' nonfinite ' "$work/other.txt" >"$work/other.cmp" || true
    grep -v ' nonfinite ' "$work/this.txt" >"$work/this.cmp" || true
else
    scope="runs"
    cp "$work/other.txt" "$work/other.cmp"
    cp "$work/this.txt" "$work/this.cmp"
fi
lines=$(wc -l <"$work/this.cmp")
if diff "$work/other.cmp" "$work/this.cmp" >"$work/diff.txt"; then
    echo "differential: $lines $scope, the same on $revision and this tree"
else
    differ=$(grep -c '^>' "$work/diff.txt" || true)
    finite=$(grep '^>' "$work/diff.txt" | grep -vc ' nonfinite ' || true)
    echo "differential: $differ of $lines $scope differ from $revision ($finite of them on finite input):"
    head -40 "$work/diff.txt"
    exit 1
fi
