# SPDX-License-Identifier: MIT
"""lomir.simplify and its companions on NumPy arrays: every method on every dtype and dimension,
the library's own examples, the arithmetic of each dtype, what is refused, and the ranks."""

import numpy as np
import pytest

import lomir
from conftest import walk

# every method by its parameters, as a user passes them
METHOD_CALLS = [
    ("douglas-peucker", dict(tolerance=2.0)),
    ("douglas-peucker-classic", dict(tolerance=2.0)),
    ("douglas-peucker", dict(count=40)),
    ("douglas-peucker-classic", dict(count=40)),
    ("visvalingam-whyatt", dict(tolerance=2.0)),
    ("visvalingam-whyatt", dict(count=40)),
    ("reumann-witkam", dict(tolerance=2.0)),
    ("opheim", dict(min_tolerance=1.0, max_tolerance=6.0)),
    ("lang", dict(tolerance=2.0, look_ahead=8)),
    ("radial", dict(tolerance=2.0)),
    ("perpendicular", dict(tolerance=2.0)),
    ("perpendicular", dict(tolerance=2.0, repeat=3)),
    ("nth-point", dict(n=5)),
]


def call(points, method, params, **extra):
    args = dict(params)
    tolerance = args.pop("tolerance", None)
    return lomir.simplify(points, tolerance, method=method, **args, **extra)


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64])
@pytest.mark.parametrize("dim", [1, 2, 3, 4])
@pytest.mark.parametrize("method,params", METHOD_CALLS, ids=[f"{m}-{'-'.join(p)}" for m, p in METHOD_CALLS])
def test_every_method_dtype_and_dimension(method, params, dim, dtype):
    points = walk(300, dim, seed=dim, dtype=dtype)
    if np.dtype(dtype).kind == "i":
        params = {k: (int(v * 100) if k.endswith("tolerance") else v) for k, v in params.items()}
    kept = call(points, method, params, return_indices=True)
    coords = call(points, method, params)
    assert kept.dtype == np.int64
    assert coords.dtype == points.dtype and coords.shape == (len(kept), dim)
    np.testing.assert_array_equal(coords, points[kept])
    assert kept[0] == 0 and kept[-1] == len(points) - 1
    assert np.all(np.diff(kept) > 0)
    if "count" in params:
        assert len(kept) == params["count"]
    else:
        assert 2 <= len(kept) < len(points)
    # the same routine through SimplifyEach, on one polyline
    many, offsets = lomir.simplify_many(points, [0, len(points)], method=method, return_indices=True,
                                        **dict(params))
    np.testing.assert_array_equal(many, kept)
    np.testing.assert_array_equal(offsets, [0, len(kept)])


# the routines' own examples: each method is bound to its own routine
EXAMPLES = [
    # Douglas-Peucker's radial thinning drops (10, 4.9) first, so its bound is 2 x tol
    ("douglas-peucker", [[0, 0], [10, 4.9], [10, 9.8], [20, 0]], dict(tolerance=5.0), [0, 3]),
    ("douglas-peucker-classic", [[0, 0], [10, 4.9], [10, 9.8], [20, 0]], dict(tolerance=5.0), [0, 2, 3]),
    # the successor fixes Reumann-Witkam's line untested
    ("reumann-witkam", [[0, 0], [0.01, 100], [0.02, 0], [0.03, 0], [0.04, 0]], dict(tolerance=1.0), [0, 4]),
    ("reumann-witkam", np.array([[0, 0], [1, 0], [2, 0], [3, 1], [4, 2]]), dict(tolerance=1), [0, 2, 4]),
    ("opheim", [[0, 0], [100, 0], [10, 0.5], [200, 50]], dict(min_tolerance=2.0, max_tolerance=20.0), [0, 2, 3]),
    ("nth-point", np.zeros((6, 2)), dict(n=2), [0, 2, 4, 5]),
    ("radial", [[0, 0], [0.5, 0], [1.5, 0], [1.6, 0], [3, 0]], dict(tolerance=1.0), [0, 2, 4]),
    ("douglas-peucker", [[0, 0], [1, 0.1], [2, -0.1], [3, 5], [4, 6], [5, 7]], dict(count=3), [0, 2, 5]),
]


