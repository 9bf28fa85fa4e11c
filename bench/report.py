#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs lomir-bench with repetitions and random interleaving, one process per workload, and
writes BENCHMARKS.md and the Douglas-Peucker plot from the medians.

    bench/report.py --bench build-bench/bench/lomir-bench --build-dir build-bench
"""

import argparse
import json
import os
import platform
import re
import shlex
import subprocess
import sys
import tempfile
import time

KINDS = ["float", "pointer", "vector", "list"]
KIND_NAMES = {
    "float": "`float []`",
    "pointer": "`const double*`",
    "vector": "`std::vector<double>`",
    "list": "`std::list<long long>`",
    "records": "`ReferencePoint []`",
    "linestring": "`linestring<point_xy<double>>`",
    "LineString": "GEOS `LineString`",
}
# the routines in the order lomir-bench registers them (that of tests/routines.h), set by main()
ROUTINES = []
# the single-pass routines the floor targets are about
SINGLE_PASS = ["NthPoint", "RadialDistance", "PerpendicularDistance", "ReumannWitkam", "Opheim"]
FLOOR_OF_KIND = {"float": "float", "double": "double", "pointer": "double", "vector": "double", "records": "float",
                 "list": "list", "linestring": "double", "LineString": "double"}


def function_of(routine):
    """The routine as a reader calls it: `SimplifyDouglasPeucker`; a repeated form is named so."""
    if routine.endswith("Repeated"):
        return f"`Simplify{routine[:-len('Repeated')]}`, repeated"
    return f"`Simplify{routine}`"


def routine_order(bench):
    """The lomir routines of lomir-bench, in the order it registers them."""
    listed = subprocess.run([bench, "--lomir_n=1000", "--benchmark_list_tests=true"], check=True,
                            capture_output=True, text=True).stdout.split()
    order = []
    for name in listed:
        group, routine = name.split("/")[:2]
        if group == "lomir" and routine not in order:
            order.append(routine)
    return order


def run_workload(bench, flag, repetitions, out_dir):
    """Runs one workload and returns {name: {"ms": median cpu ms, "kept": .., "allocs": ..}} and the context."""
    return run_workload_flags(bench, [flag], repetitions, out_dir)


def run_workload_flags(bench, flags, repetitions, out_dir):
    """run_workload with several flags: the workload's and, say, a filter."""
    out = os.path.join(out_dir, flags[0].strip("-").replace("=", "-") + ".json")
    cmd = [bench] + flags + [f"--benchmark_repetitions={repetitions}",
           "--benchmark_enable_random_interleaving=true",
           "--benchmark_display_aggregates_only=true",
           f"--benchmark_out={out}", "--benchmark_out_format=json"]
    print("running:", " ".join(shlex.quote(c) for c in cmd), flush=True)
    started = time.time()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    print(f"  done in {time.time() - started:.0f} s", flush=True)
    with open(out) as f:
        data = json.load(f)
    results = {}
    for b in data["benchmarks"]:
        # the medians; a single repetition has no aggregates, so its one run stands for itself
        if repetitions > 1 and (b.get("run_type") != "aggregate" or b.get("aggregate_name") != "median"):
            continue
        if repetitions <= 1 and b.get("run_type") != "iteration":
            continue
        name = b["run_name"].split("/min_time")[0]
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        results[name] = {"ms": b["cpu_time"] * scale, "real_ms": b["real_time"] * scale,
                         "kept": b.get("kept", 0.0), "points": b.get("points", 0.0),
                         "allocs": b.get("allocs", 0.0)}
    return results, data["context"]


def fmt_ms(ms):
    if ms >= 100:
        return f"{ms:.0f}"
    if ms >= 10:
        return f"{ms:.1f}"
    if ms >= 1:
        return f"{ms:.2f}"
    return f"{ms:.3f}"


def fmt_ratio(r):
    if r is None:
        return "–"
    return f"{r:.1f}" if r >= 10 else f"{r:.2f}"


def split(name):
    group, routine, kind, curve, param = name.split("/")
    return group, routine, kind, curve, param


