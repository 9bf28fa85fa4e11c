// SPDX-License-Identifier: MIT
#pragma once

// The rule of core.h for points with a non-finite coordinate (NaN or an infinity), written once:
// such a point is always written and splits the polyline, and each maximal run of finite points
// between such points is simplified on its own, as a polyline of its own. Here are the tests of
// finiteness the routines fuse into a pass they make anyway, the walk over the runs that a routine
// hands its input to once such a pass has met a non-finite point, and the points that every run
// must keep, as the count forms, the ranks and the selections count them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "finite.h"
#include "iterators.h"
#include "output.h"
#include "scans.h"

namespace lomir::detail {

// whether every point of the n points from `first` is finite
template <unsigned DIM, class ForwardIterator>
bool AllFinite(ForwardIterator first, std::ptrdiff_t n) {
    using T = ValueType<ForwardIterator>;
    if constexpr (!kMayHoldNonFinite<T>) {
        (void)first;
        (void)n;
        return true;
    } else if constexpr (IsContiguous<ForwardIterator>) {
        return ValuesFinite(ContiguousData(first), static_cast<std::size_t>(n) * DIM);
    } else {
        for (std::ptrdiff_t i = 0; i < n; ++i, first = Next<DIM>(first)) {
            if (!FinitePoint<DIM>(first)) return false;
        }
        return true;
    }
}

// the coordinates of [first, last) copied to `out`; returns whether all of them are finite
template <class InputIterator, class T>
bool CopyFiniteCoordinates(InputIterator first, InputIterator last, T* out) {
    if constexpr (!kMayHoldNonFinite<T>) {
        CopyCoordinates(first, last, out);
        return true;
    } else {
        T sum = T(0);
        for (; first != last; ++first, ++out) {
            const T v = static_cast<T>(*first);
            *out = v;
            sum += v - v;
        }
        return sum == T(0);
    }
}

// The points of a routine's input looked at for finiteness ahead of it, each once, a short stretch
// at a time, so that the routine then reads them from the cache and no more memory is read: Through(k) looks at the
// points up to k at least, unless it finds one that is not finite before, and returns the first point not known to be
// finite: above k where every point up to k is finite, the first non-finite point otherwise.
template <unsigned DIM, class ForwardIterator>
class FiniteScan {
public:
    FiniteScan(ForwardIterator first, std::ptrdiff_t n) : at(first), n(n), stop(n) {}

    std::ptrdiff_t Through(std::ptrdiff_t k) {
        if constexpr (kMayHoldNonFinite<ValueType<ForwardIterator>>) {
            while (checked <= k && checked < stop) {
                const std::ptrdiff_t end = checked + kStretch < n ? checked + kStretch : n;
                if constexpr (IsContiguous<ForwardIterator>) {
                    const auto* values = ContiguousData(at) + checked * DIM;
                    if (!ValuesFinite(values, static_cast<std::size_t>(end - checked) * DIM)) {
                        stop = checked;
                        while (FiniteArray<DIM>(values + (stop - checked) * DIM)) ++stop;
                    }
                } else {
                    for (std::ptrdiff_t i = checked; i < end && stop == n; ++i) {
                        if (!FinitePoint<DIM>(at)) stop = i;
                        if (i + 1 < n) at = Next<DIM>(at);
                    }
                }
                checked = stop < end ? stop : end;
            }
            return checked < n ? checked : n;
        } else {
            (void)k;
            return n;
        }
    }

private:
    static constexpr std::ptrdiff_t kStretch = 64;

    ForwardIterator at;  // the first point for contiguous input, else the point `checked`
    std::ptrdiff_t n;
    std::ptrdiff_t stop;
    std::ptrdiff_t checked = 0;
};

// `result` writing every kept index `points` higher (or, as the sum wraps, lower); a coordinate
// output as it is
template <class OutputIterator>
OutputIterator ShiftIndices(OutputIterator result, std::size_t points) {
    if constexpr (IsIndexOutput<OutputIterator>) {
        return IndexShift::By(result, points);
    } else {
        (void)points;
        return result;
    }
}

// The n points from `first` as pieces under the rule, in input order: each maximal run of finite
// points, and each point with a non-finite coordinate on its own. Advance() moves to the next piece
// and returns false after the last; the piece is [begin, end), `count` points from point `start`,
// `finite` telling which kind it is. It depends on the input alone, so that the walk is compiled
// once per iterator type, whatever routine and output go through it.
template <unsigned DIM, class ForwardIterator>
class FinitePieces {
public:
    FinitePieces(ForwardIterator first, std::ptrdiff_t n) : begin(first), end(first), n(n) {}

