#!/usr/bin/env bash
# Installs the Debian packages this project needs, but only those that are missing.
# As root it runs apt-get; otherwise it prints the command to run and fails.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ make pkg-config dpkg-dev
    # library tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # peers the benchmark compares against
    libboost-dev libgeos-dev
    # lomir-simplify: GDAL/OGR, PROJ (scale factors) and simdjson; ogr2ogr and ogrinfo for its tests and benchmark
    libgdal-dev gdal-bin libsimdjson-dev libproj-dev
    # demo (Qt 6 Widgets) and headless runs of it
    qt6-base-dev libgl-dev xvfb xauth
    # fuzzing and sanitizers
    clang-14 libclang-rt-14-dev
    # documentation, plots and formatting
    doxygen gnuplot-nox clang-format-14
    # packaging: checks the demo's desktop entry
    desktop-file-utils
    # the Python package: its extension, its tests and what lomir.geo and lomir.dask work with
    pybind11-dev python3-dev python3-numpy python3-shapely python3-geopandas python3-gdal
    python3-dask python3-distributed python3-pytest python3-hypothesis python3-venv python3-pip
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

cmd="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "lomir: these Debian packages are missing: ${missing[*]}" >&2
    echo "lomir: install them with:" >&2
    echo "    sudo apt-get update && sudo $cmd" >&2
    exit 1
fi

echo "lomir: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
$cmd