def floor_ms(results, kind, curve):
    return results.get(f"floor/{'list-walk' if kind == 'list' else 'stream'}/"
                       f"{FLOOR_OF_KIND[kind]}/{curve}/-", {}).get("ms")


def size_table(n, results):
    """The table of one input size: routine x kind, median ms, kept, ratio to the floor and peers."""
    lines = [f"### N = {n:,} points", "",
             "| routine | curve | parameter | input | median ms | kept points | × floor | Boost.Geometry ÷ lomir | GEOS ÷ lomir |",
             "|---|---|---|---|---:|---:|---:|---:|---:|"]
    rows = []
    for name, r in results.items():
        group, routine, kind, curve, param = split(name)
        if group not in ("lomir", "peer", "floor", "convert"):
            continue
        rows.append((group, routine, kind, curve, param, r))
    order = {"floor": 0, "lomir": 1, "peer": 2, "convert": 3}

    def key(row):
        group, routine, kind, curve, param, _ = row
        rindex = ROUTINES.index(routine) if routine in ROUTINES else len(ROUTINES)
        pnum = float(re.findall(r"[\d.]+", param)[0]) if re.findall(r"[\d.]+", param) else 0
        kindex = KINDS.index(kind) if kind in KINDS else len(KINDS)
        return (order[group], rindex, routine, curve, pnum, kindex)

    for group, routine, kind, curve, param, r in sorted(rows, key=key):
        floor = floor_ms(results, kind, curve)
        ratio = r["ms"] / floor if floor and group != "floor" else None
        boost = geos = ""
        if group == "lomir" and routine == "DouglasPeucker":
            b = results.get(f"peer/boost/linestring/{curve}/{param}")
            g = results.get(f"peer/geos/LineString/{curve}/{param}")
            boost = fmt_ratio(b["ms"] / r["ms"]) if b else "–"
            geos = fmt_ratio(g["ms"] / r["ms"]) if g else "–"
        label = {"peer": {"boost": "Boost.Geometry simplify", "geos": "GEOS GEOSSimplify"},
                 "convert": {"boost": "conversion to Boost.Geometry", "geos": "conversion to GEOS"},
                 "floor": {"stream": "floor: streaming pass", "list-walk": "floor: list walk"}}
        shown = label.get(group, {}).get(routine, function_of(routine))
        kept = f"{r['kept']:,.0f} ({100.0 * r['kept'] / n:.3g} %)" if group in ("lomir", "peer") else ""
        lines.append(f"| {shown} | {curve} | {param.replace(',', ', ') if param != '-' else ''} | "
                     f"{KIND_NAMES.get(kind, kind)} | {fmt_ms(r['ms'])} | {kept} | {fmt_ratio(ratio) if ratio else ''} | {boost} | {geos} |")
    lines.append("")
    return lines


def LibraryName(routine):
    """The row label of a routine of the many-polylines workloads; lomir's own by their names."""
    peers = {"boost": "Boost.Geometry simplify", "geos": "GEOS GEOSSimplify"}
    if routine in peers:
        return peers[routine]
    return f"lomir `{routine if routine.startswith(('Rank', 'Select')) else 'Simplify' + routine}`"


def ParameterText(param):
    """The tolerance column: the value of tol=..., or the parameter as the benchmark names it."""
    return param[4:] if param.startswith("tol=") else param


def small_table(count, results):
    lines = [f"### {count:,} small polylines (3 to 2,000 points each, one call per polyline)", ""]
    floor = results.get("floor/stream/double/walks/-")
    if floor:
        lines.append(f"{floor['points']:,.0f} points in all; streaming floor over all polylines: {fmt_ms(floor['ms'])} ms.")
        lines.append("")
    lines += ["| library | tolerance | median ms (all polylines) | kept points | × floor | Boost.Geometry ÷ lomir | GEOS ÷ lomir |",
              "|---|---:|---:|---:|---:|---:|---:|"]
    for name, r in sorted(results.items(), key=lambda kv: (split(kv[0])[1] != "DouglasPeucker", kv[0])):
        group, routine, kind, curve, param = split(name)
        if group != "small":
            continue
        lib = LibraryName(routine)
        boost = geos = ""
        if routine == "DouglasPeucker":
            b = results.get(f"small/boost/linestring/walks/{param}")
            g = results.get(f"small/geos/LineString/walks/{param}")
            boost = fmt_ratio(b["ms"] / r["ms"]) if b else "–"
            geos = fmt_ratio(g["ms"] / r["ms"]) if g else "–"
        ratio = r["ms"] / floor["ms"] if floor else None
        share = f" ({100.0 * r['kept'] / r['points']:.3g} %)" if r["points"] else ""
        lines.append(f"| {lib} | {ParameterText(param)} | {fmt_ms(r['ms'])} | {r['kept']:,.0f}{share} | {fmt_ratio(ratio)} | {boost} | {geos} |")
    lines.append("")
    return lines


