#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs lomir-worst-bench on every hostile input class in DIM 2 and 3 and writes the worst-case
section of BENCHMARKS.md (between its two marker lines, which it adds at the end when missing).

    bench/worst_report.py --bench build-bench/bench/lomir-worst-bench --out BENCHMARKS.md

One process per class and DIM times every routine at the table's sizes, in random interleaved
order, --repetitions times (the median counts); a second process per class runs the largest size
once, for the rows whose time at 200,000 points says they finish within --largest-budget seconds.
"""

import argparse
import json
import math
import os
import platform
import shlex
import subprocess
import sys
import tempfile
import time

from sections import write_section

BEGIN = "<!-- worst cases: written by bench/worst_report.py -->"
END = "<!-- /worst cases -->"
SHAPES = ["walk", "stops", "equal", "collinear", "zigzag", "alternating", "huge", "subnormal"]
CLASSES = SHAPES + [s + "+jitter" for s in SHAPES]
SIZES = [50000, 65535, 65537, 100000, 200000]
LARGEST = 10000000
# the routines in the order of the table: the shared list (tests/routines.h), then the rest; any
# other routine the benchmark runs comes after them
ROUTINES = ["NthPoint", "RadialDistance", "PerpendicularDistance", "PerpendicularDistanceRepeated",
            "ReumannWitkam", "Opheim", "Lang", "DouglasPeucker", "DouglasPeuckerClassic",
            "DouglasPeuckerVariant", "VisvalingamWhyatt", "VisvalingamWhyattCount", "RankDouglasPeucker",
            "RankVisvalingamWhyatt", "SelectByLevel", "SelectByOrder", "RingDouglasPeucker",
            "RingDouglasPeuckerClassic", "PreservingTopology"]
DESCRIBE = {
    "walk": "a random walk with smooth turns and steps of 1 (the reference)",
    "stops": "a walk whose fixes repeat 1 to 8 times, with one stop of half the points in the middle",
    "equal": "every point the same",
    "collinear": "eight straight runs of evenly spaced, exactly collinear points",
    "zigzag": "(i, ±1): every point lies 2 from its neighbours' chord, so tolerance 0.5 keeps all",
    "alternating": "two points, one after the other",
    "huge": "a walk with steps of 1e298 around 1e300: every square overflows to infinity",
    "subnormal": "a walk with steps of 1e-313 around 1e-310: every product underflows to 0",
}
# what bounds the rows that miss a target on a quiet machine too, as profiled (perf record, one core)
BOUNDS = [
    "`VisvalingamWhyattCount` across 65,536 points (×1.3 on the walk, ×1.7 all equal, ×2.2 collinear, ×2.4 "
    "stops, one core, medians of 5): up to 65,536 points the plain engine stops once n − count points are "
    "removed; above, the block engine eliminates every point to find the levels and cuts them at the count "
    "(`LineLevels::Cut`, with the removals' neighbours ordering equal levels), which costs what "
    "`RankVisvalingamWhyatt` costs at the same size (4.6 against 4.9 ms collinear at 65,537). On tied input "
    "the plain engine removes three quarters of the points cheaply, so the step is largest there. Profile at "
    "65,537 collinear points: the block simulation 36 %, ordering tied levels 12 %, the merge 10 %, the cut 4 %.",
    "`DouglasPeuckerVariant` and `RankDouglasPeucker` on the zigzag (÷ walk up to about 50 in DIM 2 for the "
    "variant, 40 to 65 in DIM 3 for both): every point lies 2 from its neighbours' chord, so every part's key "
    "point is a tie at nearly the same distance and lies next to an end of the sloped chord; the split peels "
    "and every search scans its whole part (the block bounds cannot skip a block whose bound is the maximum). "
    "The tolerance forms stop this through the test that a part keeps every point (`detail/keeps_all.h`); "
    "the queue's forms must produce the splits in their order, so they cannot. Profile at 100,000 points: "
    "the key point search 75 % (DIM 2, AVX2) and 99 % (DIM 3, scalar), the keep-all test 13 % (DIM 2). "
    "Growth per doubling stays at 1.6 to 2.4: near n log n, with a constant about 40 times the walk's.",
    "`RankVisvalingamWhyatt` across 65,536 points on tied input (×1.6 to ×2.0 on stops, collinear runs and the "
    "DIM 3 zigzag; ×1.04 on the walk): the block engine numbers every removal after its merge "
    "(`LineLevels::Number`), and on tied levels the removals' neighbours order each group of equal levels "
    "(`OrderTies`), work the plain engine's single queue does not do. From 200,000 to 10,000,000 points "
    "these rows grow 2.1 to 2.2 per doubling.",
    "The ring forms from 100,000 to 200,000 points (×2.7 on the DIM 3 walk, up to ×6 on cheap classes such as "
    "all points equal): each call copies the ring into a fresh buffer to rotate it (`ReadRing` 21 %, the least "
    "rotation 15 %, page faults and their locks about 19 % of cycles at 200,000 equal points); at 100,000 points "
    "the buffers come from memory the process already holds (run alone at 100,000 points, with fresh pages on "
    "every call, the all-equal row costs 1.8 ms instead of 0.7). The step happens "
    "once: from 200,000 to 10,000,000 points the rows grow 2.0 to 2.2 per doubling, as the walk does.",
    "Rows below half a millisecond that miss a doubling between 50,000 and 200,000 points (the linear routines "
    "on stops, the selections, `NthPoint` in DIM 3): a rerun alone on one core reproduces the step, and from "
    "200,000 to 10,000,000 points they grow 2.0 to 2.1 per doubling, so the step is the caches (an input of "
    "50,000 points, 800 KB, fits a core's 1 MiB L2; one of 100,000 does not), not the routine.",
]
DOUBLING = 2.4
CROSSING = 1.5
WALK = 25.0


def run(cmd, out, reuse=False):
    if reuse and os.path.exists(out):
        with open(out) as f:
            return json.load(f)
    print("running:", " ".join(shlex.quote(c) for c in cmd), flush=True)
    started = time.time()
    subprocess.run(cmd + [f"--benchmark_out={out}", "--benchmark_out_format=json"], check=True,
                   stdout=subprocess.DEVNULL)
    print(f"  done in {time.time() - started:.0f} s", flush=True)
    with open(out) as f:
        return json.load(f)


def collect(data, results):
    """results[(routine, class, dim, n)] = milliseconds (the median of the repetitions), or an error message"""
    for b in data["benchmarks"]:
        _, routine, cls, dim, n = b["run_name"].split("/")[:5]
        key = (routine, cls, int(dim[1:]), int(n))
        if b.get("error_occurred"):
            results[key] = str(b.get("error_message", "error"))
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        results[key] = b["cpu_time"] * scale


def ms(v):
    if not isinstance(v, float):
        return "–"
    if v >= 1000:
        return f"{v / 1000:,.1f} s"
    return f"{v:,.0f}" if v >= 100 else f"{v:.1f}" if v >= 1 else f"{v:.2f}"


def ratio(v):
    return "–" if v is None else f"{v:.2f}" if v < 10 else f"{v:,.0f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--out", default="BENCHMARKS.md")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--min-time", default="0.02")
    parser.add_argument("--dims", default="2,3")
    parser.add_argument("--largest-dims", default="2", help="the DIMs that also run 10,000,000 points")
    parser.add_argument("--largest-budget", type=float, default=20.0,
                        help="seconds one call at 10,000,000 points may take, extrapolated from 200,000")
    parser.add_argument("--classes", default=",".join(CLASSES))
    parser.add_argument("--command", default="make bench-worst")
    parser.add_argument("--work", help="a folder that keeps the benchmark's JSON output; a class already "
                        "there is read, not run again (for rewriting the section)")
    args = parser.parse_args()

    started = time.time()
    results = {}
    dims = [int(d) for d in args.dims.split(",")]
    largest_dims = [int(d) for d in args.largest_dims.split(",") if d]
    classes = args.classes.split(",")
    sizes = ",".join(str(n) for n in SIZES)
    with tempfile.TemporaryDirectory(prefix="lomir-worst-") as scratch:
        work = args.work or scratch
        if args.work:
            os.makedirs(work, exist_ok=True)
        for dim in dims:
            for c in classes:
                data = run([args.bench, f"--worst_class={c}", f"--worst_dim={dim}", f"--worst_sizes={sizes}",
                            f"--benchmark_repetitions={args.repetitions}", f"--benchmark_min_time={args.min_time}",
                            "--benchmark_enable_random_interleaving=true",
                            "--benchmark_report_aggregates_only=true"],
                           os.path.join(work, f"{c}-d{dim}.json"), bool(args.work))
                collect(data, results)
                context = data["context"]
        for dim in largest_dims:
            for c in classes:
                # the rows that finish: 50 times their time at 200,000 points, with room for log n
                wanted = [r for r in sorted({key[0] for key in results})
                          if isinstance(results.get((r, c, dim, SIZES[-1])), float)
                          and results[(r, c, dim, SIZES[-1])] * 50 * 1.4 / 1000 <= args.largest_budget]
                if not wanted:
                    continue
                data = run([args.bench, f"--worst_class={c}", f"--worst_dim={dim}", f"--worst_sizes={LARGEST}",
                            "--benchmark_min_time=0", "--benchmark_repetitions=1",
                            "--benchmark_filter=worst/(" + "|".join(wanted) + ")/"],
                           os.path.join(work, f"{c}-d{dim}-largest.json"), bool(args.work))
                collect(data, results)

    # per row: its times, the growth per doubling between the sizes, the step across 65,536 and
    # the worst ratio to the walk (plain rows to the walk, jittered rows to the jittered walk)
    def growth(a, b, na, nb):
        if not (isinstance(a, float) and isinstance(b, float)) or a <= 0:
            return None
        return (b / a) ** (1.0 / math.log2(nb / na))

    misses, rows_by_routine = [], {}
    counted = 0
    # the routines named above first, then any other the shared list has gained
    routines = ROUTINES + sorted({r for r, _, _, _ in results} - set(ROUTINES))
    for routine in routines:
        rows = []
        for dim in dims:
            for c in classes:
                t = [results.get((routine, c, dim, n)) for n in SIZES + [LARGEST]]
                if all(v is None for v in t):
                    continue
                if any(isinstance(v, str) for v in t):
                    message = next(v for v in t if isinstance(v, str))
                    rows.append(f"| {c} | {dim} | " + " | ".join("–" for _ in t) +
                                f" | – | – | – | – | – | throws: {message} |")
                    continue
                walk = "walk+jitter" if c.endswith("+jitter") else "walk"
                over = [v / w for v, w in ((v, results.get((routine, walk, dim, n))) for v, n in zip(t, SIZES + [LARGEST]))
                        if isinstance(v, float) and isinstance(w, float) and w > 0]
                worst = max(over) if over else None
                cross = t[2] / t[1] if isinstance(t[1], float) and isinstance(t[2], float) and t[1] > 0 else None
                d1 = growth(t[0], t[3], SIZES[0], SIZES[3])
                d2 = growth(t[3], t[4], SIZES[3], SIZES[4])
                d3 = growth(t[4], t[5], SIZES[4], LARGEST)
                # from 200,000 points (in the caches) to 10,000,000 (in memory) the walk itself grows
                # faster than n: the step counts against the target where it grows faster than that
                w = [results.get((routine, walk, dim, n)) for n in (SIZES[4], LARGEST)]
                wd3 = growth(w[0], w[1], SIZES[4], LARGEST)
                doublings = [d for d in (d1, d2) if d is not None]
                if d3 is not None:
                    doublings.append(d3 if wd3 is None else d3 * DOUBLING / max(DOUBLING, wd3 * 1.1))
                failed = []
                if any(d > DOUBLING for d in doublings):
                    failed.append(f"doubling ×{max(d for d in (d1, d2, d3) if d is not None):.2f}")
                if cross is not None and cross > CROSSING:
                    failed.append(f"65,536 ×{cross:.2f}")
                if worst is not None and worst > WALK:
                    failed.append(f"÷ walk {worst:.0f}")
                if t[5] is None and dim in largest_dims and isinstance(t[4], float):
                    failed.append("10M skipped")
                counted += 1
                if failed:
                    misses.append((routine, c, dim, ", ".join(failed)))
                rows.append(f"| {c} | {dim} | " + " | ".join(ms(v) for v in t) +
                            f" | {ratio(cross)} | {ratio(d1)} | {ratio(d2)} | {ratio(d3)} | {ratio(worst)} | "
                            f"{'; '.join(failed) if failed else 'met'} |")
        if rows:
            rows_by_routine[routine] = rows

    minutes = (time.time() - started) / 60
    if args.work:
        # the run that wrote the files: from the first to the last file, and one more file's time
        stamps = sorted(os.path.getmtime(os.path.join(args.work, f)) for f in os.listdir(args.work)
                        if f.endswith(".json"))
        if len(stamps) > 1:
            minutes = (stamps[-1] - stamps[0]) * len(stamps) / (len(stamps) - 1) / 60
    lines = [BEGIN, "", "## Worst cases", "",
             f"Written by `bench/worst_report.py` from one run of `lomir-worst-bench` ({minutes:.1f} minutes): "
             "every routine of the shared list (`tests/routines.h`), the ranks, the selections, the ring forms "
             "and `SimplifyPreservingTopology` (one line, DIM 2 only) on inputs that real devices produce, "
             "`std::vector<double>` in, coordinates out through a back-inserter into a vector that keeps its "
             f"capacity. Median CPU time of {args.repetitions} repetitions in random interleaved order, one "
             "process per class and DIM; the 10,000,000-point column runs once, in DIM "
             f"{', '.join(str(d) for d in largest_dims)}, for the rows whose time at 200,000 points, "
             f"extrapolated, stays under {args.largest_budget:.0f} s. Reproduce with:", "", "```sh", args.command,
             "```", "",
             f"Machine: {context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
             f"{platform.system()} {platform.release()}; load average when the last process started: "
             f"{', '.join(f'{v:.2f}' for v in context.get('load_avg', []))}.", "",
             "Inputs (`tests/hostile_inputs.h`, fixed seeds), each also with every coordinate multiplied by "
             "1 + u · 1e-9, u uniform in [-1, 1] (`+jitter`), as a real stop jitters:", ""]
    lines += [f"- `{k}`: {v}." for k, v in DESCRIBE.items()]
    lines += ["", "Each row takes three inputs of its class and size in turn (other walks and jitters from other "
              "seeds), one per call: a processor's branch predictor learns the branches of one input called over "
              "and over, up to tens of thousands of points, and the same routine on the same walk then runs up to "
              "five times faster at 50,000 points than at 100,000.", "",
              "Parameters: tolerance 0.5 (Opheim's reach 5), area 0.5, every 4th point, windows of 8, up to "
              "10 passes; the count forms, the ranks' selection by order and the variant keep a quarter of the "
              "points; the selections read Douglas-Peucker ranks (by level at 0.25, the squared tolerance).", "",
              f"Targets: doubling n multiplies the time by at most {DOUBLING} (`×2` columns: the growth per "
              "doubling from 50,000 to 100,000, from 100,000 to 200,000 and from 200,000 to 10,000,000; on the "
              "last step, from the caches to memory, the walk itself can grow faster, so a row misses there "
              f"when it grows more than {DOUBLING} and more than 1.1 times the walk's growth), "
              f"crossing 65,536 points (where Visvalingam-Whyatt changes engines) by at most {CROSSING} "
              f"(`×65,536`: 65,537 ÷ 65,535), and no row slower than {WALK:.0f} times the same routine on the walk "
              "of the same size (`÷ walk`: the largest over the sizes; jittered rows against the jittered walk).",
              ""]
    lines += ["### Rows that miss a target", ""]
    if misses:
        lines += ["| routine | input | DIM | missed |", "|---|---|---:|---|"]
        lines += [f"| {r} | {c} | {d} | {m} |" for r, c, d, m in misses]
        lines += ["", "A row of a few milliseconds or less on a loaded machine can miss by noise alone "
                  "(its neighbours in the same process on the same input class meet the target); rerun it "
                  "alone, on one core, with more repetitions. What bounds the rows that miss every time:", ""]
        lines += [f"- {text}" for text in BOUNDS]
    else:
        lines += [f"None of the {counted} rows."]
    for routine, rows in rows_by_routine.items():
        lines += ["", f"### {routine}", "",
                  "| input | DIM | 50,000 ms | 65,535 | 65,537 | 100,000 | 200,000 | 10,000,000 | ×65,536 | "
                  "×2 to 100k | ×2 to 200k | ×2 to 10M | ÷ walk | targets |",
                  "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"] + rows
    lines += ["", END, ""]

    write_section(args.out, BEGIN, END, lines)
    print(f"wrote the worst-case section of {args.out} ({len(misses)} of {counted} rows miss a target)")


if __name__ == "__main__":
    sys.exit(main())
