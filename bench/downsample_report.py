#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs lomir-downsample-bench and writes the downsampling section of BENCHMARKS.md (between its
two marker lines, which it adds at the end when they are missing); with --plot, also the README
picture of the four downsamplers (gnuplot, bench/downsample_plot.gp).

    bench/downsample_report.py --bench build-bench/bench/lomir-downsample-bench --out BENCHMARKS.md \
        [--plot docs/downsample.png]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

from sections import write_section

BEGIN = "<!-- downsampling: written by bench/downsample_report.py -->"
END = "<!-- /downsampling -->"
METHODS = ["MinMax", "M4", "LTTB", "MinMaxLTTB"]
TARGETS = {"MinMax": 1.5, "M4": 1.5, "LTTB": 3.0, "MinMaxLTTB": 2.0}
TITLES = {"M4": "M4", "MinMax": "MinMax", "DouglasPeuckerVariant": "Douglas-Peucker variant",
          "VisvalingamWhyattCount": "Visvalingam-Whyatt by count"}


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def section(rows, command, loads):
    cores = next(r["cores"] for r in rows if r["kind"] == "machine")
    times = {(r["n"], r["name"], r["threads"]): r["ms"] for r in rows if r["kind"] == "time"}
    sizes = sorted({r["n"] for r in rows if r["kind"] == "time"})
    out = [BEGIN, "", "## Plot series: MinMax, M4, LTTB and MinMaxLTTB", "",
           f"`{command}` (`make bench-downsample`), {cores} cores, load average {loads[0]} before and "
           f"{loads[1]} after (other work shares the machine). float64 samples, DIM 1 (y only, x the "
           "index): a random walk with Gaussian noise and a slow oscillation; 3,200 points kept "
           "(MinMaxLTTB: ratio 4). Medians of interleaved repetitions in a shuffled order; the "
           "floor is a sum of the same array with eight independent accumulators, on one thread, "
           f"or split over all {cores} cores (threads started for the call, as the routines do).",
           "",
           "| samples | routine | 1 thread | × floor | target | all cores | × all-core floor | speed-up "
           "| plain model | model ÷ lomir |",
           "| ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"]
    for n in sizes:
        floor1, floor_all = times.get((n, "floor", 1)), times.get((n, "floor", cores))
        out.append(f"| {n:,} | floor (sum of 8 accumulators) | {floor1:.1f} ms | 1.00 | | {floor_all:.1f} ms "
                   f"| 1.00 | {floor1 / floor_all:.1f} | | |")
        for m in METHODS:
            one, every = times.get((n, m, 1)), times.get((n, m, cores))
            model = times.get((n, m + " model", 1))
            model_cells = f"{model:.0f} ms | {model / one:.1f}" if model else "| "
            out.append(f"| {n:,} | {m} | {one:.1f} ms | {one / floor1:.2f} | {TARGETS[m]} | {every:.1f} ms "
                       f"| {every / floor_all:.2f} | {one / every:.1f} | {model_cells} |")
    out += ["", "The all-core target is at least 0.6 × cores × the one-thread speed or within 1.3× of the "
            "all-core floor, whichever comes first; the plain models are those of the tests "
            "(tests/downsample_models.h), run on 10,000,000 samples only.", ""]
    coverage = [r for r in rows if r["kind"] == "coverage"]
    if coverage:
        n = coverage[0]["n"]
        out += ["### Per-column coverage of an 800-column chart", "",
                f"{n:,} samples of the same signal as x, y pairs (x the index), on a chart 800 columns "
                "wide (x in column min(799, floor(x * 800 / (n - 1))), M4's and MinMax's buckets in DIM 2): "
                "in each column, the share of the samples' vertical range that the kept points in it "
                "cover, and the same for the line drawn through them (its points and the heights where "
                "segments cross the column's borders); the mean over the columns and the least column. "
                "MinMax at 2 × 800 points has floor(1598 / 2) = 799 buckets, which straddle the columns; "
                "at 1,602 points it has 800, one per column.", "",
                "| points | routine | kept | points: mean | least column | line: mean | least column "
                "| time (1 thread) |",
                "| ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: |"]
        for r in coverage:
            out.append(f"| {r['count']:,} | {TITLES[r['name']]} | {r['kept']:,} | {100 * r['mean']:.1f} % "
                       f"| {100 * r['least']:.1f} % | {100 * r['lineMean']:.1f} % | {100 * r['lineLeast']:.1f} % "
                       f"| {r['ms']:.0f} ms |")
        out.append("")
    out += [END, ""]
    return out


def plot(bench, png):
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as data:
        subprocess.run([bench, "--plot-data", data], check=True)
        subprocess.run(["gnuplot", "-e", f"data='{data}'; out='{png}'", os.path.join(here, "downsample_plot.gp")],
                       check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--plot")
    parser.add_argument("--repetitions", type=int, default=7)
    args = parser.parse_args()
    started = time.time()
    before = load()
    command = f"lomir-downsample-bench --repetitions {args.repetitions}"
    result = subprocess.run([args.bench, "--repetitions", str(args.repetitions)], check=True, capture_output=True,
                            text=True)
    rows = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
    write_section(args.out, BEGIN, END, section(rows, command, (before, load())))
    if args.plot:
        plot(args.bench, args.plot)
    print(f"wrote the downsampling section of {args.out} in {time.time() - started:.0f} s")


if __name__ == "__main__":
    sys.exit(main())
