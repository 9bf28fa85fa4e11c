# SPDX-License-Identifier: MIT
"""lomir: polyline simplification over NumPy arrays.

A thin layer over the C++ library lomir: points go in as an ``(n, d)`` NumPy array (d from 1 to
4; float64, float32 or int64, each computed in its own arithmetic) and come back as the kept
points, or as their ``int64`` indices, so that timestamps and attributes follow. Many polylines
at once go in the GeoArrow layout: one coordinate array and ``n + 1`` offsets.

The commonest calls::

    kept = lomir.simplify(points, 10.0)                         # the (k, d) kept points
    at = lomir.simplify(points, 10.0, return_indices=True)      # their indices
    coords, offsets = lomir.simplify_many(coords, offsets, 10.0, threads=0)

``lomir.geo`` simplifies GeoSeries, GeoDataFrames and files (shared borders kept with
``topology=True``), ``lomir.dask`` the partitions of a dask DataFrame.

The methods carry the names of ``lomir-simplify --algorithm``: see :func:`methods`. Input that is
not C-contiguous (a slice, a transposed or a Fortran-ordered array, another byte order) is
converted once, to a C-contiguous copy of the same dtype; a C-contiguous array is read in place.
Every call releases the GIL while the library works.
"""

from typing import NamedTuple, Optional

import numpy as np

from . import _lomir
from ._methods import DEFAULT_METHOD, METHODS, arguments, check_points, find

__all__ = [
    "simplify",
    "simplify_many",
    "simplify_topology",
    "find_topology_faults",
    "TopologyFault",
    "TopologyPlace",
    "rank",
    "rank_many",
    "Ranks",
    "max_error",
    "positional_errors",
    "PositionalErrors",
    "methods",
    "DEFAULT_METHOD",
]

__version__ = "7.0.0"


def methods():
    """The methods :func:`simplify` takes, with a line on each.

    Returns
    -------
    dict
        method name -> summary, in the order ``lomir-simplify --help`` lists them (the
        downsamplers last).

    Examples
    --------
    >>> import lomir
    >>> lomir.methods()["douglas-peucker-classic"]
    'Douglas-Peucker alone: the tolerance bounds the error'
    """
    return {name: m.summary for name, m in METHODS.items()}


def _threads(threads):
    if threads is None:
        return 1
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 0:
        raise ValueError(f"threads must be 0 (every core) or a positive number of threads, not {threads!r}")
    return int(threads)


def _call_arguments(method, count, tolerance, min_tolerance, max_tolerance, look_ahead, repeat, n, ratio, ring):
    given = {
        "tolerance": tolerance,
        "min_tolerance": min_tolerance,
        "max_tolerance": max_tolerance,
        "look_ahead": look_ahead,
        "repeat": repeat,
        "n": n,
        "ratio": ratio,
    }
    return arguments(method, count, given, ring=ring)