@pytest.mark.parametrize("method,points,params,expected", EXAMPLES, ids=[e[0] for e in EXAMPLES])
def test_the_routines_examples(method, points, params, expected):
    points = np.asarray(points, dtype=np.int64 if isinstance(params.get("tolerance"), int) else np.float64)
    np.testing.assert_array_equal(call(points, method, params, return_indices=True), expected)


def test_readme_track(track):
    np.testing.assert_array_equal(lomir.simplify(track, 0.5, method="douglas-peucker", return_indices=True),
                                  [0, 2, 3, 5])
    assert lomir.max_error(track, lomir.simplify(track, 0.5)) <= 0.5


def test_classic_bounds_the_error_and_plain_bounds_twice_it():
    points = walk(20000)
    for tolerance in (0.5, 3.0, 20.0):
        classic = lomir.simplify(points, tolerance, return_indices=True)
        plain = lomir.simplify(points, tolerance, method="douglas-peucker", return_indices=True)
        assert lomir.max_error(points, indices=classic) <= tolerance
        assert lomir.max_error(points, indices=plain) < 2 * tolerance


def test_perpendicular_repeats_passes():
    points = walk(2000)
    once = lomir.simplify(points, 1.0, method="perpendicular", return_indices=True)
    thrice = lomir.simplify(points, 1.0, method="perpendicular", repeat=3, return_indices=True)
    assert len(thrice) < len(once)
    assert set(thrice) <= set(once)


def test_lang_look_ahead_limits_the_window():
    line = np.c_[np.arange(100.0), np.zeros(100)]
    np.testing.assert_array_equal(lomir.simplify(line, 1.0, method="lang", look_ahead=10, return_indices=True),
                                  np.r_[np.arange(0, 100, 10), 99])


def test_visvalingam_whyatt_takes_the_tolerance_squared_as_area():
    # a spike whose triangle with its neighbours has area 1: it goes at area 1 (tolerance 1)
    points = np.array([[0, 0], [1, 2], [2, 0], [10, 0]], dtype=float)
    np.testing.assert_array_equal(lomir.simplify(points, 0.99, method="visvalingam-whyatt", return_indices=True),
                                  [0, 1, 2, 3])
    np.testing.assert_array_equal(lomir.simplify(points, 1.5, method="visvalingam-whyatt", return_indices=True),
                                  [0, 3])


def test_reference_takes_two_dimensional_float32_only():
    points = walk(500, dtype=np.float32)
    kept = lomir.simplify(points, 2.0, method="douglas-peucker-reference", return_indices=True)
    np.testing.assert_array_equal(kept, lomir.simplify(points, 2.0, method="douglas-peucker", return_indices=True))
    for points in (walk(500), walk(500, dim=3, dtype=np.float32)):
        with pytest.raises(TypeError, match=r"takes \(n, 2\) points of float32"):
            lomir.simplify(points, 2.0, method="douglas-peucker-reference")


def test_each_dtype_computes_in_its_own_arithmetic():
    # 0.1 + 1e-10 is beyond the tolerance 0.1 in float64, and the same float as 0.1 in float32
    points = np.array([[0, 0], [1, 0.1 + 1e-10], [2, 0]])
    assert len(lomir.simplify(points, 0.1)) == 3
    assert len(lomir.simplify(points.astype(np.float32), 0.1)) == 2
    # int64 takes integer tolerances, exactly
    grid = np.array([[0, 0], [5, 3], [10, 0]])
    assert len(lomir.simplify(grid, 3)) == 2
    assert len(lomir.simplify(grid, np.int64(2))) == 3
    assert len(lomir.simplify(grid, 2.0)) == 3
    for bad in (2.5, float("nan"), 2**70):
        with pytest.raises(ValueError, match="integer"):
            lomir.simplify(grid, bad)


