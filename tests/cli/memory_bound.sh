#!/bin/sh
# SPDX-License-Identifier: MIT
# lomir-simplify streams: it simplifies a generated GeoJSON of about 800 MB within an address
# space of 256 MB (ulimit -v; the GDAL libraries alone map about 150 MB of it).
# usage: memory_bound.sh <lomir-simplify> <lomir-generate-features> <work directory>
set -eu
tool=$1
generate=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
# the benchmark's 185,000 features eleven times over: about 25 million vertices
"$generate" "$work/in.geojson" --copies 11 2>"$work/generate.log"
size=$(stat -c %s "$work/in.geojson")
limit_kb=262144
echo "IN is $((size / 1048576)) MB; address-space limit $((limit_kb / 1024)) MB"
if [ "$size" -lt $((limit_kb * 1024 * 3)) ]; then
    echo "the generated file is not several times larger than the limit" >&2
    exit 1
fi
# What the limit leaves for data must not depend on timing: every further malloc arena reserves
# 64 MB of address space, and glibc makes one when a thread finds the others locked, which under
# load happens at any moment; with that reservation a thread of 8 MB of stack could no longer
# start (EAGAIN). So one arena, and thread stacks of 2 MB (the tool's threads need far less): the
# file, 800 MB, still has to stream through the 80 MB or so the libraries leave.
(
    ulimit -v $limit_kb
    ulimit -s 2048
    MALLOC_ARENA_MAX=1 "$tool" "$work/in.geojson" "$work/out.geojson" --tolerance 0.0001 --threads 2 \
        --stats "$work/stats.json"
)
grep -q '"features": 2035000' "$work/stats.json" || { cat "$work/stats.json" >&2; exit 1; }
echo "simplified within the limit"