def simplify(points, tolerance=None, *, method=DEFAULT_METHOD, count=None, return_indices=False, ring=False,
             drop_collapsed=False, min_tolerance=None, max_tolerance=None, look_ahead=None, repeat=None, n=None,
             ratio=None, threads=None):
    """Simplify one polyline: keep a subsequence of its points.

    Parameters
    ----------
    points : array_like, shape (n, d)
        The polyline's points, d coordinates each (d from 1 to 4), float64, float32 or int64; a
        1-D array is n points of one coordinate. Read in place when C-contiguous, else converted
        once. int64 points take integer tolerances (their arithmetic is integer); float32
        points compute in float32.
    tolerance : float, optional
        The distance tolerance of the method, in the points' units. Visvalingam-Whyatt takes
        the area ``tolerance ** 2``. A tolerance of 0 or NaN returns every point.
    method : str, default "douglas-peucker-classic"
        One of :func:`methods`: "douglas-peucker-classic" (every dropped point lies within
        `tolerance` of the kept segment spanning it), "douglas-peucker" (radial thinning first,
        faster, error below 2 x tolerance), "visvalingam-whyatt", "reumann-witkam", "opheim",
        "lang", "radial", "perpendicular", "nth-point", "douglas-peucker-reference", and the
        downsamplers "minmax", "m4", "lttb", "minmax-lttb" where this build has them.
    count : int, optional
        Keep exactly this many points instead of a tolerance: the Douglas-Peucker variant for
        both Douglas-Peucker methods, the count form of Visvalingam-Whyatt. A count below 2 or
        not below the number of points returns every point. For the downsamplers of plot
        series ("minmax", "m4", "lttb", "minmax-lttb", which take (n, 1) values or (n, 2) x, y
        with x not decreasing, as a chart's columns) the most points to keep: 4 x the chart's
        width for M4 draws every pixel the full series draws.
    return_indices : bool, default False
        Return the kept points' indices (``int64``, increasing) instead of their coordinates.
    ring : bool, default False
        Simplify a closed polyline (first point equal to the last) as a ring: the result is a
        closed ring of at least 4 points, the same whichever vertex it starts at, written from
        the kept point that comes first. Input that is not such a ring is returned unchanged.
    drop_collapsed : bool, default False
        With `ring`, return no point for a ring that the method would reduce below 4 points,
        instead of keeping its smallest form.
    min_tolerance, max_tolerance : float, optional
        "opheim": the corridor's half-width and the farthest a dropped point may lie from the key.
    look_ahead : int, optional
        "lang": the longest window, in points.
    repeat : int, optional
        "perpendicular": the most passes (default 1).
    n : int, optional
        "nth-point": keep every n-th point (and the last).
    ratio : int, optional
        "minmax-lttb": the preselection factor (MinMax to ratio x count points first; 4 by
        default).
    threads : int, optional
        The downsamplers only: threads to use, 0 for every core (default 1).

    Returns
    -------
    numpy.ndarray
        The kept points, shape (k, d) and the points' dtype (1-D for 1-D input), or their
        indices (shape (k,), int64) with `return_indices`.

    Raises
    ------
    TypeError
        For a dtype or shape other than those accepted, a parameter the method does not take or
        one it needs and lacks.
    ValueError
        For an unknown method, a count with a method that has no count form, or an int64 call
        with a tolerance that is not an integer.

    Notes
    -----
    A point with a NaN or infinite coordinate follows the library's rule for non-finite input
    (see the library's ``core.h``). The GIL is released while the library works.

    Examples
    --------
    >>> import numpy as np, lomir
    >>> track = np.array([[0, 0], [1, 0.1], [2, -0.1], [3, 5], [4, 6], [5, 7]])
    >>> lomir.simplify(track, 0.5)
    array([[ 0. ,  0. ],
           [ 2. , -0.1],
           [ 3. ,  5. ],
           [ 5. ,  7. ]])
    >>> lomir.simplify(track, 0.5, return_indices=True)
    array([0, 2, 3, 5])
    >>> lomir.simplify(track, count=3, return_indices=True)
    array([0, 2, 5])
    >>> lomir.simplify(track, method="visvalingam-whyatt", count=3, return_indices=True)
    array([0, 2, 5])
    >>> lomir.simplify(np.array([3, 1, 4, 1, 5, 9, 2, 6]), method="m4", count=4, return_indices=True)
    array([0, 1, 5, 7])
    """
    routine, args = _call_arguments(method, count, tolerance, min_tolerance, max_tolerance, look_ahead, repeat, n,
                                    ratio, ring)
    if threads is not None:
        if not find(method).name in _DOWNSAMPLER_METHODS:
            raise TypeError(f"method {method!r} runs on one thread on one polyline; threads= applies to the "
                            "downsamplers and to simplify_many")
        args["threads"] = _threads(threads)
    check_points(method, points)
    return _lomir.simplify(points, routine, args, bool(ring), bool(drop_collapsed), bool(return_indices))


_DOWNSAMPLER_METHODS = ("minmax", "m4", "lttb", "minmax-lttb")


