// SPDX-License-Identifier: MIT
#pragma once

/// \file visvalingam_whyatt.h
/// Visvalingam-Whyatt: repeated removal of the point whose triangle with its neighbours is smallest.
///
/// The arithmetic, the same on every platform: the coordinates are converted to double and every
/// operation is a double operation, without contraction. For a point p with neighbours prev and
/// next, a = p - prev and b = next - prev; the triangle's measure is its doubled area squared,
/// A = (a . a)(b . b) - (a . b)^2, clamped below at 0 (the dot products accumulated from 0 in
/// coordinate order). In two dimensions A = (a_x b_y - a_y b_x)^2, the same quantity computed
/// more accurately. A measure that is not a number (a coordinate NaN or infinite) counts as
/// +infinity. The area of the triangle is sqrt(A) / 2, so an `area` parameter is compared as
/// limit = 4 * (area * area) against A. The smallest A goes first, of equal ones the point with
/// the lower index; after a removal each neighbour's A is computed anew and raised to the A of the
/// point just removed where it is lower, so the removed measures never decrease.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core.h"
#include "detail/elimination.h"
#include "detail/finite_runs.h"
#include "detail/ranks.h"
#include "detail/small_elimination.h"

namespace lomir {

/// Visvalingam-Whyatt: removes, one at a time, the interior point whose triangle with its two
/// current neighbours has the smallest area, while that area is at most `area`; the ends stay.
///
/// Requirements: see core.h, except that the arithmetic is in double whatever the input (the
/// exact rules are at the top of this header): a triangle is removed while its measure A is at
/// most 4 * (area * area), so one exactly at `area` goes. A negative `area` acts as its
/// magnitude; 0 or NaN copies the input. A point with a non-finite coordinate is kept and splits
/// the polyline, each run of finite points simplified on its own (core.h): such a point and its
/// neighbours have infinite measures, which no finite limit removes, so the one elimination does
/// just that; an `area` whose limit is infinite eliminates run by run. Up to 65536 points,
/// allocates one record per point
/// (its coordinates in double and two links: 8 * DIM + 8 bytes) and a tree of the measures
/// (20 to 40 bytes per point); longer lines are eliminated in blocks and need a measure per point
/// (8 bytes), at most about one recorded removal per point (24 bytes) and, unless the input is
/// contiguous doubles, the coordinates in double (8 * DIM bytes per point). Everything is freed
/// on every exit; a line of up to 16 points (in up to four dimensions) allocates nothing. Nothing
/// is written before the elimination ends.
/// \param first, last  the input coordinates
/// \param area         the largest triangle area removed
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyVisvalingamWhyatt(ForwardIterator first, ForwardIterator last, double area,
                                         OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::CheckOutput<OutputIterator>());
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || !(area == area) || area == 0.0) {
        return detail::CopyKept<DIM>(first, last, result);
    }
    const auto n = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    const double limit = 4.0 * (area * area);
    if constexpr (detail::kSmallDims<DIM>) {
        // most lines of map data are a few points long: they take a path of their own (which
        // leaves a line with a non-finite coordinate to the paths below)
        if (n <= detail::kSmallLine && detail::VisvalingamWhyattSmall<DIM>(first, n, limit, 2, result)) return result;
    }
    if (limit == std::numeric_limits<double>::infinity() &&
        !detail::AllFinite<DIM>(first, static_cast<std::ptrdiff_t>(n))) {
        return detail::SimplifyFiniteRuns<DIM>(first, 0, static_cast<std::ptrdiff_t>(n), result,
                                               [area](ForwardIterator f, ForwardIterator l, auto out) {
                                                   return SimplifyVisvalingamWhyatt<DIM>(f, l, area, out);
                                               });
    }
    return detail::VisvalingamWhyattLine<DIM>(first, coordinateCount, limit, 2, detail::DefaultBlockShape(n), result);
}

/// Visvalingam-Whyatt by count: the same elimination, until `count` points remain.
///
/// Requirements: see core.h and SimplifyVisvalingamWhyatt. `count` below 2 or not below the
/// point count copies the input. A point with a non-finite coordinate splits the polyline
/// (core.h): `count` then counts the points every run keeps (the non-finite ones and the ends of
/// each run), a `count` at or below their number writes just them, and a larger one removes the
/// others in the one elimination of all runs, their ends fixed (RankVisvalingamWhyatt's order).
/// \param first, last  the input coordinates
/// \param count        the number of points to keep
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyVisvalingamWhyattCount(ForwardIterator first, ForwardIterator last, unsigned count,
                                              OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::CheckOutput<OutputIterator>());
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    const std::ptrdiff_t n = coordinateCount / static_cast<std::ptrdiff_t>(DIM);
    if (coordinateCount % static_cast<std::ptrdiff_t>(DIM) != 0 || count < 2 ||
        static_cast<std::uintmax_t>(count) >= static_cast<std::uintmax_t>(n)) {
        return detail::CopyKept<DIM>(first, last, result);
    }
    const double limit = std::numeric_limits<double>::infinity();
    if constexpr (detail::kSmallDims<DIM>) {
        if (static_cast<std::size_t>(n) <= detail::kSmallLine &&
            detail::VisvalingamWhyattSmall<DIM>(first, static_cast<std::size_t>(n), limit, count, result))
            return result;
    }
    if (!detail::AllFinite<DIM>(first, n)) {
        const auto points = static_cast<std::size_t>(n);
        return detail::WriteByOrder<DIM>(first, points, detail::RankEliminationOfRuns<DIM>(first, points).get(), count,
                                         result);
    }
    return detail::VisvalingamWhyattLine<DIM>(first, coordinateCount, limit, count,
                                              detail::DefaultBlockShape(static_cast<std::size_t>(n)), result);
}

/// Visvalingam-Whyatt on a range: `points` is anything with begin() and end() (core.h).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyVisvalingamWhyatt(const Range& points, double area, OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyVisvalingamWhyatt<DIM>(std::begin(points), std::end(points), area, result);
}

/// Visvalingam-Whyatt by count on a range: `points` is anything with begin() and end() (core.h).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyVisvalingamWhyattCount(const Range& points, unsigned count, OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyVisvalingamWhyattCount<DIM>(std::begin(points), std::end(points), count, result);
}

}  // namespace lomir
