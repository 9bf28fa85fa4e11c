#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the README's install commands exactly as they are written there, on a fresh build
# directory that is configured and never built, then checks that the headers and the CMake
# package landed: the header library installs without building anything.
# usage: readme_install.sh <cmake> <README.md> <source directory> <work directory>
set -eu
cmake=$1
readme=$2
source=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
# the two commands under "find_package, from an install": `cmake -S lomir -B lomir-build ...` and
# `cmake --install lomir-build --prefix $HOME/.local`, with the paths made this test's own
commands=$(sed -n 's/^ *\(cmake -S lomir -B lomir-build.*\)$/\1/p; s/^ *\(cmake --install lomir-build.*\)$/\1/p' "$readme")
if [ "$(printf '%s\n' "$commands" | grep -c .)" -ne 2 ]; then
    echo "readme_install: the README's two install commands were not found" >&2
    exit 1
fi
printf '%s\n' "$commands" | while read -r line; do
    line=$(printf '%s' "$line" | sed "s#^cmake #\"\$cmake\" #; s# -S lomir # -S \"\$source\" #; s# lomir-build# \"\$work/lomir-build\"#; s#\$HOME/.local#\"\$work/prefix\"#")
    echo "readme_install: $line"
    eval "$line"
done
for f in include/lomir/lomir.h share/cmake/lomir/lomirConfig.cmake share/pkgconfig/lomir.pc; do
    if [ ! -f "$work/prefix/$f" ]; then
        echo "readme_install: $f was not installed" >&2
        exit 1
    fi
done
echo "readme_install: the headers and the CMake package are installed"
