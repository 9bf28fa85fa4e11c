// SPDX-License-Identifier: MIT
#pragma once

/// \file rank.h
/// Ranks: simplify once, then select any count or any tolerance in one pass.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>

#include "core.h"
#include "detail/ranks.h"
#include "douglas_peucker_variant.h"
#include "visvalingam_whyatt.h"

namespace lomir {

/// The rank of one point: when it joins the result, and up to which level it stays.
struct Rank {
    /// the place at which the point joins the result: 0 for the first point, 1 for the last, then
    /// 2, 3, ... in the order the points are taken; the points whose order is below `count` are
    /// the result of the count form for `count`
    std::size_t order;
    /// the point stays at every threshold below its level: +infinity for the ends; the points
    /// whose level is above a threshold are the result of the tolerance form for that threshold
    double level;
};

/// Douglas-Peucker ranks: one Rank per point, in input order. `order` is the place in which the
/// Douglas-Peucker variant takes the point (its queue discipline and its ties included), so the
/// points of order below `count` are the output of SimplifyDouglasPeuckerVariant for `count`.
/// `level` is the squared distance of the point from its part's chord when that part is split,
/// lowered to the level of the point whose split made the part where it is higher; so the points
/// of level above tol2 are the output of Douglas-Peucker without the radial pass for a squared
/// tolerance tol2 (its parts are the variant's parts).
///
/// Requirements: see core.h; distances are computed in the input's value type and converted to
/// double (exact for integer squared distances up to 2^53). Input that cannot be simplified gets
/// ranks that keep every point. When every distance of a part is not a number, the variant stops
/// there: its interior points come last, in input order, with level -infinity. A point with a
/// non-finite coordinate splits the polyline (core.h): it and the ends of every run get level
/// +infinity and the orders right after the two ends, in input order, and the other points the
/// orders of the one queue of all runs' parts, as the variant takes them. Allocates, besides the
/// queue, one index and one double per point and, unless the input is contiguous memory, a copy
/// of the coordinates; all are freed on every exit.
/// \param first, last  the input coordinates
/// \param ranks        where the Rank records are written, one per point
/// \return             `ranks` advanced past the last record written
template <unsigned DIM, class ForwardIterator, class RankOutputIterator>
RankOutputIterator RankDouglasPeucker(ForwardIterator first, ForwardIterator last, RankOutputIterator ranks) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount)) return detail::RankUnchanged<Rank, DIM>(coordinateCount, ranks);
    const auto n = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    std::unique_ptr<T[]> copy;
    const T* coords = detail::ValueCoordinates(first, last, coordinateCount, copy);
    const bool runs = !detail::AllFinite<DIM>(coords, static_cast<std::ptrdiff_t>(n));
    if (n < std::numeric_limits<std::uint32_t>::max())
        return detail::RankSplits<Rank, DIM, std::uint32_t>(coords, n, ranks, runs);
    return detail::RankSplits<Rank, DIM, std::size_t>(coords, n, ranks, runs);
}

/// Visvalingam-Whyatt ranks: one Rank per point, in input order. `order` is the reverse of the
/// removal order (the last point removed is 2), so the points of order below `count` are the
/// output of SimplifyVisvalingamWhyattCount for `count`. `level` is the measure A at which the
/// point is removed (see visvalingam_whyatt.h; the levels never decrease along the removal
/// order), so the points of level above 4 * (area * area) are the output of
/// SimplifyVisvalingamWhyatt for `area`.
///
/// Requirements: see core.h and SimplifyVisvalingamWhyatt. Input that cannot be simplified gets
/// ranks that keep every point. A point with a non-finite coordinate splits the polyline
/// (core.h): it and the ends of every run get level +infinity and the orders right after the two
/// ends, in input order, and the other points the orders of the one elimination of all runs, their
/// ends fixed. Allocates what SimplifyVisvalingamWhyatt allocates (and, where a point is not
/// finite, a record, an index and two bytes more per point).
/// \param first, last  the input coordinates
/// \param ranks        where the Rank records are written, one per point
/// \return             `ranks` advanced past the last record written
template <unsigned DIM, class ForwardIterator, class RankOutputIterator>
RankOutputIterator RankVisvalingamWhyatt(ForwardIterator first, ForwardIterator last, RankOutputIterator ranks) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount)) return detail::RankUnchanged<Rank, DIM>(coordinateCount, ranks);
    const auto n = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    if (!detail::AllFinite<DIM>(first, static_cast<std::ptrdiff_t>(n))) {
        const std::unique_ptr<detail::RankRecord[]> records = detail::RankEliminationOfRuns<DIM>(first, n);
        for (std::size_t i = 0; i < n; ++i, ++ranks) *ranks = Rank{records[i].order, records[i].level};
        return ranks;
    }
    return detail::RankVisvalingamWhyattLine<Rank, DIM>(first, n, detail::DefaultBlockShape(n), ranks);
}

