#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""make bench-python: lomir for Python against shapely 1.8, geopandas, ogr2ogr and the library's own
C++ call, on the workloads of its targets, and the section of BENCHMARKS.md between the markers
below. Timings are medians of repetitions interleaved with the rows they are compared with, so
that the load of a shared machine falls on both; the load is printed with the figures.

  1. one 10,000,000-point random walk (cumulative sums of normal steps), tolerance 10, array to
     array, on one core: lomir.simplify against shapely's LineString(a).simplify(10, False) with its
     conversion back to an array, and against the C++ call on the same data
  2. the shoreline-like set of the topology benchmark (151,000 polygons, median ring 5 points, some
     of thousands) as a GeoSeries: lomir.geo.simplify(topology=True) end to end, its phases, and
     GeoSeries.simplify(preserve_topology=True); empty and invalid outputs
  3. the generated partition of the topology benchmark: gaps and overlaps between neighbours
  4. the shoreline set as a GeoPackage, as whole processes: lomir.geo.read -> simplify -> write
     against ogr2ogr's plain conversion and geopandas.read_file -> simplify -> to_file
  5. dask's threads scheduler on 10,000,000 points in 100,000 lines of WKB against one partition
     at threads=1
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

BEGIN = "<!-- python: written by make bench-python (python/bench/bench_python.py) -->"
END = "<!-- /python -->"

TOLERANCE_WALK = 10.0
TOLERANCE_SHORE = 0.01  # degrees: the shoreline set is laid out in degrees, as real shorelines are
TOLERANCE_MAP = 0.0794  # the topology benchmark's middle tolerance of this partition
SRS = ('GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],'
       'UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4326"]]')


def load():
    return os.getloadavg()[0]


def median(values):
    return statistics.median(values)


def timed(f):
    start = time.perf_counter()
    result = f()
    return time.perf_counter() - start, result


def interleaved(rows, repetitions):
    """Each row once per repetition, in turn: the seconds of every run, by row."""
    times = {name: [] for name in rows}
    results = {}
    for _ in range(repetitions):
        for name, f in rows.items():
            seconds, results[name] = timed(f)
            times[name].append(seconds)
    return times, results


def one_core():
    """The last processor this process may use, for the one-thread rows."""
    return max(os.sched_getaffinity(0))


# -------------------------------------------------------------------------------------------
# 1. array to array


def walk_section(tool, work, repetitions):
    import lomir
    import shapely.geometry

    rng = np.random.default_rng(1)
    points = np.cumsum(rng.normal(size=(10_000_000, 2)), axis=0)
    path = os.path.join(work, "walk.bin")
    points.tofile(path)
    core = one_core()
    everywhere = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {core})

    def cpp():
        out = subprocess.run(["taskset", "-c", str(core), tool, "call", path, str(TOLERANCE_WALK), "1"],
                             check=True, capture_output=True, text=True).stdout.split()
        return float(out[0]), int(out[1])

    cpp_seconds = []

    def cpp_row():
        seconds, kept = cpp()
        cpp_seconds.append(seconds)
        return kept

    def shapely_row():
        line = shapely.geometry.LineString(points)
        return np.asarray(line.simplify(TOLERANCE_WALK, preserve_topology=False).coords)

    rows = {
        "lomir.simplify(a, 10)": lambda: lomir.simplify(points, TOLERANCE_WALK),
        "lomir.simplify(a, 10, return_indices=True)": lambda: lomir.simplify(points, TOLERANCE_WALK,
                                                                             return_indices=True),
        "C++ SimplifyDouglasPeuckerClassic<2>, back_inserter": cpp_row,
        "shapely LineString(a).simplify(10, False), coords back to an array": shapely_row,
    }
    try:
        times, results = interleaved(rows, repetitions)
    finally:
        os.sched_setaffinity(0, everywhere)
    times["C++ SimplifyDouglasPeuckerClassic<2>, back_inserter"] = cpp_seconds  # the call alone, timed inside
    kept = {name: (len(r) if not isinstance(r, int) else r) for name, r in results.items()}
    assert len(set(kept.values())) == 1, kept
    return dict(times=times, kept=kept, points=len(points), core=core)