    bool Advance() {
        start += count;
        if (start >= n) return false;
        begin = end;
        finite = FinitePoint<DIM>(begin);
        count = 1;
        if (finite) {
            while (start + count < n && FinitePoint<DIM>(end = Next<DIM>(end))) ++count;
            if (start + count == n) end = Next<DIM>(end);
        } else {
            end = Next<DIM>(begin);
        }
        return true;
    }

    ForwardIterator begin;
    ForwardIterator end;
    std::ptrdiff_t start = 0;
    std::ptrdiff_t count = 0;
    bool finite = false;

private:
    std::ptrdiff_t n;
};

// Writes the n points from `first`, the first of them point `offset` of the routine's input, by
// the rule: each point with a non-finite coordinate as it is, each run of finite points through
// simplify(runFirst, runLast, result), which simplifies it as a polyline of its own (a run of
// fewer than three points is copied here), its kept indices counted from the run's first point.
template <unsigned DIM, class ForwardIterator, class OutputIterator, class Simplify>
OutputIterator SimplifyFiniteRuns(ForwardIterator first, std::size_t offset, std::ptrdiff_t n, OutputIterator result,
                                  const Simplify& simplify) {
    FinitePieces<DIM, ForwardIterator> pieces(first, n);
    while (pieces.Advance()) {
        const std::size_t at = offset + static_cast<std::size_t>(pieces.start);
        if (pieces.count < 3) {
            result = ShiftIndices(CopyKept<DIM>(pieces.begin, pieces.end, ShiftIndices(result, at)), 0 - at);
        } else {
            result = ShiftIndices(simplify(pieces.begin, pieces.end, ShiftIndices(result, at)), 0 - at);
        }
    }
    return result;
}

// The hand-over of a routine that writes as it goes and meets a non-finite point: at `at`, the
// point of index i of its n points. The run it was simplifying ends at the point before, `before`,
// which is written now unless it is already (`written`); the points from i on then go through
// SimplifyFiniteRuns with `simplify`.
template <unsigned DIM, class ForwardIterator, class OutputIterator, class Simplify>
OutputIterator EndRunAt(ForwardIterator before, bool written, ForwardIterator at, std::ptrdiff_t i, std::ptrdiff_t n,
                        OutputIterator result, const Simplify& simplify) {
    if (!written) result = WriteKept<DIM>(before, static_cast<std::size_t>(i - 1), result);
    return SimplifyFiniteRuns<DIM>(at, static_cast<std::size_t>(i), n - i, result, simplify);
}

// Whether point i of n must be kept by every simplification under the rule, given whether it and
// its neighbours are finite (a missing neighbour counts as finite): a non-finite point, and a
// finite point next to one, which ends or starts a run. The ends of the polyline are not counted
// here: every routine keeps them anyway.
constexpr bool RunBound(bool before, bool self, bool after) noexcept { return !self || !before || !after; }

// walks the n points from `first` once, calling f(p, i, bound) for each, p at point i and bound as
// RunBound says; the points of an integer type are all finite, and f sees false throughout
template <unsigned DIM, class ForwardIterator, class F>
void ForEachRunBound(ForwardIterator first, std::size_t n, F&& f) {
    using T = ValueType<ForwardIterator>;
    bool before = true;
    bool self = kMayHoldNonFinite<T> && n > 0 ? FinitePoint<DIM>(first) : true;
    for (std::size_t i = 0; i < n; ++i) {
        ForwardIterator next = first;
        bool after = true;
        if (i + 1 < n) {
            next = Next<DIM>(first);
            if constexpr (kMayHoldNonFinite<T>) after = FinitePoint<DIM>(next);
        }
        f(first, i, RunBound(before, self, after));
        before = self;
        self = after;
        first = next;
    }
}

// the number of points every simplification of the n points from `first` keeps under the rule:
// the two ends and every point RunBound names
template <unsigned DIM, class ForwardIterator>
std::size_t CountRunBounds(ForwardIterator first, std::size_t n) {
    std::size_t count = 0;
    ForEachRunBound<DIM>(
        first, n, [&](ForwardIterator, std::size_t i, bool bound) { count += bound || i == 0 || i + 1 == n ? 1 : 0; });
    return count;
}

}  // namespace lomir::detail
