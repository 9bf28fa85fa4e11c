// SPDX-License-Identifier: MIT
#pragma once

/// \file visvalingam_whyatt.h
/// Visvalingam-Whyatt: repeated removal of the point whose triangle with its neighbours is smallest.
///
/// The arithmetic, the same on every platform: the coordinates are converted to double and every
/// operation is a double operation, without contraction. For a point p with neighbours prev and
/// next, a = p - prev and b = next - prev; the triangle's measure is its doubled area squared,
/// A = (a . a)(b . b) - (a . b)^2, clamped below at 0 (the dot products accumulated from 0 in
/// coordinate order). In two dimensions A = (a_x b_y - a_y b_x)^2, the same quantity computed
/// more accurately. A measure that is not a number (a coordinate NaN or infinite) counts as
/// +infinity. The area of the triangle is sqrt(A) / 2, so an `area` parameter is compared as
/// limit = 4 * (area * area) against A. The smallest A goes first, of equal ones the point with
/// the lower index; after a removal each neighbour's A is computed anew and raised to the A of the
/// point just removed where it is lower, so the removed measures never decrease.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>

#include "core.h"

namespace lomir {

namespace detail {

// the measure A of the triangle prev, p, next, as described at the top of this file
template <unsigned DIM>
inline double TriangleMeasure(const double* prev, const double* p, const double* next) noexcept {
    double measure;
    if constexpr (DIM == 2) {
        const double ax = p[0] - prev[0], ay = p[1] - prev[1];
        const double bx = next[0] - prev[0], by = next[1] - prev[1];
        const double cross = ax * by - ay * bx;
        measure = cross * cross;
    } else {
        double aa = 0.0, bb = 0.0, ab = 0.0;
        for (unsigned d = 0; d < DIM; ++d) {
            const double a = p[d] - prev[d];
            const double b = next[d] - prev[d];
            aa += a * a;
            bb += b * b;
            ab += a * b;
        }
        measure = aa * bb - ab * ab;
    }
    // the clamp also turns -0 into 0; NaN counts as infinitely large
    if (measure > 0.0) return measure;
    return measure == measure ? 0.0 : std::numeric_limits<double>::infinity();
}

// a measure as an unsigned key: for doubles from +0 to +infinity the bit patterns are in the
// same order as the values
inline std::uint64_t MeasureKey(double measure) noexcept {
    std::uint64_t key;
    std::memcpy(&key, &measure, sizeof key);
    return key;
}

inline double KeyMeasure(std::uint64_t key) noexcept {
    double measure;
    std::memcpy(&measure, &key, sizeof measure);
    return measure;
}

// A binary min-heap of (key, point) entries that can change an entry's key: the smallest key on
// top, and of equal keys the lower point, so the order is total and no tie depends on the heap's
// history. `position` tells where each point's entry is.
template <class Index>
class MeasureHeap {
public:
    struct Entry {
        std::uint64_t key;
        Index point;
    };

    // room for entries of the points 0 to n - 1
    explicit MeasureHeap(std::size_t n) : heap(new Entry[n]), position(new Index[n]) {}

    // adds an entry; Build must follow the last one before the heap is used
    void Append(std::uint64_t key, Index point) {
        heap[size] = {key, point};
        position[point] = static_cast<Index>(size);
        ++size;
    }

    void Build() {
        for (std::size_t h = size / 2; h-- > 0;) Down(h, heap[h]);
    }

    bool Empty() const noexcept { return size == 0; }
    const Entry& Top() const noexcept { return heap[0]; }

    void Pop() {
        --size;
        if (size > 0) Down(0, heap[size]);
    }

    // gives the point's entry a new key
    void Change(Index point, std::uint64_t key) {
        const std::size_t h = position[point];
        const Entry e{key, point};
        if (Less(e, heap[h])) {
            Up(h, e);
        } else {
            Down(h, e);
        }
    }

private:
    static bool Less(const Entry& a, const Entry& b) noexcept {
        return a.key < b.key || (a.key == b.key && a.point < b.point);
    }

    void Place(std::size_t h, const Entry& e) {
        heap[h] = e;
        position[e.point] = static_cast<Index>(h);
    }

