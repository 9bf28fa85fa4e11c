// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core.h"
#include "detail/finite_runs.h"
#include "detail/records.h"
#include "detail/scans.h"
#include "detail/scratch.h"
#include "detail/small_polylines.h"
#include "detail/working_points.h"
#include "radial_distance.h"

namespace lomir {

/// A pending sub-polyline: the positions (point index times DIM) of its first and last point.
using detail::SubPolyline;

/// The interior point farthest from a sub-polyline's chord: its position `index` (0 when the
/// sub-polyline has no interior point) and its squared distance `dist2` to the chord.
using detail::KeyPoint;

/// Finds the key point of the sub-polyline from position `first` to position `last` of `coords`,
/// an array of the value type: `LocateKeyPoint<DIM>(coords, first, last)`. Of several points at
/// the same greatest distance the last one wins.
using detail::LocateKeyPoint;

namespace detail {

// the flag bytes the Douglas-Peucker family keeps on the stack: a byte per point (and a bit more
// for kept indices of a thinned input) of polylines up to about 200 points
constexpr std::size_t kSmallFlagBytes = 256;

// Douglas-Peucker on [first, last) with the tolerance tol: the radial pass first when `radial`,
// then the split of the working points at their key points, then the kept points through
// `result`. The working points are the input itself when it is contiguous memory that the radial
// pass (if any) keeps whole, otherwise a copy; for an index output of thinned points the radial
// pass marks its survivors in one bit per input point, which maps the working points back.
template <bool radial, unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator DouglasPeucker(ForwardIterator first, ForwardIterator last, ValueType<ForwardIterator> tol,
                              OutputIterator result) {
    using T = ValueType<ForwardIterator>;
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);

    const std::ptrdiff_t coordinateCount = CoordinateCount(first, last);
    // a tolerance that is not a number decides nothing: the input stays as it is
    if (!Simplifiable<DIM>(coordinateCount) || tol == T(0) || !(tol == tol)) return CopyKept<DIM>(first, last, result);

    const T tol2 = Mul(tol, tol);
    const std::ptrdiff_t n = coordinateCount / dim;
    // most polylines of map data are a few points long: they take a path of their own (which
    // leaves a polyline with a non-finite coordinate to this one)
    if constexpr (kSmallDims<DIM>) {
        if (n <= kSmallPathPoints<DIM, T> && DouglasPeuckerSmall<radial, DIM>(first, last, n, tol2, result)) {
            return result;
        }
    }
    // whether every point is known to be finite: integer points always are; of floating-point ones
    // the passes before the split tell (the radial pass keeps every non-finite point, and the copy
    // or the search setup looks at every point), and a point that is not sends the input by runs
    bool finite = !kMayHoldNonFinite<T>;
    {
        const T* coords = nullptr;
        std::ptrdiff_t m = n;
        if constexpr (IsContiguous<ForwardIterator>) {
            if (!radial || RadialKeepsAll<DIM>(ContiguousData(first), n, tol2)) {
                coords = ContiguousData(first);
                // every distance between neighbours was finite, so every point but the last is
                if (radial && !finite) finite = FiniteArray<DIM>(coords + (n - 1) * dim);
            }
        }
        // one byte per point: a flag per working point, or, for long two-dimensional input, one bit
        // per point followed by the block bounds of the search; then, for the indices of thinned
        // points, one bit per input point
        const auto bytes = static_cast<std::size_t>(n);
        const bool mapped = radial && IsIndexOutput<OutputIterator> && coords == nullptr;
        const std::size_t survivorBytes = mapped ? SurvivorBytes(n) : 0;
        // both on the stack for a small polyline (a few dozen points), else from the thread's
        // scratch arena (SimplifyEach installs one) or the heap
        ScratchBuffer<T> copy(coords == nullptr ? static_cast<std::size_t>(coordinateCount) : 0);
        ScratchBuffer<unsigned char, kSmallFlagBytes> scratch(bytes + survivorBytes);
        unsigned char* survivors = mapped ? scratch.data() + bytes : nullptr;
        if (coords == nullptr) {
            if constexpr (radial) {
                if (survivors != nullptr) std::memset(survivors, 0, survivorBytes);
                m = ThinRadially<DIM>(first, n, tol2, copy.data(), survivors, finite);
            } else {
                finite = CopyFiniteCoordinates(first, last, copy.data());
            }
            coords = copy.data();
        }

        if (finite || !radial) {
            const PointFlags flags = SplitAtKeyPoints<DIM>(coords, m, tol2, scratch.data(), bytes, finite);
            if (finite) return WriteFlagged<DIM>(coords, m, flags, survivors, result);
        }
    }
    return SimplifyFiniteRuns<DIM>(first, 0, n, result, [tol](ForwardIterator f, ForwardIterator l, auto out) {
        return DouglasPeucker<radial, DIM>(f, l, tol, out);
    });
}

}  // namespace detail

/// Douglas-Peucker: thins the input with the radial distance routine, then keeps the interior
/// point farthest from the chord while it lies farther than `tol`, and splits there, until no
/// part has a point beyond the tolerance. Uses an explicit stack, never recursion.
///
/// Error bound: a point the split drops lies within `tol` of the kept segment that spans it, but
/// the radial pass drops points within `tol` of the point kept before them, which the split never
/// sees, so a dropped point may lie up to (not quite) 2 × `tol` from the result: `{0,0, 10,4.9,
/// 10,9.8, 20,0}` at tol 5 keeps the two ends, 9.8 from (10, 9.8). SimplifyDouglasPeuckerClassic
/// bounds the error by `tol` itself.
///
/// Requirements: see core.h. Allocates one array of the value type as long as the input (not
/// needed when the input is contiguous memory that the radial pass keeps whole), one byte per
/// point (one bit more per point for kept indices of a thinned input) and the stack; all are freed
/// on every exit. Input of up to 1 KiB of coordinates (64 two-dimensional doubles) allocates
/// nothing: the arrays are on the stack; inside SimplifyEach larger ones come from its thread's
/// reused scratch. A point at exactly `tol` from its chord is dropped. The check for a tolerance
/// that copies the input is `tol == 0`, on `tol` itself: a `tol` whose square is 0 but which is not
/// 0 itself (1e-200 for double) is no such tolerance, and the split then drops only points on their
/// chords. A `tol` that is not a number copies the input too; a negative `tol` acts as its
/// magnitude. A point with a non-finite coordinate is kept and splits the polyline, each run of
/// finite points simplified on its own (core.h). Nothing is written before the search ends. With
/// lomir::Indices as `result` it writes the input indices of the same points.
/// \param first, last  the input coordinates
/// \param tol          the distance tolerance
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyDouglasPeucker(ForwardIterator first, ForwardIterator last,
                                      detail::ToleranceOf<ForwardIterator> tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::CheckOutput<OutputIterator>());
    if constexpr (detail::ReadsCoordinates<ForwardIterator>) {
        return detail::DouglasPeucker<true, DIM>(first, last, tol, result);
    } else {
        return result;
    }
}

/// Douglas-Peucker on a range: `points` is anything with begin() and end() (a container, a
/// built-in array, a lomir::Coordinates view, which must be made for the same DIM).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyDouglasPeucker(const Range& points, detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                                      OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyDouglasPeucker<DIM>(std::begin(points), std::end(points), tol, result);
}

}  // namespace lomir