def test_counts_outside_the_range_return_every_point():
    points = walk(50)
    for count in (0, 1, 50, 51, 10**6):
        np.testing.assert_array_equal(lomir.simplify(points, count=count, return_indices=True), np.arange(50))
    with pytest.raises(ValueError, match="count"):
        lomir.simplify(points, count=-1)


@pytest.mark.parametrize("points", [np.zeros((0, 2)), np.zeros((1, 3)), np.array([[0.0, 0], [1, 1]])],
                         ids=["none", "one", "two"])
def test_too_short_to_simplify_is_returned_unchanged(points):
    np.testing.assert_array_equal(lomir.simplify(points, 1.0), points)
    assert lomir.simplify(points, 1.0, return_indices=True).tolist() == list(range(len(points)))


def test_zero_or_nan_tolerance_returns_every_point():
    points = walk(100)
    for tolerance in (0.0, float("nan")):
        assert len(lomir.simplify(points, tolerance)) == 100


REFUSED = [
    (np.zeros((5, 2), dtype=np.int32), TypeError, "float64, float32 or int64"),
    (np.zeros((5, 2), dtype=np.float16), TypeError, "float64, float32 or int64"),
    (np.zeros((5, 2), dtype=bool), TypeError, "float64, float32 or int64"),
    (np.zeros((5, 2), dtype=np.complex128), TypeError, "float64, float32 or int64"),
    (np.array([["a", "b"]] * 5), TypeError, "float64, float32 or int64"),
    (np.zeros((5, 0)), TypeError, r"\(n, d\) array .* d from 1 to 4"),
    (np.zeros((5, 5)), TypeError, r"\(n, d\) array .* d from 1 to 4"),
    (np.zeros((2, 3, 2)), TypeError, r"not of shape \(2, 3, 2\)"),
    (np.float64(3.0), TypeError, r"\(n, d\) array"),
]


@pytest.mark.parametrize("points,error,message", REFUSED, ids=[str(r[0].dtype) + str(r[0].shape) for r in REFUSED])
def test_other_dtypes_and_shapes_are_refused(points, error, message):
    with pytest.raises(error, match=message):
        lomir.simplify(points, 1.0)


BAD_CALLS = [
    (dict(method="nonesuch", tolerance=1.0), ValueError, "unknown method 'nonesuch'"),
    (dict(), TypeError, "needs tolerance="),
    (dict(method="opheim", min_tolerance=1.0), TypeError, "needs max_tolerance="),
    (dict(method="lang", tolerance=1.0), TypeError, "needs look_ahead="),
    (dict(method="radial", count=3), ValueError, "count= does not apply to 'radial'"),
    (dict(tolerance=1.0, count=3), TypeError, "exclude each other"),
    (dict(method="radial", tolerance=1.0, look_ahead=3), TypeError, "does not take look_ahead="),
    (dict(tolerance=1.0, threads=2), TypeError, "threads= applies to"),
    (dict(count=3, ring=True), ValueError, "no ring form"),
    (dict(method="lang", tolerance=1.0, look_ahead=-1), ValueError, "look_ahead must lie"),
    (dict(tolerance="far"), (TypeError, ValueError), ""),
]


@pytest.mark.parametrize("kwargs,error,message", BAD_CALLS, ids=[str(sorted(k.items())) for k, _, _ in BAD_CALLS])
def test_bad_arguments_say_what_to_pass(kwargs, error, message):
    kwargs = dict(kwargs)
    tolerance = kwargs.pop("tolerance", None)
    with pytest.raises(error, match=message):
        lomir.simplify(walk(20), tolerance, **kwargs)


