// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>

#include "core.h"
#include "detail/records.h"
#include "detail/scans.h"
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

/// Douglas-Peucker: thins the input with the radial distance routine, then keeps the interior
/// point farthest from the chord while it lies farther than `tol`, and splits there, until no
/// part has a point beyond the tolerance. Uses an explicit stack, never recursion.
///
/// Requirements: see core.h. Allocates one array of the value type as long as the input (not
/// needed when the input is contiguous memory that the radial pass keeps whole), one byte per
/// point and the stack; all are freed on every exit. A point at exactly `tol` from its
/// chord is dropped. `tol` equal to 0 copies the input. Nothing is written before the search ends.
/// \param first, last  the input coordinates
/// \param tol          the distance tolerance
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyDouglasPeucker(ForwardIterator first, ForwardIterator last,
                                      detail::ValueType<ForwardIterator> tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);

    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || tol == T(0)) return CopyUnchanged(first, last, result);

    const T tol2 = detail::Mul(tol, tol);
    // when the input is contiguous memory and the radial pass would keep every point, the thinned
    // polyline is the input itself: the search reads it in place instead of a copy
    std::unique_ptr<T[]> copy;
    const T* coords = nullptr;
    std::ptrdiff_t m = coordinateCount / dim;
    if constexpr (detail::IsContiguous<ForwardIterator>) {
        if (detail::RadialKeepsAll<DIM>(detail::ContiguousData(first), m, tol2)) coords = detail::ContiguousData(first);
    }
    if (coords == nullptr) {
        copy.reset(new T[static_cast<std::size_t>(coordinateCount)]);
        m = (SimplifyRadialDistance<DIM>(first, last, tol, copy.get()) - copy.get()) / dim;
        coords = copy.get();
    }

    // one byte per point: a flag per thinned point, or, for long two-dimensional double input, one
    // bit per point followed by the block bounds of the search
    const auto pointCount = static_cast<std::size_t>(coordinateCount / dim);
    std::unique_ptr<unsigned char[]> scratch(new unsigned char[pointCount]);
    const detail::PointFlags flags = detail::SplitAtKeyPoints<DIM>(coords, m, tol2, scratch.get(), pointCount);

    for (std::ptrdiff_t i = 0; i < m; ++i) {
        if (flags.Kept(i)) result = WritePoint<DIM>(coords + i * dim, result);
    }
    return result;
}

}  // namespace lomir
