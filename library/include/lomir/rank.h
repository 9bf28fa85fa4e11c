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
/// there: its interior points come last, in input order, with level -infinity. Allocates, besides
/// the queue, one index and one double per point and, unless the input is contiguous memory, a
/// copy of the coordinates; all are freed on every exit.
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
    if (n < std::numeric_limits<std::uint32_t>::max())
        return detail::RankSplits<Rank, DIM, std::uint32_t>(coords, n, ranks);
    return detail::RankSplits<Rank, DIM, std::size_t>(coords, n, ranks);
}

/// Visvalingam-Whyatt ranks: one Rank per point, in input order. `order` is the reverse of the
/// removal order (the last point removed is 2), so the points of order below `count` are the
/// output of SimplifyVisvalingamWhyattCount for `count`. `level` is the measure A at which the
/// point is removed (see visvalingam_whyatt.h; the levels never decrease along the removal
/// order), so the points of level above 4 * (area * area) are the output of
/// SimplifyVisvalingamWhyatt for `area`.
///
/// Requirements: see core.h and SimplifyVisvalingamWhyatt. Input that cannot be simplified gets
/// ranks that keep every point. Allocates what SimplifyVisvalingamWhyatt allocates.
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
/// 0 copies the input instead.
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
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || !(threshold == threshold)) {
        return detail::CopyKept<DIM>(first, last, result);
    }
    const auto n = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    for (std::size_t i = 0; i < n; ++i, ++ranksFirst) {
        const Rank& r = *ranksFirst;
        if (r.order < 2 || r.level > threshold) result = detail::WriteKept<DIM>(first, i, result);
        if (i + 1 < n) first = detail::Next<DIM>(first);
    }
    return result;
}

/// Keeps the points whose order is below `count`, in one pass over the input and its ranks: with
/// Douglas-Peucker ranks the output of SimplifyDouglasPeuckerVariant, with Visvalingam-Whyatt
/// ranks that of SimplifyVisvalingamWhyattCount.
///
/// Requirements: see core.h. `ranksFirst` reads the records a Rank routine wrote for the same
/// input. `count` below 2 or not below the point count copies the input, as the count forms do.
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
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    const auto n = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    if (coordinateCount % static_cast<std::ptrdiff_t>(DIM) != 0 || count < 2 || count >= n) {
        return detail::CopyKept<DIM>(first, last, result);
    }
    for (std::size_t i = 0; i < n; ++i, ++ranksFirst) {
        if ((*ranksFirst).order < count) result = detail::WriteKept<DIM>(first, i, result);
        if (i + 1 < n) first = detail::Next<DIM>(first);
    }
    return result;
}

}  // namespace lomir
