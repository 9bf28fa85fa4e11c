// SPDX-License-Identifier: MIT
#pragma once

/// \file ring.h
/// Rings that stay rings: `lomir::SimplifyRing` runs a line routine on a closed polyline so that
/// the result is a closed ring of at least four points (three distinct), whichever vertex the
/// ring starts at; `lomir::SimplifyRingDouglasPeucker` is its Douglas-Peucker form.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "core.h"
#include "douglas_peucker.h"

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

// a total order of values: numbers in their order, -0 before +0, NaNs after every number (in
// the order of their bits), so that the least rotation below does not depend on the start even
// for such values
template <class T>
int CompareValues(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        const bool aNaN = std::isnan(a), bNaN = std::isnan(b);
        if (aNaN || bNaN) {
            if (!(aNaN && bNaN)) return aNaN ? 1 : -1;
            return std::memcmp(&a, &b, sizeof(T));
        }
        if (a < b) return -1;
        if (b < a) return 1;
        const bool aNegative = std::signbit(a), bNegative = std::signbit(b);
        if (aNegative != bNegative) return aNegative ? -1 : 1;
        return 0;
    } else {
        return a < b ? -1 : b < a ? 1 : 0;
    }
}

// lexicographic order of two points, coordinate by coordinate
template <unsigned DIM, class T>
int ComparePoints(const T* a, const T* b) {
    for (unsigned d = 0; d < DIM; ++d) {
        const int order = CompareValues(a[d], b[d]);
        if (order != 0) return order;
    }
    return 0;
}

template <unsigned DIM, class T>
bool EqualPoints(const T* a, const T* b) {
    for (unsigned d = 0; d < DIM; ++d) {
        if (!(a[d] == b[d])) return false;
    }
    return true;
}

// the same bits: how the points a routine wrote are found among those it read
template <unsigned DIM, class T>
bool IdenticalPoints(const T* a, const T* b) {
    return std::memcmp(a, b, DIM * sizeof(T)) == 0;
}

// the start of the lexicographically least rotation of the n points at `p` (the minimum
// expression algorithm, O(n)): a start that depends only on the ring's geometry, so that every
// rotation of the same ring starts at the same vertex, even when several vertices share the
// smallest coordinates
template <unsigned DIM, class T>
std::size_t LeastRotation(const T* p, std::size_t n) {
    std::size_t i = 0, j = 1, k = 0;
    while (i < n && j < n && k < n) {
        const std::size_t a = i + k < n ? i + k : i + k - n;
        const std::size_t b = j + k < n ? j + k : j + k - n;
        const int order = ComparePoints<DIM>(p + a * DIM, p + b * DIM);
        if (order == 0) {
            ++k;
            continue;
        }
        if (order > 0) {
            i += k + 1;
        } else {
            j += k + 1;
        }
        if (i == j) ++j;
        k = 0;
    }
    return i < j ? i : j;
}

// A ring read for simplification: its n distinct positions (the closing point left out) in
// canonical order, starting at the least rotation, with the closing repeat of the first point at
// position n; `start` is the input index of canonical position 0, and the two anchors are
// position 0 and the position farthest from it (`far`).
template <unsigned DIM, class T>
struct CanonicalRing {
    std::vector<T> points;   // n + 1 points, canonical order
    std::vector<T> closing;  // the input's closing point as read
    std::size_t n = 0;       // distinct positions
    std::size_t start = 0;   // input index of canonical position 0
    std::size_t far = 0;     // the second anchor

    const T* At(std::size_t k) const { return points.data() + k * DIM; }
    std::size_t InputIndex(std::size_t k) const { return start + k < n ? start + k : start + k - n; }
};

// Reads [first, last) as a ring. Returns false when it is none the routines can simplify: not
// whole points, fewer than four, first and last point not equal, or fewer than three distinct
// points; the caller then copies the input unchanged.
template <unsigned DIM, class ForwardIterator, class T = ValueType<ForwardIterator>>
bool ReadRing(ForwardIterator first, ForwardIterator last, CanonicalRing<DIM, T>& ring) {
    const std::ptrdiff_t coordinateCount = CoordinateCount(first, last);
    if (coordinateCount % static_cast<std::ptrdiff_t>(DIM) != 0) return false;
    const auto pointCount = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    if (pointCount < 4) return false;
    std::vector<T> input(static_cast<std::size_t>(coordinateCount));
    std::size_t c = 0;
    for (ForwardIterator it = first; it != last; ++it) input[c++] = static_cast<T>(*it);
    const std::size_t n = pointCount - 1;
    if (!EqualPoints<DIM>(input.data(), input.data() + n * DIM)) return false;
    ring.closing.assign(input.begin() + static_cast<std::ptrdiff_t>(n * DIM), input.end());
    ring.n = n;
    ring.start = LeastRotation<DIM>(input.data(), n);
    ring.points.resize((n + 1) * DIM);
    for (std::size_t k = 0; k <= n; ++k) {
        const std::size_t from = (ring.start + k) % n;
        for (unsigned d = 0; d < DIM; ++d) ring.points[k * DIM + d] = input[from * DIM + d];
    }
    // the second anchor: the point farthest from the first, the later one of equal distances
    T best = T(0);
    ring.far = 0;
    for (std::size_t k = 1; k < n; ++k) {
        const T d = SquaredDistanceArray<DIM>(ring.At(0), ring.At(k));
        if (d >= best && !EqualPoints<DIM>(ring.At(0), ring.At(k))) {
            best = d;
            ring.far = k;
        }
    }
    if (ring.far == 0) return false;
    // a third distinct point
    for (std::size_t k = 1; k < n; ++k) {
        if (!EqualPoints<DIM>(ring.At(k), ring.At(0)) && !EqualPoints<DIM>(ring.At(k), ring.At(ring.far))) return true;
    }
    return false;
}

