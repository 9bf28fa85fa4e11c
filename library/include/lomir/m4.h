// SPDX-License-Identifier: MIT
#pragma once

/// \file m4.h
/// M4 downsampling of a plot series (Jugel et al., VLDB 2014): the first, the last, the least and
/// the greatest point of each pixel column.

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "core.h"
#include "detail/extremes.h"

namespace lomir {

/// M4: cuts the series into nb = floor(count / 4) buckets and keeps the first, the last, the
/// least and the greatest point of each (the series' first and last point are among them). With
/// nb the width of a line chart in pixels, and x mapped to the columns as the buckets are cut, the
/// kept points draw exactly the pixels that every point draws.
///
/// The buckets, the plot series, the exact comparisons, the order of the output and the gaps are
/// those of DownsampleMinMax (min_max.h): DIM 1 buckets of floor(b * n / nb) to
/// floor((b + 1) * n / nb) - 1, DIM 2 the pixel columns of x; a bucket that a gap cuts writes the
/// four points of each of its parts. Without gaps at most `count` points are written; each run of
/// non-finite points adds at most 6.
///
/// Requirements: see core.h and DownsampleMinMax. `count` below 4 or not below the point count
/// copies the input.
/// \param first, last  the input coordinates
/// \param count        the most points to keep
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \param threads      the threads to use: 1 the calling thread only, 0 every hardware thread
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator DownsampleM4(ForwardIterator first, ForwardIterator last, unsigned count, OutputIterator result,
                            unsigned threads = 1) {
    static_assert(detail::CheckSeriesInput<DIM, ForwardIterator>());
    const auto copies = [count](std::size_t n) { return count < 4 || std::uintmax_t{count} >= n; };
    const auto run = [count, threads](const auto& series, auto& writer) {
        detail::DownsampleExtremes<true>(series, count / 4, true, threads, writer);
    };
    return detail::DownsampleInput<DIM>(first, last, copies, run, result);
}

/// M4 on a range: `points` is anything with begin() and end() (a container, a built-in array, a
/// lomir::Coordinates view, which must be made for the same DIM).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator DownsampleM4(const Range& points, unsigned count, OutputIterator result, unsigned threads = 1) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return DownsampleM4<DIM>(std::begin(points), std::end(points), count, result, threads);
}

}  // namespace lomir
