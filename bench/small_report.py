#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs lomir-bench on the map layers (shorelines, rivers, borders: --lomir_map=1) with repetitions
and random interleaving, times mapshaper's Visvalingam-Whyatt in node on the same lines at the same
kept shares (bench/mapshaper_vw.js), and writes the small-polyline section of BENCHMARKS.md.

    bench/small_report.py --bench build-bench/bench/lomir-bench --dump build-bench/bench/lomir-mapshaper-dump
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report  # noqa: E402  (the timing run, the formats and the machine lines of make bench)

MAPSHAPER_VERSION = "0.8.14"
LAYERS = ["shorelines", "rivers", "borders"]
BEGIN = "<!-- small-polylines: written by make bench-small (bench/small_report.py) -->"
END = "<!-- /small-polylines -->"
# lomir's rows, as the benchmark names them, and their labels
LOMIR_ROWS = [("DouglasPeucker", "`SimplifyDouglasPeucker`"),
              ("DouglasPeuckerClassic", "`SimplifyDouglasPeuckerClassic`"),
              ("EachDouglasPeucker", "`SimplifyEach`, Douglas-Peucker, 1 thread"),
              ("EachDouglasPeuckerClassic", "`SimplifyEach`, classic, 1 thread"),
              ("RingDouglasPeucker", "`SimplifyRingDouglasPeucker`")]


def node_modules(build_dir):
    """mapshaper's node_modules, installed with npm into the build directory on first use."""
    prefix = os.path.join(build_dir, "mapshaper")
    modules = os.path.join(prefix, "node_modules")
    if not os.path.exists(os.path.join(modules, "mapshaper")):
        if not shutil.which("npm"):
            sys.exit("bench-small: mapshaper needs npm (Debian: apt-get install npm)")
        print(f"installing mapshaper {MAPSHAPER_VERSION} into {prefix}", flush=True)
        os.makedirs(prefix, exist_ok=True)
        subprocess.run(["npm", "install", "--silent", "--no-audit", "--no-fund", "--prefix", prefix,
                        f"mapshaper@{MAPSHAPER_VERSION}"], check=True)
    return modules


