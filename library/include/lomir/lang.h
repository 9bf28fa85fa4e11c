// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core.h"
#include "detail/finite_runs.h"

namespace lomir {

/// Lang: from each key, tries a window of up to `look_ahead` points and accepts it when every
/// point inside lies closer than `tol` to the segment from the key to the window's end; a
/// rejected window is shortened by one point from its end and tried again.
///
/// Requirements: see core.h, with bidirectional iterators. `look_ahead` below 2 and a squared
/// tolerance that is 0, not a number or (after integer wrap-around) negative copy the input; a
/// negative `tol` acts as its magnitude. A point with a non-finite coordinate is kept and splits
/// the polyline, each run of finite points simplified on its own (core.h): no window reaches
/// past the end of its run.
/// Error: a dropped point lies below `tol` from the kept segment that spans it, the chord of its
/// window (a point of finite coordinates whose distance is not a number, where the arithmetic
/// overflows, does not reject a window).
/// \param first, last  the input coordinates
/// \param tol          the distance tolerance
/// \param look_ahead   the longest window, in points
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class BidirectionalIterator, class OutputIterator>
OutputIterator SimplifyLang(BidirectionalIterator first, BidirectionalIterator last,
                            detail::ValueType<BidirectionalIterator> tol, unsigned look_ahead, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<BidirectionalIterator, std::bidirectional_iterator_tag>,
                  "lomir: bidirectional iterator required");
    static_assert(detail::CheckOutput<OutputIterator>());
    using T = detail::ValueType<BidirectionalIterator>;
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);

    const T tol2 = detail::Mul(tol, tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    // a window without interior points must always be accepted, or the end would move back past
    // the key: that needs 0 < tol2, which fails for 0, NaN and a wrapped-around integer square
    if (!detail::Simplifiable<DIM>(coordinateCount) || look_ahead < 2 || !(tol2 > T(0))) {
        return detail::CopyKept<DIM>(first, last, result);
    }

    const auto lookAhead = [look_ahead](std::ptrdiff_t remaining) {
        return static_cast<std::ptrdiff_t>(
            std::min<std::uintmax_t>(look_ahead, static_cast<std::uintmax_t>(remaining)));
    };

    // The runs of core.h: no window reaches past the end of its run. The points are looked at for
    // finiteness ahead of the windows, a stretch at a time; each window from a key stops short of
    // the first non-finite point found, and once the run before it is done, the rest goes by runs.
    const std::ptrdiff_t n = coordinateCount / dim;
    const auto byRuns = [tol, look_ahead](BidirectionalIterator f, BidirectionalIterator l, auto out) {
        return SimplifyLang<DIM>(f, l, tol, look_ahead, out);
    };
    detail::FiniteScan<DIM, BidirectionalIterator> scan(first, n);
    std::ptrdiff_t scanned = scan.Through(0);  // the points before it are finite
    if (scanned == 0) return detail::SimplifyFiniteRuns<DIM>(first, 0, n, result, byRuns);
    std::ptrdiff_t lastIndex = n - 1;  // the run's last point
    std::ptrdiff_t keyIndex = 0;
    // the step of the first window from the key, within its run
    const auto window = [&]() {
        std::ptrdiff_t step = lookAhead(lastIndex - keyIndex);
        if (keyIndex + step >= scanned) {
            scanned = scan.Through(keyIndex + step);
            if (scanned <= keyIndex + step) {
                lastIndex = scanned - 1;
                step = lookAhead(lastIndex - keyIndex);
            }
        }
        return step;
    };

    result = detail::WriteKept<DIM>(first, 0, result);
    BidirectionalIterator key = first;
    std::ptrdiff_t step = window();
    std::ptrdiff_t remaining = lastIndex - step;
    BidirectionalIterator end = detail::Next<DIM>(key, step);
    std::ptrdiff_t endIndex = step;
    auto keyPoint = detail::Load<DIM, T>(key);
    while (step != 0) {
        const auto endPoint = detail::Load<DIM, T>(end);
        T maxd = T(0);
        for (BidirectionalIterator r = detail::Next<DIM>(key); r != end; r = detail::Next<DIM>(r)) {
            const auto point = detail::Load<DIM, T>(r);
            const T d = detail::SquaredSegmentDistanceArray<DIM>(keyPoint.data(), endPoint.data(), point.data());
            if (d > maxd) maxd = d;
            if (maxd > tol2) break;  // only a shortcut: the window is rejected either way
        }
        if (maxd < tol2) {
            result = detail::WriteKept<DIM>(end, endIndex, result);
            key = end;
            keyIndex = endIndex;
            keyPoint = endPoint;
            step = window();
            remaining = lastIndex - keyIndex - step;
            end = detail::Next<DIM>(end, step);
            endIndex += step;
        } else {
            end = detail::Next<DIM>(end, -1);
            --endIndex;
            ++remaining;
        }
    }
    if (lastIndex < n - 1) {
        return detail::EndRunAt<DIM>(key, true, detail::Next<DIM>(key), lastIndex + 1, n, result, byRuns);
    }
    return result;
}

/// Lang on a range: `points` is anything with begin() and end() whose iterators are bidirectional
/// (core.h).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyLang(const Range& points, detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                            unsigned look_ahead, OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyLang<DIM>(std::begin(points), std::end(points), tol, look_ahead, result);
}

}  // namespace lomir
