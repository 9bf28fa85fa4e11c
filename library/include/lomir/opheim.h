// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "core.h"
#include "detail/scans.h"

namespace lomir {

namespace detail {
template <class T, class OutputIterator>
OutputIterator OpheimPairs(const T* points, std::ptrdiff_t n, T min2, T max2, OutputIterator result);
}  // namespace detail

/// Opheim: from each key, skips the points within `min_tol` of it, fixes a ray from the key
/// through the point before the first one outside that radius, and drops the following points
/// while they stay within `max_tol` of the key and within `min_tol` of the ray.
///
/// Requirements: see core.h. All three comparisons are strict. A squared `min_tol` or `max_tol`
/// of 0 copies the input; no relation between the two is required.
/// \param first, last  the input coordinates
/// \param min_tol      the radius skipped around the key, and the half-width of the ray's corridor
/// \param max_tol      the largest distance from the key that a dropped point may have
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyOpheim(ForwardIterator first, ForwardIterator last, detail::ValueType<ForwardIterator> min_tol,
                              detail::ValueType<ForwardIterator> max_tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;

    const T min2 = detail::Mul(min_tol, min_tol);
    const T max2 = detail::Mul(max_tol, max_tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || min2 == T(0) || max2 == T(0)) {
        return CopyUnchanged(first, last, result);
    }

    if constexpr (detail::UsesPairScans<DIM, ForwardIterator>) {
        return detail::OpheimPairs(detail::ContiguousData(first), coordinateCount / 2, min2, max2, result);
    }
    result = WritePoint<DIM>(first, result);
    auto r0 = detail::Load<DIM, T>(first);
    auto r1 = r0;
    bool rayDefined = false;
    ForwardIterator pi = detail::Next<DIM>(first);
    for (ForwardIterator pj = detail::Next<DIM>(pi); pj != last; pi = pj, pj = detail::Next<DIM>(pj)) {
        const auto point = detail::Load<DIM, T>(pj);
        const T keyDistance = detail::SquaredDistanceArray<DIM>(r0.data(), point.data());
        if (!rayDefined) {
            if (keyDistance < min2) continue;
            // the ray runs through the point before the first one outside the radius
            r1 = detail::Load<DIM, T>(pi);
            rayDefined = true;
        }
        if (keyDistance < max2 && detail::SquaredRayDistanceArray<DIM>(r0.data(), r1.data(), point.data()) < min2) {
            continue;
        }
        result = WritePoint<DIM>(pi, result);
        r0 = detail::Load<DIM, T>(pi);
        rayDefined = false;
    }
    // pi is now the last point
    return WritePoint<DIM>(pi, result);
}

namespace detail {

// Opheim on contiguous two-dimensional doubles or floats: a radius, then a corridor, at a time
template <class T, class OutputIterator>
OutputIterator OpheimPairs(const T* points, std::ptrdiff_t n, T min2, T max2, OutputIterator result) {
    result = WritePoint<2>(points, result);
    std::ptrdiff_t r0 = 0, j = 2;
    while (j < n) {
        // skip the points within the minimum distance of the key; the point before the first one
        // outside fixes the ray, and that point is tested against the corridor at once
        j = LeaveRadius(points, r0, j, n, min2);
        if (j == n) break;
        j = LeaveCorridor(points, r0, j - 1, j, n, min2, max2);
        if (j == n) break;
        result = WritePoint<2>(points + 2 * (j - 1), result);
        r0 = j - 1;
        ++j;
    }
    return WritePoint<2>(points + 2 * (n - 1), result);
}

}  // namespace detail

}  // namespace lomir