def batch_runs(results, routine_wanted="SimplifyEach"):
    """{(workload, tol): {threads: result}} of the SimplifyEach runs (or of the slices split by hand)."""
    runs = {}
    for name, r in results.items():
        group, routine, kind, workload, param = split(name)
        if group != "batch" or routine != routine_wanted:
            continue
        fields = dict(f.split("=") for f in param.split(","))
        runs.setdefault((workload, fields["tol"]), {})[int(fields["threads"])] = r
    return runs


def scaling_table(batches, cores):
    """The scaling curve: wall-clock medians of SimplifyEach per thread count, and the speed-up; beside it
    the same work split into one slice per thread by hand, which shows what the machine gives."""
    runs, slices = {}, {}
    for results in batches:
        runs.update(batch_runs(results))
        slices.update(batch_runs(results, "slices"))
    if not runs:
        return []
    counts = sorted({t for by_threads in runs.values() for t in by_threads})
    lines = ["### `SimplifyEach` with Douglas-Peucker: the scaling curve", "",
             f"Wall-clock medians (ms) of one `SimplifyEach` call over the whole set, and in brackets the speed-up over its "
             f"own one-thread run; {cores} hardware threads.", "",
             "| set | tolerance | kept | " + " | ".join(f"{t} thread{'s' if t > 1 else ''}" for t in counts) + " |",
             "|---|---:|---:|" + "---:|" * len(counts)]
    for (workload, tol), by_threads in sorted(runs.items(), key=lambda kv: (kv[0][0], float(kv[0][1]))):
        one = by_threads.get(1)
        cells = []
        for t in counts:
            r = by_threads.get(t)
            if not r:
                cells.append("–")
                continue
            speedup = f" ({one['real_ms'] / r['real_ms']:.1f}×)" if one and t > 1 else ""
            cells.append(f"{fmt_ms(r['real_ms'])}{speedup}")
        any_run = next(iter(by_threads.values()))
        share = f"{100.0 * any_run['kept'] / any_run['points']:.3g} %" if any_run["points"] else ""
        lines.append(f"| {workload} | {tol} | {share} | " + " | ".join(cells) + " |")
        by_hand = slices.get((workload, tol))
        if by_hand and by_hand.get(1):
            cells = []
            for t in counts:
                r = by_hand.get(t)
                speedup = f" ({by_hand[1]['real_ms'] / r['real_ms']:.1f}×)" if r and t > 1 else ""
                cells.append(f"{fmt_ms(r['real_ms'])}{speedup}" if r else "–")
            lines.append(f"| {workload}: one slice per thread, by hand | {tol} | | " + " | ".join(cells) + " |")
    if slices:
        lines += ["", "The rows split by hand cut the set into one slice of as many polylines per thread, each simplified by a "
                  "one-thread `SimplifyEach` into its own output, nothing joined: the thread loop a user would write. They "
                  "share nothing, so they show what the machine gives for this work on that many threads (other people's "
                  "builds share it)."]
    lines.append("")
    return lines


