// SPDX-License-Identifier: MIT
#pragma once

/// \file ring.h
/// Rings that stay rings: `lomir::SimplifyRing` runs a line routine on a closed polyline so that
/// the result is a closed ring of at least four points (three distinct), whichever vertex the
/// ring starts at; `lomir::SimplifyRingDouglasPeucker` and `lomir::SimplifyRingDouglasPeuckerClassic`
/// are its Douglas-Peucker forms.

#include <cstddef>

#include "core.h"
#include "detail/ring.h"
#include "detail/scans.h"
#include "douglas_peucker.h"
#include "douglas_peucker_classic.h"

namespace lomir {

/// What a ring routine may drop instead of keeping it as a minimal ring.
struct RingOptions {
    /// drop a ring that the line routine alone would reduce to fewer than four points (three
    /// distinct), instead of keeping the point farthest from its two anchors
    bool dropCollapsed = false;
    /// drop a ring whose simplified form encloses less than this area (the absolute shoelace
    /// area of its first two coordinates; 0 for one-dimensional points); 0 drops nothing
    double minArea = 0.0;
};

/// The result of a ring routine called with `RingOptions`.
template <class OutputIterator>
struct RingOutcome {
    OutputIterator result;  ///< advanced past the last value written
    bool dropped;           ///< true when the options dropped the ring: nothing was written
};

namespace detail {

// the end every ring routine shares: drops the ring when it encloses less than the options
// allow, and writes it otherwise
template <unsigned DIM, class T, class OutputIterator>
RingOutcome<OutputIterator> FinishRing(const CanonicalRing<DIM, T>& ring, const unsigned char* kept,
                                       const RingOptions& options, OutputIterator result) {
    if (options.minArea > 0.0) {
        const double area2 = KeptArea2(ring, kept);
        if (!(0.5 * (area2 < 0 ? -area2 : area2) >= options.minArea)) return {result, true};
    }
    return {WriteRing(ring, kept, result), false};
}

// The scratch the ring forms keep on a thread between calls: a ring's canonical copy, its flags
// and the buffers of the line routine run on its chains, each grown to the largest ring the
// thread has simplified and freed when the thread ends. A ring called inside a batch (or any
// other installed ScratchScope) uses that arena instead.
inline ScratchArena& RingArena() {
    static thread_local ScratchArena arena;
    return arena;
}

template <unsigned DIM, class ForwardIterator, class OutputIterator, class Routine>
RingOutcome<OutputIterator> SimplifyRingWith(ForwardIterator first, ForwardIterator last,
                                             ValueType<ForwardIterator> tol, OutputIterator result, Routine& routine,
                                             const RingOptions& options) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = ValueType<ForwardIterator>;
    if (tol == T(0)) return {CopyKept<DIM>(first, last, result), false};
    const std::ptrdiff_t coordinateCount = CoordinateCount(first, last);
    ScratchArena* current = ScratchArena::Current();
    ScratchScope scope(current != nullptr ? *current : RingArena());
    CanonicalRing<DIM, T> ring(coordinateCount);
    if (!ReadRing<DIM>(first, last, coordinateCount, ring)) return {CopyKept<DIM>(first, last, result), false};
    ScratchBuffer<unsigned char> kept(ring.n + 1);
    if (!ValuesFinite(ring.points.data(), ring.n * DIM)) {
        // the arcs of core.h; such a ring is never dropped, as its area is no number
        if (!SimplifyArcs(ring, tol, routine, kept.data())) return {CopyKept<DIM>(first, last, result), false};
        return {WriteRing(ring, kept.data(), result), false};
    }
    bool collapsed = false;
    if (!SimplifyChains(ring, tol, routine, options.dropCollapsed, kept.data(), collapsed)) {
        return {CopyKept<DIM>(first, last, result), false};
    }
    if (collapsed) return {result, true};
    return FinishRing(ring, kept.data(), options, result);
}

}  // namespace detail

