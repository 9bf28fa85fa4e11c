// SPDX-License-Identifier: MIT
#pragma once

// The search and the split of Douglas-Peucker, written once: the flags of the points it keeps,
// the key point search one point at a time, and the loop that splits parts at their key points.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "config.h"
#include "geometry.h"
#include "keeps_all.h"
#include "records.h"
#include "ties.h"

namespace lomir::detail {

// the place of the lowest set bit of a word that is not 0
inline std::ptrdiff_t FirstSetBit(std::uint64_t word) {
#if defined(__GNUC__)
    return __builtin_ctzll(word);
#else
    std::ptrdiff_t place = 0;
    for (; (word & 1u) == 0; word >>= 1) ++place;
    return place;
#endif
}

// one flag per thinned point, set for the points that are kept: a byte each, or a bit each when
// the block bounds share the flags' allocation
class PointFlags {
public:
    PointFlags(unsigned char* storage, bool bits) : storage(storage), bits(bits) {}

    // clears the flags of the first m points
    void Clear(std::ptrdiff_t m) {
        const std::ptrdiff_t bytes = bits ? (m + 7) / 8 : m;
        std::fill(storage, storage + bytes, static_cast<unsigned char>(0));
    }

    void Mark(std::ptrdiff_t i) {
        if (bits) {
            storage[static_cast<std::size_t>(i) / 8] |= static_cast<unsigned char>(1u << (i % 8));
        } else {
            storage[i] = 1;
        }
    }

    bool Kept(std::ptrdiff_t i) const {
        return bits ? (storage[static_cast<std::size_t>(i) / 8] >> (i % 8) & 1u) != 0 : storage[i] != 0;
    }

    // calls f(i) for each flagged point i below m, in increasing order; whole words of clear flags
    // are passed over at once
    template <class F>
    void ForEach(std::ptrdiff_t m, F&& f) const {
        std::ptrdiff_t i = 0;
        if (bits) {
            for (; i + 64 <= m; i += 64) {
                std::uint64_t word;
                std::memcpy(&word, storage + i / 8, sizeof word);
                for (; word != 0; word &= word - 1) f(i + FirstSetBit(word));
            }
        } else {
            for (; i + 8 <= m; i += 8) {
                std::uint64_t word;
                std::memcpy(&word, storage + i, sizeof word);
                if (word == 0) continue;
                for (std::ptrdiff_t j = i; j < i + 8; ++j) {
                    if (storage[j] != 0) f(j);
                }
            }
        }
        for (; i < m; ++i) {
            if (Kept(i)) f(i);
        }
    }

private:
    unsigned char* storage;
    bool bits;
};

// the key point among the positions from `from` to `to` (exclusive, DIM apart) of the chord from
// s1 to s2, one point at a time, starting from `key`: of several points at the same greatest
// distance the last one wins
template <unsigned DIM, class T>
inline void ScanKeyPoint(const T* coords, const T* s1, const T* s2, std::ptrdiff_t from, std::ptrdiff_t to,
                         KeyPoint<T>& key) {
    for (std::ptrdiff_t p = from; p < to; p += static_cast<std::ptrdiff_t>(DIM)) {
        const T d = SquaredSegmentDistanceArray<DIM>(s1, s2, coords + p);
        if (d >= key.dist2) key = {p, d};
    }
}

// The split of the m thinned points at `coords`, written once for every caller: from the chord of
// all of them, the key point of a part is kept when it lies farther than tol2 from the part's
// chord, and the part is split there, until no part has a point beyond the tolerance. The caller
// finds the key points: `Next` hands out the parts that need one, and `Split` takes the key point
// found for the part handed out last (exact when its distance exceeds tol2). The left part of every
// split is taken on at once; only the right one waits. No recursion: the parts still to split wait
// in PendingParts. The first and the last point are marked already.
template <unsigned DIM, class T>
class Splitter {
public:
    Splitter(const T* coords, std::ptrdiff_t m, T tol2, PointFlags& flags) : coords(coords), tol2(tol2), flags(flags) {
        pending.Push({0, (m - 1) * dim});
    }

    // the next part with at least two interior points; false when no part is left
    LOMIR_ALWAYS_INLINE bool Next(SubPolyline& part) {
        for (;;) {
            if (!active) {
                if (pending.Empty()) return false;
                current = pending.Pop();
                active = true;
            }
            if (current.last - current.first <= dim) {
                active = false;
            } else if (current.last - current.first == 2 * dim) {
                // one interior point: it is the key point when its distance is not below 0 (nor
                // NaN), and it splits when that distance exceeds tol2; its halves have no interior
                const T d = SquaredSegmentDistanceArray<DIM>(coords + current.first, coords + current.last,
                                                             coords + current.first + dim);
                if (d >= T(0) && d > tol2) flags.Mark(current.first / dim + 1);
                active = false;
            } else {
                part = current;
                return true;
            }
        }
    }