def batch_targets(small, cores):
    """SimplifyEach on min(8, cores) threads against one thread, where one thread takes 10 ms or more."""
    lines = []
    wanted = min(8, cores)
    for (workload, tol), by_threads in sorted(batch_runs(small).items(), key=lambda kv: float(kv[0][1])):
        one, many = by_threads.get(1), by_threads.get(wanted)
        if not one or not many or wanted == 1 or one["real_ms"] < 10:
            continue
        speedup = one["real_ms"] / many["real_ms"]
        lines.append(check(f"`SimplifyEach` on the {workload}, tol={tol}: {wanted} threads ÷ 1 thread (wall clock)",
                           speedup, 0.7 * wanted, False)[0])
    return lines


def check(label, value, limit, at_most):
    ok = value is not None and (value <= limit if at_most else value >= limit)
    shown = "–" if value is None else fmt_ratio(value)
    return f"| {label} | {shown} | {'≤' if at_most else '≥'} {limit:g} | {'met' if ok else '**not met**'} |", ok


def targets(by_size, small, small_count):
    lines = ["## Targets", "",
             "Ratios from the medians of this run; the floor targets are checked at the largest N, where the floor "
             "runs at the memory's speed rather than a cache's.", "",
             "| target | measured | wanted | |", "|---|---:|---:|---|"]
    big = max(by_size) if by_size else None
    if big:
        res = by_size[big]
        for curve in ("clean", "noisy"):
            for name, r in res.items():
                group, routine, kind, c, param = split(name)
                if group == "lomir" and routine == "DouglasPeucker" and kind == "vector" and c == curve:
                    b = res.get(f"peer/boost/linestring/{curve}/{param}")
                    g = res.get(f"peer/geos/LineString/{curve}/{param}")
                    if b:
                        lines.append(check(f"DP `std::vector<double>` N = {big:,}, {curve} {param}: Boost.Geometry ÷ lomir",
                                           b["ms"] / r["ms"], 4, False)[0])
                    if g:
                        lines.append(check(f"DP `std::vector<double>` N = {big:,}, {curve} {param}: GEOS ÷ lomir",
                                           g["ms"] / r["ms"], 8, False)[0])
        r = res.get("lomir/DouglasPeucker/vector/clean/tol=1")
        f = floor_ms(res, "vector", "clean")
        if r and f:
            lines.append(check(f"DP `std::vector<double>` N = {big:,}, clean tol=1: × streaming floor", r["ms"] / f, 20, True)[0])
    if small:
        for name, r in small.items():
            group, routine, kind, curve, param = split(name)
            if group == "small" and routine == "DouglasPeucker":
                b = small.get(f"small/boost/linestring/walks/{param}")
                g = small.get(f"small/geos/LineString/walks/{param}")
                share = 100.0 * r["kept"] / r["points"] if r["points"] else 0.0
                if b:
                    lines.append(check(f"{small_count:,} small polylines, {param} (keeps {share:.0f} %): Boost.Geometry ÷ lomir",
                                       b["ms"] / r["ms"], 2, False)[0])
                if g:
                    lines.append(check(f"{small_count:,} small polylines, {param} (keeps {share:.0f} %): GEOS ÷ lomir",
                                       g["ms"] / r["ms"], 4, False)[0])
    # floor targets at the largest size, where the floor is the memory's speed and not a cache's;
    # the worst row of each routine decides
    largest = {big: by_size[big]} if big else {}
    for routine in ["RadialDistance", "NthPoint", "ReumannWitkam", "Opheim", "PerpendicularDistance"]:
        worst = None
        rows = 0
        for n, res in largest.items():
            for name, r in res.items():
                group, rt, kind, curve, param = split(name)
                if group != "lomir" or rt != routine or kind == "list" or r["kept"] > 0.02 * n:
                    continue
                f = floor_ms(res, kind, curve)
                rows += 1
                ratio = r["ms"] / f
                if worst is None or ratio > worst[0]:
                    worst = (ratio, n, kind, curve, param)
        if worst:
            line, _ = check(f"`Simplify{routine}` keeping ≤ 2 % (worst of {rows} runs: N = {worst[1]:,}, {worst[2]}, {worst[3]} {worst[4]}): × streaming floor",
                            worst[0], 2, True)
        else:
            line = f"| `Simplify{routine}` keeping ≤ 2 %: no run keeps that few points | – | ≤ 2 | – |"
        lines.append(line)
    for routine in SINGLE_PASS:
        worst = None
        rows = 0
        for n, res in largest.items():
            for name, r in res.items():
                group, rt, kind, curve, param = split(name)
                if group != "lomir" or rt != routine or kind != "list":
                    continue
                f = floor_ms(res, kind, curve)
                rows += 1
                ratio = r["ms"] / f
                if worst is None or ratio > worst[0]:
                    worst = (ratio, n, kind, curve, param)
        if worst:
            lines.append(check(f"`Simplify{routine}` on `std::list<long long>` (worst of {rows} runs: N = {worst[1]:,}, {worst[3]} {worst[4]}): × list-walk floor",
                               worst[0], 3, True)[0])
    lines.append("")
    return lines


