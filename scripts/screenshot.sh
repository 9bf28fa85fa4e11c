#!/usr/bin/env bash
# Makes docs/screenshot.png: the demo's window after a Douglas-Peucker run on 100000 points,
# grabbed offscreen (no display needed). Usage: scripts/screenshot.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target lomir-window-driver
QT_QPA_PLATFORM=offscreen "$build/demo/lomir-window-driver" screenshot docs/screenshot.png
