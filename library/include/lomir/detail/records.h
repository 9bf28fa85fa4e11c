// SPDX-License-Identifier: MIT
#pragma once

// The records of the Douglas-Peucker routines and the containers that hold them while they wait:
// the stack of parts still to split, and the variant's queue ranked by key distance.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace lomir::detail {

// a pending sub-polyline: the positions (point index times DIM) of its first and last point
struct SubPolyline {
    std::ptrdiff_t first;  ///< position of the first point
    std::ptrdiff_t last;   ///< position of the last point
};

// the interior point farthest from a sub-polyline's chord: its position (0 when the sub-polyline
// has no interior point) and its squared distance to the chord
template <class T>
struct KeyPoint {
    std::ptrdiff_t index;  ///< position of the key point, 0 for none
    T dist2;               ///< its squared distance to the chord
};

// a sub-polyline waiting in the variant's queue, with its key point
template <class T>
struct RankedSubPolyline {
    std::ptrdiff_t first;  ///< position of the first point
    std::ptrdiff_t last;   ///< position of the last point
    KeyPoint<T> key;       ///< the interior point farthest from the chord
};

// keeps the greater distance, and the later point of two at the same distance; a candidate
// without a point (index 0) never wins
template <class T>
inline void Merge(KeyPoint<T>& key, const KeyPoint<T>& candidate) {
    if (candidate.index == 0) return;
    if (candidate.dist2 > key.dist2 || (candidate.dist2 == key.dist2 && candidate.index > key.index)) key = candidate;
}

// the parts still to split: the first 64 in place, the rest on the heap, so that a typical split
// tree costs no allocation
class PendingParts {
public:
    bool Empty() const { return size == 0; }
    void Push(SubPolyline s) {
        if (size < kInline) {
            local[size] = s;
        } else {
            spill.push_back(s);
        }
        ++size;
    }
    SubPolyline Pop() {
        --size;
        if (size < kInline) return local[size];
        const SubPolyline s = spill.back();
        spill.pop_back();
        return s;
    }

private:
    static constexpr std::size_t kInline = 64;
    SubPolyline local[kInline];
    std::vector<SubPolyline> spill;
    std::size_t size = 0;
};

// a max-heap on key.dist2 with a fixed discipline, so that ties between equal distances are
// broken the same way with every standard library; the first 32 records in place, so that the
// variant on a small polyline allocates nothing, then on the heap, doubling
template <class T>
class RankedQueue {
public:
    RankedQueue() = default;
    RankedQueue(const RankedQueue&) = delete;
    RankedQueue& operator=(const RankedQueue&) = delete;

    bool Empty() const noexcept { return size == 0; }

    void Push(const RankedSubPolyline<T>& record) {
        if (size == capacity) Grow();
        ++size;
        SiftUp(static_cast<std::ptrdiff_t>(size) - 1, record);
    }

    RankedSubPolyline<T> Pop() {
        const RankedSubPolyline<T> top = heap[0];
        const RankedSubPolyline<T> v = heap[size - 1];
        --size;
        const auto length = static_cast<std::ptrdiff_t>(size);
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
    static constexpr std::size_t kInline = 32;

    void SiftUp(std::ptrdiff_t h, const RankedSubPolyline<T>& record) {
        while (h > 0) {
            const std::ptrdiff_t parent = (h - 1) / 2;
            if (!(heap[parent].key.dist2 < record.key.dist2)) break;
            heap[h] = heap[parent];
            h = parent;
        }
        heap[h] = record;
    }

    // twice the room; a failed allocation leaves the queue as it was
    void Grow() {
        std::vector<RankedSubPolyline<T>> larger(2 * capacity);
        std::copy(heap, heap + size, larger.begin());
        spill.swap(larger);
        heap = spill.data();
        capacity = spill.size();
    }

    RankedSubPolyline<T> local[kInline];
    std::vector<RankedSubPolyline<T>> spill;
    RankedSubPolyline<T>* heap = local;
    std::size_t size = 0;
    std::size_t capacity = kInline;
};

}  // namespace lomir::detail