    void Up(std::size_t h, const Entry e) {
        while (h > 0) {
            const std::size_t parent = (h - 1) / 2;
            if (!Less(e, heap[parent])) break;
            Place(h, heap[parent]);
            h = parent;
        }
        Place(h, e);
    }

    void Down(std::size_t h, const Entry e) {
        for (;;) {
            std::size_t c = 2 * h + 1;
            if (c >= size) break;
            if (c + 1 < size && Less(heap[c + 1], heap[c])) ++c;
            if (!Less(heap[c], e)) break;
            Place(h, heap[c]);
            h = c;
        }
        Place(h, e);
    }

    std::unique_ptr<Entry[]> heap;
    std::unique_ptr<Index[]> position;
    std::size_t size = 0;
};

// The Visvalingam-Whyatt elimination over n points, their coordinates converted to double and
// kept beside their links, so that a removal finds a point's coordinates, its measure and its
// neighbours in one place. A line keeps its first and last point and queues the others; a ring
// links the last point back to the first and queues every point, so that no point is privileged
// but by the index order of equal measures. Run removes points one at a time and can be called
// again to go on; afterwards each point is either alive (walk the survivors from any alive point
// with Next) or removed, with the measure it was removed at (Level) and its place in the removal
// order (Removal, 0 for the first). Index is an unsigned type that holds n and one value more.
template <unsigned DIM, class Index>
class Elimination {
public:
    using IndexType = Index;

    // reads the n points from `first`
    template <class ForwardIterator>
    Elimination(ForwardIterator first, std::size_t n, bool ring)
        : count(static_cast<Index>(n)), ring(ring), nodes(new Node[n]), queue(n) {
        const Index last = count - 1;
        for (Index i = 0; i < count; ++i) {
            for (unsigned d = 0; d < DIM; ++d, ++first) nodes[i].coords[d] = static_cast<double>(*first);
            nodes[i].prev = i == 0 ? (ring ? last : kNone) : i - 1;
            nodes[i].next = i == last ? (ring ? 0 : kNone) : i + 1;
        }
        for (Index i = 0; i < count; ++i) {
            if (Fixed(i)) {
                nodes[i].key = MeasureKey(std::numeric_limits<double>::infinity());
                continue;
            }
            nodes[i].key = MeasureKey(Measure(nodes[i].prev, i, nodes[i].next));
            queue.Append(nodes[i].key, i);
        }
        queue.Build();
        alive = count;
    }

    // removes the point of smallest measure while that measure is at most `limit` and more than
    // `keep` points remain (a line never loses its ends; a ring needs `keep` of at least 3);
    // returns the number of points alive
    std::size_t Run(double limit, std::size_t keep) {
        const std::uint64_t bound = MeasureKey(limit);
        while (alive > keep && !queue.Empty()) {
            const auto top = queue.Top();
            if (top.key > bound) break;
            queue.Pop();
            Node& node = nodes[top.point];
            const Index before = node.prev, after = node.next;
            nodes[before].next = after;
            nodes[after].prev = before;
            node.prev = removed++;
            node.next = kNone;
            --alive;
            // the neighbours' new measures, never below the one just removed
            if (!Fixed(before)) Update(before, top.key);
            if (!Fixed(after)) Update(after, top.key);
        }
        return alive;
    }

    bool Alive(Index i) const { return nodes[i].next != kNone || (!ring && i == count - 1); }
    Index Next(Index i) const { return nodes[i].next; }
    Index Removal(Index i) const { return nodes[i].prev; }
    double Level(Index i) const { return KeyMeasure(nodes[i].key); }

private:
    static constexpr Index kNone = static_cast<Index>(-1);

    struct Node {
        std::uint64_t key;  // the measure's bits: current while alive, the removal level after
        Index prev, next;   // while alive; once removed, prev holds the removal number, next kNone
        double coords[DIM];
    };

    bool Fixed(Index i) const { return !ring && (i == 0 || i == count - 1); }

    double Measure(Index before, Index p, Index after) const {
        return TriangleMeasure<DIM>(nodes[before].coords, nodes[p].coords, nodes[after].coords);
    }