// collects the values a routine writes
template <class T>
struct Recorder {
    std::vector<T>* values;

    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    Recorder& operator*() { return *this; }
    Recorder& operator++() { return *this; }
    Recorder operator++(int) { return *this; }
    template <class V>
    Recorder& operator=(const V& value) {
        values->push_back(static_cast<T>(value));
        return *this;
    }
};

// Runs `routine` on the canonical positions from `from` to `to` (inclusive) and marks the points
// it keeps in `kept`. The routine writes coordinates; its first point is `from`, its last `to`,
// and the others are matched to the positions between, earliest first. Returns false when the
// output is not such a selection.
template <unsigned DIM, class T, class Routine>
bool RunOnChain(const CanonicalRing<DIM, T>& ring, std::size_t from, std::size_t to, T tol, Routine& routine,
                std::vector<unsigned char>& kept) {
    std::vector<T> written;
    const T* begin = ring.At(from);
    const T* end = ring.At(to) + DIM;
    routine(begin, end, tol, Recorder<T>{&written});
    const std::size_t count = written.size() / DIM;
    if (written.size() % DIM != 0 || count < 2 || !IdenticalPoints<DIM>(ring.At(from), written.data()) ||
        !IdenticalPoints<DIM>(ring.At(to), written.data() + (count - 1) * DIM))
        return false;
    kept[from] = 1;
    kept[to] = 1;
    std::size_t k = from + 1;
    for (std::size_t w = 1; w + 1 < count; ++w) {
        while (k < to && !IdenticalPoints<DIM>(ring.At(k), written.data() + w * DIM)) ++k;
        if (k >= to) return false;
        kept[k] = 1;
        ++k;
    }
    return true;
}

// twice the signed shoelace area of the kept points in the first two coordinates
template <unsigned DIM, class T>
double KeptArea2(const CanonicalRing<DIM, T>& ring, const std::vector<unsigned char>& kept) {
    if constexpr (DIM < 2) {
        return 0.0;
    } else {
        double sum = 0.0;
        std::size_t previous = ring.n;
        std::size_t firstKept = ring.n;
        for (std::size_t k = 0; k < ring.n; ++k) {
            if (!kept[k]) continue;
            if (previous == ring.n) {
                firstKept = k;
            } else {
                const T* a = ring.At(previous);
                const T* b = ring.At(k);
                sum += static_cast<double>(a[0]) * static_cast<double>(b[1]) -
                       static_cast<double>(b[0]) * static_cast<double>(a[1]);
            }
            previous = k;
        }
        if (firstKept != ring.n && previous != firstKept) {
            const T* a = ring.At(previous);
            const T* b = ring.At(firstKept);
            sum += static_cast<double>(a[0]) * static_cast<double>(b[1]) -
                   static_cast<double>(b[0]) * static_cast<double>(a[1]);
        }
        return sum;
    }
}

// Writes the kept canonical positions as a closed ring in input order: from the kept point with
// the smallest input index (that equals itself: no NaN coordinate, when there is such a point)
// round to it again. When that point is the input's first, the ring ends with the input's closing
// point (index n), so that a ring that keeps its start is written exactly as a selection of the
// input.
template <unsigned DIM, class T, class OutputIterator>
OutputIterator WriteRing(const CanonicalRing<DIM, T>& ring, const std::vector<unsigned char>& kept,
                         OutputIterator result) {
    const std::size_t n = ring.n;
    // input index i sits at canonical position (i - start) mod n
    const auto position = [&](std::size_t i) { return i >= ring.start ? i - ring.start : i + n - ring.start; };
    std::size_t firstIndex = n;
    for (std::size_t i = 0; i < n && firstIndex == n; ++i) {
        if (kept[position(i)] && EqualPoints<DIM>(ring.At(position(i)), ring.At(position(i)))) firstIndex = i;
    }
    for (std::size_t i = 0; i < n && firstIndex == n; ++i) {
        if (kept[position(i)]) firstIndex = i;
    }
    for (std::size_t step = 0; step < n; ++step) {
        const std::size_t i = firstIndex + step < n ? firstIndex + step : firstIndex + step - n;
        if (kept[position(i)]) result = WriteKept<DIM>(ring.At(position(i)), i, result);
    }
    if (firstIndex == 0) return WriteKept<DIM>(ring.closing.data(), n, result);
    return WriteKept<DIM>(ring.At(position(firstIndex)), firstIndex, result);
}