# -------------------------------------------------------------------------------------------
# 2. and 3. GeoSeries


def load_set(tool, work, kind):
    import lomir.geo

    prefix = os.path.join(work, kind)
    subprocess.run([tool, kind, prefix], check=True, capture_output=True)
    coords = np.fromfile(prefix + ".coords").reshape(-1, 2)
    rings = np.fromfile(prefix + ".rings", dtype=np.uint32).astype(np.int64)
    polygons = np.fromfile(prefix + ".polygons", dtype=np.uint32).astype(np.int64)
    n = len(polygons) - 1
    return lomir.geo.Geometries(dict(types=np.full(n, 3, np.uint32), geometry_offsets=np.arange(n + 1),
                                     member_offsets=polygons, part_offsets=rings,
                                     rings=np.ones(len(rings) - 1, dtype=bool), coords=coords, z=None, m=None,
                                     kept=None))


def series_section(tool, work, repetitions):
    import geopandas
    import lomir.geo
    from lomir import geo

    g = load_set(tool, work, "shoreline")
    series = geopandas.GeoSeries(geo._to_shapely(g.to_wkb()), crs="EPSG:4326")
    sizes = np.diff(g.part_offsets)
    core = one_core()
    everywhere = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {core})
    phases = {k: [] for k in ("to WKB (shapely, per geometry)", "WKB parsed (C++)", "SimplifyPreservingTopology",
                              "WKB written (C++)", "to shapely objects and a GeoSeries (per geometry)")}

    def lomir_phases():
        t0 = time.perf_counter()
        wkb = geo._shapely_wkb(series.values)
        t1 = time.perf_counter()
        parsed = geo.Geometries.from_wkb(wkb)
        t2 = time.perf_counter()
        simplified = parsed.simplify(TOLERANCE_SHORE, topology=True)
        t3 = time.perf_counter()
        out_wkb = simplified.to_wkb()
        t4 = time.perf_counter()
        from geopandas.array import GeometryArray
        out = geopandas.GeoSeries(GeometryArray(geo._to_shapely(out_wkb), crs=series.crs), index=series.index)
        t5 = time.perf_counter()
        for name, seconds in zip(phases, (t1 - t0, t2 - t1, t3 - t2, t4 - t3, t5 - t4)):
            phases[name].append(seconds)
        return out

    rows = {
        "lomir.geo.simplify(s, 0.01, topology=True)": lambda: lomir.geo.simplify(series, TOLERANCE_SHORE,
                                                                                  topology=True),
        "GeoSeries.simplify(0.01, preserve_topology=True)": lambda: series.simplify(TOLERANCE_SHORE,
                                                                                     preserve_topology=True),
        "lomir.geo.simplify(s, 0.01), each ring on its own": lambda: lomir.geo.simplify(series, TOLERANCE_SHORE),
        "GeoSeries.simplify(0.01, preserve_topology=False)": lambda: series.simplify(TOLERANCE_SHORE,
                                                                                      preserve_topology=False),
        "lomir.geo.simplify(s, 0.01, topology=True), in phases": lomir_phases,
    }
    try:
        times, results = interleaved(rows, repetitions)
    finally:
        os.sched_setaffinity(0, everywhere)
    valid_in = series.is_valid.to_numpy()
    checks = {}
    for name, out in results.items():
        empty = out.is_empty.to_numpy()
        invalid = ~out.is_valid.to_numpy()
        vertices = int(sum(len(p.exterior.coords) + sum(len(r.coords) for r in p.interiors)
                           for p in out if not p.is_empty))
        checks[name] = dict(empty=int(empty.sum()), new_invalid=int((invalid & valid_in & ~empty).sum()),
                            vertices=vertices)
    return dict(times=times, phases=phases, checks=checks, polygons=len(series), vertices=int(sizes.sum()),
                median_ring=float(np.median(sizes)), largest_ring=int(sizes.max()),
                input_invalid=int((~valid_in).sum()))