def simplify_many(coords, offsets, tolerance=None, *, method=DEFAULT_METHOD, count=None, return_indices=False,
                  rings=None, drop_collapsed=False, threads=1, min_tolerance=None, max_tolerance=None,
                  look_ahead=None, repeat=None, n=None, ratio=None):
    """Simplify each polyline of a set in the GeoArrow layout, on as many threads as asked.

    Parameters
    ----------
    coords : array_like, shape (N, d)
        The points of every polyline, one after another (as :func:`simplify` takes them).
    offsets : array_like of int, shape (m + 1,)
        Polyline i is points ``offsets[i]`` to ``offsets[i + 1] - 1``; any integer dtype
        (converted once to int64 unless it is int64). GeoArrow's and shapely 2's
        ``to_ragged_array`` offsets are such arrays.
    tolerance, method, count, min_tolerance, max_tolerance, look_ahead, repeat, n, ratio
        As for :func:`simplify`, the same for every polyline.
    return_indices : bool, default False
        Return the kept points' indices into `coords` instead of their coordinates.
    rings : bool or array_like of bool, optional
        Simplify every polyline (True) or those flagged (one flag per polyline) as rings, as
        :func:`simplify` does with ``ring=True``.
    drop_collapsed : bool, default False
        A ring that would collapse keeps no point (its output is empty) instead of its
        smallest form.
    threads : int, default 1
        Threads to use; 0 uses every core. The output is the same for every thread count.

    Returns
    -------
    (numpy.ndarray, numpy.ndarray)
        The kept coordinates (or indices), polyline after polyline, and their ``m + 1`` int64
        offsets, from 0.

    Raises
    ------
    ValueError
        With the library's message for offsets that decrease, are negative or end past the
        points, and as :func:`simplify` does.
    TypeError
        As :func:`simplify` does.

    Examples
    --------
    >>> import numpy as np, lomir
    >>> coords = np.array([[0, 0], [1, 0.1], [2, 0], [0, 5], [1, 9], [2, 5]])
    >>> kept, offsets = lomir.simplify_many(coords, [0, 3, 6], 0.5, return_indices=True)
    >>> kept, offsets
    (array([0, 2, 3, 4, 5]), array([0, 2, 5]))
    """
    routine, args = _call_arguments(method, count, tolerance, min_tolerance, max_tolerance, look_ahead, repeat, n,
                                    ratio, rings is not None and rings is not False)
    args["threads"] = _threads(threads)
    check_points(method, coords)
    return _lomir.simplify_many(coords, offsets, routine, args, rings, bool(drop_collapsed), bool(return_indices))


def simplify_topology(coords, ring_offsets, polygon_offsets, tolerance, *, return_indices=False):
    """Douglas-Peucker over a whole set of lines and polygons that keeps its topology.

    No output segment crosses or touches another (of the same ring or of another), no ring
    collapses, holes stay inside their shells, and the borders neighbouring polygons share are
    simplified once and written identically in each (lomir::SimplifyPreservingTopology). Every
    dropped point lies within `tolerance` of the kept segment that spans it.

    Parameters
    ----------
    coords : array_like, shape (N, 2)
        float64 or float32 x, y of every part; finite, and 0 or between 2**-400 and 2**400 in
        magnitude.
    ring_offsets : array_like of int, shape (r + 1,)
        Part i (a ring or a line) is points ``ring_offsets[i]`` to ``ring_offsets[i + 1] - 1``;
        a part whose first point equals its last and that has 4 points or more is a ring.
    polygon_offsets : array_like of int, shape (p + 1,), or None
        Polygon j is rings ``polygon_offsets[j]`` to ``polygon_offsets[j + 1] - 1`` (shell
        first); every one of them must be closed. None takes the parts as lines and rings alone.
    tolerance : float
        The distance tolerance; 0 or NaN returns every point.
    return_indices : bool, default False
        Return the kept points' indices into `coords` instead of their coordinates.

    Returns
    -------
    (numpy.ndarray, numpy.ndarray)
        The kept coordinates (or indices) and their ``r + 1`` int64 ring offsets, from 0. No
        ring is dropped, so `polygon_offsets` describes the output too.

    Raises
    ------
    ValueError
        With the library's message for bad offsets of either level, a polygon ring that is not
        closed, and coordinates that are not finite or out of range.
    TypeError
        For coordinates that are not (N, 2) float64 or float32.

    Examples
    --------
    Two squares that share their middle edge, with a bump on it:

    >>> import numpy as np, lomir
    >>> left = [[0, 0], [1, 0], [1, 0.5], [1.01, 1], [1, 1.5], [1, 2], [0, 2], [0, 0]]
    >>> right = [[1, 0], [2, 0], [2, 2], [1, 2], [1, 1.5], [1.01, 1], [1, 0.5], [1, 0]]
    >>> coords = np.array(left + right, dtype=float)
    >>> kept, offsets = lomir.simplify_topology(coords, [0, 8, 16], [0, 1, 2], 0.1)
    >>> kept.tolist()[:5]
    [[0.0, 0.0], [1.0, 0.0], [1.0, 2.0], [0.0, 2.0], [0.0, 0.0]]
    >>> kept.tolist()[5:]
    [[1.0, 0.0], [2.0, 0.0], [2.0, 2.0], [1.0, 2.0], [1.0, 0.0]]
    >>> offsets
    array([ 0,  5, 10])
    """
    return _lomir.simplify_topology(coords, ring_offsets, polygon_offsets, tolerance, bool(return_indices))


