# SPDX-License-Identifier: MIT
"""Many polylines in the GeoArrow layout: simplify_many, simplify_topology and the ranks of a set,
against one polyline at a time, on every thread count, and what they refuse."""

import numpy as np
import pytest
from shapely.geometry import Polygon
from shapely.ops import unary_union

import lomir
from conftest import partition, walk


def polyline_set(lines=300, seed=5, dtype=np.float64, dim=2):
    """Random walks of 0 to 800 points one after another, and their offsets."""
    rng = np.random.default_rng(seed)
    sizes = rng.integers(0, 800, size=lines)
    sizes[::17] = 0  # empty polylines among them
    sizes[::23] = 1
    coords = walk(int(sizes.sum()), dim, seed=seed, dtype=dtype)
    return coords, np.r_[0, np.cumsum(sizes)]


CALLS = [
    ("douglas-peucker-classic", dict(tolerance=2.0)),
    ("douglas-peucker", dict(tolerance=2.0)),
    ("douglas-peucker", dict(count=12)),
    ("visvalingam-whyatt", dict(tolerance=2.0)),
    ("visvalingam-whyatt", dict(count=12)),
    ("lang", dict(tolerance=2.0, look_ahead=6)),
    ("nth-point", dict(n=4)),
]


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64])
@pytest.mark.parametrize("method,params", CALLS, ids=[f"{m}-{'-'.join(p)}" for m, p in CALLS])
def test_each_polyline_as_alone_on_every_thread_count(method, params, dtype):
    coords, offsets = polyline_set(dtype=dtype)
    if np.dtype(dtype).kind == "i":
        params = {k: (int(v * 100) if k == "tolerance" else v) for k, v in params.items()}
    args = dict(params)
    tolerance = args.pop("tolerance", None)
    expected = [lomir.simplify(coords[a:b], tolerance, method=method, return_indices=True, **args) + a
                for a, b in zip(offsets[:-1], offsets[1:])]
    for threads in (1, 4, 0):
        kept, out = lomir.simplify_many(coords, offsets, tolerance, method=method, return_indices=True,
                                        threads=threads, **args)
        assert out.dtype == np.int64 and len(out) == len(offsets)
        np.testing.assert_array_equal(np.diff(out), [len(e) for e in expected])
        np.testing.assert_array_equal(kept, np.concatenate(expected))
    points, out = lomir.simplify_many(coords, offsets, tolerance, method=method, threads=4, **args)
    np.testing.assert_array_equal(points, coords[kept])


def test_offsets_of_any_integer_dtype_and_layout():
    coords, offsets = polyline_set(50)
    expected = lomir.simplify_many(coords, offsets, 1.0, return_indices=True)
    for converted in (offsets.astype(np.int32), offsets.astype(np.uint32), offsets.astype(np.uint64),
                      offsets.tolist(), np.repeat(offsets, 2)[::2]):
        for got, want in zip(lomir.simplify_many(coords, converted, 1.0, return_indices=True), expected):
            np.testing.assert_array_equal(got, want)
    # the points before the first offset and after the last belong to no polyline
    kept, out = lomir.simplify_many(coords, offsets[3:-3], 1.0, return_indices=True)
    assert kept.min() >= offsets[3] and kept.max() < offsets[-4]
    # no polylines at all: one offset
    kept, out = lomir.simplify_many(coords, np.array([], dtype=np.int64), 1.0)
    assert len(kept) == 0 and out.tolist() == [0]


BAD_OFFSETS = [
    ([0, 10, 5, 20], ValueError, r"lomir::SimplifyEach: .*decrease|below"),
    ([-1, 10], ValueError, "negative"),
    ([0, 10**6], ValueError, "past the end of the coordinates"),
    ([0, 2**63 + 5], ValueError, "negative"),
]


@pytest.mark.parametrize("offsets,error,message", BAD_OFFSETS, ids=["decreasing", "negative", "past", "uint64"])
def test_broken_offsets_raise_the_librarys_message(offsets, error, message):
    coords = walk(100)
    offsets = np.array(offsets, dtype=np.uint64 if max(offsets) >= 2**63 else np.int64)
    with pytest.raises(error, match=message):
        lomir.simplify_many(coords, offsets, 1.0)


def test_offsets_that_are_not_integers_are_refused():
    with pytest.raises(TypeError, match="1-D array of integers"):
        lomir.simplify_many(walk(10), np.array([0.0, 10.0]), 1.0)
    with pytest.raises(TypeError, match="1-D array of integers"):
        lomir.simplify_many(walk(10), np.array([[0, 10]]), 1.0)


def rings_of(cells):
    coords = np.array([p for ring in cells for p in ring], dtype=float)
    offsets = np.r_[0, np.cumsum([len(r) for r in cells])]
    return coords, offsets


def test_rings_flagged_per_polyline():
    cells = partition(4, 3)
    coords, offsets = rings_of(cells)
    line = walk(500)
    coords = np.vstack([coords, line])
    offsets = np.r_[offsets, offsets[-1] + len(line)]
    flags = np.r_[np.ones(len(cells), dtype=bool), False]
    kept, out = lomir.simplify_many(coords, offsets, 0.3, rings=flags, return_indices=True)
    for i in range(len(cells)):
        ring = kept[out[i]:out[i + 1]]
        expected = lomir.simplify(coords[offsets[i]:offsets[i + 1]], 0.3, ring=True, return_indices=True)
        np.testing.assert_array_equal(ring, expected + offsets[i])
        assert len(ring) >= 4 and np.array_equal(coords[ring[0]], coords[ring[-1]])
    np.testing.assert_array_equal(kept[out[-2]:], lomir.simplify(line, 0.3, return_indices=True) + offsets[-2])
    with pytest.raises(ValueError, match="one flag per polyline"):
        lomir.simplify_many(coords, offsets, 0.3, rings=flags[:-1])
    # drop_collapsed: every ring collapses at a tolerance larger than the map, the line does not
    kept, out = lomir.simplify_many(coords, offsets, 100.0, rings=flags, drop_collapsed=True)
    assert np.all(np.diff(out)[:-1] == 0) and out[-1] - out[-2] == 2


