#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times lomir-simplify against its peers as whole processes, on the same files at the same
tolerance: ogr2ogr -simplify (GEOS's topology-preserving simplifier per feature), a plain ogr2ogr
conversion (the I/O floor) and mapshaper (installed with npm into the build directory). Writes
the table into its own section of BENCHMARKS.md, between the markers below; bench/report.py keeps
that section when it rewrites the file.
"""
import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from sections import write_section  # noqa: E402  (the marked sections of BENCHMARKS.md)

BEGIN = "<!-- lomir-simplify: written by make bench-cli (cli/bench/bench_cli.py) -->"
END = "<!-- end of the lomir-simplify section -->"
MAPSHAPER_VERSION = "0.8.14"


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)


def timed(command):
    """Wall time and peak resident memory (MB) of one run of `command`."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{' '.join(command)} failed:\n{error}")
    return seconds, usage.ru_maxrss / 1024.0


def mapshaper(build):
    """The mapshaper command, installed into the build directory on first use."""
    prefix = os.path.join(build, "mapshaper")
    binary = os.path.join(prefix, "node_modules", ".bin", "mapshaper")
    if not os.path.exists(binary):
        if not shutil.which("npm"):
            sys.exit("bench-cli: mapshaper needs npm (Debian: apt-get install npm)")
        print(f"installing mapshaper {MAPSHAPER_VERSION} into {prefix}", flush=True)
        os.makedirs(prefix, exist_ok=True)
        run(["npm", "install", "--silent", "--no-audit", "--no-fund", "--prefix", prefix, f"mapshaper@{MAPSHAPER_VERSION}"])
    return binary


