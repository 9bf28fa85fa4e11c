#!/bin/sh
# SPDX-License-Identifier: MIT
# Compares SimplifyPreservingTopology's output on this tree's headers with its output on another
# revision's, on the portable, SSE2 and AVX2 paths of each:
#   tools/topology-differential/run.sh [REVISION [large]]      (default: main; large adds the
#                                                               benchmark's full sets)
# Builds tools/topology-differential/topology_differential.cpp against both (in
# build-topology-differential/), runs every build and prints the lines that differ from the other
# revision's default path; exits 1 when any does.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
revision=${1:-main}
size=${2:-}
work="$here/build-topology-differential"
rm -rf "$work/other"
mkdir -p "$work/other"
git -C "$here" archive "$revision" library/include | tar -x -C "$work/other"
flags="-std=c++17 -O2 -ffp-contract=off ${CXXFLAGS:-} -I$here/tests"
source="$here/tools/topology-differential/topology_differential.cpp"
rm -f "$work"/*.bin
for path in avx2 sse2 portable; do
    case $path in
        avx2) extra= ;;
        sse2) extra=-DLOMIR_NO_AVX2 ;;
        portable) extra=-DLOMIR_NO_SIMD ;;
    esac
    c++ $flags $extra -I"$work/other/library/include" "$source" -o "$work/other-$path.bin" &
    c++ $flags $extra -I"$here/library/include" "$source" -o "$work/this-$path.bin" &
done
wait
for path in avx2 sse2 portable; do
    for tree in other this; do
        if [ ! -x "$work/$tree-$path.bin" ]; then
            echo "topology-differential: the $path build of $tree did not compile" >&2
            exit 2
        fi
    done
done
for path in avx2 sse2 portable; do
    "$work/other-$path.bin" $size >"$work/other-$path.txt" &
    "$work/this-$path.bin" $size >"$work/this-$path.txt" &
    wait
done
status=0
for build in other-sse2 other-portable this-avx2 this-sse2 this-portable; do
    lines=$(wc -l <"$work/$build.txt")
    if diff "$work/other-avx2.txt" "$work/$build.txt" >"$work/diff-$build.txt"; then
        echo "topology-differential: $build: $lines runs, the same as $revision's AVX2 path"
    else
        echo "topology-differential: $build: $(grep -c '^>' "$work/diff-$build.txt") of $lines runs differ from $revision's AVX2 path:"
        head -20 "$work/diff-$build.txt"
        status=1
    fi
done
exit $status