/// Keeps the points whose level is above `threshold`, and the ends, in one pass over the input and
/// its ranks: with Douglas-Peucker ranks and the threshold tol2 the output of Douglas-Peucker
/// without the radial pass, with Visvalingam-Whyatt ranks and 4 * (area * area) that of
/// SimplifyVisvalingamWhyatt.
///
/// Requirements: see core.h. `ranksFirst` reads the records a Rank routine wrote for the same
/// input. A NaN `threshold` copies the input. A threshold of 0 keeps the points of level above 0,
/// as a tolerance or an area too small to have a square does; a tolerance or an area of exactly
/// 0 copies the input instead; a negative threshold is no tolerance and keeps every point of a
/// level above it. A point with a non-finite coordinate and the ends of every run are kept
/// whatever the threshold, +infinity included (core.h), as the tolerance forms keep them.
/// \param first, last  the input coordinates
/// \param ranksFirst   the first of the input's ranks, one per point
/// \param threshold    the level a point must exceed to stay
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class RankIterator, class OutputIterator>
OutputIterator SelectByLevel(ForwardIterator first, ForwardIterator last, RankIterator ranksFirst, double threshold,
                             OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::CheckOutput<OutputIterator>());
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || !(threshold == threshold)) {
        return detail::CopyKept<DIM>(first, last, result);
    }
    const auto n = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    detail::ForEachRunBound<DIM>(first, n, [&](ForwardIterator p, std::size_t i, bool bound) {
        const Rank& r = *ranksFirst;
        if (r.order < 2 || r.level > threshold || bound) result = detail::WriteKept<DIM>(p, i, result);
        ++ranksFirst;
    });
    return result;
}

/// Keeps the points whose order is below `count`, in one pass over the input and its ranks: with
/// Douglas-Peucker ranks the output of SimplifyDouglasPeuckerVariant, with Visvalingam-Whyatt
/// ranks that of SimplifyVisvalingamWhyattCount.
///
/// Requirements: see core.h. `ranksFirst` reads the records a Rank routine wrote for the same
/// input. `count` below 2 or not below the point count copies the input, as the count forms do. A
/// point with a non-finite coordinate and the ends of every run are kept whatever the count, as
/// the count forms keep them (core.h): a `count` at or below their number writes just them.
/// \param first, last  the input coordinates
/// \param ranksFirst   the first of the input's ranks, one per point
/// \param count        the number of points to keep
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class RankIterator, class OutputIterator>
OutputIterator SelectByOrder(ForwardIterator first, ForwardIterator last, RankIterator ranksFirst, std::size_t count,
                             OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::CheckOutput<OutputIterator>());
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    const auto n = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    if (coordinateCount % static_cast<std::ptrdiff_t>(DIM) != 0 || count < 2 || count >= n) {
        return detail::CopyKept<DIM>(first, last, result);
    }
    return detail::WriteByOrder<DIM>(first, n, ranksFirst, count, result);
}

/// Douglas-Peucker ranks of a range: `points` is anything with begin() and end() (core.h).
template <unsigned DIM, class Range, class RankOutputIterator, detail::EnableIfRange<Range> = 0>
RankOutputIterator RankDouglasPeucker(const Range& points, RankOutputIterator ranks) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return RankDouglasPeucker<DIM>(std::begin(points), std::end(points), ranks);
}

/// Visvalingam-Whyatt ranks of a range: `points` is anything with begin() and end() (core.h).
template <unsigned DIM, class Range, class RankOutputIterator, detail::EnableIfRange<Range> = 0>
RankOutputIterator RankVisvalingamWhyatt(const Range& points, RankOutputIterator ranks) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return RankVisvalingamWhyatt<DIM>(std::begin(points), std::end(points), ranks);
}

/// SelectByLevel on a range: `points` is anything with begin() and end() (core.h), and `ranks`
/// the ranks a Rank routine wrote for it, as a range (a std::vector<lomir::Rank>) or its first
/// iterator.
template <unsigned DIM, class Range, class Ranks, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SelectByLevel(const Range& points, const Ranks& ranks, double threshold, OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SelectByLevel<DIM>(std::begin(points), std::end(points), detail::FirstOf(ranks), threshold, result);
}

/// SelectByOrder on a range: `points` is anything with begin() and end() (core.h), and `ranks`
/// the ranks a Rank routine wrote for it, as a range or its first iterator.
template <unsigned DIM, class Range, class Ranks, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SelectByOrder(const Range& points, const Ranks& ranks, std::size_t count, OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SelectByOrder<DIM>(std::begin(points), std::end(points), detail::FirstOf(ranks), count, result);
}

}  // namespace lomir
