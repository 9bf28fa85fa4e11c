#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the header package and unpacks it into a fresh root, as a user would:
#   cpack -G DEB -D CPACK_COMPONENTS_ALL=dev && dpkg -x liblomir-dev_*.deb <root>
# and checks the package's metadata on the way.
# usage: make_deb.sh <cpack> <build directory> <work directory> <expected version>
set -eu
cpack=$1
build=$2
work=$3
version=$4

rm -rf "$work"
mkdir -p "$work"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_COMPONENTS_ALL=dev \
    >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
set -- "$work"/out/liblomir-dev_*_all.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "expected one liblomir-dev package, found: $*" >&2
    exit 1
fi
deb=$1
dpkg-deb --info "$deb"

expect() {
    got=$(dpkg-deb --field "$deb" "$1")
    case "$got" in
        $2) ;;
        *) echo "$1 is '$got', expected '$2'" >&2; exit 1 ;;
    esac
}
expect Package liblomir-dev
expect Architecture all
expect Version "$version-*"
expect Section libdevel
expect Maintainer "?*"

dpkg -x "$deb" "$work/root"