def mapshaper_runs(dump, modules, shares, repetitions, work):
    """{(layer, tol): result of bench/mapshaper_vw.js} at each layer's kept shares."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mapshaper_vw.js")
    env = dict(os.environ, NODE_PATH=modules)
    runs = {}
    for layer in LAYERS:
        path = os.path.join(work, layer + ".bin")
        subprocess.run([dump, "layer", layer, path], check=True)
        for (l, tol), share in sorted(shares.items()):
            if l != layer:
                continue
            out = subprocess.run(["node", "--max-old-space-size=4096", script, path, f"{share:.6f}", str(repetitions)],
                                 check=True, capture_output=True, text=True, env=env).stdout
            runs[(layer, tol)] = json.loads(out)
            print(f"  mapshaper {layer} {tol}: {runs[(layer, tol)]['median_ms']:.1f} ms", flush=True)
    return runs


def tolerances(results, layer):
    found = {report.split(name)[4] for name in results if report.split(name)[0] == "map" and report.split(name)[3] == layer}
    return sorted((p for p in found if p.startswith("tol=")), key=lambda p: float(p[4:]))


def row(results, routine, kind, layer, param):
    return results.get(f"map/{routine}/{kind}/{layer}/{param}")


def share(r):
    return 100.0 * r["kept"] / r["points"] if r and r["points"] else 0.0


def tables(results, mapshaper):
    lines = []
    for layer in LAYERS:
        copy = row(results, "copy", "memcpy", layer, "-")
        if not copy:
            continue
        lines += [f"### {layer}", "",
                  f"{copy['points']:,.0f} points; copying every polyline with `memcpy` into one preallocated array "
                  f"(the floor): {report.fmt_ms(copy['ms'])} ms.", "",
                  "| tolerance (degrees) | kept | " + " | ".join(label for _, label in LOMIR_ROWS) +
                  " | Boost.Geometry | GEOS |",
                  "|---:|---:|" + "---:|" * (len(LOMIR_ROWS) + 2)]
        for param in tolerances(results, layer):
            dp = row(results, "DouglasPeucker", "pointer", layer, param)
            cells = []
            for routine, _ in LOMIR_ROWS:
                r = row(results, routine, "pointer", layer, param)
                cells.append(f"{report.fmt_ms(r['ms'])} ({report.fmt_ratio(r['ms'] / copy['ms'])}× copy)" if r else "–")
            for peer, kind in (("boost", "linestring"), ("geos", "LineString")):
                r = row(results, peer, kind, layer, param)
                cells.append(f"{report.fmt_ms(r['ms'])} ({report.fmt_ratio(r['ms'] / dp['ms'])}× lomir)" if r and dp else "–")
            lines.append(f"| {param[4:]} | {share(dp):.3g} % | " + " | ".join(cells) + " |")
        lines += ["", "| Visvalingam-Whyatt at Douglas-Peucker's share | kept | lomir `SimplifyVisvalingamWhyatt` ms | "
                  "mapshaper ms | mapshaper ÷ lomir |", "|---:|---:|---:|---:|---:|"]
        for param in tolerances(results, layer):
            vw = row(results, "VisvalingamWhyatt", "pointer", layer, param)
            m = mapshaper.get((layer, param))
            if not vw:
                continue
            theirs = f"{report.fmt_ms(m['median_ms'])} | {report.fmt_ratio(m['median_ms'] / vw['ms'])}" if m else "– | –"
            lines.append(f"| share of tol {param[4:]} | {share(vw):.3g} % | {report.fmt_ms(vw['ms'])} | {theirs} |")
        lines.append("")
    return lines


def mark(value, limit, at_most):
    """A ratio and whether it meets its limit, as one cell."""
    ok = value <= limit if at_most else value >= limit
    return f"{report.fmt_ratio(value)}{'' if ok else ' **not met**'}"


def targets(results, mapshaper, cores):
    lines = ["### Targets", "",
             "Douglas-Peucker and its classic form, one call per polyline and through `SimplifyEach`: at least 2.5× "
             "faster than Boost.Geometry and 5× faster than GEOS, and at most 6× the copy where 90 % or more of the "
             "points stay; Visvalingam-Whyatt at least 15× faster than mapshaper's at the same share; `SimplifyEach` "
             f"on min(8, cores) = {min(8, cores)} threads at least 0.7 × that many times its one-thread speed where one "
             "thread takes 10 ms or more.", "",
             "| layer | tolerance | kept | routine | Boost.Geometry ÷ lomir (≥ 2.5) | GEOS ÷ lomir (≥ 5) | × copy (≤ 6) |",
             "|---|---:|---:|---|---:|---:|---:|"]
    for layer in LAYERS:
        copy = row(results, "copy", "memcpy", layer, "-")
        for param in tolerances(results, layer):
            boost = row(results, "boost", "linestring", layer, param)
            geos = row(results, "geos", "LineString", layer, param)
            for routine, label in LOMIR_ROWS[:4]:
                r = row(results, routine, "pointer", layer, param)
                if not r:
                    continue
                b = mark(boost["ms"] / r["ms"], 2.5, False) if boost else "–"
                g = mark(geos["ms"] / r["ms"], 5, False) if geos else "–"
                c = mark(r["ms"] / copy["ms"], 6, True) if copy and share(r) >= 90 else ""
                lines.append(f"| {layer} | {param[4:]} | {share(r):.3g} % | {label} | {b} | {g} | {c} |")
    lines += ["", "| layer | Visvalingam-Whyatt at the share of tolerance | kept | mapshaper ÷ lomir (≥ 15) |",
              "|---|---:|---:|---:|"]
    for layer in LAYERS:
        for param in tolerances(results, layer):
            vw = row(results, "VisvalingamWhyatt", "pointer", layer, param)
            m = mapshaper.get((layer, param))
            if vw and m:
                lines.append(f"| {layer} | {param[4:]} | {share(vw):.3g} % | {mark(m['median_ms'] / vw['ms'], 15, False)} |")
    wanted = min(8, cores)
    rows = []
    for (layer, tol), by in sorted(report.batch_runs(results).items()):
        one, many = by.get(1), by.get(wanted)
        if not one or not many or wanted == 1:
            continue
        speedup = one["real_ms"] / many["real_ms"]
        shown = mark(speedup, 0.7 * wanted, False) if one["real_ms"] >= 10 else f"{speedup:.1f} (under 10 ms on one thread)"
        rows.append(f"| {layer} | {tol} | {report.fmt_ms(one['real_ms'])} | {shown} |")
    if rows:
        lines += ["", f"| layer | tolerance | 1 thread ms | {wanted} threads ÷ 1 thread (≥ {0.7 * wanted:g}) |",
                  "|---|---:|---:|---:|"] + rows
    lines.append("")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True, help="the lomir-bench executable")
    parser.add_argument("--dump", required=True, help="the lomir-mapshaper-dump executable")
    parser.add_argument("--build-dir", default="", help="the build directory: the compiler line, mapshaper's install")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--out", default="BENCHMARKS.md")
    parser.add_argument("--filter", default="", help="a --benchmark_filter for a shorter run while working")
    args = parser.parse_args()

    started = time.time()
    with tempfile.TemporaryDirectory(prefix="lomir-small-") as work:
        flag = "--lomir_map=1"
        if args.filter:
            flag += f" --benchmark_filter={args.filter}"
        results, context = report.run_workload_flags(args.bench, flag.split(), args.repetitions, work)
        shares = {}
        for name, r in results.items():
            group, routine, kind, layer, param = report.split(name)
            if group == "map" and routine == "VisvalingamWhyatt" and r["points"]:
                shares[(layer, param)] = r["kept"] / r["points"]
        modules = node_modules(args.build_dir or os.path.dirname(os.path.dirname(os.path.abspath(args.bench))))
        mapshaper = mapshaper_runs(args.dump, modules, shares, args.repetitions, work)
    cores = context.get("num_cpus") or os.cpu_count() or 1
    elapsed = time.time() - started
    section = [BEGIN, "", "## Small polylines: map layers", "",
               f"Written by `bench/small_report.py` from one run of `lomir-bench --lomir_map=1` ({elapsed / 60:.1f} minutes): "
               f"the median CPU time of {args.repetitions} repetitions in random interleaved order (wall clock for the "
               "threads), and mapshaper's in-process Visvalingam-Whyatt in node on the same lines. Reproduce with:", "",
               "```sh", "make bench-small", "```", ""] + report.machine(context, args.build_dir) + [""]
    section += ["Layers (bench/batch_inputs.cpp, fixed seeds), in degrees: shorelines, 150,000 closed rings (first point = "
                "last point) of median 5 points, 30 % of 4, the longest 2,263, 1.69M points; rivers, 35,000 open lines of "
                "median 9 points; borders, 4,700 open lines of median 11. Their vertices zigzag about a smooth outline "
                "by 0.24 to 0.6 of their spacing, so that at 0.001 degrees Douglas-Peucker keeps about 95 %, 99 % and 99 % "
                "of their points and at 0.01 degrees 35 %, 37 % and 38 %, as on real map layers. The tolerances: those "
                "two, 0.006 (about 50 %), 0.1 on the shorelines or 0.03 on the lines (about 20 %) and 1, where every "
                "polyline is down to its ends: every ring keeps its first and its last point, which are 17.8 % of the "
                "shorelines' points.", "",
                "Every run writes into one output that holds room for the whole layer: lomir one call per polyline on "
                "`const double*` into the coordinate array (and `SimplifyEach` over the array and its offsets), "
                "Boost.Geometry's `simplify` and GEOS's `GEOSSimplify_r` one call per polyline on a linestring or "
                "`LineString` of its own, built before the timing. Visvalingam-Whyatt runs with the area at which it "
                "keeps Douglas-Peucker's share of the layer; mapshaper (`mapshaper.internal.Visvalingam`, what "
                "`-simplify visvalingam` runs per arc) computes every point's threshold and keeps the same share.", ""]
    section += tables(results, mapshaper) + report.scaling_table([results], cores) + targets(results, mapshaper, cores)
    section += [END]
    previous = open(args.out).read() if os.path.exists(args.out) else ""
    begin, end = previous.find(BEGIN), previous.find(END)
    if begin >= 0 and end > begin:
        text = previous[:begin] + "\n".join(section) + previous[end + len(END):]
    else:
        text = previous.rstrip("\n") + "\n\n" + "\n".join(section) + "\n"
    with open(args.out, "w") as f:
        f.write(text)
    print(f"wrote the small-polyline section of {args.out} in {elapsed:.0f} s")


if __name__ == "__main__":
    sys.exit(main())