    // Whether the part that Next handed out is worth the test that its split keeps every point
    // (KeepsAll): after a run of parts each split close to an end, a zig-zag's peeling, tried
    // again only after twice as many, so that input the test fails on pays little for it.
    LOMIR_ALWAYS_INLINE bool Peeling() {
        if (peels < nextTest || current.last - current.first < kLongPeel * dim) return false;
        nextTest = 2 * peels;
        return true;
    }

    // keeps every interior point of the part that Next handed out, and finishes it
    void KeepWhole() {
        for (std::ptrdiff_t p = current.first + dim; p < current.last; p += dim) flags.Mark(p / dim);
        active = false;
        peels = 0;
        nextTest = kFirstTest;
    }

    // whether a key point has lain at +infinity (coordinates whose squares overflow): then the
    // parts are searched from their ends (LocateFromTheEnd), which finds the last point at
    // +infinity, their key point, without the search of the whole part that splits off one point
    LOMIR_ALWAYS_INLINE bool Infinite() const { return infinite; }

    // splits the part that Next handed out at its key point k, or finishes it
    LOMIR_ALWAYS_INLINE void Split(const KeyPoint<T>& k) {
        if (!(k.index != 0 && k.dist2 > tol2)) {
            active = false;
            return;
        }
        infinite = infinite || AtInfinity(k);
        if (current.last - current.first >= kLongPeel * dim) {
            // a split that leaves one side under a 32nd of the part
            const std::ptrdiff_t shorter = std::min(k.index - current.first, current.last - k.index);
            peels = 32 * shorter < current.last - current.first ? peels + 1 : 0;
        }
        flags.Mark(k.index / dim);
        if (current.last - k.index > dim) pending.Push({k.index, current.last});
        current.last = k.index;
    }

private:
    static constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
    // the parts (of at least kLongPeel points) split next to an end before the first test
    static constexpr std::ptrdiff_t kLongPeel = 64, kFirstTest = 16;

    const T* coords;
    T tol2;
    PointFlags& flags;
    PendingParts pending;
    SubPolyline current{0, 0};
    bool active = false;
    bool infinite = false;  // a key point has lain at +infinity
    std::ptrdiff_t peels = 0, nextTest = kFirstTest;
};

// the split with `search(first, last)` finding each part's key point (`search(first, last, from,
// to)` over part of it)
template <unsigned DIM, class T, class Search>
inline void SplitParts(const T* coords, std::ptrdiff_t m, T tol2, PointFlags& flags, const Search& search) {
    Splitter<DIM, T> splitter(coords, m, tol2, flags);
    for (SubPolyline part; splitter.Next(part);) {
        if (splitter.Peeling() && KeepsAll<DIM>(coords, part.first, part.last, tol2)) {
            splitter.KeepWhole();
            continue;
        }
        splitter.Split(splitter.Infinite() ? LocateFromTheEnd<DIM, T>(part.first, part.last, search)
                                           : search(part.first, part.last));
    }
}

// the variant's loop on the n working points at `coords`: from the whole polyline, the queued part
// whose key point lies farthest from its chord is split there, until `count` points are flagged
// (or, when distances are not numbers, no part is left); `search(first, last, from, to)` is the
// exact key point search over part of a chord's interior
template <unsigned DIM, class T, class Search>
void SplitRanked(const T* coords, std::ptrdiff_t n, unsigned count, PointFlags& flags, const Search& search) {
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
    TieGuard<DIM, T> guard(coords, n);
    const auto locate = [&](std::ptrdiff_t first, std::ptrdiff_t last) { return guard.Locate(first, last, search); };
    RankedQueue<T> queue;
    const std::ptrdiff_t lastPosition = (n - 1) * dim;
    const RankedSubPolyline<T> whole{0, lastPosition, locate(0, lastPosition)};
    // only a distance that is not a number leaves a sub-polyline with interior points keyless
    if (whole.key.index != 0) queue.Push(whole);
    std::uintmax_t kept = 2;
    while (!queue.Empty()) {
        const RankedSubPolyline<T> r = queue.Pop();
        flags.Mark(r.key.index / dim);
        if (++kept == count) break;
        const RankedSubPolyline<T> a{r.first, r.key.index, locate(r.first, r.key.index)};
        if (a.key.index != 0) queue.Push(a);
        const RankedSubPolyline<T> b{r.key.index, r.last, locate(r.key.index, r.last)};
        if (b.key.index != 0) queue.Push(b);
    }
}

}  // namespace lomir::detail
