// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stack>
#include <vector>

#include "core.h"
#include "radial_distance.h"

namespace lomir {

/// A pending sub-polyline: the positions (point index times DIM) of its first and last point.
struct SubPolyline {
    std::ptrdiff_t first;  ///< position of the first point
    std::ptrdiff_t last;   ///< position of the last point
};

/// The interior point farthest from a sub-polyline's chord: its position (0 when the
/// sub-polyline has no interior point) and its squared distance to the chord.
template <class T>
struct KeyPoint {
    std::ptrdiff_t index;  ///< position of the key point, 0 for none
    T dist2;               ///< its squared distance to the chord
};

/// Finds the key point of the sub-polyline from position `first` to position `last` of `coords`.
/// Of several points at the same greatest distance the last one wins.
template <unsigned DIM, class T>
KeyPoint<T> LocateKeyPoint(const T* coords, std::ptrdiff_t first, std::ptrdiff_t last) {
    KeyPoint<T> key{0, T(0)};
    const T* s1 = coords + first;
    const T* s2 = coords + last;
    for (std::ptrdiff_t p = first + static_cast<std::ptrdiff_t>(DIM); p < last; p += static_cast<std::ptrdiff_t>(DIM)) {
        const T d = detail::SquaredSegmentDistanceArray<DIM>(s1, s2, coords + p);
        if (d >= key.dist2) key = {p, d};
    }
    return key;
}

/// Douglas-Peucker: thins the input with the radial distance routine, then keeps the interior
/// point farthest from the chord while it lies farther than `tol`, and splits there, until no
/// part has a point beyond the tolerance. Uses an explicit stack, never recursion.
///
/// Requirements: see core.h. Allocates one array of the value type as long as the input, one
/// byte per point and the stack; all are freed on every exit. A point at exactly `tol` from its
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
    std::unique_ptr<T[]> coords(new T[static_cast<std::size_t>(coordinateCount)]);
    const std::ptrdiff_t m = (SimplifyRadialDistance<DIM>(first, last, tol, coords.get()) - coords.get()) / dim;

    std::unique_ptr<bool[]> keep(new bool[static_cast<std::size_t>(coordinateCount / dim)]);
    std::fill(keep.get(), keep.get() + m, false);
    keep[0] = true;
    keep[m - 1] = true;

    std::stack<SubPolyline, std::vector<SubPolyline>> pending;
    pending.push({0, (m - 1) * dim});
    while (!pending.empty()) {
        const SubPolyline s = pending.top();
        pending.pop();
        const KeyPoint<T> k = LocateKeyPoint<DIM>(coords.get(), s.first, s.last);
        if (k.index != 0 && k.dist2 > tol2) {
            keep[k.index / dim] = true;
            pending.push({k.index, s.last});
            pending.push({s.first, k.index});
        }
    }

    for (std::ptrdiff_t i = 0; i < m; ++i) {
        if (keep[i]) result = WritePoint<DIM>(coords.get() + i * dim, result);
    }
    return result;
}

}  // namespace lomir
