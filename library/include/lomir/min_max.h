// SPDX-License-Identifier: MIT
#pragma once

/// \file min_max.h
/// MinMax downsampling of a plot series: the least and the greatest y of each bucket.

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "core.h"
#include "detail/extremes.h"

namespace lomir {

/// MinMax: cuts the series into nb = floor((count - 2) / 2) buckets and keeps the least and the
/// greatest y of each, and the first and the last point, so that a chart of the kept points
/// reaches the same heights as a chart of every point.
///
/// A plot series is DIM 1 (y alone, its index as x) or DIM 2 (x, y pairs, x not decreasing: the
/// times of the samples); another DIM is refused at compile time. In DIM 1 bucket b holds the
/// points floor(b * n / nb) to floor((b + 1) * n / nb) - 1. In DIM 2 a point's bucket is its pixel
/// column on a chart nb columns wide: min(nb - 1, floor((x - x0) * nb / (xLast - x0))), computed in
/// double (x - x0 exactly first for integers, so that int64 nanosecond times do not overflow),
/// x0 and xLast the x of the first and of the last finite point. Where x decreases, buckets follow
/// the running maximum of x, so no point goes to an earlier bucket than the one before it; a span
/// xLast - x0 that is not positive puts every point in the last bucket.
///
/// Exact: y values are compared in their own type; of equal values the lowest index is kept, a
/// point kept twice is written once, an empty bucket writes nothing, and the kept points are
/// written in input order. The output is the same on every path (portable, SSE2, AVX2) and for
/// every thread count.
///
/// Gaps: a point with a coordinate that is not finite (NaN, an infinity) is a gap of the chart. Of
/// each run of such points the first and the last are kept, and the finite points between gaps
/// are downsampled on their own, with the same buckets: a bucket that a gap cuts writes the least
/// and the greatest of each of its parts, and the first and the last point of each finite run are
/// kept. Without gaps at most `count` points are written; each run of non-finite points adds at
/// most 6 (its two ends, the ends of the finite runs beside it, and the extremes of the second
/// part of a bucket it cuts).
///
/// Requirements: see core.h. `count` below 3 or not below the point count copies the input (a
/// count of 3 keeps the first and the last point). The input is read in place when it is
/// contiguous, else copied once; more than one thread collects each piece's kept indices before
/// they are written. All of it is freed on every exit.
/// \param first, last  the input coordinates
/// \param count        the most points to keep
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \param threads      the threads to use: 1 the calling thread only, 0 every hardware thread
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator DownsampleMinMax(ForwardIterator first, ForwardIterator last, unsigned count, OutputIterator result,
                                unsigned threads = 1) {
    static_assert(detail::CheckSeriesInput<DIM, ForwardIterator>());
    const auto copies = [count](std::size_t n) { return count < 3 || std::uintmax_t{count} >= n; };
    const auto run = [count, threads](const auto& series, auto& writer) {
        // no bucket for a count of 3: the ends of the finite runs alone
        const std::size_t buckets = (count - 2) / 2;
        detail::DownsampleExtremes<false>(series, buckets > 0 ? buckets : 1, buckets > 0, threads, writer);
    };
    return detail::DownsampleInput<DIM>(first, last, copies, run, result);
}

/// MinMax on a range: `points` is anything with begin() and end() (a container, a built-in array,
/// a lomir::Coordinates view, which must be made for the same DIM).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator DownsampleMinMax(const Range& points, unsigned count, OutputIterator result, unsigned threads = 1) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return DownsampleMinMax<DIM>(std::begin(points), std::end(points), count, result, threads);
}

}  // namespace lomir
