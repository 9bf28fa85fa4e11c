// SPDX-License-Identifier: MIT
#pragma once

// The machinery of the ring routines: a ring read in canonical order (from the start of its least
// rotation, with its two anchors), a line routine run on its chains, and the kept points written
// as a closed ring in input order.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "finite_runs.h"
#include "geometry.h"
#include "iterators.h"
#include "output.h"
#include "rotation.h"
#include "scratch.h"

namespace lomir::detail {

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
    return LeastRotationBy(n,
                           [p](std::size_t a, std::size_t b) { return ComparePoints<DIM>(p + a * DIM, p + b * DIM); });
}

// A ring read for simplification: its n distinct positions (the closing point left out) in
// canonical order, starting at the least rotation, with the closing repeat of the first point at
// position n; `start` is the input index of canonical position 0, and the two anchors are
// position 0 and the position farthest from it (`far`).
// Made for the input's coordinate count, its buffers are scoped scratch (on the stack for a small
// ring), so that a ring of a few dozen points allocates nothing.
template <unsigned DIM, class T>
struct CanonicalRing {
    explicit CanonicalRing(std::ptrdiff_t coordinateCount)
        : points(coordinateCount > 0 ? static_cast<std::size_t>(coordinateCount) : 0), closing(DIM) {}

    ScratchBuffer<T> points;        // n + 1 points, canonical order
    ScratchBuffer<T, DIM> closing;  // the input's closing point as read
    std::size_t n = 0;              // distinct positions
    std::size_t start = 0;          // input index of canonical position 0
    std::size_t far = 0;            // the second anchor

    const T* At(std::size_t k) const { return points.data() + k * DIM; }
    std::size_t InputIndex(std::size_t k) const { return start + k < n ? start + k : start + k - n; }
};

// Reads the n distinct positions at `input` (n + 1 points, the last the closing one) into
// `ring` once they make a ring the routines can simplify (see ReadRing). `input` may be
// `ring.points` itself, which the rotation then reorders in place; otherwise nothing is copied
// until the ring is known to be one, so input that is copied unchanged costs no copy here.
template <unsigned DIM, class T>
bool ReadCanonical(const T* input, std::size_t n, CanonicalRing<DIM, T>& ring) {
    if (!EqualPoints<DIM>(input, input + n * DIM)) return false;
    for (unsigned d = 0; d < DIM; ++d) ring.closing[d] = input[n * DIM + d];
    const std::size_t start = LeastRotation<DIM>(input, n);
    // canonical position k is input point start + k, round the ring
    const T* origin = input + start * DIM;
    const auto at = [input, start, n](std::size_t k) {
        return input + (start + k < n ? start + k : start + k - n) * DIM;
    };
    // the second anchor: the point farthest from the first, the later one of equal distances
    T best = T(0);
    std::size_t far = 0;
    for (std::size_t k = 1; k < n; ++k) {
        const T d = SquaredDistanceArray<DIM>(origin, at(k));
        if (d >= best && !EqualPoints<DIM>(origin, at(k))) {
            best = d;
            far = k;
        }
    }
    if (far == 0) return false;
    // a third distinct point
    bool third = false;
    for (std::size_t k = 1; k < n && !third; ++k)
        third = !EqualPoints<DIM>(at(k), origin) && !EqualPoints<DIM>(at(k), at(far));
    if (!third) return false;
    ring.n = n;
    ring.start = start;
    ring.far = far;
    T* points = ring.points.data();
    if (input == points) {
        std::rotate(points, points + start * DIM, points + n * DIM);
    } else {
        std::memcpy(points, origin, (n - start) * DIM * sizeof(T));
        std::memcpy(points + (n - start) * DIM, input, start * DIM * sizeof(T));
    }
    std::memcpy(points + n * DIM, points, DIM * sizeof(T));
    return true;
}

// Reads [first, last), of `coordinateCount` coordinates, as a ring made for that count. Returns
// false when it is none the routines can simplify: not whole points, fewer than four, first and
// last point not equal, or fewer than three distinct points; the caller then copies the input
// unchanged. Contiguous input of the ring's value type is read where it lies and copied once, in
// canonical order; other input is copied once and rotated in place.
template <unsigned DIM, class ForwardIterator, class T = ValueType<ForwardIterator>>
bool ReadRing(ForwardIterator first, ForwardIterator last, std::ptrdiff_t coordinateCount,
              CanonicalRing<DIM, T>& ring) {
    if (coordinateCount % static_cast<std::ptrdiff_t>(DIM) != 0) return false;
    const auto pointCount = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    if (pointCount < 4) return false;
    if constexpr (IsContiguous<ForwardIterator> && std::is_same_v<IteratorValue<ForwardIterator>, T>) {
        (void)last;
        return ReadCanonical<DIM>(ContiguousData(first), pointCount - 1, ring);
    } else {
        std::size_t c = 0;
        for (ForwardIterator it = first; it != last; ++it) ring.points[c++] = static_cast<T>(*it);
        return ReadCanonical<DIM>(ring.points.data(), pointCount - 1, ring);
    }
}

