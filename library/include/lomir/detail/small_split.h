// SPDX-License-Identifier: MIT
#pragma once

// The split of Douglas-Peucker on a small polyline, of at most kSmallPolylinePoints points: the
// kept points are the bits of a few words (one up to kSmallPoints) and the parts still to split
// wait on a fixed stack. It keeps
// exactly the points Splitter (detail/split.h) keeps: the same key points, found by the same
// searches, each tested against the tolerance in the same way.

#include <cstddef>
#include <cstdint>

#include "config.h"
#include "geometry.h"

namespace lomir::detail {

// the points whose kept bits fit in one word
constexpr std::ptrdiff_t kSmallPoints = 64;

// the most points of a polyline that takes the small path, in kSmallWords words of kept bits
constexpr std::ptrdiff_t kSmallWords = 4;
constexpr std::ptrdiff_t kSmallPolylinePoints = kSmallPoints * kSmallWords;

// the kept bits of a small polyline of at most 64 × WORDS points
template <std::ptrdiff_t WORDS>
struct KeptBits {
    std::uint64_t words[WORDS];

    LOMIR_ALWAYS_INLINE void Mark(std::ptrdiff_t i) {
        if constexpr (WORDS == 1) {
            words[0] |= std::uint64_t{1} << i;
        } else {
            words[i >> 6] |= std::uint64_t{1} << (i & 63);
        }
    }
};

// the squared distance of a point to a segment as the split measures it: `Of(s1, s2, p)`
template <unsigned DIM>
struct SegmentDistance {
    template <class T>
    LOMIR_ALWAYS_INLINE static T Of(const T* s1, const T* s2, const T* p) {
        return SquaredSegmentDistanceArray<DIM>(s1, s2, p);
    }
};

// The split of the m points at `coords` (m from 2 to 64 × WORDS) with the squared tolerance
// tol2, its loop written by each caller as
//     for (std::ptrdiff_t first, last; splitter.Next(first, last);) splitter.Split(locate(first, last));
// so that a caller compiled for other instructions searches the parts with its own kernels. `Next`
// hands out the positions of the next part with at least two interior points (a part with one
// interior point is tested directly, as Splitter does, with Measure, which may be a kernel of the
// same result), `Split` takes that part's key point, and
// `Kept` is then the bit of every kept point, the first and the last included.
template <unsigned DIM, class T, std::ptrdiff_t WORDS = 1, class Measure = SegmentDistance<DIM>>
class SmallSplitter {
public:
    LOMIR_ALWAYS_INLINE SmallSplitter(const T* coords, std::ptrdiff_t m, T tol2)
        : coords(coords), tol2(tol2), part{0, m - 1} {
        for (std::ptrdiff_t w = 0; w < WORDS; ++w) kept.words[w] = 0;
        kept.Mark(0);
        kept.Mark(m - 1);
    }

    LOMIR_ALWAYS_INLINE bool Next(std::ptrdiff_t& first, std::ptrdiff_t& last) {
        for (;;) {
            const std::ptrdiff_t span = part.last - part.first;
            if (span > 2) {
                first = part.first * dim;
                last = part.last * dim;
                return true;
            }
            if (span == 2) {
                const T* s1 = coords + part.first * dim;
                const T d = Measure::Of(s1, s1 + 2 * dim, s1 + dim);
                if (d >= T(0) && d > tol2) kept.Mark(part.first + 1);
            }
            if (waiting == 0) return false;
            part = pending[--waiting];
        }
    }

    // splits the part Next handed out at its key point, or finishes it
    template <class Key>
    LOMIR_ALWAYS_INLINE void Split(const Key& key) {
        if (key.index != 0 && key.dist2 > tol2) {
            const std::ptrdiff_t k = key.index / dim;
            kept.Mark(k);
            if (part.last - k > 1) pending[waiting++] = {k, part.last};
            part.last = k;
        } else {
            part.last = part.first;
        }
    }

    const KeptBits<WORDS>& Kept() const { return kept; }

private:
    static constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);

    struct Part {
        std::ptrdiff_t first, last;
    };

    const T* coords;
    T tol2;
    KeptBits<WORDS> kept;
    Part part;
    // the right parts waiting, as point indices: their interiors are disjoint and each spans at
    // least two segments, so no more than half the points wait at once
    Part pending[kSmallPoints * WORDS / 2];
    std::ptrdiff_t waiting = 0;
};

}  // namespace lomir::detail