def counts(tool, path, work, removable=False):
    """Features and vertices of the lines and rings in `path`, as lomir-simplify counts them (and
    those beyond each part's floor, with `removable`)."""
    stats = os.path.join(work, "count.json")
    run([tool, path, "--dry-run", "--algorithm", "nth-point", "--n", "1", "--quiet", "--no-warnings", "--stats", stats,
         "--overwrite"])
    with open(stats) as f:
        data = json.load(f)
    if removable:
        return data["features"], data["vertices_in"], data["removable_in"]
    return data["features"], data["vertices_in"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True, help="a Release build with lomir-simplify and lomir-generate-features")
    parser.add_argument("--out", default="BENCHMARKS.md")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--tolerance", default="0.0001", help="in degrees, planar (about 10 m)")
    parser.add_argument("--command", default="make bench-cli")
    args = parser.parse_args()

    build = os.path.abspath(args.build_dir)
    tool = os.path.join(build, "cli", "lomir-simplify")
    generate = os.path.join(build, "cli", "lomir-generate-features")
    work = os.path.join(build, "bench-cli")
    os.makedirs(work, exist_ok=True)
    ms = mapshaper(build)
    geojson, gpkg = os.path.join(work, "map.geojson"), os.path.join(work, "map.gpkg")
    if not os.path.exists(gpkg) or os.path.getmtime(gpkg) < os.path.getmtime(generate):
        print("generating the data set", flush=True)
        run([generate, geojson])
        run(["ogr2ogr", "-f", "GPKG", gpkg, geojson])
    features, vertices, removable = counts(tool, geojson, work, removable=True)
    floor_vertices = vertices - removable
    tol = args.tolerance

    def out(name):
        return os.path.join(work, name)

    # --keep P% at the share of the removable vertices that the tolerance row keeps, so that the
    # two rows keep the same vertices' count: a share's two passes against one pass at a tolerance
    run([tool, geojson, out("share.geojson"), "--tolerance", tol, "--overwrite", "--quiet", "--no-warnings"])
    _, tol_vertices = counts(tool, out("share.geojson"), work)
    tol_share = f"{100.0 * (tol_vertices - floor_vertices) / removable:.3f}%"

    # label, peer, command, output (None: nothing to count)
    cases = {
        "GeoPackage": [
            ("plain conversion (the I/O floor)", "ogr2ogr", ["ogr2ogr", "-f", "GPKG", "-overwrite", out("floor.gpkg"), gpkg], out("floor.gpkg")),
            ("plain conversion without the spatial index", "ogr2ogr", ["ogr2ogr", "-f", "GPKG", "-overwrite", "-lco", "SPATIAL_INDEX=NO", out("floor-noindex.gpkg"), gpkg], None),
            ("Douglas-Peucker, GEOS topology-preserving", "ogr2ogr -simplify", ["ogr2ogr", "-f", "GPKG", "-overwrite", "-simplify", tol, out("ogr.gpkg"), gpkg], out("ogr.gpkg")),
            ("Douglas-Peucker", "lomir-simplify", [tool, gpkg, out("lomir.gpkg"), "--tolerance", tol, "--overwrite", "--quiet", "--no-warnings"], out("lomir.gpkg")),
            ("Douglas-Peucker, --preserve-topology", "lomir-simplify", [tool, gpkg, out("lomir-topology.gpkg"), "--tolerance", tol, "--preserve-topology", "--overwrite", "--quiet", "--no-warnings"], out("lomir-topology.gpkg")),
            (f"Douglas-Peucker ranks, --keep {tol_share} (the tolerance's share; two passes)", "lomir-simplify", [tool, gpkg, out("lomir-keep.gpkg"), "--keep", tol_share, "--overwrite", "--quiet", "--no-warnings"], out("lomir-keep.gpkg")),
        ],
        "GeoJSON": [
            ("plain conversion", "ogr2ogr", ["ogr2ogr", "-f", "GeoJSON", out("floor.geojson"), geojson], out("floor.geojson")),
            ("Douglas-Peucker, GEOS topology-preserving", "ogr2ogr -simplify", ["ogr2ogr", "-f", "GeoJSON", "-simplify", tol, out("ogr.geojson"), geojson], out("ogr.geojson")),
            ("read and write only", "mapshaper", [ms, geojson, "-o", out("ms-copy.geojson"), "combine-layers", "force"], None),
            ("Douglas-Peucker", "mapshaper", [ms, geojson, "-simplify", "dp", "planar", f"interval={tol}", "-o", out("ms-dp.geojson"), "combine-layers", "force"], out("ms-dp.geojson")),
            ("Douglas-Peucker", "lomir-simplify", [tool, geojson, out("lomir.geojson"), "--tolerance", tol, "--overwrite", "--quiet", "--no-warnings"], out("lomir.geojson")),
            ("Douglas-Peucker, --preserve-topology", "lomir-simplify", [tool, geojson, out("lomir-topology.geojson"), "--tolerance", tol, "--preserve-topology", "--overwrite", "--quiet", "--no-warnings"], out("lomir-topology.geojson")),
            (f"Douglas-Peucker ranks, --keep {tol_share} (the tolerance's share; two passes)", "lomir-simplify", [tool, geojson, out("lomir-keep.geojson"), "--keep", tol_share, "--overwrite", "--quiet", "--no-warnings"], out("lomir-keep.geojson")),
            ("Douglas-Peucker ranks, --keep 50% (two passes)", "lomir-simplify", [tool, geojson, out("lomir-keep50.geojson"), "--keep", "50%", "--overwrite", "--quiet", "--no-warnings"], out("lomir-keep50.geojson")),
            ("Visvalingam-Whyatt, percentage=10", "mapshaper", [ms, geojson, "-simplify", "visvalingam", "planar", "percentage=10%", "-o", out("ms-vw.geojson"), "combine-layers", "force"], out("ms-vw.geojson")),
            ("Visvalingam-Whyatt ranks, --keep 10% (two passes)", "lomir-simplify", [tool, geojson, out("lomir-vw.geojson"), "--algorithm", "visvalingam-whyatt", "--keep", "10%", "--overwrite", "--quiet", "--no-warnings"], out("lomir-vw.geojson")),
        ],
    }
    # GDAL's GeoJSON writer refuses to replace a file
    before = {"GeoJSON": [out("floor.geojson"), out("ogr.geojson")]}

    times = {(fmt, i): [] for fmt in cases for i in range(len(cases[fmt]))}
    memory = {}
    started = time.time()
    for repetition in range(args.repetitions):
        print(f"repetition {repetition + 1} of {args.repetitions}", flush=True)
        for fmt, rows in cases.items():
            for i, (label, peer, command, _) in enumerate(rows):
                for path in before.get(fmt, []):
                    if path in command and os.path.exists(path):
                        os.remove(path)
                seconds, peak = timed(command)
                times[(fmt, i)].append(seconds)
                memory[(fmt, i)] = max(memory.get((fmt, i), 0.0), peak)
    elapsed = time.time() - started

    lines = [BEGIN, "## lomir-simplify against ogr2ogr and mapshaper", "",
             f"Written by `cli/bench/bench_cli.py` ({elapsed / 60:.1f} minutes). Whole processes, each command "
             f"{args.repetitions} times in turn (the rows interleaved, so that the load of a shared machine falls on all "
             "alike); minimum and median wall time, peak resident memory, and the share of the lines' and rings' "
             "vertices kept, counted in each output.", "",
             "Reproduce with:", "", "```sh", args.command, "```", "",
             f"Data: `lomir-generate-features` (fixed seed): {features:,} features on longitude/latitude, 150,000 "
             "small rings (islands, lakes, buildings; median 5 points) and 35,000 lines (median 9 points), "
             f"{vertices:,} vertices, two attributes; the same data as GeoJSON ({os.path.getsize(geojson) / 1e6:.0f} MB) "
             f"and GeoPackage ({os.path.getsize(gpkg) / 1e6:.0f} MB). Tolerance {tol} (degrees, planar: about 10 m). "
             f"GDAL {subprocess.run(['gdal-config', '--version'], capture_output=True, text=True).stdout.strip()}, "
             f"mapshaper {MAPSHAPER_VERSION} (Node {subprocess.run(['node', '--version'], capture_output=True, text=True).stdout.strip()}), "
             f"{os.cpu_count()} processors ({platform.processor() or platform.machine()}), lomir-simplify on all of them, "
             "with its default algorithm (douglas-peucker-classic: Douglas-Peucker alone, whose error the tolerance "
             f"bounds). Load average at the start: {os.getloadavg()[0]:.1f}.", ""]
    for fmt, rows in cases.items():
        floor = min(times[(fmt, 0)])
        mapshaper_dp = next((min(times[(fmt, i)]) for i, r in enumerate(rows) if r[1] == "mapshaper" and r[0] == "Douglas-Peucker"), None)
        lines += [f"### {fmt}", "",
                  "| tool | what | min s | median s | × floor | × mapshaper DP | kept | peak MB |",
                  "|---|---|--:|--:|--:|--:|--:|--:|"]
        for i, (label, peer, command, output) in enumerate(rows):
            best, median = min(times[(fmt, i)]), statistics.median(times[(fmt, i)])
            kept = "–"
            if output and os.path.exists(output):
                _, kept_vertices = counts(tool, output, work)
                kept = f"{100.0 * kept_vertices / vertices:.1f} %"
            versus = f"{best / mapshaper_dp:.2f}" if mapshaper_dp else "–"
            lines.append(f"| {peer} | {label} | {best:.2f} | {median:.2f} | {best / floor:.2f} | {versus} | {kept} | {memory[(fmt, i)]:.0f} |")
        lines.append("")
    lines += [f"The kept column is the share of all vertices. `--keep P%` keeps P% of the removable ones, as "
              f"mapshaper's percentage does: all but the ends of each line and 4 points of each ring, its floor "
              f"({floor_vertices:,} of the {vertices:,} here, {100.0 * floor_vertices / vertices:.1f} %); mapshaper "
              "lets a ring that falls below its own floor collapse and go (unless told keep-shapes), so at the same "
              "10 % it keeps fewer vertices where the data is mostly small rings, as here; ogr2ogr keeps whole a "
              "ring it cannot simplify validly. The first `--keep` row keeps the share of the removable vertices that the "
              "tolerance row above it keeps, so the two keep the same count: a share's two passes against one "
              "pass at a tolerance. "
              "Most of the GeoPackage floor is GDAL building the spatial index when OUT is closed (the row without it), "
              "which every GeoPackage written through GDAL pays; "
              "lomir-simplify streams through GDAL with reading, simplifying and writing on threads of their own.", "", END]

    section = "\n".join(lines) + "\n"
    write_section(args.out, BEGIN, END, section.split("\n"))
    print(section)
    print(f"wrote the lomir-simplify section of {args.out}; load average at the end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
