#!/bin/sh
# SPDX-License-Identifier: MIT
# A consumer that knows lomir only through pkg-config:
#   c++ -std=c++17 $(pkg-config --cflags lomir) consumer.cpp $(pkg-config --libs lomir) -o consumer && ./consumer
# usage: build.sh <directory of lomir.pc> <build directory> <expected version> [<sysroot>]
set -eu
pcdir=$1
out=$2
version=$3
# only this lomir.pc counts, never one installed on the system
export PKG_CONFIG_LIBDIR="$pcdir"
if [ $# -ge 4 ]; then
    # an unpacked package: the file says /usr, the files are under the root
    export PKG_CONFIG_SYSROOT_DIR="$4"
fi
source=$(cd "$(dirname "$0")/.." && pwd)/consumer.cpp

found=$(pkg-config --modversion lomir)
if [ "$found" != "$version" ]; then
    echo "pkg-config found lomir $found, expected $version" >&2
    exit 1
fi
cflags=$(pkg-config --cflags lomir)
echo "pkg-config --cflags lomir: $cflags"
libs=$(pkg-config --libs lomir)
echo "pkg-config --libs lomir: $libs"

rm -rf "$out"
mkdir -p "$out"
# shellcheck disable=SC2086
"${CXX:-c++}" -std=c++17 $cflags "$source" $libs -o "$out/consumer"
"$out/consumer"
