// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core.h"

namespace lomir {

/// Lang: from each key, tries a window of up to `look_ahead` points and accepts it when every
/// point inside lies closer than `tol` to the segment from the key to the window's end; a
/// rejected window is shortened by one point from its end and tried again.
///
/// Requirements: see core.h, with bidirectional iterators. `look_ahead` below 2 and a squared
/// tolerance that is 0, not a number or (after integer wrap-around) negative copy the input.
/// Error: a dropped point lies below `tol` from the kept segment that spans it, the chord of its
/// window (a point whose distance is not a number does not reject a window).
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
    using T = detail::ValueType<BidirectionalIterator>;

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

    result = detail::WriteKept<DIM>(first, 0, result);
    BidirectionalIterator key = first;
    std::ptrdiff_t remaining = coordinateCount / static_cast<std::ptrdiff_t>(DIM) - 1;
    std::ptrdiff_t step = lookAhead(remaining);
    remaining -= step;
    BidirectionalIterator end = detail::Next<DIM>(key, step);
    std::ptrdiff_t endIndex = step;
    auto keyPoint = detail::Load<DIM, T>(key);
    do {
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
            step = lookAhead(remaining);
            remaining -= step;
            key = end;
            keyPoint = endPoint;
            end = detail::Next<DIM>(end, step);
            endIndex += step;
        } else {
            end = detail::Next<DIM>(end, -1);
            --endIndex;
            ++remaining;
        }
    } while (step != 0);
    return result;
}

}  // namespace lomir
