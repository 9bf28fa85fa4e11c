// SPDX-License-Identifier: MIT
#pragma once

// Visvalingam-Whyatt on a small line, of at most kSmallLine points: the points, their links and
// their keys on the stack, and the smallest key found by a scan of all of them, which for a
// dozen points costs less than keeping a tree of them (a vector scan costs more than it saves on
// so few). The elimination is that of Eliminator (detail/elimination.h), removal by removal: the smallest key first,
// the lower point of equal ones, each neighbour's key its new measure raised to the key just removed, the ends kept. A
// line with a coordinate that is not finite is left to the general path.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "elimination.h"
#include "iterators.h"
#include "output.h"
#include "small_polylines.h"

namespace lomir::detail {

// the most points of a line that takes the small path of Visvalingam-Whyatt
constexpr std::size_t kSmallLine = 16;

// the lowest point of the smallest of the `count` keys at `key`, one key at a time
inline std::size_t SmallestKey(const std::uint64_t* key, std::size_t count) {
    std::uint64_t k = kNoMeasure;
    std::size_t p = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const bool take = key[i] < k;
        k = take ? key[i] : k;
        p = take ? i : p;
    }
    return p;
}

// The points, links and keys of a small line being eliminated. Removed points and the ends hold
// kNoMeasure, which is above every measure.
template <unsigned DIM>
class SmallLine {
public:
    // reads the n points from `first`; false when a coordinate is not finite
    template <class ForwardIterator>
    LOMIR_ALWAYS_INLINE bool Read(ForwardIterator first, std::size_t n) {
        count = n;
        // a coordinate minus itself is 0 unless it is not finite
        bool finite = true;
        for (std::size_t c = 0; c < n * DIM; ++c, ++first) {
            const double v = static_cast<double>(*first);
            coords[c] = v;
            finite &= v - v == 0.0;
        }
        if (!finite) return false;
        const std::size_t last = n - 1;
        for (std::size_t i = 0; i < n && i < kSmallLine; ++i) {  // n <= kSmallLine; the second test tells g++ 12 so
            prev[i] = static_cast<unsigned char>(i - 1);
            next[i] = static_cast<unsigned char>(i + 1);
        }
        key[0] = kNoMeasure;
        key[last] = kNoMeasure;
        for (std::size_t i = 1; i < last; ++i) key[i] = MeasureKey(TriangleMeasure<DIM>(At(i - 1), At(i), At(i + 1)));
        return true;
    }

    const std::uint64_t* Keys() const { return key; }
    std::uint64_t Key(std::size_t p) const { return key[p]; }

    // removes the point p: its neighbours are linked, and their keys are their new measures raised
    // to p's key (the ends keep theirs)
    LOMIR_ALWAYS_INLINE void Remove(std::size_t p) {
        const std::uint64_t k = key[p];
        const std::size_t before = prev[p], after = next[p], last = count - 1;
        next[before] = static_cast<unsigned char>(after);
        prev[after] = static_cast<unsigned char>(before);
        key[p] = kNoMeasure;
        if (before != 0) key[before] = RaisedKey<DIM>(At(prev[before]), At(before), At(after), k);
        if (after != last) key[after] = RaisedKey<DIM>(At(before), At(after), At(next[after]), k);
    }

    // the survivors in order, from `first`, the input as it is: the iterator follows them
    template <class ForwardIterator, class OutputIterator>
    OutputIterator Write(ForwardIterator first, OutputIterator result) const {
        std::size_t reached = 0;
        for (std::size_t i = 0;; i = next[i]) {
            first = Next<DIM>(first, static_cast<std::ptrdiff_t>(i - reached));
            reached = i;
            result = WriteKept<DIM>(first, i, result);
            if (i == count - 1) return result;
        }
    }

private:
    const double* At(std::size_t i) const { return coords + i * DIM; }

    double coords[kSmallLine * DIM];
    std::uint64_t key[kSmallLine];
    unsigned char prev[kSmallLine], next[kSmallLine];
    std::size_t count = 0;
};

// Eliminates the line of the n points from `first` (n from 3 to kSmallLine) while the smallest
// measure is at most `limit` and more than `keep` points remain, and writes the survivors through
// `result`; returns false, having written nothing, when a coordinate is not finite.
template <unsigned DIM, class ForwardIterator, class OutputIterator>
bool VisvalingamWhyattSmall(ForwardIterator first, std::size_t n, double limit, std::size_t keep,
                            OutputIterator& result) {
    static_assert(kSmallDims<DIM>);
    SmallLine<DIM> line;
    if (!line.Read(first, n)) return false;
    const std::uint64_t bound = MeasureKey(limit);
    for (std::size_t alive = n; alive > keep; --alive) {
        const std::size_t p = SmallestKey(line.Keys(), n);
        if (line.Key(p) > bound) break;
        line.Remove(p);
    }
    result = line.Write(first, result);
    return true;
}

}  // namespace lomir::detail
