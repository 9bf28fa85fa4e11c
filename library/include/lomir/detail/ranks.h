// SPDX-License-Identifier: MIT
#pragma once

// The ranks of rank.h: Douglas-Peucker's splits run to the end, and Visvalingam-Whyatt's
// elimination numbered to the end. Each writes a `Record{order, level}` per point (lomir::Rank).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>

#include "elimination.h"
#include "iterators.h"
#include "output.h"
#include "records.h"
#include "scans.h"

namespace lomir::detail {

// the ranks of input that cannot be simplified: every point stays at every count and level, the
// first in place 0, the last in place 1 and the others after them in input order (a trailing
// partial point counts as a point, as in CopyKept)
template <class Record, unsigned DIM, class RankOutputIterator>
RankOutputIterator RankUnchanged(std::ptrdiff_t coordinateCount, RankOutputIterator ranks) {
    const auto points = static_cast<std::size_t>((coordinateCount + DIM - 1) / DIM);
    const double infinity = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points; ++i, ++ranks) {
        const std::size_t order = i == 0 ? 0 : i == points - 1 ? 1 : i + 1;
        *ranks = Record{order, infinity};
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
        std::copy(first, last, copy.get());
        return copy.get();
    }
}

// the Douglas-Peucker ranks of the n points at `coords`, with the narrowest index type for n
template <class Record, unsigned DIM, class Index, class T, class RankOutputIterator>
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
        TieGuard<DIM, T> guard(coords, static_cast<std::ptrdiff_t>(n));
        const KeyPointSearch<DIM, T> search{coords};
        const auto locate = [&](std::ptrdiff_t first, std::ptrdiff_t last) {
            return guard.Locate(first, last, search);
        };
        RankedQueue<T> queue;
        const std::ptrdiff_t lastPosition = static_cast<std::ptrdiff_t>(n - 1) * dim;
        const RankedSubPolyline<T> whole{0, lastPosition, locate(0, lastPosition)};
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
            const RankedSubPolyline<T> a{r.first, r.key.index, locate(r.first, r.key.index)};
            if (a.key.index != 0) queue.Push(a);
            const RankedSubPolyline<T> b{r.key.index, r.last, locate(r.key.index, r.last)};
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
        *ranks = Record{static_cast<std::size_t>(order[i]), level[i]};
    }
    return ranks;
}

// the Visvalingam-Whyatt ranks of the line of n points (n at least 3) from `first`, in input
// order; the engine as `shape` says
template <class Record, unsigned DIM, class ForwardIterator, class RankOutputIterator>
RankOutputIterator RankVisvalingamWhyattLine(ForwardIterator first, std::size_t n, const BlockShape& shape,
                                             RankOutputIterator ranks) {
    const double infinity = std::numeric_limits<double>::infinity();
    EliminateLine<DIM>(first, n, infinity, 2, true, shape, [&](const auto& line) {
        *ranks = Record{0, infinity};
        ++ranks;
        for (std::size_t i = 1; i + 1 < n; ++i, ++ranks) {
            *ranks = Record{n - 1 - line.Removal(i), KeyMeasure(line.LevelKey(i))};
        }
        *ranks = Record{1, infinity};
        ++ranks;
    });
    return ranks;
}

}  // namespace lomir::detail
