// SPDX-License-Identifier: MIT
#pragma once

/// \file simplify_each.h
/// Many polylines at once, on every core: `lomir::SimplifyEach`.

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

#include "detail/batch.h"
#include "detail/iterators.h"
#include "detail/ranges.h"

namespace lomir {

/// Simplifies each polyline of a set, on as many threads as asked, with any routine.
///
/// The set is stored as columnar formats store lists (the GeoArrow and Arrow list layout): one
/// array of interleaved coordinates, DIM per point, and n + 1 point offsets, polyline i being the
/// points offsets[i] to offsets[i + 1] (exclusive). Each polyline is passed to
/// `routine(lineFirst, lineLast, result)`, which writes its kept points through `result`, as every
/// lomir routine does; bind the routine and its parameters in a lambda:
///
///     std::vector<double> xy;            // all coordinates, x0, y0, x1, y1, ...
///     std::vector<std::uint32_t> rings;  // n + 1 point offsets
///     std::vector<double> outXy;
///     std::vector<std::uint32_t> outRings;
///     lomir::SimplifyEach<2>(xy.data(), xy.data() + xy.size(), rings.begin(), rings.end(),
///         [](auto first, auto last, auto result) { lomir::SimplifyDouglasPeucker<2>(first, last, 0.5, result); },
///         0, outXy, outRings);
///
/// The kept points are appended to `result` in input order, polyline after polyline, and n + 1
/// offsets to `resultOffsets`: the first is the number of points `result` held before the call,
/// each further one the end of a polyline's kept points, so an empty `result` gets offsets from 0.
/// `result` is a container of coordinates (or a back-inserter into one), or
/// `lomir::Indices(std::back_inserter(c))` for kept indices; those are global: the index of each
/// kept point in the whole coordinate array (offsets[i] + the point's index within its
/// polyline), so per-vertex attributes can be gathered with them directly.
///
/// The output is the same for every thread count and every run: the set is split into runs of
/// whole polylines, and their outputs are joined in order. `threads` = 1 runs everything on the
/// calling thread, 0 uses every hardware thread; the calling thread always takes part. With
/// more than one thread the routine is called from several threads at once (always as a const
/// object), so it must not change shared state.
///
/// Errors: offsets that decrease, a negative offset, or a last offset past the whole points of
/// the coordinates throw std::invalid_argument before any polyline is simplified (an empty
/// offsets range is taken as no polylines and gets one output offset). When a routine throws (a
/// failed write or allocation), the exception of the first such polyline in input order reaches
/// the caller once every thread has stopped, and the containers hold what they held before the
/// call (their capacity may have grown); the same holds for std::overflow_error when an output
/// offset does not fit the offset type, and for std::logic_error when a routine writes a partial
/// point. If the system cannot start another thread, the threads already running do the work.
/// Memory: with more than one thread, each run of polylines collects its output on its own
/// until the calling thread appends it, in order, to `result`.
/// \param first, last                 the coordinates: random-access iterators (a pointer, a std::vector iterator)
/// \param offsetsFirst, offsetsLast   the n + 1 point offsets, of any integer type
/// \param routine                     called as routine(lineFirst, lineLast, result) for each polyline
/// \param threads                     the threads to use: 1 the calling thread only, 0 every hardware thread
/// \param result                      where the kept coordinates or indices are appended
/// \param resultOffsets               a container of integers to which n + 1 offsets are appended
/// \return                            the number of kept points appended
template <unsigned DIM, class RandomAccessIterator, class OffsetIterator, class Routine, class Output,
          class OffsetContainer>
std::size_t SimplifyEach(RandomAccessIterator first, RandomAccessIterator last, OffsetIterator offsetsFirst,
                         OffsetIterator offsetsLast, const Routine& routine, unsigned threads, Output&& result,
                         OffsetContainer& resultOffsets) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<RandomAccessIterator, std::random_access_iterator_tag>,
                  "lomir::SimplifyEach: the coordinates need random-access iterators");
    static_assert(detail::IsA<OffsetIterator, std::random_access_iterator_tag>,
                  "lomir::SimplifyEach: the offsets need random-access iterators");
    static_assert(std::is_integral_v<detail::ValueType<OffsetIterator>> &&
                      !std::is_same_v<detail::ValueType<OffsetIterator>, bool>,
                  "lomir::SimplifyEach: offsets are integers");
    static_assert(std::is_integral_v<typename OffsetContainer::value_type> &&
                      !std::is_same_v<typename OffsetContainer::value_type, bool>,
                  "lomir::SimplifyEach: the output offsets are integers");
    static_assert(!std::is_const_v<std::remove_reference_t<Output>>, "lomir::SimplifyEach: the output cannot be const");
    using Given = std::remove_cv_t<std::remove_reference_t<Output>>;
    using Target = detail::BatchTarget<Given>;
    static_assert(
        Target::kIndices || !std::is_same_v<Given, typename Target::Container> || std::is_lvalue_reference_v<Output>,
        "lomir::SimplifyEach: pass the output container itself (an lvalue), not a temporary");
    return detail::SimplifyEachInRuns<DIM>(first, last, offsetsFirst, offsetsLast, routine, threads,
                                           std::forward<Output>(result), resultOffsets, detail::kMinimumRun);
}

/// `SimplifyEach` on ranges: `points` holds the coordinates (a std::vector, a built-in array, a
/// contiguous lomir::Coordinates view; its iterators must be random access) and `offsets` the
/// n + 1 point offsets; the rest as above.
template <unsigned DIM, class Range, class OffsetRange, class Routine, class Output, class OffsetContainer,
          detail::EnableIfRange<Range> = 0, detail::EnableIfRange<OffsetRange> = 0>
std::size_t SimplifyEach(const Range& points, const OffsetRange& offsets, const Routine& routine, unsigned threads,
                         Output&& result, OffsetContainer& resultOffsets) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyEach<DIM>(std::begin(points), std::end(points), std::begin(offsets), std::end(offsets), routine,
                             threads, std::forward<Output>(result), resultOffsets);
}

}  // namespace lomir