class TopologyPlace(NamedTuple):
    """One side of a topology fault: a part (a line or a ring), and the points it concerns."""

    part: int  #: the part: its points are ``ring_offsets[part]`` to ``ring_offsets[part + 1] - 1``
    polygon: Optional[int]  #: the polygon the part is a ring of (None for lines and rings alone)
    from_point: int  #: a segment's first point, a vertex, or a ring's first point (indices into coords)
    to_point: int  #: the segment's last point, the same vertex, or the ring's last point


class TopologyFault(NamedTuple):
    """The first fault :func:`find_topology_faults` found."""

    kind: str  #: "collapsed_ring", "segments_meet", "hole_not_in_shell", "hole_in_hole", "polygon_in_polygon" or "rings_cross"
    description: str  #: the library's sentence, naming the parts and points
    first: TopologyPlace  #: where the fault lies
    second: TopologyPlace  #: what it meets, or lies inside or outside of


def find_topology_faults(coords, ring_offsets, polygon_offsets=None):
    """Whether a set already breaks the rules :func:`simplify_topology` keeps, and where first.

    lomir::FindTopologyFaults: rings of fewer than three distinct points, segments that meet
    other than at an endpoint both share (a border two parts share is no fault) and, with
    `polygon_offsets`, rings that cross at a shared vertex, holes outside their shell or inside
    another hole, polygons inside another. On such input the topology-preserving
    simplification keeps what it can; this tells a fault of the data from one of the result.

    Parameters
    ----------
    coords, ring_offsets, polygon_offsets
        As :func:`simplify_topology` takes them.

    Returns
    -------
    TopologyFault or None
        The first fault, or None when the set keeps the rules.

    Raises
    ------
    ValueError, TypeError
        As :func:`simplify_topology` does.

    Examples
    --------
    >>> import numpy as np, lomir
    >>> bowtie = np.array([[0, 0], [2, 2], [2, 0], [0, 2], [0, 0]], dtype=float)
    >>> fault = lomir.find_topology_faults(bowtie, [0, 5])
    >>> fault.kind, fault.first.part, fault.second.part
    ('segments_meet', 0, 0)
    >>> lomir.find_topology_faults(bowtie[[0, 2, 1, 3, 0]], [0, 5]) is None
    True
    """
    found = _lomir.find_topology_faults(coords, ring_offsets, polygon_offsets)
    if found is None:
        return None
    kind, description, first, second = found
    return TopologyFault(kind, description, TopologyPlace(*first), TopologyPlace(*second))