def test_input_that_is_not_contiguous_is_converted_once_to_the_same_result():
    points = walk(4000)
    expected = lomir.simplify(np.ascontiguousarray(points[::2]), 1.0)
    np.testing.assert_array_equal(lomir.simplify(points[::2], 1.0), expected)
    np.testing.assert_array_equal(lomir.simplify(np.asfortranarray(points[::2]), 1.0), expected)
    swapped = points[::2].astype(points.dtype.newbyteorder(">"))
    np.testing.assert_array_equal(lomir.simplify(swapped, 1.0), expected)
    # a list, a read-only array; the input is left as it was
    np.testing.assert_array_equal(lomir.simplify(points[::2].tolist(), 1.0), expected)
    frozen = np.ascontiguousarray(points[::2])
    frozen.flags.writeable = False
    before = frozen.copy()
    np.testing.assert_array_equal(lomir.simplify(frozen, 1.0), expected)
    np.testing.assert_array_equal(frozen, before)


def test_contiguous_input_is_read_in_place_and_other_input_copied_once():
    import tracemalloc

    points = walk(400_000)
    tracemalloc.start()  # NumPy's allocations are traced, the library's own scratch is not
    try:
        lomir.simplify(points, 5.0, return_indices=True)
        in_place = tracemalloc.get_traced_memory()[1]
        tracemalloc.reset_peak()
        lomir.simplify(points[::2], 5.0, return_indices=True)
        copied = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert in_place < points.nbytes / 100
    assert points.nbytes / 2 <= copied < points.nbytes


def test_a_one_dimensional_array_is_a_series_of_one_coordinate():
    y = walk(1000, dim=1)[:, 0]
    kept = lomir.simplify(y, 1.0)
    assert kept.ndim == 1
    np.testing.assert_array_equal(kept, lomir.simplify(y[:, None], 1.0)[:, 0])


def test_the_kept_indices_own_their_memory():
    points = walk(1000)
    kept = lomir.simplify(points, 1.0, return_indices=True)
    copy = kept.copy()
    del points
    np.testing.assert_array_equal(kept, copy)
    assert kept.flags.c_contiguous and kept.flags.writeable


def test_ring_form_keeps_a_ring_whatever_its_start():
    angles = np.linspace(0, 2 * np.pi, 200, endpoint=False)
    radius = 10 + np.sin(7 * angles)
    ring = np.c_[radius * np.cos(angles), radius * np.sin(angles)]
    results = []
    for start in (0, 37, 111):
        rotated = np.roll(ring, -start, axis=0)
        closed = np.vstack([rotated, rotated[:1]])
        out = lomir.simplify(closed, 0.5, ring=True)
        assert len(out) >= 4 and np.array_equal(out[0], out[-1])
        results.append(sorted(map(tuple, out[:-1])))
    assert results[0] == results[1] == results[2]
    # a ring that collapses at the tolerance keeps its smallest form, or nothing with drop_collapsed
    square = np.array([[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]], dtype=float)
    assert len(lomir.simplify(square, 100.0, ring=True)) == 4
    assert len(lomir.simplify(square, 100.0, ring=True, drop_collapsed=True)) == 0
    # an open polyline is not a ring: unchanged
    np.testing.assert_array_equal(lomir.simplify(ring, 0.5, ring=True), ring)


@pytest.mark.parametrize("method", ["douglas-peucker", "visvalingam-whyatt"])
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64])
def test_ranks_select_what_the_tolerance_and_count_forms_keep(method, dtype):
    points = walk(3000, dtype=dtype)
    ranks = lomir.rank(points, method=method)
    assert ranks.dtype.names == ("order", "level") and len(ranks) == len(points)
    assert sorted(ranks["order"]) == list(range(len(points)))
    tolerance_form = "douglas-peucker-classic" if method == "douglas-peucker" else method
    for tolerance in ([100, 1000, 0] if np.dtype(dtype).kind == "i" else [1.0, 10.0, 0.0]):
        np.testing.assert_array_equal(
            ranks.select(tolerance, return_indices=True),
            lomir.simplify(points, tolerance, method=tolerance_form, return_indices=True))
    for count in (2, 10, 500, 3000):
        np.testing.assert_array_equal(ranks.select(count=count, return_indices=True),
                                      lomir.simplify(points, count=count, method=method, return_indices=True))
    np.testing.assert_array_equal(ranks.select(count=10), points[ranks.select(count=10, return_indices=True)])
    with pytest.raises(ValueError, match="whole ranks"):
        ranks[:10].select(1.0)
    with pytest.raises(TypeError, match="one of them"):
        ranks.select()