def indices_table(by_size):
    """Each `indices` run (kept indices through lomir::Indices) beside the coordinate run of the same name."""
    lines = ["## Kept indices against coordinates", "",
             "The same runs writing the kept points' indices through `lomir::Indices` into a back-inserter into a "
             "`std::vector<std::size_t>` instead of their coordinates into a `std::vector<double>`: an index output "
             "may cost no more than the coordinate output beyond the write itself, which is the smaller one.", "",
             "| routine | N | curve | parameter | input | coordinates ms | indices ms | indices ÷ coordinates |",
             "|---|---:|---|---|---|---:|---:|---:|"]
    rows = []
    for n, res in by_size.items():
        for name, r in res.items():
            group, routine, kind, curve, param = split(name)
            coordinates = res.get(f"lomir/{routine}/{kind}/{curve}/{param}")
            if group == "indices" and coordinates:
                rows.append((ROUTINES.index(routine) if routine in ROUTINES else len(ROUTINES), routine, -n, curve,
                             param, KINDS.index(kind) if kind in KINDS else len(KINDS), kind, coordinates["ms"], r["ms"]))
    if not rows:
        return []
    for _, routine, n, curve, param, _, kind, coordinates, indices in sorted(rows):
        lines.append(f"| {function_of(routine)} | {-n:,} | {curve} | {param.replace(',', ', ')} | "
                     f"{KIND_NAMES.get(kind, kind)} | {fmt_ms(coordinates)} | {fmt_ms(indices)} | "
                     f"{fmt_ratio(indices / coordinates)} |")
    lines.append("")
    return lines


def allocations(by_size):
    lines = ["## Allocations per call", "",
             "Counted by a replaced global `operator new` around each call (the output vector keeps its capacity, so its growth is not counted).", "",
             "| routine | allocations per call (largest over every run) |", "|---|---:|"]
    worst = {}
    for res in by_size.values():
        for name, r in res.items():
            group, routine, kind, curve, param = split(name)
            if group == "lomir":
                worst[routine] = max(worst.get(routine, 0), r["allocs"])
            elif group == "peer":
                label = {"boost": "Boost.Geometry simplify", "geos": "GEOS GEOSSimplify"}[routine]
                worst[label] = max(worst.get(label, 0), r["allocs"])
    for routine in ROUTINES + ["Boost.Geometry simplify", "GEOS GEOSSimplify"]:
        if routine in worst:
            shown = function_of(routine) if routine in ROUTINES else routine
            lines.append(f"| {shown} | {worst[routine]:.0f} |")
    lines.append("")
    return lines


