// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "core.h"
#include "detail/finite_runs.h"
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
/// that is 0 or NaN copies the input; no relation between the two is required, and a negative
/// one acts as its magnitude. A point with a non-finite coordinate is kept and splits the
/// polyline, each run of finite points simplified on its own (core.h).
/// Error: none bounded. A dropped point lies below `min_tol` from the key, or below `max_tol`
/// from the key and below `min_tol` from the ray, except the point after the key, which fixes the
/// ray when the next one is outside the radius and is never tested: `max_tol` does not bound it
/// (`{0,0, 100,0, 10,0.5, 200,50}` at `min_tol` 2 and `max_tol` 20 drops (100, 0), 100 from the key).
/// \param first, last  the input coordinates
/// \param min_tol      the radius skipped around the key, and the half-width of the ray's corridor
/// \param max_tol      how far from the key the corridor reaches: a point not closer than that ends it
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyOpheim(ForwardIterator first, ForwardIterator last, detail::ValueType<ForwardIterator> min_tol,
                              detail::ValueType<ForwardIterator> max_tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::CheckOutput<OutputIterator>());
    using T = detail::ValueType<ForwardIterator>;

    const T min2 = detail::Mul(min_tol, min_tol);
    const T max2 = detail::Mul(max_tol, max_tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || detail::NoTolerance(min2) || detail::NoTolerance(max2)) {
        return detail::CopyKept<DIM>(first, last, result);
    }

    if constexpr (detail::UsesPairScans<DIM, ForwardIterator>) {
        return detail::OpheimPairs(detail::ContiguousData(first), coordinateCount / 2, min2, max2, result);
    }
    // a point with a non-finite coordinate leaves every radius and every corridor, so it is always
    // the point after one that is written; the run ends there, and the rest goes by the runs of
    // core.h. The point after the first is never tested, so it is looked at here.
    const std::ptrdiff_t n = coordinateCount / static_cast<std::ptrdiff_t>(DIM);
    const auto byRuns = [min_tol, max_tol](ForwardIterator f, ForwardIterator l, auto out) {
        return SimplifyOpheim<DIM>(f, l, min_tol, max_tol, out);
    };
    if constexpr (detail::kMayHoldNonFinite<T>) {
        if (!detail::FinitePoint<DIM>(first)) return detail::SimplifyFiniteRuns<DIM>(first, 0, n, result, byRuns);
        if (!detail::FinitePoint<DIM>(detail::Next<DIM>(first))) {
            return detail::EndRunAt<DIM>(first, false, detail::Next<DIM>(first), 1, n, result, byRuns);
        }
    }
    result = detail::WriteKept<DIM>(first, 0, result);
    auto r0 = detail::Load<DIM, T>(first);
    auto r1 = r0;
    bool rayDefined = false;
    ForwardIterator pi = detail::Next<DIM>(first);
    std::ptrdiff_t i = 1;  // the index of pi
    for (ForwardIterator pj = detail::Next<DIM>(pi); pj != last; pi = pj, pj = detail::Next<DIM>(pj), ++i) {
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
        if constexpr (detail::kMayHoldNonFinite<T>) {
            if (!detail::FiniteArray<DIM>(point.data()))
                return detail::EndRunAt<DIM>(pi, false, pj, i + 1, n, result, byRuns);
        }
        result = detail::WriteKept<DIM>(pi, i, result);
        r0 = detail::Load<DIM, T>(pi);
        rayDefined = false;
    }
    // pi is now the last point
    return detail::WriteKept<DIM>(pi, i, result);
}

namespace detail {

// Opheim on contiguous two-dimensional doubles or floats: a radius, then a corridor, at a time;
// a non-finite point ends the run before it (core.h), as in the portable loop
template <class T, class OutputIterator>
OutputIterator OpheimPairs(const T* points, std::ptrdiff_t n, T min2, T max2, OutputIterator result) {
    const auto byRuns = [min2, max2](const T* f, const T* l, auto out) {
        return OpheimPairs(f, (l - f) / 2, min2, max2, out);
    };
    if (!FiniteArray<2>(points)) return SimplifyFiniteRuns<2>(points, 0, n, result, byRuns);
    if (!FiniteArray<2>(points + 2)) return EndRunAt<2>(points, false, points + 2, 1, n, result, byRuns);
    result = WriteKept<2>(points, 0, result);
    std::ptrdiff_t r0 = 0, j = 2;
    while (j < n) {
        // skip the points within the minimum distance of the key; the point before the first one
        // outside fixes the ray, and that point is tested against the corridor at once
        j = LeaveRadius(points, r0, j, n, min2);
        if (j == n) break;
        j = LeaveCorridor(points, r0, j - 1, j, n, min2, max2);
        if (j == n) break;
        if (!FiniteArray<2>(points + 2 * j))
            return EndRunAt<2>(points + 2 * (j - 1), false, points + 2 * j, j, n, result, byRuns);
        result = WriteKept<2>(points + 2 * (j - 1), j - 1, result);
        r0 = j - 1;
        ++j;
    }
    return WriteKept<2>(points + 2 * (n - 1), n - 1, result);
}

}  // namespace detail

/// Opheim on a range: `points` is anything with begin() and end() (core.h).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyOpheim(const Range& points, detail::ToleranceOf<detail::RangeIterator<Range>> min_tol,
                              detail::ToleranceOf<detail::RangeIterator<Range>> max_tol, OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyOpheim<DIM>(std::begin(points), std::end(points), min_tol, max_tol, result);
}

}  // namespace lomir