// collects the values a routine writes into room for `capacity` of them; a routine that writes
// more is marked as such (no selection of a chain's points is longer than the chain)
template <class T>
struct Recorder {
    T* values;
    std::size_t* count;
    std::size_t capacity;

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
        if (*count < capacity) values[*count] = static_cast<T>(value);
        ++*count;
        return *this;
    }
};

// Runs `routine` on the `count` points at `points` (contiguous, at least two) and marks the points
// it keeps in `kept`, point k at position(k). The routine writes coordinates; its first point is
// the first, its last the last, and the others are matched to the points between, earliest first.
// Returns false when the output is not such a selection.
template <unsigned DIM, class T, class Routine, class Position>
bool RunOnPoints(const T* points, std::size_t count, T tol, Routine& routine, const Position& position,
                 unsigned char* kept) {
    const T* end = points + count * DIM;
    const std::size_t room = count * DIM;
    ScratchBuffer<T> written(room);
    std::size_t values = 0;
    routine(points, end, tol, Recorder<T>{written.data(), &values, room});
    const std::size_t m = values / DIM;
    if (values > room || values % DIM != 0 || m < 2 || !IdenticalPoints<DIM>(points, written.data()) ||
        !IdenticalPoints<DIM>(end - DIM, written.data() + (m - 1) * DIM))
        return false;
    kept[position(0)] = 1;
    kept[position(count - 1)] = 1;
    std::size_t k = 1;
    for (std::size_t w = 1; w + 1 < m; ++w) {
        while (k < count - 1 && !IdenticalPoints<DIM>(points + k * DIM, written.data() + w * DIM)) ++k;
        if (k >= count - 1) return false;
        kept[position(k)] = 1;
        ++k;
    }
    return true;
}

// RunOnPoints on the canonical positions from `from` to `to` (inclusive)
template <unsigned DIM, class T, class Routine>
bool RunOnChain(const CanonicalRing<DIM, T>& ring, std::size_t from, std::size_t to, T tol, Routine& routine,
                unsigned char* kept) {
    return RunOnPoints<DIM>(
        ring.At(from), to - from + 1, tol, routine, [from](std::size_t k) { return from + k; }, kept);
}

// The ring form of a line routine on a ring with a point that is not finite (core.h): such a point
// is kept and splits the ring, so the ring is the arcs of finite points between such points, taken
// round the ring, across its closing point too; each arc is simplified by `routine` as a polyline
// of its own, its two ends kept (an arc of one or two points is kept whole). The arcs do not
// depend on where the ring starts, so neither do the points kept. Marks the kept positions in
// `kept` (n + 1 flags); returns false when the routine's output is not a selection of an arc's
// points.
template <unsigned DIM, class T, class Routine>
bool SimplifyArcs(const CanonicalRing<DIM, T>& ring, T tol, Routine& routine, unsigned char* kept) {
    const std::size_t n = ring.n;
    std::memset(kept, 0, n + 1);
    ScratchBuffer<std::size_t> breaks(n);
    std::size_t breakCount = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!FiniteArray<DIM>(ring.At(k))) {
            breaks[breakCount++] = k;
            kept[k] = 1;
        }
    }
    ScratchBuffer<T> arc(n * DIM);
    for (std::size_t b = 0; b < breakCount; ++b) {
        // the positions after one break up to the next, round the ring
        const std::size_t start = breaks[b] + 1;
        const std::size_t stop = b + 1 < breakCount ? breaks[b + 1] : breaks[0] + n;
        const std::size_t count = stop - start;
        const auto position = [start, n](std::size_t k) { return (start + k) % n; };
        if (count < 3) {
            for (std::size_t k = 0; k < count; ++k) kept[position(k)] = 1;
            continue;
        }
        for (std::size_t k = 0; k < count; ++k)
            std::memcpy(arc.data() + k * DIM, ring.At(position(k)), DIM * sizeof(T));
        if (!RunOnPoints<DIM>(arc.data(), count, tol, routine, position, kept)) return false;
    }
    return true;
}

// twice the signed shoelace area of the kept points in the first two coordinates
template <unsigned DIM, class T>
double KeptArea2(const CanonicalRing<DIM, T>& ring, const unsigned char* kept) {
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
// the smallest input index (a finite one, when there is such a point) round to it again. When that point is the input's
// first, the ring ends with the input's closing point (index n), so that a ring that keeps its start is written exactly
// as a selection of the input.
template <unsigned DIM, class T, class OutputIterator>
OutputIterator WriteRing(const CanonicalRing<DIM, T>& ring, const unsigned char* kept, OutputIterator result) {
    const std::size_t n = ring.n;
    // input index i sits at canonical position (i - start) mod n
    const auto position = [&](std::size_t i) { return i >= ring.start ? i - ring.start : i + n - ring.start; };
    std::size_t firstIndex = n;
    for (std::size_t i = 0; i < n && firstIndex == n; ++i) {
        if (kept[position(i)] && FiniteArray<DIM>(ring.At(position(i)))) firstIndex = i;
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
bool SimplifyChains(const CanonicalRing<DIM, T>& ring, T tol, Routine& routine, bool dropCollapsed, unsigned char* kept,
                    bool& collapsed) {
    const std::size_t n = ring.n;
    const std::size_t far = ring.far;
    std::memset(kept, 0, n + 1);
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

}  // namespace lomir::detail
