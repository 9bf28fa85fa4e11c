# SPDX-License-Identifier: MIT
"""No input crashes the interpreter: hypothesis draws shapes, dtypes, NaN and infinities, offsets
and WKB bytes; every call either returns what the contract says or raises TypeError/ValueError."""

import struct

import numpy as np
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import lomir
import lomir.geo

# bounded, so that the file runs in seconds, and the same examples on every run (derandomized)
FUZZ = settings(max_examples=150, deadline=None, database=None, derandomize=True,
                suppress_health_check=list(HealthCheck))

ACCEPTED = (np.float64, np.float32, np.int64)
DTYPES = st.sampled_from([np.float64, np.float32, np.int64, np.int32, np.uint8, np.float16, np.bool_, np.complex64])
NUMBERS = st.one_of(st.floats(allow_nan=True, allow_infinity=True, width=64), st.integers(-10**6, 10**6),
                    st.sampled_from([0, 0.0, -1.0, 1e300, 5e-324]))


def arrays(min_dims=1, max_dims=3):
    return DTYPES.flatmap(lambda dtype: hnp.arrays(
        dtype, hnp.array_shapes(min_dims=min_dims, max_dims=max_dims, min_side=0, max_side=40),
        elements=None if np.dtype(dtype).kind in "bc" else hnp.from_dtype(np.dtype(dtype), allow_nan=True,
                                                                           allow_infinity=True)
        if np.dtype(dtype).kind == "f" else hnp.from_dtype(np.dtype(dtype))))


CALLS = st.sampled_from([
    ("douglas-peucker", "tolerance"), ("douglas-peucker-classic", "tolerance"), ("visvalingam-whyatt", "tolerance"),
    ("reumann-witkam", "tolerance"), ("radial", "tolerance"), ("perpendicular", "tolerance"),
    ("douglas-peucker", "count"), ("visvalingam-whyatt", "count"), ("nth-point", "n"), ("lang", "look_ahead"),
    ("opheim", "opheim"), ("minmax", "count"), ("m4", "count"), ("lttb", "count"), ("minmax-lttb", "count"),
])


def arguments(kind, value, count):
    if kind == "tolerance":
        return dict(tolerance=value)
    if kind == "count":
        return dict(count=count)
    if kind == "n":
        return dict(n=count)
    if kind == "look_ahead":
        return dict(tolerance=value, look_ahead=count)
    return dict(min_tolerance=value, max_tolerance=value)


def check_kept(kept, start, end):
    assert kept.dtype == np.int64
    assert np.all((kept >= start) & (kept < end))


@FUZZ
@given(points=arrays(), call=CALLS, value=NUMBERS, count=st.integers(0, 60), ring=st.booleans())
def test_simplify_never_crashes(points, call, value, count, ring):
    method, kind = call
    args = arguments(kind, value, count)
    ring = ring and kind != "count"
    try:
        kept = lomir.simplify(points, method=method, return_indices=True, ring=ring, **args)
    except (TypeError, ValueError):
        usable = points.dtype.type in ACCEPTED and (points.ndim == 1 or (points.ndim == 2 and 1 <= points.shape[1] <= 4))
        if usable and points.dtype.kind == "f":
            raise  # floats take every number
        return
    n = len(points)
    check_kept(kept, 0, n)
    if not ring:
        assert np.all(np.diff(kept) > 0)
        if n > 0:
            assert kept[0] == 0 and kept[-1] == n - 1
    out = lomir.simplify(points, method=method, ring=ring, **args)
    np.testing.assert_array_equal(out, points[kept])


OFFSETS = st.lists(st.integers(-5, 60), min_size=0, max_size=12)


@FUZZ
@given(points=arrays(min_dims=2, max_dims=2), offsets=OFFSETS, sorted_offsets=st.booleans(), call=CALLS,
       value=NUMBERS, count=st.integers(0, 60), threads=st.integers(0, 4), rings=st.booleans())
def test_simplify_many_never_crashes(points, offsets, sorted_offsets, call, value, count, threads, rings):
    method, kind = call
    if sorted_offsets:
        offsets = sorted(offsets)
    args = arguments(kind, value, count)
    rings = rings and kind != "count"
    try:
        kept, out = lomir.simplify_many(points, np.array(offsets, dtype=np.int64), method=method, threads=threads,
                                        return_indices=True, rings=rings, **args)
    except (TypeError, ValueError):
        return
    assert len(out) == max(len(offsets), 1) and out[0] == 0 and np.all(np.diff(out) >= 0)
    assert out[-1] == len(kept)
    for i in range(len(offsets) - 1):
        check_kept(kept[out[i]:out[i + 1]], offsets[i], offsets[i + 1])


@FUZZ
@given(points=arrays(min_dims=2, max_dims=2), offsets=OFFSETS, polygons=st.one_of(st.none(), OFFSETS),
       value=NUMBERS)
def test_simplify_topology_never_crashes(points, offsets, polygons, value):
    try:
        fault = lomir.find_topology_faults(points, np.array(offsets, dtype=np.int64), polygons)
        assert fault is None or fault.kind != "none"
    except (TypeError, ValueError):
        pass
    try:
        kept, out = lomir.simplify_topology(points, np.array(offsets, dtype=np.int64), polygons, value,
                                            return_indices=True)
    except (TypeError, ValueError):
        return
    assert out[-1] == len(kept) and np.all(np.diff(out) >= 0)
    check_kept(kept, 0, len(points))


@FUZZ
@given(points=arrays(), method=st.sampled_from(["douglas-peucker", "visvalingam-whyatt"]), value=NUMBERS,
       count=st.integers(-3, 60))
def test_ranks_never_crash(points, method, value, count):
    try:
        ranks = lomir.rank(points, method=method)
        ranks.select(value, return_indices=True)
        ranks.select(count=count, return_indices=True)
    except (TypeError, ValueError):
        return


def wkb_pieces():
    """WKB-like bytes: real headers and counts with random tails, and plain noise."""
    header = st.tuples(st.sampled_from([0, 1, 7]), st.sampled_from(
        [1, 2, 3, 5, 6, 7, 1002, 2003, 3006, 0x80000002, 0x20000003, 0xFFFFFFFF, 4050]))
    counts = st.lists(st.integers(0, 2**32 - 1) | st.integers(0, 6), max_size=4)
    tail = st.binary(max_size=120)

    def build(h, c, t):
        order, code = h
        fmt = ">" if order == 0 else "<"
        return bytes([order]) + struct.pack(fmt + "I", code) + b"".join(struct.pack(fmt + "I", x) for x in c) + t

    return st.one_of(st.builds(build, header, counts, tail), st.binary(max_size=60), st.none())


@FUZZ
@given(items=st.lists(wkb_pieces(), max_size=6), value=NUMBERS, topology=st.booleans(), keep=st.booleans())
def test_wkb_never_crashes(items, value, topology, keep):
    try:
        g = lomir.geo.Geometries.from_wkb(items)
    except ValueError:
        return
    # what was read writes back to the same arrays
    again = lomir.geo.Geometries.from_wkb(g.to_wkb())
    np.testing.assert_array_equal(again.part_offsets, g.part_offsets)
    np.testing.assert_array_equal(again.coords, g.coords)
    try:
        lomir.geo.simplify(g, value, topology=topology, keep_shapes=keep).to_wkb()
    except (TypeError, ValueError):
        return
