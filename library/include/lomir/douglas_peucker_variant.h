// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core.h"
#include "douglas_peucker.h"

namespace lomir {

/// A sub-polyline waiting in the variant's queue, with its key point.
template <class T>
struct RankedSubPolyline {
    std::ptrdiff_t first;  ///< position of the first point
    std::ptrdiff_t last;   ///< position of the last point
    KeyPoint<T> key;       ///< the interior point farthest from the chord
};

namespace detail {

// a max-heap on key.dist2 with a fixed discipline, so that ties between equal distances are
// broken the same way with every standard library
template <class T>
class RankedQueue {
public:
    bool Empty() const noexcept { return heap.empty(); }

    void Push(const RankedSubPolyline<T>& record) {
        heap.push_back(record);
        SiftUp(static_cast<std::ptrdiff_t>(heap.size()) - 1, record);
    }

    RankedSubPolyline<T> Pop() {
        const RankedSubPolyline<T> top = heap.front();
        const RankedSubPolyline<T> v = heap.back();
        heap.pop_back();
        const auto length = static_cast<std::ptrdiff_t>(heap.size());
        if (length == 0) return top;
        // move the hole at the root down along the greater children, the right one on ties
        std::ptrdiff_t h = 0;
        while (h < (length - 1) / 2) {
            std::ptrdiff_t c = 2 * h + 2;
            if (heap[c].key.dist2 < heap[c - 1].key.dist2) --c;
            heap[h] = heap[c];
            h = c;
        }
        if (length % 2 == 0 && h == (length - 2) / 2) {
            heap[h] = heap[2 * h + 1];
            h = 2 * h + 1;
        }
        SiftUp(h, v);
        return top;
    }

private:
    void SiftUp(std::ptrdiff_t h, const RankedSubPolyline<T>& record) {
        while (h > 0) {
            const std::ptrdiff_t parent = (h - 1) / 2;
            if (!(heap[parent].key.dist2 < record.key.dist2)) break;
            heap[h] = heap[parent];
            h = parent;
        }
        heap[h] = record;
    }

    std::vector<RankedSubPolyline<T>> heap;
};

}  // namespace detail

/// Douglas-Peucker variant: keeps exactly `count` points, taking the key point farthest from its
/// chord among all pending sub-polylines, one at a time.
///
/// Requirements: see core.h. Allocates one array of the value type as long as the input, one
/// byte per point and the queue; all are freed on every exit. `count` below 2 or not below the
/// point count copies the input. Nothing is written before the search ends.
/// \param first, last  the input coordinates
/// \param count        the number of points to keep
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyDouglasPeuckerVariant(ForwardIterator first, ForwardIterator last, unsigned count,
                                             OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);

    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    const std::ptrdiff_t n = coordinateCount / dim;
    if (coordinateCount % dim != 0 || count < 2 ||
        static_cast<std::uintmax_t>(count) >= static_cast<std::uintmax_t>(n)) {
        return CopyUnchanged(first, last, result);
    }

    std::unique_ptr<T[]> coords(new T[static_cast<std::size_t>(coordinateCount)]);
    CopyUnchanged(first, last, coords.get());
    std::unique_ptr<bool[]> keep(new bool[static_cast<std::size_t>(n)]());
    keep[0] = true;
    keep[n - 1] = true;

    if (count > 2) {
        detail::RankedQueue<T> queue;
        const std::ptrdiff_t lastPosition = (n - 1) * dim;
        const RankedSubPolyline<T> whole{0, lastPosition, LocateKeyPoint<DIM>(coords.get(), 0, lastPosition)};
        // only a distance that is not a number leaves a sub-polyline with interior points keyless
        if (whole.key.index != 0) queue.Push(whole);
        std::uintmax_t kept = 2;
        while (!queue.Empty()) {
            const RankedSubPolyline<T> r = queue.Pop();
            keep[r.key.index / dim] = true;
            if (++kept == count) break;
            const RankedSubPolyline<T> a{r.first, r.key.index, LocateKeyPoint<DIM>(coords.get(), r.first, r.key.index)};
            if (a.key.index != 0) queue.Push(a);
            const RankedSubPolyline<T> b{r.key.index, r.last, LocateKeyPoint<DIM>(coords.get(), r.key.index, r.last)};
            if (b.key.index != 0) queue.Push(b);
        }
    }

    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (keep[i]) result = WritePoint<DIM>(coords.get() + i * dim, result);
    }
    return result;
}

}  // namespace lomir