def gaps_and_overlaps(shapes, frame_area):
    """Gaps (pieces of the frame no polygon covers) and overlaps (pairs of polygons whose
    interiors meet), and their areas, found with shapely."""
    from shapely.geometry import box
    from shapely.ops import unary_union
    from shapely.strtree import STRtree

    shapes = [s for s in shapes if not s.is_empty]
    union = unary_union(shapes)
    minx, miny, maxx, maxy = union.bounds
    rest = box(minx, miny, maxx, maxy).difference(union)
    pieces = [p for p in getattr(rest, "geoms", [rest]) if p.area > 1e-12 * frame_area]
    tree = STRtree(shapes)
    index = {id(s): i for i, s in enumerate(shapes)}
    overlaps, overlap_area = 0, 0.0
    for i, s in enumerate(shapes):
        for other in tree.query(s):
            j = index[id(other)]
            if j <= i:
                continue
            area = s.intersection(other).area
            if area > 1e-12 * frame_area:
                overlaps += 1
                overlap_area += area
    return dict(gaps=len(pieces), gap_area=sum(p.area for p in pieces), overlaps=overlaps, overlap_area=overlap_area)


def partition_section(tool, work):
    import geopandas
    import lomir.geo
    from lomir import geo

    g = load_set(tool, work, "partition")
    series = geopandas.GeoSeries(geo._to_shapely(g.to_wkb()))
    frame = 100.0 * 100.0
    before = gaps_and_overlaps(list(series), frame)
    lomir_out = lomir.geo.simplify(series, TOLERANCE_MAP, topology=True)
    geos_out = series.simplify(TOLERANCE_MAP, preserve_topology=True)
    valid_in = series.is_valid.to_numpy()
    result = dict(polygons=len(series), vertices=g.vertices(), input=before)
    for name, out in (("lomir.geo.simplify(topology=True)", lomir_out),
                      ("GeoSeries.simplify(preserve_topology=True)", geos_out)):
        checks = gaps_and_overlaps(list(out), frame)
        checks["new_invalid"] = int((~out.is_valid.to_numpy() & valid_in).sum())
        checks["empty"] = int(out.is_empty.sum())
        result[name] = checks
    return result


# -------------------------------------------------------------------------------------------
# 4. files


def process(command, env=None):
    """Wall seconds and peak resident memory (MB) of one run of `command`, as a process of its own
    (measured by /usr/bin/time: a child forked from this large process would count its pages)."""
    with tempfile.NamedTemporaryFile("r") as memory:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memory.name] + command, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} failed:\n{done.stderr.decode(errors='replace')}")
        return seconds, int(memory.read().split()[-1]) / 1024.0


def file_section(tool, work, repetitions, build):
    import lomir.geo

    g = load_set(tool, work, "shoreline")
    n = len(g)
    rng = np.random.default_rng(5)
    features = lomir.geo.Features(g, {"id": np.arange(n, dtype=np.int64),
                                      "name": np.char.add(b"island ", np.arange(n).astype("S")),
                                      "share": rng.random(n)}, crs=SRS, name="shoreline")
    source = os.path.join(work, "shoreline.gpkg")
    lomir.geo.write(source, features, overwrite=True)
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    python = sys.executable
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    lomir_script = ("import sys, lomir.geo as g; "
                    "g.write(sys.argv[2], g.simplify(g.read(sys.argv[1]), float(sys.argv[3]), "
                    "topology=sys.argv[4] == '1'), overwrite=True)")
    geopandas_script = ("import os, sys, geopandas; os.path.exists(sys.argv[2]) and os.remove(sys.argv[2]); "
                        "f = geopandas.read_file(sys.argv[1]); f.geometry = f.simplify(float(sys.argv[3])); "
                        "f.to_file(sys.argv[2], driver='GPKG')")
    rows = {
        "lomir.geo.read -> simplify (each ring) -> write": [python, "-c", lomir_script, source,
                                                            os.path.join(out, "lomir.gpkg"), str(TOLERANCE_SHORE),
                                                            "0"],
        "lomir.geo.read -> simplify(topology=True) -> write": [python, "-c", lomir_script, source,
                                                               os.path.join(out, "lomir-topology.gpkg"),
                                                               str(TOLERANCE_SHORE), "1"],
        "ogr2ogr -f GPKG (plain conversion)": ["ogr2ogr", "-f", "GPKG", "-overwrite", os.path.join(out, "ogr.gpkg"),
                                               source],
        "geopandas.read_file -> simplify -> to_file": [python, "-c", geopandas_script, source,
                                                       os.path.join(out, "geopandas.gpkg"), str(TOLERANCE_SHORE)],
    }
    times = {name: [] for name in rows}
    memory = {}
    for _ in range(repetitions):
        for name, command in rows.items():
            seconds, peak = process(command, env)
            times[name].append(seconds)
            memory[name] = max(memory.get(name, 0.0), peak)
    return dict(times=times, memory=memory, size=os.path.getsize(source) / 1e6, features=n)


