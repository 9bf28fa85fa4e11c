// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "core.h"
#include "detail/scans.h"

namespace lomir {

namespace detail {
template <class T, class OutputIterator>
OutputIterator ReumannWitkamPairs(const T* points, std::ptrdiff_t n, T tol2, OutputIterator result);
}  // namespace detail

/// Reumann-Witkam: keeps the points where the polyline leaves a strip of half-width `tol` around
/// the infinite line through the current key and the point after it.
///
/// Requirements: see core.h. A point at exactly `tol` from the line leaves the strip. A squared
/// tolerance that is 0 or NaN copies the input; a negative `tol` acts as its magnitude. A point
/// with a non-finite coordinate is kept and splits the polyline, each run of finite points
/// simplified on its own (core.h): such a point leaves every strip, and the strips through it
/// let the next point go too, which is exactly where the next run starts, so the one pass needs
/// no test of its own.
/// Error: none bounded. A dropped point lies below `tol` from the line of its strip, but the point
/// after the key fixes that line untested, so the line may run anywhere and a spike there is lost
/// (`{0,0, 0.01,100, 0.02,0, 0.03,0, 0.04,0}` at `tol` 1 keeps only the ends).
/// \param first, last  the input coordinates
/// \param tol          half the width of the strip
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyReumannWitkam(ForwardIterator first, ForwardIterator last,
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

    if constexpr (detail::UsesPairScans<DIM, ForwardIterator>) {
        return detail::ReumannWitkamPairs(detail::ContiguousData(first), coordinateCount / 2, tol2, result);
    }
    result = detail::WriteKept<DIM>(first, 0, result);
    auto key = detail::Load<DIM, T>(first);
    ForwardIterator prev = detail::Next<DIM>(first);
    auto prevPoint = detail::Load<DIM, T>(prev);
    // the strip's direction and its squared length change only with the key; per point the same
    // operations as SquaredLineDistanceArray remain
    auto v = detail::Difference<DIM>(prevPoint.data(), key.data());
    T cv = detail::DotArray<DIM>(v.data(), v.data());
    // the second point only fixes the first strip's direction; testing starts at the third
    std::ptrdiff_t i = 2;  // the index of p
    for (ForwardIterator p = detail::Next<DIM>(prev); p != last; prev = p, p = detail::Next<DIM>(p), ++i) {
        const auto point = detail::Load<DIM, T>(p);
        const auto w = detail::Difference<DIM>(point.data(), key.data());
        const double t = detail::Fraction(detail::DotArray<DIM>(w.data(), v.data()), cv);
        const auto proj = detail::ProjectArray<DIM>(key.data(), v.data(), t);
        if (detail::SquaredDistanceArray<DIM>(point.data(), proj.data()) < tol2) {
            prevPoint = point;
            continue;
        }
        result = detail::WriteKept<DIM>(prev, i - 1, result);
        key = prevPoint;
        prevPoint = point;
        v = detail::Difference<DIM>(point.data(), key.data());
        cv = detail::DotArray<DIM>(v.data(), v.data());
    }
    return detail::WriteKept<DIM>(prev, i - 1, result);
}

namespace detail {

// Reumann-Witkam on contiguous two-dimensional doubles or floats, a strip at a time
template <class T, class OutputIterator>
OutputIterator ReumannWitkamPairs(const T* points, std::ptrdiff_t n, T tol2, OutputIterator result) {
    result = WriteKept<2>(points, 0, result);
    std::ptrdiff_t key = 0, direction = 1, i = 2;
    while ((i = LeaveStrip(points, key, direction, i, n, tol2)) < n) {
        // the point before the one that left becomes the key; the strip turns towards the leaver
        result = WriteKept<2>(points + 2 * (i - 1), i - 1, result);
        key = i - 1;
        direction = i;
        ++i;
    }
    return WriteKept<2>(points + 2 * (n - 1), n - 1, result);
}

}  // namespace detail

/// Reumann-Witkam on a range: `points` is anything with begin() and end() (core.h).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyReumannWitkam(const Range& points, detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                                     OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyReumannWitkam<DIM>(std::begin(points), std::end(points), tol, result);
}

}  // namespace lomir
