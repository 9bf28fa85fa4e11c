// SPDX-License-Identifier: MIT
#pragma once

// What the Douglas-Peucker routines share around their search: the radial pass that records which
// input points it keeps, and the output of the flagged points as coordinates or as their indices
// in the input.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "finite_runs.h"
#include "iterators.h"
#include "output.h"
#include "scans.h"
#include "split.h"

namespace lomir::detail {

// the number of set bits of a word
inline int CountBits(std::uint64_t word) {
#if defined(__GNUC__)
    return __builtin_popcountll(word);
#else
    int count = 0;
    for (; word != 0; word &= word - 1) ++count;
    return count;
#endif
}

// one bit per input point, set for the points that the radial pass keeps, in 64-bit words of room
// for `points` points
inline std::size_t SurvivorBytes(std::ptrdiff_t points) { return (static_cast<std::size_t>(points) + 63) / 64 * 8; }

inline void MarkSurvivor(unsigned char* survivors, std::ptrdiff_t i) {
    survivors[static_cast<std::size_t>(i) / 8] |= static_cast<unsigned char>(1u << (i % 8));
}

// The input index of each thinned point, taken in increasing order: the position of the j-th set
// bit of the survivors, found by counting the bits of whole words.
class SurvivorIndex {
public:
    explicit SurvivorIndex(const unsigned char* survivors) : survivors(survivors) { Load(); }

    // the input index of the thinned point j; j never decreases from one call to the next
    std::size_t Of(std::size_t j) {
        for (;;) {
            const auto bits = static_cast<std::size_t>(CountBits(word));
            if (j < rank + bits) break;
            rank += bits;
            ++at;
            Load();
        }
        std::uint64_t w = word;
        for (std::size_t skip = j - rank; skip > 0; --skip) w &= w - 1;
        return at * 64 + static_cast<std::size_t>(FirstSetBit(w));
    }

private:
    void Load() { std::memcpy(&word, survivors + at * 8, sizeof word); }

    const unsigned char* survivors;
    std::size_t at = 0;    // the word
    std::size_t rank = 0;  // the set bits before it
    std::uint64_t word = 0;
};

// The radial distance pass of Douglas-Peucker: the points that SimplifyRadialDistance keeps with
// the squared tolerance tol2, written to `out` (room for all n points); when `survivors` is not
// null, the bit of each kept input point is set there (cleared before, SurvivorBytes(n) of room).
// Returns the number of points kept. The pass is the radial routine's own: the same scan on
// contiguous two-dimensional doubles and floats, the same loop otherwise. A point with a
// non-finite coordinate leaves every radius, so `finite` is set to whether every point kept, and
// so every point, is finite.
template <unsigned DIM, class ForwardIterator, class T>
std::ptrdiff_t ThinRadially(ForwardIterator first, std::ptrdiff_t n, T tol2, T* out, unsigned char* survivors,
                            bool& finite) {
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
    const auto keep = [&](std::ptrdiff_t i) {
        if (survivors != nullptr) MarkSurvivor(survivors, i);
    };
    if (tol2 == T(0)) {
        // a squared tolerance of 0 keeps every point
        finite = CopyFiniteCoordinates(first, Next<DIM>(first, n), out);
        for (std::ptrdiff_t i = 0; i < n; ++i) keep(i);
        return n;
    }
    T* written = out;
    bool allFinite = true;
    if constexpr (UsesPairScans<DIM, ForwardIterator>) {
        const T* points = ContiguousData(first);
        written = WriteCoordinates<2>(points, written);
        keep(0);
        allFinite = FiniteArray<2>(points) && FiniteArray<2>(points + 2 * (n - 1));
        std::ptrdiff_t key = 0;
        while ((key = LeaveRadius(points, key, key + 1, n - 1, tol2)) < n - 1) {
            written = WriteCoordinates<2>(points + 2 * key, written);
            keep(key);
            allFinite = allFinite && FiniteArray<2>(points + 2 * key);
        }
        written = WriteCoordinates<2>(points + 2 * (n - 1), written);
        keep(n - 1);
    } else {
        written = WriteCoordinates<DIM>(first, written);
        keep(0);
        auto key = Load<DIM, T>(first);
        allFinite = FiniteArray<DIM>(key.data());
        ForwardIterator current = Next<DIM>(first);
        for (std::ptrdiff_t i = 1; i < n - 1; ++i) {
            const auto point = Load<DIM, T>(current);
            if (!(SquaredDistanceArray<DIM>(key.data(), point.data()) < tol2)) {
                written = WriteCoordinates<DIM>(current, written);
                keep(i);
                key = point;
                allFinite = allFinite && FiniteArray<DIM>(point.data());
            }
            current = Next<DIM>(current);
        }
        written = WriteCoordinates<DIM>(current, written);
        keep(n - 1);
        allFinite = allFinite && FinitePoint<DIM>(current);
    }
    finite = allFinite;
    return (written - out) / dim;
}

// Writes the flagged points of the m working points at `coords` in order: their coordinates, or
// for an index output their indices in the input, which are the working positions themselves
// unless `survivors` (the radial pass's bits) maps them back.
template <unsigned DIM, class T, class OutputIterator>
OutputIterator WriteFlagged(const T* coords, std::ptrdiff_t m, const PointFlags& flags, const unsigned char* survivors,
                            OutputIterator result) {
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
    if constexpr (IsIndexOutput<OutputIterator>) {
        if (survivors != nullptr) {
            SurvivorIndex index(survivors);
            flags.ForEach(m, [&](std::ptrdiff_t i) {
                result = WriteKept<DIM>(coords + i * dim, index.Of(static_cast<std::size_t>(i)), result);
            });
            return result;
        }
    }
    (void)survivors;
    flags.ForEach(
        m, [&](std::ptrdiff_t i) { result = WriteKept<DIM>(coords + i * dim, static_cast<std::size_t>(i), result); });
    return result;
}

}  // namespace lomir::detail
