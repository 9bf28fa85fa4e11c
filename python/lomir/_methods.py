# SPDX-License-Identifier: MIT
"""The methods of lomir.simplify: the names ``lomir-simplify --algorithm`` uses, the library
routine behind each, and the arguments each takes."""

from typing import NamedTuple, Optional, FrozenSet, Dict, Any, Tuple

from . import _lomir

DEFAULT_METHOD = "douglas-peucker-classic"

# the parameters a method may take besides count, as keyword names
_DISTANCES = ("tolerance", "min_tolerance", "max_tolerance")
_PARAMETERS = _DISTANCES + ("look_ahead", "repeat", "n", "ratio")


class Method(NamedTuple):
    name: str
    summary: str
    routine: Optional[str]  # the library routine by tolerance (or by its own parameters)
    count_routine: Optional[str]  # the routine for count=
    accepts: FrozenSet[str]  # parameters it takes
    needs: FrozenSet[str]  # parameters it cannot run without (unless count replaces them)
    ranks: Optional[str]  # the rank routine of lomir.rank: "douglas-peucker" or "visvalingam-whyatt"
    ring: bool  # whether it has a ring form (lomir::SimplifyRing)
    points: Optional[Tuple[Tuple[str, ...], Tuple[int, ...]]]  # the dtypes and dimensions it takes, if not all


def _method(name, summary, routine, count_routine, accepts, needs, ranks=None, ring=True, points=None):
    return Method(name, summary, routine, count_routine, frozenset(accepts), frozenset(needs), ranks, ring, points)


METHODS: Dict[str, Method] = {
    m.name: m
    for m in (
        _method("douglas-peucker", "radial thinning, then Douglas-Peucker (error below 2 x tolerance)",
                "SimplifyDouglasPeucker", "SimplifyDouglasPeuckerVariant", ["tolerance"], ["tolerance"],
                "douglas-peucker"),
        _method("douglas-peucker-classic", "Douglas-Peucker alone: the tolerance bounds the error",
                "SimplifyDouglasPeuckerClassic", "SimplifyDouglasPeuckerVariant", ["tolerance"], ["tolerance"],
                "douglas-peucker"),
        _method("visvalingam-whyatt", "drops the smallest effective areas first (area: tolerance squared)",
                "SimplifyVisvalingamWhyatt", "SimplifyVisvalingamWhyattCount", ["tolerance"], ["tolerance"],
                "visvalingam-whyatt"),
        _method("reumann-witkam", "a strip of half-width tolerance along the line", "SimplifyReumannWitkam", None,
                ["tolerance"], ["tolerance"]),
        _method("opheim", "a corridor of min_tolerance, up to max_tolerance from the key", "SimplifyOpheim", None,
                ["min_tolerance", "max_tolerance"], ["min_tolerance", "max_tolerance"]),
        _method("lang", "windows of look_ahead points within tolerance of their chord", "SimplifyLang", None,
                ["tolerance", "look_ahead"], ["tolerance", "look_ahead"]),
        _method("radial", "drops points within tolerance of the last kept one", "SimplifyRadialDistance", None,
                ["tolerance"], ["tolerance"]),
        _method("perpendicular", "drops points within tolerance of their neighbours' segment, repeat passes",
                "SimplifyPerpendicularDistance", None, ["tolerance", "repeat"], ["tolerance"]),
        _method("nth-point", "keeps every n-th point", "SimplifyNthPoint", None, ["n"], ["n"]),
        _method("douglas-peucker-reference",
                "the reference Douglas-Peucker on (n, 2) float32 points (radial thinning, then an explicit stack)",
                "SimplifyDouglasPeuckerReference", None, ["tolerance"], ["tolerance"], ring=False,
                points=(("float32",), (2,))),
    )
}

# the downsamplers of plot series, when this build of the library has them: count points of
# (n, 1) y values or (n, 2) x, y with x non-decreasing
_DOWNSAMPLERS = (
    ("minmax", "each bucket's minimum and maximum, and the ends", "DownsampleMinMax", []),
    ("m4", "each bucket's first, last, minimum and maximum point", "DownsampleM4", []),
    ("lttb", "largest-triangle-three-buckets", "DownsampleLttb", []),
    ("minmax-lttb", "MinMax at ratio x count points, then LTTB", "DownsampleMinMaxLttb", ["ratio"]),
)
for _name, _summary, _routine, _accepts in _DOWNSAMPLERS:
    if _routine in _lomir.routines:
        METHODS[_name] = _method(_name, _summary, None, _routine, _accepts, [], ring=False,
                                 points=(("float64", "float32", "int64"), (1, 2)))


def check_points(method: str, points):
    """Raises TypeError when the method does not take points of this dtype and dimension."""
    m = find(method)
    if m.points is None:
        return
    import numpy as np

    points = np.asarray(points)
    dtypes, dims = m.points
    dim = 1 if points.ndim == 1 else (points.shape[1] if points.ndim == 2 else 0)
    if points.dtype.name not in dtypes or dim not in dims:
        shapes = " or ".join(f"(n, {d})" for d in dims)
        raise TypeError(f"method {m.name!r} takes {shapes} points of {' or '.join(dtypes)}, not {points.dtype.name} "
                        f"of shape {points.shape}")


def method_names():
    return ", ".join(repr(name) for name in METHODS)


def find(method: str) -> Method:
    try:
        return METHODS[method]
    except (KeyError, TypeError):
        raise ValueError(f"unknown method {method!r}; the methods are {method_names()}") from None


def arguments(method: str, count, given: Dict[str, Any], ring=False) -> Tuple[int, Dict[str, Any]]:
    """The routine number and the arguments of a call of `method`, checked: `given` holds the
    parameters passed (None for those not passed)."""
    m = find(method)
    passed = {k: v for k, v in given.items() if v is not None}
    for key in passed:
        if key not in m.accepts:
            takes = ", ".join(sorted(m.accepts | ({"count"} if m.count_routine else set()))) or "no parameter"
            raise TypeError(f"method {m.name!r} does not take {key}= (it takes {takes})")
    if count is not None:
        if m.count_routine is None:
            with_count = ", ".join(repr(n) for n, x in METHODS.items() if x.count_routine)
            raise ValueError(f"count= does not apply to {m.name!r}; the methods with a count form are {with_count}")
        clash = [k for k in passed if k in _DISTANCES]
        if clash:
            raise TypeError(f"count= and {clash[0]}= exclude each other")
        if ring:
            raise ValueError("the count forms have no ring form: pass ring=False, or a tolerance")
        missing = []
        routine = m.count_routine
        passed["count"] = count
    else:
        if m.routine is None:
            raise TypeError(f"method {m.name!r} needs count=")
        missing = sorted(k for k in m.needs if k not in passed)
        routine = m.routine
    if missing:
        raise TypeError(f"method {m.name!r} needs {' and '.join(k + '=' for k in missing)}")
    if ring and not m.ring:
        raise ValueError(f"method {m.name!r} has no ring form")
    return _lomir.routines[routine], passed