class Ranks(np.ndarray):
    """Ranks of the points of one polyline or of a set, from :func:`rank` or :func:`rank_many`.

    A structured array, one record per point: ``order`` (uint64), the place at which the point
    joins the result of the count form (0 the first point, 1 the last), and ``level``
    (float64), the threshold below which the tolerance form keeps it. Rank once, then
    :meth:`select` any tolerance or count in one pass: a zoom, a slider.
    """

    def __new__(cls, records, points, offsets, method):
        obj = np.asarray(records).view(cls)
        obj._points = points
        obj._offsets = offsets
        obj._method = method
        return obj

    def __getitem__(self, key):
        item = super().__getitem__(key)
        # a field ("order", "level") or a record is plain NumPy; a slice of records stays Ranks
        if isinstance(item, np.ndarray) and item.dtype != _lomir.rank_dtype:
            return item.view(np.ndarray)
        return item

    def __array_finalize__(self, obj):
        self._points = getattr(obj, "_points", None)
        self._offsets = getattr(obj, "_offsets", None)
        self._method = getattr(obj, "_method", None)

    @property
    def method(self):
        """The method ranked: "douglas-peucker" or "visvalingam-whyatt"."""
        return self._method

    def select(self, tolerance=None, *, count=None, return_indices=False, threads=1):
        """The points kept at a tolerance or at a count, in one pass over the points and ranks.

        Parameters
        ----------
        tolerance : float, optional
            The result of ``simplify(points, tolerance, method=...)``: Douglas-Peucker ranks
            give "douglas-peucker-classic" (the radial thinning takes no part), Visvalingam-Whyatt
            ranks "visvalingam-whyatt".
        count : int, optional
            The result of ``simplify(points, count=count, method=...)``, for each polyline.
        return_indices : bool, default False
            Return indices instead of coordinates.
        threads : int, default 1
            Threads for the polylines of a set; 0 uses every core.

        Returns
        -------
        numpy.ndarray, or (numpy.ndarray, numpy.ndarray) for ranks of a set
            As :func:`simplify`, or as :func:`simplify_many` for ranks from :func:`rank_many`.

        Examples
        --------
        >>> import numpy as np, lomir
        >>> track = np.array([[0, 0], [1, 0.1], [2, -0.1], [3, 5], [4, 6], [5, 7]])
        >>> ranks = lomir.rank(track)
        >>> ranks.select(0.5, return_indices=True)
        array([0, 2, 3, 5])
        >>> ranks.select(count=3, return_indices=True)
        array([0, 2, 5])
        """
        if (tolerance is None) == (count is None):
            raise TypeError("select takes a tolerance or a count=, one of them")
        if self._points is None or len(self) != len(self._points) or self.dtype != _lomir.rank_dtype:
            raise ValueError("these records are not the whole ranks of their points: select on what rank returned")
        points, offsets = self._points, self._offsets
        single = offsets is None
        if single:
            offsets = np.array([0, len(points)], dtype=np.int64)
        threshold = None
        if count is None:
            threshold = _lomir.level_of_tolerance(points, tolerance, self._method == "visvalingam-whyatt")
            if tolerance == 0 or tolerance != tolerance:
                threshold = float("nan")  # the tolerance forms copy the input at 0 and NaN
        kept, out_offsets = _lomir.select_many(points, offsets, np.asarray(self).view(np.ndarray), threshold, count,
                                               _threads(threads), bool(return_indices))
        return kept if single else (kept, out_offsets)


def _rank_method(method):
    m = find(method)
    if m.ranks is None:
        ranked = ", ".join(repr(n) for n, x in METHODS.items() if x.ranks)
        raise ValueError(f"method {m.name!r} has no ranks; the methods with ranks are {ranked}")
    return m.ranks