def test_rank_refuses_methods_without_ranks():
    with pytest.raises(ValueError, match="no ranks"):
        lomir.rank(walk(10), method="radial")


def test_error_measures():
    points = walk(5000)
    kept = lomir.simplify(points, 2.0, return_indices=True)
    error = lomir.max_error(points, points[kept])
    assert 0 < error <= 2.0
    assert lomir.max_error(points, indices=kept) == error
    stats = lomir.positional_errors(points, points[kept])
    assert stats.valid and stats.max == error and 0 < stats.mean < stats.max
    # not a simplification of these points: unmeasured
    assert lomir.max_error(points, points[kept][::-1]) == float("inf")
    assert lomir.max_error(points, indices=kept[::-1]) == float("inf")
    assert not lomir.positional_errors(points, points[kept] + 1).valid
    with pytest.raises(TypeError, match="dtype and dimension"):
        lomir.max_error(points, points[kept].astype(np.float32))


def test_methods_lists_the_tools_vocabulary():
    names = list(lomir.methods())
    assert names == ["douglas-peucker", "douglas-peucker-classic", "visvalingam-whyatt", "reumann-witkam",
                         "opheim", "lang", "radial", "perpendicular", "nth-point", "douglas-peucker-reference",
                         "minmax", "m4", "lttb", "minmax-lttb"]
    assert lomir.DEFAULT_METHOD == "douglas-peucker-classic"


def m4_model(y, count):
    """M4 as its definition says it (DIM 1): count // 4 buckets of floor(b n / nb) to
    floor((b + 1) n / nb) - 1, each keeping its first, last, least and greatest point."""
    n, buckets = len(y), count // 4
    kept = set()
    for b in range(buckets):
        lo, hi = b * n // buckets, (b + 1) * n // buckets
        part = y[lo:hi]
        kept |= {lo, hi - 1, lo + int(np.argmin(part)), lo + int(np.argmax(part))}
    return np.array(sorted(kept))


def minmax_model(y, count):
    """MinMax (DIM 1): (count - 2) // 2 buckets keeping their least and greatest, and the ends."""
    n, buckets = len(y), (count - 2) // 2
    kept = {0, n - 1}
    for b in range(buckets):
        lo, hi = b * n // buckets, (b + 1) * n // buckets
        kept |= {lo + int(np.argmin(y[lo:hi])), lo + int(np.argmax(y[lo:hi]))}
    return np.array(sorted(kept))


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64])
def test_the_downsamplers_of_plot_series(dtype):
    y = walk(50_000, dim=1, seed=9, dtype=dtype)[:, 0]
    for method, model in (("m4", m4_model), ("minmax", minmax_model)):
        for count in (40, 803, 4000):
            np.testing.assert_array_equal(lomir.simplify(y, method=method, count=count, return_indices=True),
                                          model(y, count))
    lttb = lomir.simplify(y, method="lttb", count=1000, return_indices=True)
    assert len(lttb) == 1000 and lttb[0] == 0 and lttb[-1] == len(y) - 1 and np.all(np.diff(lttb) > 0)
    # MinMax first at ratio x count points, which with a ratio this large keeps them all
    np.testing.assert_array_equal(lomir.simplify(y, method="minmax-lttb", count=1000, ratio=50, return_indices=True),
                                  lttb)
    assert len(lomir.simplify(y, method="minmax-lttb", count=1000, return_indices=True)) == 1000
    # x, y pairs; every thread count alike, in one series and in many
    xy = np.c_[np.arange(len(y), dtype=dtype), y]
    for method in ("minmax", "m4", "lttb", "minmax-lttb"):
        one = lomir.simplify(xy, method=method, count=500, return_indices=True)
        for threads in (4, 0):
            np.testing.assert_array_equal(lomir.simplify(xy, method=method, count=500, threads=threads,
                                                         return_indices=True), one)
        kept, offsets = lomir.simplify_many(xy, [0, 20_000, 50_000], method=method, count=500, threads=3,
                                            return_indices=True)
        np.testing.assert_array_equal(kept[offsets[1]:], lomir.simplify(xy[20_000:], method=method, count=500,
                                                                         return_indices=True) + 20_000)
    np.testing.assert_array_equal(lomir.simplify(xy, method="m4", count=803, return_indices=True), m4_model(y, 803))