def plot(by_size, png, work):
    data = os.path.join(work, "dp.dat")
    series = [("lomir (std::vector<double>)", "lomir/DouglasPeucker/vector/clean/tol=1"),
              ("Boost.Geometry", "peer/boost/linestring/clean/tol=1"),
              ("GEOS", "peer/geos/LineString/clean/tol=1"),
              ("lomir, noisy curve", "lomir/DouglasPeucker/vector/noisy/tol=5"),
              ("Boost.Geometry, noisy curve", "peer/boost/linestring/noisy/tol=5"),
              ("GEOS, noisy curve", "peer/geos/LineString/noisy/tol=5"),
              ("streaming floor", "floor/stream/double/clean/-")]
    with open(data, "w") as f:
        for n in sorted(by_size):
            values = [by_size[n].get(key, {}).get("ms", float("nan")) for _, key in series]
            f.write(f"{n} " + " ".join(f"{v:.6g}" for v in values) + "\n")
    plots = []
    colours = {"lomir": "#7b2fbe", "Boost.Geometry": "#1a9850", "GEOS": "#2166ac", "streaming": "#d7301f"}
    for i, (title, _) in enumerate(series):
        style = "dashtype 2" if "noisy" in title else ""
        colour = next(c for name, c in colours.items() if title.startswith(name))
        plots.append(f"'{data}' using 1:{i + 2} with linespoints lw 2 lc rgb '{colour}' {style} title '{title}'")
    script = "\n".join([
        "set terminal pngcairo size 900,560 font 'DejaVu Sans,10'",
        f"set output '{png}'",
        "set title 'Douglas-Peucker: median time against point count (clean tol = 1, noisy tol = 5)'",
        "set logscale xy", "set xlabel 'points'", "set ylabel 'ms'", "set grid",
        "set key left top", "set format x '10^{%L}'",
        "plot " + ", \\\n     ".join(plots), ""])
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def machine(context, build_dir):
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    compiler, build_type, flags = "c++", "", ""
    cache = os.path.join(build_dir, "CMakeCache.txt") if build_dir else ""
    if cache and os.path.exists(cache):
        with open(cache) as f:
            for line in f:
                if line.startswith("CMAKE_CXX_COMPILER:"):
                    compiler = line.split("=", 1)[1].strip()
                elif line.startswith("CMAKE_BUILD_TYPE:"):
                    build_type = line.split("=", 1)[1].strip()
                elif line.startswith("CMAKE_CXX_FLAGS_RELEASE:"):
                    flags = line.split("=", 1)[1].strip()
    version = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout.splitlines()
    caches = ", ".join(f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB" for c in context.get("caches", []))
    return [f"- CPU: {model or 'unknown'}, {context.get('num_cpus')} cores visible at {context.get('mhz_per_cpu')} MHz; {caches}",
            f"- System: {platform.system()} {platform.release()}, {platform.machine()}",
            f"- Compiler: {version[0] if version else compiler}; build type {build_type} ({flags} -ffp-contract=off), "
            f"Google Benchmark built as {context.get('library_build_type')} (as Debian ships it; it only drives the timing loop)",
            f"- Load average when the last workload started: {', '.join(f'{x:.2f}' for x in context.get('load_avg', []))} "
            "(other people's builds share the machine)"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True, help="the lomir-bench executable")
    parser.add_argument("--build-dir", default="", help="its build directory, for the compiler line")
    parser.add_argument("--sizes", default="100000,1000000,10000000")
    parser.add_argument("--small", type=int, default=100000, help="number of small polylines (0: skip)")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--out", default="BENCHMARKS.md")
    parser.add_argument("--plot", default="docs/bench-dp.png")
    parser.add_argument("--command", default="make bench", help="the command shown to reproduce the run")
    args = parser.parse_args()

    started = time.time()
    ROUTINES[:] = routine_order(args.bench)
    by_size, small, context = {}, {}, {}
    with tempfile.TemporaryDirectory(prefix="lomir-bench-") as work:
        for n in [int(s) for s in args.sizes.split(",") if s]:
            by_size[n], context = run_workload(args.bench, f"--lomir_n={n}", args.repetitions, work)
        if args.small:
            small, context = run_workload(args.bench, f"--lomir_small={args.small}", args.repetitions, work)
        if by_size:
            os.makedirs(os.path.dirname(os.path.abspath(args.plot)), exist_ok=True)
            plot(by_size, os.path.abspath(args.plot), work)

    elapsed = time.time() - started
    out = ["# lomir benchmarks", "",
           f"Written by `bench/report.py` from one run of `lomir-bench` ({elapsed / 60:.1f} minutes). "
           f"Each figure is the median CPU time of {args.repetitions} repetitions, run in random interleaved order "
           "(`--benchmark_enable_random_interleaving`), one process per workload.", "",
           "Reproduce with:", "", "```sh", args.command, "```", "",
           "## Machine", ""] + machine(context, args.build_dir) + [""]
    out += ["## Workloads", "",
            "- The demo's curve with the frequencies a = 1, b = 3, c = 5 (x = 0 … N − 1, y scaled as the demo's generator does), "
            "`clean`, and the same curve plus uniform noise of ±2 in y from a fixed-seed `std::mt19937_64`, `noisy`.",
            "- Every routine on the four inputs of the demo, output through a back-inserter into a `std::vector<double>` that keeps "
            "its capacity between calls. Tolerances 1, 10, 100 on the clean curve and 5, 50 on the noisy one; Nth point and Lang's "
            "look-ahead 5, 50, 1000; Opheim's maximum distance 10 × its minimum; the repeated Perpendicular distance up to 10 passes; the variant keeps as many points as Douglas-Peucker "
            "keeps on `std::vector<double>` at the same tolerance. The `std::list<long long>` input holds the coordinates truncated "
            "toward zero and takes the integer tolerance.",
            "- Boost.Geometry: `boost::geometry::simplify` on a `model::linestring<model::d2::point_xy<double>>`. GEOS: `GEOSSimplify_r` "
            "(its `DouglasPeuckerSimplifier`) on a `LineString`; destroying the result is part of the call. Building their inputs "
            "is timed on its own (`conversion` rows). lomir thins radially before Douglas-Peucker, so its kept counts can differ "
            "from theirs by a few points.",
            "- Floors: one streaming pass that reads every coordinate once (an OR over the bit patterns, free to vectorise), and "
            "one walk over the `std::list<long long>`. `× floor` divides by the floor of the same input kind "
            "(`float` for `float []`, `double` for the double inputs and the peers, the list walk for the list).",
            f"- Many small polylines: {args.small:,} random walks with smooth turns and 3 to 2,000 points each (log-uniform lengths, "
            "fixed seed), each its own `std::vector<double>` / linestring / `LineString`, one call per polyline, at tolerances keeping "
            "about 50 %, 20 % and 5 % of the points.",
            "- Map layers (shorelines, rivers and borders in degrees, with the copy floor, Boost.Geometry, GEOS and "
            "mapshaper at every tolerance): their own section, written by `make bench-small`.",
            "- `SimplifyEach`: Douglas-Peucker over the whole set (the walks, flattened into one array with offsets) "
            "with 1, 2, 4, 8 and every hardware thread, output appended to vectors that keep their "
            "capacity; timed by the wall clock, since the work runs on several threads.", ""]
    cores = context.get("num_cpus") or os.cpu_count() or 1
    target_lines = targets(by_size, small, args.small)
    if target_lines and target_lines[-1] == "":
        target_lines.pop()
    out += target_lines + batch_targets(small, cores) + [""]
    out += ["## Douglas-Peucker against N", "", f"![Douglas-Peucker time against N]({os.path.relpath(os.path.abspath(args.plot), os.path.dirname(os.path.abspath(args.out)))})", ""]
    out += ["## Results", ""]
    if small:
        out += small_table(args.small, small)
    out += scaling_table([small], cores)
    for n in sorted(by_size, reverse=True):
        out += size_table(n, by_size[n])
    out += indices_table(by_size)
    out += allocations(by_size)
    # the sections that make bench-cli, bench-topology, bench-downsample and bench-python write stay as they were
    if os.path.exists(args.out):
        previous = open(args.out).read()
        for first, last in (("<!-- small-polylines:", "<!-- /small-polylines -->"),
                            ("<!-- lomir-simplify:", "<!-- end of the lomir-simplify section -->"),
                            ("<!-- topology:", "<!-- /topology -->"),
                            ("<!-- downsampling:", "<!-- /downsampling -->"),
                            ("<!-- python:", "<!-- /python -->")):
            begin, end = previous.find(first), previous.find(last)
            if begin >= 0 and end > begin:
                out += ["", previous[begin:end] + last, ""]
    with open(args.out, "w") as f:
        f.write("\n".join(out))
    print(f"wrote {args.out} and {args.plot} in {elapsed:.0f} s")


if __name__ == "__main__":
    sys.exit(main())
