// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core.h"
#include "detail/finite_runs.h"

namespace lomir {

/// Nth point: keeps the first point, every n-th point after it and the last point.
///
/// Requirements: see core.h. `n` below 2 copies the input. A point with a non-finite coordinate
/// is kept and splits the polyline, each run of finite points counted from its own first point
/// (core.h); so every point is looked at once, though only the kept ones are written.
/// Error: none bounded. Points are not looked at, only counted, so a dropped point may lie any
/// distance from the result.
/// \param first, last  the input coordinates
/// \param n            keep every n-th point
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyNthPoint(ForwardIterator first, ForwardIterator last, unsigned n, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::CheckOutput<OutputIterator>());
    if constexpr (!detail::ReadsCoordinates<ForwardIterator>) {
        return result;  // refused with a plain message
    } else {
        const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
        if (!detail::Simplifiable<DIM>(coordinateCount) || n < 2) return detail::CopyKept<DIM>(first, last, result);

        const std::ptrdiff_t points = coordinateCount / static_cast<std::ptrdiff_t>(DIM);
        // the runs of core.h: the points are looked at for finiteness ahead of the steps, a short
        // stretch at a time (other input than contiguous memory, which the steps would not read
        // whole, once before them); from the first non-finite point on, the rest goes by runs
        const auto byRuns = [n](ForwardIterator f, ForwardIterator l, auto out) {
            return SimplifyNthPoint<DIM>(f, l, n, out);
        };
        detail::FiniteScan<DIM, ForwardIterator> scan(first, points);
        std::ptrdiff_t scanned = scan.Through(0);  // the points before it are finite
        if (scanned == 0 || (!detail::IsContiguous<ForwardIterator> && scan.Through(points - 1) < points)) {
            return detail::SimplifyFiniteRuns<DIM>(first, 0, points, result, byRuns);
        }

        result = detail::WriteKept<DIM>(first, 0, result);
        std::ptrdiff_t remaining = points - 1;
        std::ptrdiff_t index = 0;
        ForwardIterator current = first;
        while (remaining > 0) {
            // the last step is shortened so that it lands on the last point exactly
            const auto step =
                static_cast<std::ptrdiff_t>(std::min<std::uintmax_t>(n, static_cast<std::uintmax_t>(remaining)));
            if (index + step >= scanned) {
                scanned = scan.Through(index + step);
                if (scanned <= index + step) {
                    // the run ends just before the first non-finite point
                    const ForwardIterator before = detail::Next<DIM>(current, scanned - 1 - index);
                    return detail::EndRunAt<DIM>(before, scanned - 1 == index, detail::Next<DIM>(before), scanned,
                                                 points, result, byRuns);
                }
            }
            current = detail::Next<DIM>(current, step);
            index += step;
            remaining -= step;
            result = detail::WriteKept<DIM>(current, index, result);
        }
        return result;
    }
}

/// Nth point on a range: `points` is anything with begin() and end() (core.h).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyNthPoint(const Range& points, unsigned n, OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyNthPoint<DIM>(std::begin(points), std::end(points), n, result);
}

}  // namespace lomir
