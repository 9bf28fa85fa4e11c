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
#include "finite_runs.h"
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

// The Douglas-Peucker ranks of the n points at `coords`, with the narrowest index type for n. With
// `runs`, the points are split into the runs of core.h: the points every run must keep (its ends,
// and the non-finite points between runs) take the orders after the polyline's two ends, in input
// order, at level +infinity, and the whole of every run goes into the one queue, in input order,
// so that the variant's order runs across all runs at once.
template <class Record, unsigned DIM, class Index, class T, class RankOutputIterator>
RankOutputIterator RankSplits(const T* coords, std::size_t n, RankOutputIterator ranks, bool runs = false) {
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
        // only a distance that is not a number leaves a part with interior points keyless
        const auto push = [&](std::ptrdiff_t firstPosition, std::ptrdiff_t lastPosition) {
            const RankedSubPolyline<T> part{firstPosition, lastPosition, locate(firstPosition, lastPosition)};
            if (part.key.index != 0) queue.Push(part);
        };
        if (!runs) {
            push(0, static_cast<std::ptrdiff_t>(n - 1) * dim);
        } else {
            ForEachRunBound<DIM>(coords, n, [&](const T*, std::size_t i, bool bound) {
                if (!bound || i == 0 || i + 1 == n) return;
                order[i] = taken++;
                level[i] = infinity;
            });
            FinitePieces<DIM, const T*> pieces(coords, static_cast<std::ptrdiff_t>(n));
            while (pieces.Advance()) {
                if (pieces.finite && pieces.count >= 3)
                    push(pieces.start * dim, (pieces.start + pieces.count - 1) * dim);
            }
        }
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

// The Visvalingam-Whyatt ranks of the n points from `first` (n at least 3) by the runs of core.h:
// those of the line's one elimination with every point that a run must keep fixed. A point with a
// non-finite coordinate, and each of its neighbours, has an infinite measure, so the plain
// elimination removes every other point in the same order as the one with them fixed before it
// removes any of them, and afterwards, every measure left being infinite, removes what is left in
// input order, again skipping none that the fixed one would remove: its ranks with the fixed
// points moved to the orders right after the ends, in input order, are the ranks by runs.
template <class Record, unsigned DIM, class ForwardIterator, class RankOutputIterator>
RankOutputIterator RankVisvalingamWhyattRuns(ForwardIterator first, std::size_t n, const BlockShape& shape,
                                             RankOutputIterator ranks) {
    const double infinity = std::numeric_limits<double>::infinity();
    std::unique_ptr<Record[]> plain(new Record[n]);
    RankVisvalingamWhyattLine<Record, DIM>(first, n, shape, plain.get());
    std::unique_ptr<std::size_t[]> order(new std::size_t[n]);
    std::unique_ptr<unsigned char[]> fixed(new unsigned char[n]);
    std::size_t taken = 2;
    ForEachRunBound<DIM>(first, n, [&](ForwardIterator, std::size_t i, bool bound) {
        const bool end = i == 0 || i + 1 == n;
        fixed[i] = bound || end ? 1 : 0;
        if (end) order[i] = i == 0 ? 0 : 1;
        if (bound && !end) order[i] = taken++;
    });
    {
        // the other points in the plain order
        std::unique_ptr<std::size_t[]> byOrder(new std::size_t[n]);
        for (std::size_t i = 0; i < n; ++i) byOrder[plain[i].order] = i;
        for (std::size_t o = 2; o < n; ++o) {
            if (!fixed[byOrder[o]]) order[byOrder[o]] = taken++;
        }
    }
    for (std::size_t i = 0; i < n; ++i, ++ranks) *ranks = Record{order[i], fixed[i] ? infinity : plain[i].level};
    return ranks;
}

// Writes the points of the n points from `first` whose rank (read from `ranksFirst`, one per
// point) has an order below `count`, and, by the rule of core.h, every point a run must keep:
// where `count` is at most the number of those, exactly those.
template <unsigned DIM, class ForwardIterator, class RankIterator, class OutputIterator>
OutputIterator WriteByOrder(ForwardIterator first, std::size_t n, RankIterator ranksFirst, std::size_t count,
                            OutputIterator result) {
    ForEachRunBound<DIM>(first, n, [&](ForwardIterator p, std::size_t i, bool bound) {
        if ((*ranksFirst).order < count || bound) result = WriteKept<DIM>(p, i, result);
        ++ranksFirst;
    });
    return result;
}

// the rank of a point as the routines keep it for their own use (lomir::Rank's fields): one record
// type, so that the engines behind the ranks by runs are compiled once for every input
struct RankRecord {
    std::size_t order;
    double level;
};

// The Douglas-Peucker ranks by runs (core.h) of the n points at `coords`, in their value type.
template <unsigned DIM, class T>
std::unique_ptr<RankRecord[]> RankSplitsOfRuns(const T* coords, std::size_t n) {
    std::unique_ptr<RankRecord[]> records(new RankRecord[n]);
    if (n < std::numeric_limits<std::uint32_t>::max()) {
        RankSplits<RankRecord, DIM, std::uint32_t>(coords, n, records.get(), true);
    } else {
        RankSplits<RankRecord, DIM, std::size_t>(coords, n, records.get(), true);
    }
    return records;
}

// The Visvalingam-Whyatt ranks by runs (core.h) of the n points (n at least 3) from `first`, their
// coordinates converted to double first, as the elimination converts them, so that the engines
// behind are compiled once per DIM.
template <unsigned DIM, class ForwardIterator>
std::unique_ptr<RankRecord[]> RankEliminationOfRuns(ForwardIterator first, std::size_t n) {
    std::unique_ptr<double[]> copy;
    const double* coords = DoubleCoordinates<DIM>(first, n, copy);
    std::unique_ptr<RankRecord[]> records(new RankRecord[n]);
    RankVisvalingamWhyattRuns<RankRecord, DIM>(coords, n, DefaultBlockShape(n), records.get());
    return records;
}

}  // namespace lomir::detail