def test_the_downsamplers_take_series_only():
    with pytest.raises(TypeError, match=r"takes \(n, 1\) or \(n, 2\) points"):
        lomir.simplify(walk(100, dim=3), method="lttb", count=10)
    with pytest.raises(TypeError, match="needs count="):
        lomir.simplify(walk(100), method="m4")
    with pytest.raises(TypeError, match="does not take tolerance="):
        lomir.simplify(walk(100), 1.0, method="m4", count=10)
    with pytest.raises(ValueError, match="no ring form"):
        lomir.simplify(walk(100), method="lttb", count=10, ring=True)


NAN, INF = float("nan"), float("inf")
# a NaN in the middle; NaN first and last, a run of finite points between, a run of infinities
SPLIT = [[0, 0], [1, 0.01], [2, 0], [3, NAN], [4, 0], [5, 0.01], [6, 0]]
ENDS = [[NAN, 0], [1, 0.01], [2, 0], [3, 0], [INF, 0], [-INF, 1], [6, 0], [7, NAN]]
NON_FINITE = [
    ("douglas-peucker-classic", SPLIT, dict(tolerance=0.5), [0, 2, 3, 4, 6]),
    ("douglas-peucker", SPLIT, dict(tolerance=0.5), [0, 2, 3, 4, 6]),
    ("visvalingam-whyatt", SPLIT, dict(tolerance=0.5), [0, 2, 3, 4, 6]),
    ("reumann-witkam", SPLIT, dict(tolerance=0.5), [0, 2, 3, 4, 6]),
    ("nth-point", SPLIT, dict(n=5), [0, 2, 3, 4, 6]),
    ("douglas-peucker-classic", ENDS, dict(tolerance=0.5), [0, 1, 3, 4, 5, 6, 7]),
    # a count at or below the points every run keeps writes exactly those
    ("douglas-peucker", SPLIT, dict(count=2), [0, 2, 3, 4, 6]),
    ("visvalingam-whyatt", SPLIT, dict(count=3), [0, 2, 3, 4, 6]),
    ("douglas-peucker", SPLIT, dict(count=6), [0, 1, 2, 3, 4, 6]),
]


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
@pytest.mark.parametrize("method,points,params,expected", NON_FINITE,
                         ids=[f"{m}-{'-'.join(p)}-{len(x)}" for m, x, p, _ in NON_FINITE])
def test_non_finite_points_are_kept_and_split_the_polyline(method, points, params, expected, dtype):
    points = np.array(points, dtype=dtype)
    np.testing.assert_array_equal(call(points, method, params, return_indices=True), expected)
    # the same through SimplifyEach, each polyline on its own
    many, offsets = lomir.simplify_many(np.vstack([points, points]), [0, len(points), 2 * len(points)],
                                        method=method, return_indices=True, **params)
    np.testing.assert_array_equal(many, np.r_[expected, np.array(expected) + len(points)])


def test_non_finite_points_in_ranks_and_error_measures():
    points = np.array(SPLIT)
    ranks = lomir.rank(points)
    assert ranks["level"][3] == INF and ranks["order"][3] < 5
    np.testing.assert_array_equal(ranks.select(0.5, return_indices=True), [0, 2, 3, 4, 6])
    np.testing.assert_array_equal(ranks.select(count=2, return_indices=True), [0, 2, 3, 4, 6])
    # measured over the finite runs while every non-finite point is in place; unmeasured once one is lost
    assert lomir.max_error(points, indices=[0, 2, 3, 4, 6]) == pytest.approx(0.01)
    assert lomir.max_error(points, indices=[0, 2, 4, 6]) == INF
