// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "core.h"
#include "detail/finite_runs.h"
#include "detail/scans.h"

namespace lomir {

namespace detail {
template <class T, class OutputIterator>
OutputIterator RadialDistancePairs(const T* points, std::ptrdiff_t n, T tol2, OutputIterator result);
}  // namespace detail

/// Radial distance: drops every point closer than `tol` to the last kept point.
///
/// Requirements: see core.h. A point at exactly `tol` from the key is kept; the last point is
/// always written. A squared tolerance that is 0 or NaN copies the input; a negative `tol` acts
/// as its magnitude. A point with a non-finite coordinate is kept and splits the polyline, each
/// run of finite points simplified on its own (core.h).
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
    static_assert(detail::CheckOutput<OutputIterator>());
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
    // a point with a non-finite coordinate leaves every radius, and so does the point after it (the
    // start of the next run): the pass writes both, and only a point that leaves after others
    // stayed within the radius is tested, as the run before it (core.h) ends at the point before
    const auto byRuns = [tol](ForwardIterator f, ForwardIterator l, auto out) {
        return SimplifyRadialDistance<DIM>(f, l, tol, out);
    };
    result = detail::WriteKept<DIM>(first, 0, result);
    auto key = detail::Load<DIM, T>(first);
    [[maybe_unused]] ForwardIterator keyAt = first;
    [[maybe_unused]] std::ptrdiff_t keyIndex = 0;
    ForwardIterator current = detail::Next<DIM>(first);
    for (std::ptrdiff_t i = 1; i < pointCount - 1; ++i) {
        const auto point = detail::Load<DIM, T>(current);
        if (!(detail::SquaredDistanceArray<DIM>(key.data(), point.data()) < tol2)) {
            if constexpr (detail::kMayHoldNonFinite<T>) {
                if (i - 1 > keyIndex && !detail::FiniteArray<DIM>(point.data())) {
                    return detail::EndRunAt<DIM>(detail::Next<DIM>(keyAt, i - 1 - keyIndex), false, current, i,
                                                 pointCount, result, byRuns);
                }
                keyAt = current;
                keyIndex = i;
            }
            result = detail::WriteKept<DIM>(current, i, result);
            key = point;
        }
        current = detail::Next<DIM>(current);
    }
    if constexpr (detail::kMayHoldNonFinite<T>) {
        if (pointCount - 2 > keyIndex && !detail::FinitePoint<DIM>(current)) {
            return detail::EndRunAt<DIM>(detail::Next<DIM>(keyAt, pointCount - 2 - keyIndex), false, current,
                                         pointCount - 1, pointCount, result, byRuns);
        }
    }
    return detail::WriteKept<DIM>(current, pointCount - 1, result);
}

namespace detail {

// the radial distance pass on contiguous two-dimensional doubles or floats: from each key, the
// first point that leaves its radius is written and becomes the key; the last point always is.
// Where the point after the key left at once, so may the point after the new key: it is tested
// on its own first, without the set-up of a scan, which a small tolerance would pay per point.
// A non-finite point leaves every radius, and so does the point after it, the start of the next
// run: the pass writes both. The run before such a point ends at the point before it, which must
// be written too where it is not the key, and from the point after it the pass goes on as a pass
// of the next run would. So only a point found by a scan, after others stayed within the radius,
// is looked at for finiteness.
template <class T, class OutputIterator>
OutputIterator RadialDistancePairs(const T* points, std::ptrdiff_t n, T tol2, OutputIterator result) {
    result = WriteKept<2>(points, 0, result);
    std::ptrdiff_t key = 0;
    bool leftAtOnce = false;
    while (key < n - 2) {
        std::ptrdiff_t next = key + 1;
        if (!leftAtOnce || SquaredDistanceArray<2>(points + 2 * key, points + 2 * next) < tol2) {
            next = LeaveRadius(points, key, leftAtOnce ? key + 2 : key + 1, n - 1, tol2);
            if (next == n - 1) break;
            if (!FiniteArray<2>(points + 2 * next) && next > key + 1) {
                result = WriteKept<2>(points + 2 * (next - 1), next - 1, result);
            }
        }
        leftAtOnce = next == key + 1;
        key = next;
        result = WriteKept<2>(points + 2 * key, key, result);
    }
    if (n - 2 > key && !FiniteArray<2>(points + 2 * (n - 1))) {
        result = WriteKept<2>(points + 2 * (n - 2), n - 2, result);
    }
    return WriteKept<2>(points + 2 * (n - 1), n - 1, result);
}

}  // namespace detail

/// Radial distance on a range: `points` is anything with begin() and end() (core.h).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyRadialDistance(const Range& points, detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                                      OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyRadialDistance<DIM>(std::begin(points), std::end(points), tol, result);
}

}  // namespace lomir
