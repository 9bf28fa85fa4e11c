// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core.h"
#include "detail/block_bounds.h"
#include "detail/finite_runs.h"
#include "detail/ranks.h"
#include "detail/records.h"
#include "detail/scans.h"
#include "detail/scratch.h"
#include "detail/split.h"
#include "detail/working_points.h"
#include "douglas_peucker.h"

namespace lomir {

/// A sub-polyline waiting in the variant's queue: its positions `first` and `last`, and its key
/// point `key`, the interior point farthest from the chord.
using detail::RankedSubPolyline;

namespace detail {

// the variant on the n working points at `coords`, its flags held in `scratch` (one byte per
// point); `finite` as for SplitAtKeyPoints: where a point is not finite, the flags mean nothing
template <unsigned DIM, class T>
PointFlags SplitToCount(const T* coords, std::ptrdiff_t n, unsigned count, unsigned char* scratch, bool& finite) {
    if constexpr (DIM == 2 && kHasBlockBounds<T>) {
        const PairSearchSetup<T> setup(coords, n, scratch, static_cast<std::size_t>(n), count > 2);
        PointFlags flags(scratch, setup.bounded);
        LearnFinite<2>(coords, n, setup.bounded, finite);
        if (!finite) return flags;
        flags.Clear(n);
        flags.Mark(0);
        flags.Mark(n - 1);
        // every distance is at least 0, so a threshold below 0 makes every search exact
        if (count > 2) SplitRanked<2>(coords, n, count, flags, setup.Search(coords, -1.0));
        return flags;
    } else {
        PointFlags flags(scratch, false);
        LearnFinite<DIM>(coords, n, false, finite);
        if (!finite) return flags;
        flags.Clear(n);
        flags.Mark(0);
        flags.Mark(n - 1);
        if (count > 2) {
            SplitRanked<DIM>(coords, n, count, flags, KeyPointSearch<DIM, T>{coords});
        }
        return flags;
    }
}

// the variant on the n points at `coords` where they are not all finite: the ranks by runs, and of
// them the points of order below `count`, or all the points the runs must keep
template <unsigned DIM, class T, class OutputIterator>
OutputIterator SplitRunsToCount(const T* coords, std::ptrdiff_t n, unsigned count, OutputIterator result) {
    const auto points = static_cast<std::size_t>(n);
    return WriteByOrder<DIM>(coords, points, RankSplitsOfRuns<DIM>(coords, points).get(), count, result);
}

}  // namespace detail

/// Douglas-Peucker variant: keeps exactly `count` points, taking the key point farthest from its
/// chord among all pending sub-polylines, one at a time. Ties between equal distances are taken in
/// the order of a fixed heap discipline (detail::RankedQueue), the same with every standard library.
/// A point with a non-finite coordinate splits the polyline (core.h): `count` then counts the
/// points every run keeps (the non-finite ones and the ends of each run), a `count` at or below
/// their number writes just them, and a larger one takes the other points from the one queue of
/// all runs' parts, each run's whole part queued in input order (RankDouglasPeucker's order).
///
/// Error bound: none, it keeps a count; MaxError measures what a result reaches.
///
/// Requirements: see core.h. Allocates one byte per point and the queue, and one array of the
/// value type as long as the input unless the input is contiguous memory (then it is searched in
/// place); all are freed on every exit. Input of up to 1 KiB of coordinates has its array and its
/// flags on the stack (inside SimplifyEach larger ones come from its thread's reused scratch), and
/// so does a queue of up to 32 parts (a `count` up to 34): such a call allocates nothing. `count`
/// below 2 or not below the point count copies the input. Nothing is written before the search
/// ends. With lomir::Indices as `result` it writes the input indices of the same points.
/// \param first, last  the input coordinates
/// \param count        the number of points to keep
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyDouglasPeuckerVariant(ForwardIterator first, ForwardIterator last, unsigned count,
                                             OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::CheckOutput<OutputIterator>());
    using T = detail::ValueType<ForwardIterator>;
    if constexpr (!detail::ReadsCoordinates<ForwardIterator>) {
        return result;
    } else {
        constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
        const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
        const std::ptrdiff_t n = coordinateCount / dim;
        if (coordinateCount % dim != 0 || count < 2 ||
            static_cast<std::uintmax_t>(count) >= static_cast<std::uintmax_t>(n)) {
            return detail::CopyKept<DIM>(first, last, result);
        }

        const T* coords = nullptr;
        // whether the points are known to be finite: the copy or the search setup tells (core.h)
        bool finite = !detail::kMayHoldNonFinite<T>;
        if constexpr (detail::IsContiguous<ForwardIterator>) coords = detail::ContiguousData(first);
        // on the stack for a small polyline, else from the thread's scratch arena or the heap
        detail::ScratchBuffer<T> copy(coords == nullptr ? static_cast<std::size_t>(coordinateCount) : 0);
        detail::ScratchBuffer<unsigned char, detail::kSmallFlagBytes> scratch(static_cast<std::size_t>(n));
        if (coords == nullptr) {
            finite = detail::CopyFiniteCoordinates(first, last, copy.data());
            coords = copy.data();
        }
        const detail::PointFlags flags = detail::SplitToCount<DIM>(coords, n, count, scratch.data(), finite);
        // the working points are the input's, all of them in order
        if (!finite) return detail::SplitRunsToCount<DIM>(coords, n, count, result);
        return detail::WriteFlagged<DIM>(coords, n, flags, nullptr, result);
    }
}

/// The Douglas-Peucker variant on a range: `points` is anything with begin() and end() (core.h).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyDouglasPeuckerVariant(const Range& points, unsigned count, OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyDouglasPeuckerVariant<DIM>(std::begin(points), std::end(points), count, result);
}

}  // namespace lomir
