// SPDX-License-Identifier: MIT
// lomir._lomir: the compiled core of the Python package. It checks and converts arrays, releases
// the GIL and calls the library; the names, defaults and messages users see are the Python
// layer's (lomir/__init__.py).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "arrays.h"
#include "kernels.h"
#include "module.h"
#include "parameters.h"

namespace lomir::python {

namespace {

// the kept points' coordinates, gathered from the input
template <class T>
py::array Gather(const Points& points, const std::int64_t* kept, std::size_t count) {
    // The result has shape (count, dim), or (count) for flat input. The loop writes count * dim
    // values in either case, so the flat shape relies on `dim` being 1.
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(count)};
    if (!points.flat) shape.push_back(points.dim);
    py::array_t<T> out(shape);
    // Both raw pointers are taken while the GIL is held; the loop then touches plain memory and no
    // Python object.
    T* to = out.mutable_data();
    const T* from = points.Data<T>();
    const unsigned dim = points.dim;
    {
        py::gil_scoped_release release;
        for (std::size_t k = 0; k < count; ++k) {
            // A kept index counts points, so it is scaled by `dim`: index 3 in two dimensions
            // starts at value 6.
            const T* p = from + static_cast<std::size_t>(kept[k]) * dim;
            for (unsigned c = 0; c < dim; ++c) *to++ = p[c];
        }
    }
    return out;
}

// Turns kept indices into what the caller asked for: the index array itself, taken over from the
// vector, or the points gathered from the input. It creates NumPy arrays, so the GIL must be held.
template <class T>
py::object KeptResult(const Points& points, Kept&& kept, bool returnIndices) {
    if (returnIndices) return Adopt(std::move(kept));
    return Gather<T>(points, kept.data(), kept.size());
}

// One polyline, start to end: read the points, pick the kernels of their type and dimension,
// convert the arguments, run without the GIL, and build the result once it is held again.
// SimplifyMany and SelectMany follow the same order.
py::object Simplify(py::handle object, int routine, const py::dict& args, bool ring, bool dropCollapsed,
                    bool returnIndices) {
    const Points points = ReadPoints(object, "points");
    // `zero` is there for its type alone, which decltype turns into T. The explicit return type
    // lets every coordinate type share one result type.
    return WithType(points.type, [&](auto zero) -> py::object {
        using T = decltype(zero);
        const Kernels<T>& kernels = KernelsOf<T>(points.dim);
        const LineRoutine<T> f = RoutineOf(kernels, routine, points);
        // `args` is a Python dict, so it has to be converted before the GIL is released below.
        const Parameters<T> p = MakeParameters<T>(args);
        const T* first = points.Data<T>();
        // One past the last coordinate: 5 points in 3 dimensions end at first + 15.
        const T* last = first + points.n * points.dim;
        Kept kept;
        {
            py::gil_scoped_release release;
            if (ring) {
                // The returned flag is not needed: a dropped ring writes no index, so the result
                // is simply empty.
                kernels.ring(f, first, last, p, RingTolerance(static_cast<Routine>(routine), p), dropCollapsed, kept);
            } else {
                f(first, last, p, kept);
            }
        }
        return KeptResult<T>(points, std::move(kept), returnIndices);
    });
}

// A view that owns nothing: `points` and `offsets` must outlive the Set and the kernel call that
// reads it.
template <class T>
Set<T> MakeSet(const Points& points, const py::array_t<std::int64_t>& offsets) {
    const T* first = points.Data<T>();
    return {first, first + points.n * points.dim, offsets.data(), static_cast<std::size_t>(offsets.size())};
}

// The pair that the set functions return: the kept indices or points, and the offsets that divide
// them among the polylines.
py::tuple ManyResult(py::object kept, std::vector<std::int64_t>&& offsets) {
    return py::make_tuple(std::move(kept), Adopt(std::move(offsets)));
}

// `rings` may be a Python bool for the whole set, None for lines, or one flag per polyline.
// `routine` and `args` apply to every polyline alike.
py::tuple SimplifyMany(py::handle object, py::handle offsetsObject, int routine, const py::dict& args, py::handle rings,
                       bool dropCollapsed, bool returnIndices) {
    const Points points = ReadPoints(object, "coords");
    const py::array_t<std::int64_t> offsets = ReadOffsets(offsetsObject, "offsets");
    RingMode mode;
    mode.dropCollapsed = dropCollapsed;
    // Declared outside the branch because `mode.rings` points into its buffer, which has to live
    // until the kernel has run.
    py::array_t<unsigned char> ringMask;
    if (py::isinstance<py::bool_>(rings)) {
        mode.all = rings.cast<bool>();
    } else if (!rings.is_none()) {
        // Converting to bool first takes each value by its truth. A direct cast to unsigned char
        // would turn 0.5 into 0 and so lose the flag.
        ringMask = py::array_t<unsigned char, py::array::c_style | py::array::forcecast>(
            py::module_::import("numpy").attr("asarray")(rings, py::arg("dtype") = "bool"));
        // n + 1 offsets describe n polylines: {0, 4, 9} needs two flags. Empty offsets give 0 here
        // instead of -1.
        const auto lines = offsets.size() > 0 ? offsets.size() - 1 : 0;
        // IsRing indexes the mask by polyline without a bounds check, so the length has to be
        // settled here.
        if (ringMask.ndim() != 1 || ringMask.size() != lines) {
            throw py::value_error("rings must hold one flag per polyline (" + std::to_string(lines) + "), not " +
                                  std::to_string(ringMask.size()));
        }
        mode.rings = ringMask.data();
    }
    return WithType(points.type, [&](auto zero) -> py::tuple {
        using T = decltype(zero);
        const Kernels<T>& kernels = KernelsOf<T>(points.dim);
        const LineRoutine<T> f = RoutineOf(kernels, routine, points);
        const Parameters<T> p = MakeParameters<T>(args);
        const Set<T> set = MakeSet<T>(points, offsets);
        Kept kept;
        std::vector<std::int64_t> offsetsOut;
        {
            py::gil_scoped_release release;
            // `p.threads` becomes the number of threads that share the polylines; inside Many each
            // routine then runs with 1. The ring tolerance is passed even if no polyline turns out
            // to be a ring.
            kernels.many(set, f, p, mode, RingTolerance(static_cast<Routine>(routine), p), p.threads, kept, offsetsOut);
        }
        return ManyResult(KeptResult<T>(points, std::move(kept), returnIndices), std::move(offsetsOut));
    });
}

// A set as the topology routines take it: (n, 2) float64 or float32 points, ring offsets, and
// polygon offsets or None; `run(zero, set, polygons, polygonCount)` with a value of the type.
template <class Run>
auto WithTopologySet(const char* what, py::handle object, py::handle offsetsObject, py::handle polygonsObject,
                     Run run) {
    const Points points = ReadPoints(object, "coords");
    // A flat array is refused even though it may hold coordinates, and integers are refused
    // because the topology kernels take float or double.
    if (points.dim != 2 || points.flat || points.type == Type::kInt64) {
        throw py::type_error(std::string(what) + " takes (n, 2) float64 or float32 coordinates, not " +
                             DtypeName(points.array) + " in " + std::to_string(points.dim) + " dimensions");
    }
    const py::array_t<std::int64_t> offsets = ReadOffsets(offsetsObject, "ring_offsets");
    py::array_t<std::int64_t> polygons;
    // `polygons` is declared before the test so that the pointer taken from it below stays valid
    // while `run` executes.
    if (!polygonsObject.is_none()) polygons = ReadOffsets(polygonsObject, "polygon_offsets");
    // Null, not an empty array, is what tells the kernels that the parts are lines and not the
    // rings of polygons.
    const std::int64_t* polygonData = polygonsObject.is_none() ? nullptr : polygons.data();
    const std::size_t polygonCount = polygonsObject.is_none() ? 0 : static_cast<std::size_t>(polygons.size());
    // A plain branch instead of WithType, so that `run` is instantiated for these two types and
    // not for integers. Both returns must have the same type, since the function's own is deduced.
    if (points.type == Type::kFloat32)
        return run(float{}, points, MakeSet<float>(points, offsets), polygonData, polygonCount);
    return run(double{}, points, MakeSet<double>(points, offsets), polygonData, polygonCount);
}

py::tuple SimplifyTopology(py::handle object, py::handle offsetsObject, py::handle polygonsObject,
                           py::handle toleranceObject, bool returnIndices) {
    return WithTopologySet("simplify_topology", object, offsetsObject, polygonsObject,
                           [&](auto zero, const Points& points, const auto& set, const std::int64_t* polygons,
                               std::size_t polygonCount) -> py::tuple {
                               using T = decltype(zero);
                               // Converted to the coordinates' type while the GIL is still held,
                               // since the tolerance is a Python object.
                               const T tol = ToValue<T>(toleranceObject, "tolerance");
                               Kept kept;
                               std::vector<std::int64_t> offsetsOut;
                               {
                                   py::gil_scoped_release release;
                                   PreserveTopology<T>(set, polygons, polygonCount, tol, kept, offsetsOut);
                               }
                               return ManyResult(KeptResult<T>(points, std::move(kept), returnIndices),
                                                 std::move(offsetsOut));
                           });
}

// These strings reach the Python caller, so changing one changes the interface. The switch has no
// default, which lets a compiler warn about an enumerator without a case; the return after it
// covers a value outside the enumeration.
const char* FaultKindName(TopologyFaultKind kind) {
    switch (kind) {
        case TopologyFaultKind::kNone:
            return "none";
        case TopologyFaultKind::kCollapsedRing:
            return "collapsed_ring";
        case TopologyFaultKind::kSegmentsMeet:
            return "segments_meet";
        case TopologyFaultKind::kHoleNotInShell:
            return "hole_not_in_shell";
        case TopologyFaultKind::kHoleInHole:
            return "hole_in_hole";
        case TopologyFaultKind::kPolygonInPolygon:
            return "polygon_in_polygon";
        case TopologyFaultKind::kRingsCross:
            return "rings_cross";
    }
    return "unknown";
}

// the first fault as (kind, description, first place, second place), or None
py::object FindTopologyFaults(py::handle object, py::handle offsetsObject, py::handle polygonsObject) {
    // The fault comes back by value, so it can still be read after the arrays that WithTopologySet
    // opened are gone.
    const TopologyFault fault = WithTopologySet(
        "find_topology_faults", object, offsetsObject, polygonsObject,
        [&](auto zero, const Points&, const auto& set, const std::int64_t* polygons, std::size_t polygonCount) {
            using T = decltype(zero);
            // Lasts until the lambda returns, so the GIL is held again before the tuples below are
            // built.
            py::gil_scoped_release release;
            return FindFaults<T>(set, polygons, polygonCount);
        });
    if (!fault) return py::none();
    // A place becomes (part, polygon, from, to), with None where it belongs to no polygon. Both
    // branches are wrapped in py::object because the conditional needs one common type.
    const auto place = [](const TopologyPlace& p) {
        return py::make_tuple(
            p.part, p.polygon == TopologyPlace::kNoPolygon ? py::object(py::none()) : py::object(py::int_(p.polygon)),
            p.from, p.to);
    };
    return py::make_tuple(FaultKindName(fault.kind), lomir::Describe(fault), place(fault.first), place(fault.second));
}

// the ranks' record, as NumPy sees it
py::dtype RankDtype() {
    // Kernels write Rank structs straight into NumPy's memory, so the struct and the dtype must
    // agree byte for byte. A change to Rank stops the build here instead of shifting the fields
    // that Python reads.
    static_assert(sizeof(lomir::Rank) == 16 && offsetof(lomir::Rank, order) == 0 && offsetof(lomir::Rank, level) == 8,
                  "lomir: a Rank is an order and a level, 8 bytes each");
    // Unsigned `order` at byte 0, then double `level` at byte 8: a list of (name, format) pairs is
    // packed in this order, with no gaps.
    py::list fields;
    fields.append(py::make_tuple("order", "<u8"));
    fields.append(py::make_tuple("level", "<f8"));
    return py::dtype::from_args(fields);
}

// Returns one record per point of `coords`, whether or not a polyline covers it, so that the
// result lines up with the points when it is passed to SelectMany.
py::array RankMany(py::handle object, py::handle offsetsObject, bool visvalingam, unsigned threads) {
    const Points points = ReadPoints(object, "coords");
    const py::array_t<std::int64_t> offsets = ReadOffsets(offsetsObject, "offsets");
    // The memory starts out uninitialised. The loop below therefore fills every record first, and
    // the kernel then overwrites those inside a polyline: with offsets {2, 5} over 6 points,
    // points 0, 1 and 5 keep order 0 and an infinite level.
    py::array ranks(RankDtype(), std::vector<py::ssize_t>{static_cast<py::ssize_t>(points.n)});
    auto* at = static_cast<lomir::Rank*>(ranks.mutable_data());
    WithType(points.type, [&](auto zero) {
        using T = decltype(zero);
        const Kernels<T>& kernels = KernelsOf<T>(points.dim);
        const Set<T> set = MakeSet<T>(points, offsets);
        py::gil_scoped_release release;
        // the points of no polyline (before the first offset, after the last) keep every point
        for (std::size_t i = 0; i < points.n; ++i) at[i] = {0, std::numeric_limits<double>::infinity()};
        kernels.rankMany(set, visvalingam, threads, at);
    });
    return ranks;
}

// Selects from ranks computed earlier, without ranking again: by `count` if one is given,
// otherwise by `threshold`.
py::tuple SelectMany(py::handle object, py::handle offsetsObject, py::handle ranksObject, py::handle thresholdObject,
                     py::handle countObject, unsigned threads, bool returnIndices) {
    const Points points = ReadPoints(object, "coords");
    const py::array_t<std::int64_t> offsets = ReadOffsets(offsetsObject, "offsets");
    py::array ranks = Contiguous(ranksObject);
    // The kernel reads ranks through a raw pointer at each point's own position. Another record
    // layout would be misread and a shorter array read past its end, so type, shape and length are
    // all checked first.
    if (!ranks.dtype().equal(RankDtype()) || ranks.ndim() != 1 || static_cast<std::size_t>(ranks.size()) != points.n) {
        throw py::value_error("ranks must be the " + std::to_string(points.n) +
                              " records of lomir.rank for these points, not " + std::to_string(ranks.size()) + " of " +
                              DtypeName(ranks));
    }
    // A given count wins, and the threshold object is then not looked at, so it may be None.
    const bool byOrder = !countObject.is_none();
    // py::float_ converts through Python's own float(), which also accepts an integer. It needs an
    // owning object, hence the borrow from the handle.
    const double threshold =
        byOrder ? 0.0 : py::float_(py::reinterpret_borrow<py::object>(thresholdObject)).cast<double>();
    // ToCount looks its value up by name in a dict, so the single count is wrapped in one.
    py::dict countArgs;
    if (byOrder) countArgs["count"] = countObject;
    const std::size_t count = byOrder ? ToCount(countArgs, "count", 0) : 0;
    const auto* at = static_cast<const lomir::Rank*>(ranks.data());
    return WithType(points.type, [&](auto zero) -> py::tuple {
        using T = decltype(zero);
        const Kernels<T>& kernels = KernelsOf<T>(points.dim);
        const Set<T> set = MakeSet<T>(points, offsets);
        Kept kept;
        std::vector<std::int64_t> offsetsOut;
        {
            py::gil_scoped_release release;
            kernels.selectMany(set, at, byOrder, threshold, count, threads, kept, offsetsOut);
        }
        return ManyResult(KeptResult<T>(points, std::move(kept), returnIndices), std::move(offsetsOut));
    });
}

// the Douglas-Peucker rank threshold of a tolerance, computed as the tolerance form squares it
py::float_ LevelOfTolerance(py::handle object, py::handle toleranceObject, bool visvalingam) {
    // The points matter here for their type: it decides the arithmetic in which the tolerance is
    // squared.
    const Points points = ReadPoints(object, "points");
    if (visvalingam) {
        // A length t gives the area t * t, and the level is the square of twice that area. With t
        // = 3 the area is 9 and the level 4 * 81 = 324. This is done in double for every
        // coordinate type.
        const double t = py::float_(py::reinterpret_borrow<py::object>(toleranceObject));
        const double area = t * t;
        return py::float_(4.0 * (area * area));
    }
    // A tolerance of 3 gives 9.0. For float32 the product is rounded to float before it is
    // widened; squaring in double could give a slightly different threshold and so select other
    // points than the tolerance form does.
    return WithType(points.type, [&](auto zero) -> py::float_ {
        using T = decltype(zero);
        const T t = ToValue<T>(toleranceObject, "tolerance");
        // squared as the tolerance forms square it, in the coordinates' type (integers wrap around)
        return py::float_(static_cast<double>(lomir::detail::Mul(t, t)));
    });
}

// A measure of a simplification given as points, `measure(kernels, first, last, simplifiedFirst,
// simplifiedLast, &valid)`, on both arrays read and checked alike, without the GIL.
template <class Measure>
PositionalErrorStatistics MeasureSimplified(py::handle sourceObject, py::handle simplifiedObject, bool& valid,
                                            Measure measure) {
    const Points source = ReadPoints(sourceObject, "points");
    const Points simplified = ReadPoints(simplifiedObject, "simplified");
    // One kernel reads both arrays through pointers of a single T and with a single DIM, so a
    // mismatch would misread the second array.
    if (simplified.type != source.type || simplified.dim != source.dim) {
        throw py::type_error("simplified must have the points' dtype and dimension (" + DtypeName(source.array) + ", " +
                             std::to_string(source.dim) + "), not " + DtypeName(simplified.array) + ", " +
                             std::to_string(simplified.dim));
    }
    return WithType(source.type, [&](auto zero) {
        using T = decltype(zero);
        const Kernels<T>& kernels = KernelsOf<T>(source.dim);
        // Lasts to the end of the lambda, so `measure` runs without the GIL and must not touch
        // Python objects. Its result is plain numbers.
        py::gil_scoped_release release;
        return measure(kernels, source.Data<T>(), source.Data<T>() + source.n * source.dim, simplified.Data<T>(),
                       simplified.Data<T>() + simplified.n * simplified.dim, &valid);
    });
}

// Returns (error, valid). The flag starts out false and the kernel sets it through the pointer.
py::tuple MaxError(py::handle sourceObject, py::handle simplifiedObject) {
    bool valid = false;
    const PositionalErrorStatistics s = MeasureSimplified(
        sourceObject, simplifiedObject, valid,
        [](const auto& kernels, auto first, auto last, auto sFirst, auto sLast, bool* ok) {
            // maxError yields a single double, so it is put in the `max` field to fit
            // MeasureSimplified's return type. The zeros are fillers, and the caller reads `max`
            // alone.
            return PositionalErrorStatistics{kernels.maxError(first, last, sFirst, sLast, ok), 0.0, 0.0, 0.0};
        });
    return py::make_tuple(s.max, valid);
}

// Like MaxError, but the simplification is given as indices into the points, so there is no second
// set of coordinates whose type and dimension must match.
py::tuple MaxErrorOfIndices(py::handle sourceObject, py::handle indicesObject) {
    const Points source = ReadPoints(sourceObject, "points");
    // The indices go through the same reader as offsets, which yields the int64 array that the
    // kernel walks by pointer.
    const py::array_t<std::int64_t> indices = ReadOffsets(indicesObject, "indices");
    return WithType(source.type, [&](auto zero) -> py::tuple {
        using T = decltype(zero);
        const Kernels<T>& kernels = KernelsOf<T>(source.dim);
        bool valid = false;
        double error = 0.0;
        {
            py::gil_scoped_release release;
            error = kernels.maxErrorOfIndices(source.Data<T>(), source.Data<T>() + source.n * source.dim,
                                              indices.data(), indices.data() + indices.size(), &valid);
        }
        return py::make_tuple(error, valid);
    });
}

py::tuple PositionalErrors(py::handle sourceObject, py::handle simplifiedObject) {
    bool valid = false;
    const PositionalErrorStatistics s =
        MeasureSimplified(sourceObject, simplifiedObject, valid,
                          [](const auto& kernels, auto first, auto last, auto sFirst, auto sLast, bool* ok) {
                              return kernels.positionalErrors(first, last, sFirst, sLast, ok);
                          });
    // The tuple carries no names, so this order is what the caller unpacks.
    return py::make_tuple(s.max, s.sum, s.mean, s.std, valid);
}

}  // namespace

}  // namespace lomir::python

