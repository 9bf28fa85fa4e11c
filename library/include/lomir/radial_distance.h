// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "core.h"
#include "detail/scans.h"

namespace lomir {

namespace detail {
template <class T, class OutputIterator>
OutputIterator RadialDistancePairs(const T* points, std::ptrdiff_t n, T tol2, OutputIterator result);
}  // namespace detail

/// Radial distance: drops every point closer than `tol` to the last kept point.
///
/// Requirements: see core.h. A point at exactly `tol` from the key is kept; the last point is
/// always written. A squared tolerance that is 0 or NaN copies the input.
/// Error: a dropped point lies below `tol` from the last point kept before it, which starts the
/// kept segment that spans it.
/// \param first, last  the input coordinates
/// \param tol          the radial distance tolerance
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyRadialDistance(ForwardIterator first, ForwardIterator last,
                                      detail::ValueType<ForwardIterator> tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;

    const T tol2 = detail::Mul(tol, tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || detail::NoTolerance(tol2)) {
        return detail::CopyKept<DIM>(first, last, result);
    }

    const std::ptrdiff_t pointCount = coordinateCount / static_cast<std::ptrdiff_t>(DIM);
    if constexpr (detail::UsesPairScans<DIM, ForwardIterator>) {
        return detail::RadialDistancePairs(detail::ContiguousData(first), pointCount, tol2, result);
    }
    result = detail::WriteKept<DIM>(first, 0, result);
    auto key = detail::Load<DIM, T>(first);
    ForwardIterator current = detail::Next<DIM>(first);
    for (std::ptrdiff_t i = 1; i < pointCount - 1; ++i) {
        const auto point = detail::Load<DIM, T>(current);
        if (!(detail::SquaredDistanceArray<DIM>(key.data(), point.data()) < tol2)) {
            result = detail::WriteKept<DIM>(current, i, result);
            key = point;
        }
        current = detail::Next<DIM>(current);
    }
    return detail::WriteKept<DIM>(current, pointCount - 1, result);
}

namespace detail {

// the radial distance pass on contiguous two-dimensional doubles or floats: from each key, the
// first point that leaves its radius is written and becomes the key; the last point always is
template <class T, class OutputIterator>
OutputIterator RadialDistancePairs(const T* points, std::ptrdiff_t n, T tol2, OutputIterator result) {
    result = WriteKept<2>(points, 0, result);
    std::ptrdiff_t key = 0;
    while ((key = LeaveRadius(points, key, key + 1, n - 1, tol2)) < n - 1)
        result = WriteKept<2>(points + 2 * key, key, result);
    return WriteKept<2>(points + 2 * (n - 1), n - 1, result);
}

}  // namespace detail

}  // namespace lomir