def rank(points, *, method="douglas-peucker"):
    """Rank every point of a polyline, to select any tolerance or count later in one pass.

    Parameters
    ----------
    points : array_like, shape (n, d)
        As :func:`simplify` takes them.
    method : str, default "douglas-peucker"
        "douglas-peucker" (or "douglas-peucker-classic": the same ranks) or "visvalingam-whyatt".

    Returns
    -------
    Ranks
        One ``(order, level)`` record per point, with :meth:`Ranks.select`.

    Examples
    --------
    >>> import numpy as np, lomir
    >>> ranks = lomir.rank(np.array([[0, 0], [1, 3], [2, 0], [3, 1], [4, 0]]))
    >>> ranks["order"]
    array([0, 2, 3, 4, 1], dtype=uint64)
    >>> ranks.select(count=3)
    array([[0, 0],
           [1, 3],
           [4, 0]])
    """
    ranked = _rank_method(method)
    points = np.asarray(points)
    records = _lomir.rank_many(points, np.array([0, len(points)], dtype=np.int64), ranked == "visvalingam-whyatt", 1)
    return Ranks(records, points, None, ranked)


def rank_many(coords, offsets, *, method="douglas-peucker", threads=1):
    """Rank every point of each polyline of a set (the GeoArrow layout of :func:`simplify_many`).

    Returns
    -------
    Ranks
        One record per point of `coords`; :meth:`Ranks.select` returns ``(kept, offsets)``.

    Examples
    --------
    >>> import numpy as np, lomir
    >>> coords = np.array([[0, 0], [1, 0.1], [2, 0], [0, 5], [1, 9], [2, 5]])
    >>> lomir.rank_many(coords, [0, 3, 6]).select(0.5, return_indices=True)
    (array([0, 2, 3, 4, 5]), array([0, 2, 5]))
    """
    ranked = _rank_method(method)
    coords = np.asarray(coords)
    offsets = np.asarray(offsets)
    records = _lomir.rank_many(coords, offsets, ranked == "visvalingam-whyatt", _threads(threads))
    return Ranks(records, coords, offsets, ranked)


def max_error(points, simplified=None, *, indices=None):
    """The largest distance of a point of the polyline from the simplified polyline.

    Each point is measured against the kept segment that spans it (lomir::MaxError, or
    lomir::MaxErrorOfIndices when `indices` are given, which stays exact where a track passes
    the same point twice).

    Parameters
    ----------
    points : array_like, shape (n, d)
        The polyline.
    simplified : array_like, shape (k, d), optional
        Its simplification, of the same dtype and dimension.
    indices : array_like of int, optional
        The kept indices instead: increasing, from 0 to n - 1.

    Returns
    -------
    float
        The largest distance; ``inf`` when the simplification cannot be measured (it is not the
        polyline's own points in order, from its first to its last).

    Examples
    --------
    >>> import numpy as np, lomir
    >>> track = np.array([[0, 0], [1, 0.1], [2, -0.1], [3, 5], [4, 6], [5, 7]])
    >>> round(lomir.max_error(track, lomir.simplify(track, 0.5)), 3)
    0.15
    >>> round(lomir.max_error(track, indices=[0, 5]), 3)
    1.686
    """
    if (simplified is None) == (indices is None):
        raise TypeError("max_error takes the simplified points or indices=, one of them")
    if indices is not None:
        return _lomir.max_error_of_indices(points, indices)[0]
    return _lomir.max_error(points, simplified)[0]


class PositionalErrors(NamedTuple):
    """The statistics of the distances of a polyline's points from its simplification."""

    max: float
    sum: float
    mean: float
    std: float
    valid: bool  #: whether the simplification is made of the polyline's points, in order


def positional_errors(points, simplified):
    """The maximum, sum, mean and standard deviation of the points' distances from a simplification.

    lomir::ComputePositionalErrorStatistics: each point is measured against the segment of the
    simplification that spans it; `valid` says whether the simplification is made of the
    polyline's points, in order, from its first (four zeros otherwise).

    Examples
    --------
    >>> import numpy as np, lomir
    >>> track = np.array([[0, 0], [1, 0.1], [2, -0.1], [3, 5], [4, 6], [5, 7]])
    >>> e = lomir.positional_errors(track, lomir.simplify(track, 0.5))
    >>> e.valid, round(e.max, 3)
    (True, 0.15)
    """
    return PositionalErrors(*_lomir.positional_errors(points, simplified))