// Python sees the functions under the names given here. pybind11 pairs the py::arg names with the
// C++ parameters by position, so a parameter that is added or moved needs the same change in its
// def.
PYBIND11_MODULE(_lomir, m) {
    namespace py = pybind11;
    namespace lp = lomir::python;
    m.doc() = "The compiled core of lomir: array functions over the C++ library. Use the lomir package.";

    // Maps each library name to its number in Routine, "SimplifyDouglasPeucker" to 0 for example.
    // Callers pass that number back as `routine`, so the Python side needs no copy of the
    // enumeration's order.
    py::dict routines;
    for (const auto& [name, routine] : lp::kRoutineNames) routines[name] = static_cast<int>(routine);
    m.attr("routines") = routines;
    // Built by the same function that SelectMany compares against, so an array made with this
    // dtype passes its type check.
    m.attr("rank_dtype") = lp::RankDtype();

    m.def("simplify", &lp::Simplify, py::arg("points"), py::arg("routine"), py::arg("args"), py::arg("ring"),
          py::arg("drop_collapsed"), py::arg("return_indices"));
    m.def("simplify_many", &lp::SimplifyMany, py::arg("coords"), py::arg("offsets"), py::arg("routine"),
          py::arg("args"), py::arg("rings"), py::arg("drop_collapsed"), py::arg("return_indices"));
    m.def("simplify_topology", &lp::SimplifyTopology, py::arg("coords"), py::arg("ring_offsets"),
          py::arg("polygon_offsets"), py::arg("tolerance"), py::arg("return_indices"));
    m.def("find_topology_faults", &lp::FindTopologyFaults, py::arg("coords"), py::arg("ring_offsets"),
          py::arg("polygon_offsets"));
    m.def("rank_many", &lp::RankMany, py::arg("coords"), py::arg("offsets"), py::arg("visvalingam"),
          py::arg("threads"));
    m.def("select_many", &lp::SelectMany, py::arg("coords"), py::arg("offsets"), py::arg("ranks"), py::arg("threshold"),
          py::arg("count"), py::arg("threads"), py::arg("return_indices"));
    m.def("level_of_tolerance", &lp::LevelOfTolerance, py::arg("points"), py::arg("tolerance"), py::arg("visvalingam"));
    m.def("max_error", &lp::MaxError, py::arg("points"), py::arg("simplified"));
    m.def("max_error_of_indices", &lp::MaxErrorOfIndices, py::arg("points"), py::arg("indices"));
    m.def("positional_errors", &lp::PositionalErrors, py::arg("points"), py::arg("simplified"));

    lp::RegisterWkb(m);
    lp::RegisterGdal(m);
}