def test_topology_keeps_shared_borders_where_independent_rings_open_gaps():
    cells = partition(8, 6, wiggle=12)
    coords, offsets = rings_of(cells)
    tolerance = 0.15
    polygons = np.arange(len(cells) + 1)
    kept, out = lomir.simplify_topology(coords, offsets, polygons, tolerance)
    assert len(out) == len(offsets) and out[-1] == len(kept) < len(coords)
    shapes = [Polygon(kept[a:b]) for a, b in zip(out[:-1], out[1:])]
    assert all(s.is_valid for s in shapes)
    total = sum(s.area for s in shapes)
    assert abs(unary_union(shapes).area - total) < 1e-9  # no overlap
    assert abs(total - 8 * 6) < 1e-9  # no gap: the cells still tile the frame
    # the same rings one at a time open gaps and overlaps: the test above would see them
    alone, alone_out = lomir.simplify_many(coords, offsets, tolerance, rings=True)
    apart = [Polygon(alone[a:b]) for a, b in zip(alone_out[:-1], alone_out[1:])]
    assert abs(unary_union(apart).area - sum(s.area for s in apart)) > 1e-6
    # the lines form takes the closed parts as rings: the same output
    lines_kept, lines_out = lomir.simplify_topology(coords, offsets, None, tolerance)
    np.testing.assert_array_equal(lines_kept, kept)
    np.testing.assert_array_equal(lines_out, out)
    indices, _ = lomir.simplify_topology(coords.astype(np.float32), offsets, polygons, tolerance,
                                         return_indices=True)
    assert indices.dtype == np.int64 and len(indices) > 0


def test_topology_refuses_what_it_cannot_take():
    coords, offsets = rings_of(partition(2, 2))
    with pytest.raises(TypeError, match=r"\(n, 2\) float64 or float32"):
        lomir.simplify_topology(np.round(coords * 100).astype(np.int64), offsets, None, 10)
    with pytest.raises(TypeError, match=r"\(n, 2\) float64 or float32"):
        lomir.simplify_topology(np.c_[coords, coords[:, :1]], offsets, None, 0.1)
    opened = coords.copy()
    opened[offsets[1] - 1] += 0.5
    with pytest.raises(ValueError, match="is not closed"):
        lomir.simplify_topology(opened, offsets, [0, 1, 2, 3, 4], 0.1)
    broken = coords.copy()
    broken[3, 0] = np.nan
    with pytest.raises(ValueError, match="lomir::SimplifyPreservingTopology"):
        lomir.simplify_topology(broken, offsets, None, 0.1)
    with pytest.raises(ValueError, match="polygonOffsets"):
        lomir.simplify_topology(coords, offsets, [0, 9], 0.1)


def test_faults_of_the_input_are_found_before_the_topology():
    cells = partition(3, 2)
    coords, offsets = rings_of(cells)
    polygons = np.arange(len(cells) + 1)
    assert lomir.find_topology_faults(coords, offsets, polygons) is None
    assert lomir.find_topology_faults(coords.astype(np.float32), offsets) is None
    # two squares across each other: their segments meet
    square = np.array([[0, 0], [2, 0], [2, 2], [0, 2], [0, 0]], dtype=float)
    fault = lomir.find_topology_faults(np.vstack([square, square + 1]), [0, 5, 10], [0, 1, 2])
    assert fault.kind == "segments_meet" and "meets" in fault.description
    assert (fault.first.polygon, fault.second.polygon) == (0, 1)
    assert 0 <= fault.first.from_point < 5 <= fault.second.from_point < 10
    # a hole outside its shell
    shell = [[0, 0], [4, 0], [4, 4], [0, 4], [0, 0]]
    hole = [[5, 1], [6, 1], [6, 2], [5, 1]]
    fault = lomir.find_topology_faults(np.array(shell + hole, dtype=float), [0, 5, 9], [0, 2])
    assert fault.kind == "hole_not_in_shell" and fault.first.part == 1 and fault.second.part == 0
    with pytest.raises(TypeError, match=r"find_topology_faults takes \(n, 2\) float64 or float32"):
        lomir.find_topology_faults(np.zeros((4, 3)), [0, 4])
    with pytest.raises(ValueError, match="lomir::FindTopologyFaults"):
        lomir.find_topology_faults(coords, [0, 10**6])


@pytest.mark.parametrize("method", ["douglas-peucker", "visvalingam-whyatt"])
def test_ranks_of_a_set_select_what_simplify_many_keeps(method):
    coords, offsets = polyline_set(120)
    ranks = lomir.rank_many(coords, offsets, method=method, threads=3)
    tolerance_form = "douglas-peucker-classic" if method == "douglas-peucker" else method
    for threads in (1, 4):
        for got, want in zip(ranks.select(1.5, return_indices=True, threads=threads),
                             lomir.simplify_many(coords, offsets, 1.5, method=tolerance_form, return_indices=True)):
            np.testing.assert_array_equal(got, want)
        for got, want in zip(ranks.select(count=9, threads=threads),
                             lomir.simplify_many(coords, offsets, count=9, method=method)):
            np.testing.assert_array_equal(got, want)