/// The ring form of a line routine, for a polyline whose first point equals its last: the
/// result is a closed ring of input points, at least four of them (three distinct), and the
/// same ring up to rotation whichever vertex the input starts at. Two anchors come from the
/// geometry alone (the vertex that starts the lexicographically least rotation of the ring, and
/// the vertex farthest from it, the later of equal distances); `routine` simplifies the two
/// chains between them, so its error bound holds for the ring as for a line. When both chains
/// come back as bare chords, the point farthest from the anchors' chord is kept as well and its
/// chain simplified in two parts. The output starts at the kept point that comes first in the
/// input (the first without a NaN coordinate, if any) and closes on it (on the input's closing
/// point when that is the input's first point).
///
/// Input that is not such a ring (not whole points, fewer than four points, first and last point
/// different, fewer than three distinct points) and `tol` equal to 0 are copied unchanged; a
/// negative `tol` acts as its magnitude. A point with a non-finite coordinate is kept and splits
/// the ring, as it splits a line (core.h): each arc of finite points between such points, round the
/// ring and across its closing point, is simplified by `routine` as a polyline of its own, its ends
/// kept, and the ring written from its first finite kept point round to it again. Such a ring
/// keeps at least four points and is never dropped by the options (its area is no number).
/// Indices (`lomir::Indices`) are those of the input points; the closing point of a ring that
/// does not keep its start repeats its first index.
///
/// Memory: the ring forms keep their scratch (a copy of the ring in canonical order, a flag per
/// point, the points a chain's routine writes, and that routine's own buffers) on the calling
/// thread from one call to the next, so that a thread simplifying ring after ring allocates and
/// faults in that memory once. It grows to what the largest ring the thread has seen needed (for
/// Douglas-Peucker on doubles about three times that ring's coordinates: its copy, the points a
/// chain keeps, the routine's working flags and stack) and is freed when the thread ends; a
/// ring of a few dozen points uses the stack alone, and inside `SimplifyEach` the batch's own
/// per-thread scratch is used instead.
/// \param first, last  the input coordinates
/// \param tol          the routine's tolerance
/// \param result       where the kept points are written
/// \param routine      a line routine called as routine(first, last, tol, out) on contiguous
///                     `const T*` ranges, writing kept points through `out`, such as
///                     `[](auto f, auto l, auto t, auto o) { return lomir::SimplifyDouglasPeucker<2>(f, l, t, o); }`
/// \return             `result` advanced past the last value written
template <unsigned DIM, class ForwardIterator, class OutputIterator, class Routine>
OutputIterator SimplifyRing(ForwardIterator first, ForwardIterator last, detail::ValueType<ForwardIterator> tol,
                            OutputIterator result, Routine routine) {
    return detail::SimplifyRingWith<DIM>(first, last, tol, result, routine, RingOptions{}).result;
}

/// `SimplifyRing` with options that drop collapsing or small rings; a dropped ring writes
/// nothing and is reported in the outcome.
/// \param first, last  the input coordinates
/// \param tol          the routine's tolerance
/// \param result       where the kept points are written
/// \param routine      the line routine, as for `SimplifyRing`
/// \param options      what to drop
/// \return             `result` advanced, and whether the ring was dropped
template <unsigned DIM, class ForwardIterator, class OutputIterator, class Routine>
RingOutcome<OutputIterator> SimplifyRing(ForwardIterator first, ForwardIterator last,
                                         detail::ValueType<ForwardIterator> tol, OutputIterator result, Routine routine,
                                         const RingOptions& options) {
    return detail::SimplifyRingWith<DIM>(first, last, tol, result, routine, options);
}

namespace detail {

template <unsigned DIM>
struct DouglasPeuckerLine {
    template <class T, class OutputIterator>
    OutputIterator operator()(const T* first, const T* last, T tol, OutputIterator out) const {
        return SimplifyDouglasPeucker<DIM>(first, last, tol, out);
    }
};

template <unsigned DIM>
struct DouglasPeuckerClassicLine {
    template <class T, class OutputIterator>
    OutputIterator operator()(const T* first, const T* last, T tol, OutputIterator out) const {
        return SimplifyDouglasPeuckerClassic<DIM>(first, last, tol, out);
    }
};

}  // namespace detail

/// `SimplifyDouglasPeucker` on a ring: `SimplifyRing` with Douglas-Peucker (radial pass
/// included) on each chain.
/// \param first, last  the input coordinates, a closed polyline
/// \param tol          the distance tolerance
/// \param result       where the kept points are written
/// \return             `result` advanced past the last value written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyRingDouglasPeucker(ForwardIterator first, ForwardIterator last,
                                          detail::ValueType<ForwardIterator> tol, OutputIterator result) {
    return SimplifyRing<DIM>(first, last, tol, result, detail::DouglasPeuckerLine<DIM>{});
}

