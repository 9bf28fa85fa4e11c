#!/bin/sh
# SPDX-License-Identifier: MIT
# mapshaper's Visvalingam-Whyatt beside lomir's on the same polylines: installs the mapshaper npm
# package into bench/.mapshaper (ignored by git), writes the benchmark's inputs with
# mapshaper-dump, and times mapshaper in process with bench/mapshaper_vw.js.
#   bench/mapshaper_vw.sh [SMALL_COUNT] [CURVE_POINTS] [REPEATS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
small=${1:-100000}
points=${2:-10000000}
repeats=${3:-5}
work="$here/.mapshaper"
mkdir -p "$work"
if [ ! -d "$work/node_modules/mapshaper" ]; then
    npm install --prefix "$work" mapshaper@0.7.70 --no-audit --no-fund --omit=optional >/dev/null
fi
c++ -std=c++17 -O2 -o "$work/mapshaper-dump" "$here/mapshaper_dump.cpp" "$here/batch_inputs.cpp" "$here/inputs.cpp"
"$work/mapshaper-dump" small "$small" "$work/small.bin"
"$work/mapshaper-dump" curve "$points" noisy "$work/curve.bin"
for share in 0.5 0.2 0.05; do
    NODE_PATH="$work/node_modules" node --max-old-space-size=8192 "$here/mapshaper_vw.js" "$work/small.bin" "$share" "$repeats"
done
NODE_PATH="$work/node_modules" node --max-old-space-size=8192 "$here/mapshaper_vw.js" "$work/curve.bin" 0.0003 1
