#!/usr/bin/env bash
# Starts the demo from a build directory, or explains how to when there is no display.
set -euo pipefail
build=${1:-build}
exe="$build/demo/lomir-demo"
if [ ! -x "$exe" ]; then
    echo "lomir: the demo is not built yet ($exe is missing); the library was built." >&2
    exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "lomir: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "lomir: start the demo in a virtual X server:   xvfb-run -a $exe" >&2
    echo "lomir: or without any display at all:          QT_QPA_PLATFORM=offscreen $exe" >&2
    exit 1
fi
exec "$exe"