/// `SimplifyRingDouglasPeucker` with options that drop collapsing or small rings.
/// \param first, last  the input coordinates, a closed polyline
/// \param tol          the distance tolerance
/// \param result       where the kept points are written
/// \param options      what to drop
/// \return             `result` advanced, and whether the ring was dropped
template <unsigned DIM, class ForwardIterator, class OutputIterator>
RingOutcome<OutputIterator> SimplifyRingDouglasPeucker(ForwardIterator first, ForwardIterator last,
                                                       detail::ValueType<ForwardIterator> tol, OutputIterator result,
                                                       const RingOptions& options) {
    return SimplifyRing<DIM>(first, last, tol, result, detail::DouglasPeuckerLine<DIM>{}, options);
}

/// Classic Douglas-Peucker (no radial pass) on a ring: `SimplifyRing` with the split alone on
/// each chain, so every dropped point lies within `tol` of the kept segment that spans it, as it
/// does for `SimplifyDouglasPeuckerClassic` on a line. A point at exactly `tol` is dropped.
/// \param first, last  the input coordinates, a closed polyline
/// \param tol          the distance tolerance
/// \param result       where the kept points (or, with `lomir::Indices`, their indices) are written
/// \return             `result` advanced past the last value written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyRingDouglasPeuckerClassic(ForwardIterator first, ForwardIterator last,
                                                 detail::ValueType<ForwardIterator> tol, OutputIterator result) {
    return SimplifyRing<DIM>(first, last, tol, result, detail::DouglasPeuckerClassicLine<DIM>{});
}

/// `SimplifyRingDouglasPeuckerClassic` with options that drop collapsing or small rings.
/// \param first, last  the input coordinates, a closed polyline
/// \param tol          the distance tolerance
/// \param result       where the kept points are written
/// \param options      what to drop
/// \return             `result` advanced, and whether the ring was dropped
template <unsigned DIM, class ForwardIterator, class OutputIterator>
RingOutcome<OutputIterator> SimplifyRingDouglasPeuckerClassic(ForwardIterator first, ForwardIterator last,
                                                              detail::ValueType<ForwardIterator> tol,
                                                              OutputIterator result, const RingOptions& options) {
    return SimplifyRing<DIM>(first, last, tol, result, detail::DouglasPeuckerClassicLine<DIM>{}, options);
}

/// `SimplifyRing` on a range: `points` is anything with begin() and end() (core.h).
template <unsigned DIM, class Range, class OutputIterator, class Routine, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyRing(const Range& points, detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                            OutputIterator result, Routine routine) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyRing<DIM>(std::begin(points), std::end(points), tol, result, routine);
}

/// `SimplifyRing` with options on a range.
template <unsigned DIM, class Range, class OutputIterator, class Routine, detail::EnableIfRange<Range> = 0>
RingOutcome<OutputIterator> SimplifyRing(const Range& points, detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                                         OutputIterator result, Routine routine, const RingOptions& options) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyRing<DIM>(std::begin(points), std::end(points), tol, result, routine, options);
}

/// `SimplifyRingDouglasPeucker` on a range: `points` is anything with begin() and end() (core.h).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyRingDouglasPeucker(const Range& points, detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                                          OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyRingDouglasPeucker<DIM>(std::begin(points), std::end(points), tol, result);
}

/// `SimplifyRingDouglasPeucker` with options on a range.
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
RingOutcome<OutputIterator> SimplifyRingDouglasPeucker(const Range& points,
                                                       detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                                                       OutputIterator result, const RingOptions& options) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyRingDouglasPeucker<DIM>(std::begin(points), std::end(points), tol, result, options);
}

/// `SimplifyRingDouglasPeuckerClassic` on a range: `points` is anything with begin() and end()
/// (core.h).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyRingDouglasPeuckerClassic(const Range& points,
                                                 detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                                                 OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyRingDouglasPeuckerClassic<DIM>(std::begin(points), std::end(points), tol, result);
}

/// `SimplifyRingDouglasPeuckerClassic` with options on a range.
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
RingOutcome<OutputIterator> SimplifyRingDouglasPeuckerClassic(const Range& points,
                                                              detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                                                              OutputIterator result, const RingOptions& options) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyRingDouglasPeuckerClassic<DIM>(std::begin(points), std::end(points), tol, result, options);
}

}  // namespace lomir
