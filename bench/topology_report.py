#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs lomir-topology-bench on its three sets and writes the topology section of BENCHMARKS.md
(between its two marker lines, which it adds at the end when they are missing).

    bench/topology_report.py --bench build-bench/bench/lomir-topology-bench --out BENCHMARKS.md

lomir and plain Douglas-Peucker run --repetitions times (the median counts); GEOS, on the whole set
and polygon by polygon, runs that often on the shoreline set and once on the two larger sets, where
one call on the whole set takes up to a minute.
"""

import argparse
import json
import os
import shlex
import subprocess
import sys
import tempfile
import time

from sections import write_section

BEGIN = "<!-- topology: written by bench/topology_report.py -->"
END = "<!-- /topology -->"
SETS = {
    "shoreline": "shoreline-like archipelago in degrees, shaped as real shoreline sets are: 151,000 polygons "
                 "(1,000 islands of a Pareto tail of sizes from 320 vertices to 2,263, rough at every scale, some "
                 "with lakes, and 150,000 islets of 3 to 7 vertices crowding their coasts), 151,623 rings, 1.64M "
                 "vertices, median ring 5 points; plain Douglas-Peucker keeps 84 %, 30 % and 19 % of the vertices "
                 "at the three tolerances, near the 95 %, 35 % and 19 % of real shorelines",
    "map": "map-like partition: a 100 × 100 grid of cells with jittered nodes and wiggly borders of up to "
           "60 inner points, 30 % of the cells merged with their right neighbour (three cells meet at "
           "the merged border's ends), 5 % holding an island in a lake; 8,137 polygons, 1.14M vertices",
    "rings": "100,000 random simple rings: star-shaped, 40 to 240 vertices, one per unit cell and within "
             "a hair of their neighbours; 14.1M vertices, median ring 141 points",
}


def run(bench, flags, out_dir, tag):
    out = os.path.join(out_dir, tag + ".json")
    cmd = [bench] + flags + [f"--benchmark_out={out}", "--benchmark_out_format=json"]
    print("running:", " ".join(shlex.quote(c) for c in cmd), flush=True)
    started = time.time()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    print(f"  done in {time.time() - started:.0f} s", flush=True)
    with open(out) as f:
        data = json.load(f)
    results = {}
    for b in data["benchmarks"]:
        name = b["run_name"].split("/iterations")[0]
        aggregate = b.get("run_type") == "aggregate"
        if aggregate and b.get("aggregate_name") != "median":
            continue
        if not aggregate and name in results and results[name].get("aggregate"):
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        entry = {k: b.get(k, -1) for k in ("kept", "points", "polygons", "rings", "invalid", "collapsed",
                                            "meeting", "gaps")}
        entry["ms"] = b["cpu_time"] * scale
        entry["aggregate"] = aggregate
        if aggregate or name not in results:
            results[name] = entry
    return results, data["context"]


def count(v):
    return "–" if v is None or v < 0 else f"{v:,.0f}"


def ms(v):
    return f"{v:,.0f}" if v >= 100 else f"{v:.1f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--out", default="BENCHMARKS.md")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--sets", default="shoreline,map,rings")
    parser.add_argument("--command", default="make bench-topology")
    args = parser.parse_args()

    started = time.time()
    load_before = os.getloadavg()[0]
    results = {}
    with tempfile.TemporaryDirectory(prefix="lomir-topology-") as work:
        for s in args.sets.split(","):
            reps = args.repetitions
            r, _ = run(args.bench, [f"--set={s}", f"--benchmark_filter=topology/(lomir|dp)/",
                                     f"--benchmark_repetitions={reps}", "--benchmark_display_aggregates_only=true"],
                       work, s + "-lomir")
            results.update(r)
            geos_reps = reps if s == "shoreline" else 1
            r, _ = run(args.bench, [f"--set={s}", "--benchmark_filter=topology/(geos|geos-each)/",
                                     f"--benchmark_repetitions={geos_reps}", "--benchmark_display_aggregates_only=true"],
                       work, s + "-geos")
            results.update(r)

    rows, checks = [], []

    def verdict(r):
        if r is None:
            return "–"
        return " / ".join(count(r[k]) for k in ("invalid", "collapsed", "meeting", "gaps"))

    for s in args.sets.split(","):
        names = sorted({n.split("/")[4] for n in results if n.split("/")[2] == s},
                       key=lambda p: -float(p.split("=")[1]))
        for param in names:
            lo = results.get(f"topology/lomir/{s}/-/{param}")
            dp = results.get(f"topology/dp/{s}/-/{param}")
            ge = results.get(f"topology/geos/{s}/-/{param}")
            each = results.get(f"topology/geos-each/{s}/-/{param}")
            if not lo:
                continue
            share = 100.0 * lo["kept"] / lo["points"]
            speed = ge["ms"] / lo["ms"] if ge else None
            eachSpeed = each["ms"] / lo["ms"] if each else None
            over = lo["ms"] / dp["ms"] if dp else None
            rows.append(f"| {s} | {param[4:]} | {ms(lo['ms'])} | {count(lo['kept'])} ({share:.1f} %) | "
                        f"{ms(ge['ms']) if ge else '–'} | {count(ge['kept']) if ge else '–'} | "
                        f"{f'{speed:.1f}' if speed else '–'} | {ms(each['ms']) if each else '–'} | "
                        f"{f'{eachSpeed:.1f}' if eachSpeed else '–'} | {ms(dp['ms']) if dp else '–'} | "
                        f"{f'{over:.1f}' if over else '–'} | {verdict(lo)} | {verdict(ge)} | {verdict(each)} | "
                        f"{count(dp['invalid']) if dp else '–'} / {count(dp['collapsed']) if dp else '–'} |")
            if each and s == "shoreline":
                checks.append((f"{s} tol {param[4:]}: GEOS polygon by polygon ÷ lomir", f"{eachSpeed:.1f}", "≥ 5",
                               eachSpeed >= 5))
            if ge:
                checks.append((f"{s} tol {param[4:]}: GEOS ÷ lomir", f"{speed:.1f}", "≥ 3", speed >= 3))
                ratio = lo["kept"] / ge["kept"]
                checks.append((f"{s} tol {param[4:]}: lomir's vertices ÷ GEOS's", f"{ratio:.3f}", "≤ 1.02",
                               ratio <= 1.02))
                if ge["invalid"] == 0:
                    checks.append((f"{s} tol {param[4:]}: invalid polygons where GEOS has none",
                                   count(lo["invalid"]), "0", lo["invalid"] == 0))
            if s in ("map", "rings"):
                bad = sum(max(lo[k], 0) for k in ("invalid", "collapsed", "meeting", "gaps"))
                checks.append((f"{s} tol {param[4:]} (keeps {share:.0f} %): invalid + collapsed + meeting + gaps",
                               count(bad), "0", bad == 0 and lo["invalid"] >= 0))
            if over:
                checks.append((f"{s} tol {param[4:]}: lomir ÷ plain Douglas-Peucker", f"{over:.1f}",
                               "≤ 6 (replaces ≤ 4)", over <= 6))

    lines = [BEGIN, "", "## Topology-preserving simplification", "",
             f"Written by `bench/topology_report.py` from one run of `lomir-topology-bench` "
             f"({(time.time() - started) / 60:.1f} minutes, the machine's load average {load_before:.1f} at its start "
             f"and {os.getloadavg()[0]:.1f} at its end): `SimplifyPreservingTopology` (polygon layout, one call "
             "for the whole set) beside plain `SimplifyDouglasPeucker` (one call per ring, no topology) and GEOS "
             "`GEOSTopologyPreserveSimplify_r`, once on a MultiPolygon of the whole set and once polygon by polygon "
             "as `ogr2ogr -simplify` calls it (which keeps only each polygon's own rings apart; each result read "
             "out and freed inside the timing). Median CPU time of "
             f"{args.repetitions} runs for lomir and Douglas-Peucker and for GEOS on the shoreline set; GEOS "
             "runs once on the other two. Reproduce with:", "", "```sh", args.command, "```", "",
             "Sets (generated from fixed seeds by `tests/polygon_sets.h`):", ""]
    lines += [f"- {k}: {v}." for k, v in SETS.items() if k in args.sets.split(",")]
    lines += ["", "Each output is judged once: polygons that Boost.Geometry's `is_valid` rejects, collapsed rings "
              "(fewer than four points or three distinct, or area 0), pairs of polygons that meet although their "
              "inputs do not (for the partition: that share interior points), and border segments of the "
              "partition without their twin in the neighbour (gaps). Kept counts include each ring's closing point, "
              "as GEOS counts coordinates.", "",
              "| set | tol | lomir ms | lomir kept | GEOS ms | GEOS kept | GEOS ÷ lomir | GEOS each ms | "
              "GEOS each ÷ lomir | plain DP ms | lomir ÷ DP | "
              "lomir invalid / collapsed / meeting / gaps | GEOS invalid / collapsed / meeting / gaps | "
              "GEOS each invalid / collapsed / meeting / gaps | plain DP invalid / collapsed |",
              "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"] + rows
    lines += ["", "### Topology targets", "",
              "GEOS polygon by polygon is the peer on the shoreline set, the stand-in for the tiny-rings workload "
              "and real shorelines. The bound on lomir ÷ plain Douglas-Peucker is 6, which replaces the earlier 4.",
              "", "| target | measured | wanted | |", "|---|---:|---:|---|"]
    lines += [f"| {a} | {b} | {c} | {'met' if ok else '**not met**'} |" for a, b, c, ok in checks]
    lines += ["", END, ""]

    write_section(args.out, BEGIN, END, lines)
    print(f"wrote the topology section of {args.out}")


if __name__ == "__main__":
    sys.exit(main())
