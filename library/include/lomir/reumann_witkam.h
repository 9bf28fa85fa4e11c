// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "core.h"

namespace lomir {

/// Reumann-Witkam: keeps the points where the polyline leaves a strip of half-width `tol` around
/// the infinite line through the current key and the point after it.
///
/// Requirements: see core.h. A point at exactly `tol` from the line leaves the strip. A squared
/// tolerance of 0 copies the input.
/// \param first, last  the input coordinates
/// \param tol          half the width of the strip
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyReumannWitkam(ForwardIterator first, ForwardIterator last,
                                     detail::ValueType<ForwardIterator> tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;

    const T tol2 = detail::Mul(tol, tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || tol2 == T(0)) return CopyUnchanged(first, last, result);

    result = WritePoint<DIM>(first, result);
    auto key = detail::Load<DIM, T>(first);
    ForwardIterator prev = detail::Next<DIM>(first);
    auto direction = detail::Load<DIM, T>(prev);
    // the second point only fixes the first strip's direction; testing starts at the third
    for (ForwardIterator p = detail::Next<DIM>(prev); p != last; prev = p, p = detail::Next<DIM>(p)) {
        const auto point = detail::Load<DIM, T>(p);
        if (detail::SquaredLineDistanceArray<DIM>(key.data(), direction.data(), point.data()) < tol2) continue;
        result = WritePoint<DIM>(prev, result);
        key = detail::Load<DIM, T>(prev);
        direction = point;
    }
    return WritePoint<DIM>(prev, result);
}

}  // namespace lomir