# -------------------------------------------------------------------------------------------
# 5. dask


def dask_section(repetitions):
    import dask.dataframe as dd
    import pandas

    import lomir.dask
    import lomir.geo

    cores = len(os.sched_getaffinity(0))
    lines, per = 100_000, 100
    rng = np.random.default_rng(2)
    coords = np.cumsum(rng.normal(size=(lines * per, 2)), axis=0)
    g = lomir.geo.Geometries(dict(types=np.full(lines, 2, np.uint32), geometry_offsets=np.arange(lines + 1),
                                  member_offsets=np.arange(lines + 1), part_offsets=np.arange(0, lines * per + 1, per),
                                  rings=np.zeros(lines, dtype=bool), coords=coords, z=None, m=None, kept=None))
    frame = pandas.DataFrame({"id": np.arange(lines), "wkb": g.to_wkb()})
    rows = {}
    fewer = min(8, cores)
    for workers, partitions in ((cores, cores), (cores, 2 * cores), (cores, 4 * cores), (fewer, 2 * fewer)):
        ddf = dd.from_pandas(frame, npartitions=partitions).persist(scheduler="threads")
        parts = [ddf.get_partition(i).compute(scheduler="sync") for i in range(ddf.npartitions)]
        lazy = lomir.dask.simplify(ddf, 1.0, geometry="wkb")
        # dask's own cost: the same graph with a function that does nothing but a shallow copy
        idle = ddf.map_partitions(lambda p: p.copy(deep=False), meta=ddf._meta)
        for warm in (lazy, idle):
            warm.compute(scheduler="threads", num_workers=workers)
        one, everything, alone = [], [], []
        for _ in range(repetitions):
            start = time.perf_counter()
            for p in parts:
                lomir.dask.simplify_partition(p, 1.0, geometry="wkb", threads=1)
            one.append((time.perf_counter() - start) / len(parts))
            seconds, _ = timed(lambda: lazy.compute(scheduler="threads", num_workers=workers))
            everything.append(seconds)
            alone.append(timed(lambda: idle.compute(scheduler="threads", num_workers=workers))[0])
        rows[workers, ddf.npartitions] = (median(one), median(everything), median(alone), load())
    # the same set in one call on every core, the library's own parallel speed for reference
    parsed = lomir.geo.Geometries.from_wkb(frame["wkb"].to_numpy(dtype=object))
    library = [timed(lambda: parsed.simplify(1.0, threads=threads))[0] for threads in (1, 0)
               for _ in range(repetitions)]
    return dict(cores=cores, fewer=fewer, rows=rows, lines=lines, points=lines * per, library_one=median(library[:repetitions]),
                library_all=median(library[repetitions:]))


# -------------------------------------------------------------------------------------------
# the report


def ms(seconds):
    return f"{seconds * 1e3:,.0f}" if seconds >= 0.1 else f"{seconds * 1e3:,.1f}"