// The ring form of a line routine: the two anchors split the ring into two chains, each
// simplified by `routine`; when both come back as bare chords, the chain holding the point
// farthest from the chord between the anchors is split there too, so that the ring keeps three
// distinct points and the routine's error bound still holds chain by chain.
//
// A routine that works on the ring cyclically (Visvalingam-Whyatt, over prev/next links closed
// into a cycle) needs no chains: it reads the ring with ReadRing, marks `kept` over the n
// canonical positions itself, stops at three points, and hands the flags to FinishRing.
template <unsigned DIM, class T, class Routine>
bool SimplifyChains(const CanonicalRing<DIM, T>& ring, T tol, Routine& routine, bool dropCollapsed,
                    std::vector<unsigned char>& kept, bool& collapsed) {
    const std::size_t n = ring.n;
    const std::size_t far = ring.far;
    kept.assign(n + 1, 0);
    if (!RunOnChain(ring, 0, far, tol, routine, kept) || !RunOnChain(ring, far, n, tol, routine, kept)) return false;
    kept[0] = 1;
    kept[far] = 1;
    collapsed = true;
    for (std::size_t k = 1; k < n && collapsed; ++k) {
        if (kept[k] && k != far && !EqualPoints<DIM>(ring.At(k), ring.At(0)) &&
            !EqualPoints<DIM>(ring.At(k), ring.At(far)))
            collapsed = false;
    }
    if (!collapsed || dropCollapsed) return true;
    // the point farthest from the anchors' chord, the later of equal distances, among the points
    // that differ from both anchors (there is one: ReadRing checked)
    std::size_t split = n;
    T best = T(0);
    for (std::size_t k = 1; k < n; ++k) {
        if (k == far || EqualPoints<DIM>(ring.At(k), ring.At(0)) || EqualPoints<DIM>(ring.At(k), ring.At(far)))
            continue;
        const T d = SquaredSegmentDistanceArray<DIM>(ring.At(0), ring.At(far), ring.At(k));
        if (split == n || d >= best) {
            split = k;
            best = d;
        }
    }
    const std::size_t from = split < far ? 0 : far;
    const std::size_t to = split < far ? far : n;
    for (std::size_t k = from + 1; k < to; ++k) kept[k] = 0;
    if (!RunOnChain(ring, from, split, tol, routine, kept) || !RunOnChain(ring, split, to, tol, routine, kept))
        return false;
    kept[0] = 1;
    collapsed = false;
    return true;
}

// the end every ring routine shares: drops the ring when it encloses less than the options
// allow, and writes it otherwise
template <unsigned DIM, class T, class OutputIterator>
RingOutcome<OutputIterator> FinishRing(const CanonicalRing<DIM, T>& ring, const std::vector<unsigned char>& kept,
                                       const RingOptions& options, OutputIterator result) {
    if (options.minArea > 0.0) {
        const double area2 = KeptArea2(ring, kept);
        if (!(0.5 * (area2 < 0 ? -area2 : area2) >= options.minArea)) return {result, true};
    }
    return {WriteRing(ring, kept, result), false};
}

template <unsigned DIM, class ForwardIterator, class OutputIterator, class Routine>
RingOutcome<OutputIterator> SimplifyRingWith(ForwardIterator first, ForwardIterator last,
                                             ValueType<ForwardIterator> tol, OutputIterator result, Routine& routine,
                                             const RingOptions& options) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = ValueType<ForwardIterator>;
    CanonicalRing<DIM, T> ring;
    if (tol == T(0) || !ReadRing<DIM>(first, last, ring)) return {CopyKept<DIM>(first, last, result), false};
    std::vector<unsigned char> kept;
    bool collapsed = false;
    if (!SimplifyChains(ring, tol, routine, options.dropCollapsed, kept, collapsed)) {
        return {CopyKept<DIM>(first, last, result), false};
    }
    if (collapsed) return {result, true};
    return FinishRing(ring, kept, options, result);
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
/// different, fewer than three distinct points) and `tol` equal to 0 are copied unchanged.
/// Indices (`lomir::Indices`) are those of the input points; the closing point of a ring that
/// does not keep its start repeats its first index.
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

}  // namespace lomir
