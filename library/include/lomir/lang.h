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

    // The runs of core.h: a window that holds a point with a non-finite coordinate is never
    // accepted (the distance of such a point is NaN or infinite: the end and any interior point
    // whose distance is NaN or too large are tested), so the first such point after the key marks
    // where the run ends; the windows are cut back to end before it, and once the run is done the
    // rest goes by runs.
    const std::ptrdiff_t n = coordinateCount / dim;
    const auto byRuns = [tol, look_ahead](BidirectionalIterator f, BidirectionalIterator l, auto out) {
        return SimplifyLang<DIM>(f, l, tol, look_ahead, out);
    };
    constexpr bool mayHold = detail::kMayHoldNonFinite<T>;
    if constexpr (mayHold) {
        if (!detail::FinitePoint<DIM>(first)) return detail::SimplifyFiniteRuns<DIM>(first, 0, n, result, byRuns);
    }
    std::ptrdiff_t runEnd = n;  // the first non-finite point found after the key, n for none

    result = detail::WriteKept<DIM>(first, 0, result);
    BidirectionalIterator key = first;
    std::ptrdiff_t keyIndex = 0;
    std::ptrdiff_t remaining = n - 1;
    std::ptrdiff_t step = lookAhead(remaining);
    remaining -= step;
    BidirectionalIterator end = detail::Next<DIM>(key, step);
    std::ptrdiff_t endIndex = step;
    auto keyPoint = detail::Load<DIM, T>(key);
    do {
        const auto endPoint = detail::Load<DIM, T>(end);
        T maxd = T(0);
        std::ptrdiff_t cut = n;  // a non-finite point of the window
        if (mayHold && !detail::FiniteArray<DIM>(endPoint.data())) cut = endIndex;
        const BidirectionalIterator stop = cut == n ? end : detail::Next<DIM>(key);
        for (BidirectionalIterator r = detail::Next<DIM>(key); r != stop; r = detail::Next<DIM>(r)) {
            const auto point = detail::Load<DIM, T>(r);
            const T d = detail::SquaredSegmentDistanceArray<DIM>(keyPoint.data(), endPoint.data(), point.data());
            if (d > maxd) maxd = d;
            if constexpr (mayHold) {
                if ((d != d || maxd > tol2) && !detail::FiniteArray<DIM>(point.data())) {
                    cut = keyIndex + detail::CoordinateCount(key, r) / dim;
                    break;
                }
            }
            if (maxd > tol2) break;  // only a shortcut: the window is rejected either way
        }
        if (cut < n) {
            // the run ends before `cut`: at the key itself, which is written, or the window ends there
            runEnd = cut;
            if (cut == keyIndex + 1) break;
            end = detail::Next<DIM>(end, cut - 1 - endIndex);
            endIndex = cut - 1;
            remaining = 0;
            continue;
        }
        if (maxd < tol2) {
            result = detail::WriteKept<DIM>(end, endIndex, result);
            step = lookAhead(remaining);
            remaining -= step;
            key = end;
            keyIndex = endIndex;
            keyPoint = endPoint;
            end = detail::Next<DIM>(end, step);
            endIndex += step;
        } else {
            end = detail::Next<DIM>(end, -1);
            --endIndex;
            ++remaining;
        }
    } while (step != 0);
    if (mayHold && runEnd < n) {
        return detail::EndRunAt<DIM>(key, true, detail::Next<DIM>(key), runEnd, n, result, byRuns);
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
