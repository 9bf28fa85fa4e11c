#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the header component into a fresh prefix, as a user would:
#   cmake --install build --component dev --prefix <prefix>
# usage: install.sh <cmake> <build directory> <configuration> <prefix>
set -eu
rm -rf "$4"
"$1" --install "$2" --config "$3" --component dev --prefix "$4"