    void Update(Index q, std::uint64_t floor) {
        std::uint64_t key = MeasureKey(Measure(nodes[q].prev, q, nodes[q].next));
        key = key < floor ? floor : key;
        if (key == nodes[q].key) return;
        nodes[q].key = key;
        queue.Change(q, key);
    }

    Index count;
    bool ring;
    std::unique_ptr<Node[]> nodes;
    MeasureHeap<Index> queue;
    Index alive = 0;
    Index removed = 0;
};

// runs `work(elimination)` on an elimination of the n points from `first`, with the narrowest
// index type that holds n
template <unsigned DIM, class ForwardIterator, class Work>
void WithElimination(ForwardIterator first, std::size_t n, bool ring, Work work) {
    if (n < std::numeric_limits<std::uint32_t>::max()) {
        Elimination<DIM, std::uint32_t> elimination(first, n, ring);
        work(elimination);
    } else {
        Elimination<DIM, std::size_t> elimination(first, n, ring);
        work(elimination);
    }
}

// the line form of both routines: eliminates while the measure is at most `limit` and more than
// `keep` points remain, then writes the survivors
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator VisvalingamWhyattLine(ForwardIterator first, std::ptrdiff_t coordinateCount, double limit,
                                     std::size_t keep, OutputIterator result) {
    const auto n = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    WithElimination<DIM>(first, n, false, [&](auto& elimination) {
        using Index = typename std::remove_reference_t<decltype(elimination)>::IndexType;
        elimination.Run(limit, keep);
        // the survivors in order along the links; the input iterator follows them
        ForwardIterator p = first;
        std::size_t at = 0;
        for (std::size_t i = 0;;) {
            p = Next<DIM>(p, static_cast<std::ptrdiff_t>(i - at));
            at = i;
            result = WriteKept<DIM>(p, i, result);
            if (i == n - 1) break;
            i = static_cast<std::size_t>(elimination.Next(static_cast<Index>(i)));
        }
    });
    return result;
}

}  // namespace detail

/// Visvalingam-Whyatt: removes, one at a time, the interior point whose triangle with its two
/// current neighbours has the smallest area, while that area is at most `area`; the ends stay.
///
/// Requirements: see core.h, except that the arithmetic is in double whatever the input (the
/// exact rules are at the top of this header): a triangle is removed while its measure A is at
/// most 4 * (area * area), so one exactly at `area` goes. A negative `area` acts as its
/// magnitude; 0 or NaN copies the input. Allocates one record per point (its coordinates in double,
/// its measure and its links: 16 + 8 * DIM bytes) and the heap (20 bytes per point); both are
/// freed on every exit. Nothing is written before the elimination ends.
/// \param first, last  the input coordinates
/// \param area         the largest triangle area removed
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyVisvalingamWhyatt(ForwardIterator first, ForwardIterator last, double area,
                                         OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || !(area == area) || area == 0.0) {
        return detail::CopyKept<DIM>(first, last, result);
    }
    return detail::VisvalingamWhyattLine<DIM>(first, coordinateCount, 4.0 * (area * area), 2, result);
}

/// Visvalingam-Whyatt by count: the same elimination, until `count` points remain.
///
/// Requirements: see core.h and SimplifyVisvalingamWhyatt. `count` below 2 or not below the
/// point count copies the input.
/// \param first, last  the input coordinates
/// \param count        the number of points to keep
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyVisvalingamWhyattCount(ForwardIterator first, ForwardIterator last, unsigned count,
                                              OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    const std::ptrdiff_t n = coordinateCount / static_cast<std::ptrdiff_t>(DIM);
    if (coordinateCount % static_cast<std::ptrdiff_t>(DIM) != 0 || count < 2 ||
        static_cast<std::uintmax_t>(count) >= static_cast<std::uintmax_t>(n)) {
        return detail::CopyKept<DIM>(first, last, result);
    }
    return detail::VisvalingamWhyattLine<DIM>(first, coordinateCount, std::numeric_limits<double>::infinity(), count,
                                              result);
}

}  // namespace lomir