def report(walk, series, mapping, files, dasks, loads, elapsed, command, repetitions):
    lines = [BEGIN, "## lomir for Python", "",
             f"Written by `python/bench/bench_python.py` ({elapsed / 60:.1f} minutes; load average "
             + ", ".join(f"{k} {v:.1f}" for k, v in loads.items())
             + f", {os.cpu_count()} processors). Medians of {repetitions} repetitions, each row run in turn with "
             "the rows it is compared with. Debian 12's Python stack: NumPy "
             f"{__import__('numpy').__version__}, shapely {__import__('shapely').__version__}, geopandas "
             f"{__import__('geopandas').__version__}, GDAL {__import__('osgeo').__version__}, dask "
             f"{__import__('dask').__version__}. Reproduce with:", "", "```sh", command, "```", ""]
    targets = []

    t = {k: median(v) for k, v in walk["times"].items()}
    names = list(t)
    lomir_s, idx_s, cpp_s, shapely_s = (t[n] for n in names)
    lines += ["### One polyline, array to array", "",
              f"A {walk['points']:,}-point random walk (cumulative sums of normal steps, seed 1), tolerance "
              f"{TOLERANCE_WALK:g}, Douglas-Peucker keeping {next(iter(walk['kept'].values())):,} points in every "
              f"row; one thread, on processor {walk['core']}. The C++ row is the library's call alone (timed inside "
              "a C++ program reading the same points), the kept coordinates appended to a `std::vector<double>`.", "",
              "| call | median ms | min ms | × lomir.simplify |", "|---|--:|--:|--:|"]
    for name in names:
        lines.append(f"| {name} | {ms(t[name])} | {ms(min(walk['times'][name]))} | {t[name] / lomir_s:.2f} |")
    lines.append("")
    targets.append(("shapely ÷ lomir.simplify, 10M-point walk", f"{shapely_s / lomir_s:.1f}", "≥ 6",
                    shapely_s / lomir_s >= 6))
    targets.append(("lomir.simplify ÷ the C++ call", f"{lomir_s / cpp_s:.2f}", "≤ 1.2", lomir_s / cpp_s <= 1.2))
    targets.append(("lomir.simplify(return_indices=True) ÷ the C++ call", f"{idx_s / cpp_s:.2f}", "≤ 1.2",
                    idx_s / cpp_s <= 1.2))

    t = {k: median(v) for k, v in series["times"].items()}
    lines += [f"### A GeoSeries of {series['polygons']:,} shoreline polygons", "",
              f"The shoreline-like set of the topology benchmark (`tests/polygon_sets.h`, `Shoreline(1, 1000, 150)`): "
              f"{series['polygons']:,} polygons, {series['vertices']:,} vertices, median ring "
              f"{series['median_ring']:g} points, the largest {series['largest_ring']:,} ({series['input_invalid']} "
              f"of the input polygons are invalid already); tolerance {TOLERANCE_SHORE:g}; one thread. Empty: "
              "polygons simplified away; new invalid: invalid outputs of valid inputs (shapely's `is_valid`).", "",
              "| call | median s | min s | vertices kept | empty | new invalid |", "|---|--:|--:|--:|--:|--:|"]
    for name in t:
        c = series["checks"][name]
        lines.append(f"| {name} | {t[name]:.2f} | {min(series['times'][name]):.2f} | {c['vertices']:,} | "
                     f"{c['empty']:,} | {c['new_invalid']} |")
    lines += ["", "The phases of `lomir.geo.simplify(s, 0.01, topology=True)` (the last row above):", "",
              "| phase | median ms |", "|---|--:|"]
    for name, values in series["phases"].items():
        lines.append(f"| {name} | {ms(median(values))} |")
    conversion = (median(series["phases"]["to WKB (shapely, per geometry)"])
                  + median(series["phases"]["to shapely objects and a GeoSeries (per geometry)"]))
    lines += ["", f"shapely 1.8's conversions between its objects and WKB take {conversion:.2f} s of it; the "
              "library's part (parsing, simplifying, writing WKB) the rest.", ""]
    lomir_topology = t["lomir.geo.simplify(s, 0.01, topology=True)"]
    geos_topology = t["GeoSeries.simplify(0.01, preserve_topology=True)"]
    c = series["checks"]["lomir.geo.simplify(s, 0.01, topology=True)"]
    targets.append(("GeoSeries.simplify(preserve_topology=True) ÷ lomir.geo.simplify(topology=True), end to end",
                    f"{geos_topology / lomir_topology:.2f}", "≥ 1", geos_topology >= lomir_topology))
    targets.append(("shoreline: polygons emptied (keep_shapes=True)", str(c["empty"]), "0", c["empty"] == 0))
    targets.append(("shoreline: new invalid polygons", str(c["new_invalid"]), "0", c["new_invalid"] == 0))

    lines += ["### Shared borders on a generated partition", "",
              f"The partition of the topology benchmark (`Partition(2, 100, 100, 60, 0.3, 0.05)`): "
              f"{mapping['polygons']:,} polygons sharing wiggly borders (islands in lakes among them), "
              f"{mapping['vertices']:,} vertices; tolerance {TOLERANCE_MAP:g}. Gaps: pieces of the frame that no "
              "polygon covers; overlaps: pairs of polygons whose interiors meet (areas above 10⁻¹² of the frame).", "",
              "| | gaps | gap area | overlaps | overlap area | new invalid | empty |", "|---|--:|--:|--:|--:|--:|--:|"]
    i = mapping["input"]
    lines.append(f"| input | {i['gaps']} | {i['gap_area']:.3g} | {i['overlaps']} | {i['overlap_area']:.3g} | – | – |")
    for name in ("lomir.geo.simplify(topology=True)", "GeoSeries.simplify(preserve_topology=True)"):
        c = mapping[name]
        lines.append(f"| {name} | {c['gaps']} | {c['gap_area']:.3g} | {c['overlaps']} | {c['overlap_area']:.3g} | "
                     f"{c['new_invalid']} | {c['empty']} |")
    lines.append("")
    c = mapping["lomir.geo.simplify(topology=True)"]
    targets.append(("partition: gaps / overlaps between neighbours", f"{c['gaps']} / {c['overlaps']}", "0 / 0",
                    c["gaps"] == 0 and c["overlaps"] == 0))
    targets.append(("partition: new invalid polygons", str(c["new_invalid"]), "0", c["new_invalid"] == 0))

    t = {k: median(v) for k, v in files["times"].items()}
    floor = t["ogr2ogr -f GPKG (plain conversion)"]
    lines += ["### A GeoPackage, as whole processes", "",
              f"The shoreline set as a GeoPackage ({files['features']:,} features, three attributes, "
              f"{files['size']:.0f} MB), each command a process of its own (the Python rows include the "
              f"interpreter's start and imports), tolerance {TOLERANCE_SHORE:g}, one thread.", "",
              "| process | median s | min s | × ogr2ogr | peak MB |", "|---|--:|--:|--:|--:|"]
    for name in t:
        lines.append(f"| {name} | {t[name]:.2f} | {min(files['times'][name]):.2f} | {t[name] / floor:.2f} | "
                     f"{files['memory'][name]:.0f} |")
    lines.append("")
    lomir_file = t["lomir.geo.read -> simplify (each ring) -> write"]
    lomir_topology_file = t["lomir.geo.read -> simplify(topology=True) -> write"]
    geopandas_file = t["geopandas.read_file -> simplify -> to_file"]
    targets.append(("file: lomir read -> simplify -> write ÷ ogr2ogr's plain conversion",
                    f"{lomir_file / floor:.2f}", "≤ 1.5", lomir_file / floor <= 1.5))
    targets.append(("file: the same with topology=True ÷ ogr2ogr", f"{lomir_topology_file / floor:.2f}", "≤ 1.5",
                    lomir_topology_file / floor <= 1.5))
    targets.append(("file: geopandas read_file -> simplify -> to_file ÷ lomir", f"{geopandas_file / lomir_file:.1f}",
                    "≥ 5", geopandas_file / lomir_file >= 5))

    lines += ["### dask on the threads scheduler", "",
              f"{dasks['points']:,} points in {dasks['lines']:,} random-walk lines of WKB in a pandas column; "
              "`lomir.dask.simplify(ddf, 1.0, geometry=\"wkb\")` computed on the threads scheduler with "
              f"{dasks['cores']} workers (and on {dasks['fewer']}, which loads a shared machine less), against one "
              "partition at a time at threads=1 (the speed: partitions × one partition's time ÷ the scheduler's). "
              "dask alone: the same graph computed with a function that only makes a shallow copy of each partition, "
              "the scheduler's own cost. For reference, the library's own SimplifyEach on the whole set (parsed "
              "once) at one thread and on every core. Load: the 1-minute load average after the row.", "",
              "| workers | partitions | one partition, threads=1, ms | every partition, threads scheduler, ms | "
              "dask alone, ms | speed | load |",
              "|--:|--:|--:|--:|--:|--:|--:|"]
    speeds = {}
    for (workers, partitions), (one, everything, alone, row_load) in dasks["rows"].items():
        speeds[workers, partitions] = partitions * one / everything
        lines.append(f"| {workers} | {partitions} | {ms(one)} | {ms(everything)} | {ms(alone)} | "
                     f"{speeds[workers, partitions]:.1f} | {row_load:.1f} |")
    lines += ["", f"SimplifyEach, 1 thread / every core (whole set): {ms(dasks['library_one'])} / "
              f"{ms(dasks['library_all'])} ms ({dasks['library_one'] / dasks['library_all']:.1f}×). Per partition "
              "the GIL is held to read the input's buffers and to make one bytes object per output line from the "
              "WKB written without it; parsing, simplifying and "
              "writing run without it. On a machine that other work shares, a thread preempted while it holds the "
              "GIL holds up the others, so the speed falls faster than the cores left free.", ""]
    two = 2 * dasks["cores"]
    targets.append((f"dask threads scheduler ÷ one partition at threads=1 ({dasks['cores']} workers, {two} "
                    "partitions)", f"{speeds[dasks['cores'], two]:.1f}", f"≥ {0.5 * dasks['cores']:.1f}",
                    speeds[dasks['cores'], two] >= 0.5 * dasks["cores"]))
    fewer = dasks["fewer"]
    targets.append((f"the same on {fewer} workers, {2 * fewer} partitions", f"{speeds[fewer, 2 * fewer]:.1f}",
                    f"≥ {0.5 * fewer:.1f}", speeds[fewer, 2 * fewer] >= 0.5 * fewer))

    lines += ["### Targets", "", "| target | measured | needed | |", "|---|--:|--:|---|"]
    for name, value, needed, met in targets:
        lines.append(f"| {name} | {value} | {needed} | {'met' if met else '**not met**'} |")
    lines += ["", END]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True, help="a Release build with lomir-python and lomir-python-bench")
    parser.add_argument("--out", default="BENCHMARKS.md")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--command", default="make bench-python")
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    sys.path.insert(0, os.path.join(build, "python"))
    tool = os.path.join(build, "python", "lomir-python-bench")
    started = time.time()
    loads = {"at the start": load()}
    with tempfile.TemporaryDirectory(prefix="lomir-bench-python-") as work:
        print("1. the 10M-point walk", flush=True)
        walk = walk_section(tool, work, args.repetitions)
        print("2. the shoreline GeoSeries", flush=True)
        series = series_section(tool, work, max(3, args.repetitions // 2 + 1))
        print("3. the partition's shared borders", flush=True)
        mapping = partition_section(tool, work)
        print("4. the GeoPackage", flush=True)
        files = file_section(tool, work, max(3, args.repetitions // 2 + 1), build)
        loads["before dask"] = load()
        print("5. dask", flush=True)
        dasks = dask_section(args.repetitions)
    loads["at the end"] = load()
    section = report(walk, series, mapping, files, dasks, loads, time.time() - started, args.command,
                     args.repetitions)
    text = open(args.out).read() if os.path.exists(args.out) else ""
    if BEGIN in text and END in text:
        text = text[:text.index(BEGIN)] + section + text[text.index(END) + len(END):].lstrip("\n")
    else:
        text = text.rstrip("\n") + "\n\n" + section
    with open(args.out, "w") as f:
        f.write(text)
    print(section)
    print(f"wrote the Python section of {args.out}")


if __name__ == "__main__":
    main()
