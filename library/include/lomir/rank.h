// SPDX-License-Identifier: MIT
#pragma once

/// \file rank.h
/// Ranks: simplify once, then select any count or any tolerance in one pass.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>

#include "core.h"
#include "douglas_peucker.h"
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

namespace detail {

// the ranks of input that cannot be simplified: every point stays at every count and level, the
// first in place 0, the last in place 1 and the others after them in input order (a trailing
// partial point counts as a point, as in CopyKept)
template <unsigned DIM, class RankOutputIterator>
RankOutputIterator RankUnchanged(std::ptrdiff_t coordinateCount, RankOutputIterator ranks) {
    const auto points = static_cast<std::size_t>((coordinateCount + DIM - 1) / DIM);
    const double infinity = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points; ++i, ++ranks) {
        const std::size_t order = i == 0 ? 0 : i == points - 1 ? 1 : i + 1;
        *ranks = Rank{order, infinity};
    }
    return ranks;
}

// the coordinates of [first, last) in their own value type: the input itself when it is
// contiguous memory, otherwise a copy held in `copy`
template <class ForwardIterator, class T = ValueType<ForwardIterator>>
const T* ValueCoordinates(ForwardIterator first, ForwardIterator last, std::ptrdiff_t coordinateCount,
                          std::unique_ptr<T[]>& copy) {
    if constexpr (IsContiguous<ForwardIterator>) {
        (void)last;
        (void)coordinateCount;
        return ContiguousData(first);
    } else {
        copy.reset(new T[static_cast<std::size_t>(coordinateCount)]);
        CopyUnchanged(first, last, copy.get());
        return copy.get();
    }
}

// the Douglas-Peucker ranks of the n points at `coords`, with the narrowest index type for n
template <unsigned DIM, class Index, class T, class RankOutputIterator>
RankOutputIterator RankSplits(const T* coords, std::size_t n, RankOutputIterator ranks) {
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
    constexpr Index kUnranked = static_cast<Index>(-1);
    const double infinity = std::numeric_limits<double>::infinity();
    std::unique_ptr<Index[]> order(new Index[n]);
    std::unique_ptr<double[]> level(new double[n]);
    for (std::size_t i = 0; i < n; ++i) order[i] = kUnranked;
    order[0] = 0;
    order[n - 1] = 1;
    level[0] = infinity;
    level[n - 1] = infinity;

    // the variant's loop, run until every part is split to its end
    Index taken = 2;
    {
        RankedQueue<T> queue;
        const std::ptrdiff_t lastPosition = static_cast<std::ptrdiff_t>(n - 1) * dim;
        const RankedSubPolyline<T> whole{0, lastPosition, LocateKeyPoint<DIM>(coords, 0, lastPosition)};
        // only a distance that is not a number leaves a part with interior points keyless
        if (whole.key.index != 0) queue.Push(whole);
        while (!queue.Empty()) {
            const RankedSubPolyline<T> r = queue.Pop();
            const std::ptrdiff_t k = r.key.index / dim;
            order[k] = taken++;
            // the part's ends are its ancestors' key points (or the polyline's ends), whose levels
            // only fall from one split to the next: the lower one is the level of the split that
            // made the part
            const double first = level[r.first / dim], last = level[r.last / dim];
            const double parent = first < last ? first : last;
            const auto own = static_cast<double>(r.key.dist2);
            level[k] = own < parent ? own : parent;
            const RankedSubPolyline<T> a{r.first, r.key.index, LocateKeyPoint<DIM>(coords, r.first, r.key.index)};
            if (a.key.index != 0) queue.Push(a);
            const RankedSubPolyline<T> b{r.key.index, r.last, LocateKeyPoint<DIM>(coords, r.key.index, r.last)};
            if (b.key.index != 0) queue.Push(b);
        }
    }

    // points of parts whose distances are not numbers are never taken: they come last, in input
    // order, and no threshold keeps them
    for (std::size_t i = 0; i < n; ++i, ++ranks) {
        if (order[i] == kUnranked) {
            order[i] = taken++;
            level[i] = -infinity;
        }
        *ranks = Rank{static_cast<std::size_t>(order[i]), level[i]};
    }
    return ranks;
}

// the Visvalingam-Whyatt ranks of the line of n points (n at least 3) from `first`, in input
// order; the engine as `shape` says
template <unsigned DIM, class ForwardIterator, class RankOutputIterator>
RankOutputIterator RankVisvalingamWhyattLine(ForwardIterator first, std::size_t n, const BlockShape& shape,
                                             RankOutputIterator ranks) {
    const double infinity = std::numeric_limits<double>::infinity();
    EliminateLine<DIM>(first, n, infinity, 2, true, shape, [&](const auto& line) {
        *ranks = Rank{0, infinity};
        ++ranks;
        for (std::size_t i = 1; i + 1 < n; ++i, ++ranks) {
            *ranks = Rank{n - 1 - line.Removal(i), KeyMeasure(line.LevelKey(i))};
        }
        *ranks = Rank{1, infinity};
        ++ranks;
    });
    return ranks;
}

}  // namespace detail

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
    if (!detail::Simplifiable<DIM>(coordinateCount)) return detail::RankUnchanged<DIM>(coordinateCount, ranks);
    const auto n = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    std::unique_ptr<T[]> copy;
    const T* coords = detail::ValueCoordinates(first, last, coordinateCount, copy);
    if (n < std::numeric_limits<std::uint32_t>::max()) return detail::RankSplits<DIM, std::uint32_t>(coords, n, ranks);
    return detail::RankSplits<DIM, std::size_t>(coords, n, ranks);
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
    if (!detail::Simplifiable<DIM>(coordinateCount)) return detail::RankUnchanged<DIM>(coordinateCount, ranks);
    const auto n = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    return detail::RankVisvalingamWhyattLine<DIM>(first, n, detail::DefaultBlockShape(n), ranks);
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
