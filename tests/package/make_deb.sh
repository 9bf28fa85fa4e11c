#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds one of the Debian packages and checks its metadata and contents, as a user would:
#   cpack -G DEB -D CPACK_COMPONENTS_ALL=dev && dpkg -I liblomir-dev_*.deb && dpkg -x liblomir-dev_*.deb <root>
# The header package (dev) is unpacked into <work directory>/root for the consumers.
# usage: make_deb.sh <cpack> <build directory> <work directory> <expected version> dev|demo|tools|python [<built: 0|1>]
set -eu
cpack=$1
build=$2
work=$3
version=$4
component=$5
if [ "$component" != dev ] && [ "${6:-1}" = 0 ]; then
    echo "no $component target in this build"
    exit 77
fi

case $component in
    dev) package=liblomir-dev architecture=all ;;
    demo) package=lomir-demo architecture=$(dpkg --print-architecture) ;;
    tools) package=lomir-tools architecture=$(dpkg --print-architecture) ;;
    python) package=python3-lomir architecture=$(dpkg --print-architecture) ;;
    *) echo "unknown component $component" >&2; exit 2 ;;
esac

rm -rf "$work"
mkdir -p "$work"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_COMPONENTS_ALL="$component" \
    >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
deb=$work/out/${package}_${version}-1_${architecture}.deb
if [ ! -f "$deb" ]; then
    echo "no $deb; cpack made:" "$work"/out/*.deb >&2
    exit 1
fi
dpkg-deb --info "$deb"

expect() {
    got=$(dpkg-deb --field "$deb" "$1")
    case "$got" in
        $2) ;;
        *) echo "$1 is '$got', expected '$2'" >&2; exit 1 ;;
    esac
}
expect_file() {
    if ! dpkg-deb --contents "$deb" | grep -q " \./$1\$"; then
        echo "$deb lacks /$1" >&2
        exit 1
    fi
}
expect Package "$package"
expect Architecture "$architecture"
expect Version "$version-1"
expect Maintainer "?*<?*@?*>"
expect Description "?*"
case $component in
    dev)
        expect Section libdevel
        expect Depends ""
        expect_file usr/include/lomir/lomir.h
        expect_file usr/share/cmake/lomir/lomirConfig.cmake
        expect_file usr/share/pkgconfig/lomir.pc
        expect_file usr/share/doc/liblomir-dev/copyright
        dpkg -x "$deb" "$work/root"
        ;;
    demo)
        # the Qt libraries it links and the platform plugins it loads
        expect Depends "*libqt6widgets6*"
        expect Depends "*qt6-qpa-plugins*"
        expect_file usr/bin/lomir-demo
        expect_file usr/share/applications/lomir-demo.desktop
        expect_file usr/share/doc/lomir-demo/copyright
        ;;
    tools)
        # GDAL and simdjson, found by dpkg-shlibdeps
        expect Depends "*libgdal*"
        expect Depends "*libsimdjson*"
        expect_file usr/bin/lomir-simplify
        expect_file usr/share/man/man1/lomir-simplify.1.gz
        expect_file usr/share/doc/lomir-tools/copyright
        # the packaged program runs and knows its version, and its man page reads
        dpkg -x "$deb" "$work/root"
        "$work/root/usr/bin/lomir-simplify" --version | grep -qx "lomir-simplify $version"
        gzip -dc "$work/root/usr/share/man/man1/lomir-simplify.1.gz" | grep -q '^\.TH LOMIR-SIMPLIFY 1'
        ;;
    python)
        # Debian's Python 3 and NumPy; GDAL, found by dpkg-shlibdeps, for lomir.geo.write
        expect Section python
        expect Depends "*python3 (>= 3.*python3-numpy*"
        expect Depends "*libgdal*"
        expect_file usr/lib/python3/dist-packages/lomir/__init__.py
        expect_file usr/lib/python3/dist-packages/lomir/__init__.pyi
        expect_file usr/lib/python3/dist-packages/lomir/geo.py
        expect_file usr/share/doc/python3-lomir/copyright
        if ! dpkg-deb --contents "$deb" | grep -q ' \./usr/lib/python3/dist-packages/lomir/_lomir\.cpython-.*\.so$'; then
            echo "$deb lacks the extension lomir/_lomir.cpython-*.so" >&2
            exit 1
        fi
        # the packaged module imports and simplifies with Debian's interpreter
        dpkg -x "$deb" "$work/root"
        (cd "$work" && PYTHONPATH="$work/root/usr/lib/python3/dist-packages" /usr/bin/python3 -c "
import numpy, lomir, lomir.geo
assert lomir.__file__.startswith('$work/root/'), lomir.__file__
assert lomir.simplify(numpy.array([[0, 0], [1, 0.1], [2, 0]]), 0.5, return_indices=True).tolist() == [0, 2]
")
        ;;
esac
