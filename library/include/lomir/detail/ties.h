// SPDX-License-Identifier: MIT
#pragma once

// The key point search of Douglas-Peucker's queue (the variant and the ranks) on input whose
// distances tie: a logger that writes the same fix at a stop, a sensor that alternates between
// two values, coordinates whose squares overflow to infinity or underflow to 0. There every part
// ties its key point on its last interior point, the split peels one point at a time, and a search
// over the whole part each time is quadratic. The exact shortcuts, each the same key point bit for
// bit as the whole search:
//  - a point equal, bit for bit, to the point two before it has the same distance to every chord,
//    so of a run of such points (a stop, or two points alternating) only the last two in a part
//    can be its key point: the rest of the run is passed over;
//  - when every coordinate is so small that every product of two differences underflows to 0,
//    every distance is +0 and the key point of a part is its last interior point;
//  - nothing lies farther than +infinity, so of the points at +infinity the last is the key point,
//    and a search from the part's end in windows that double stops at the first window holding one:
//    it costs the distance from the end to that point (LocateFromTheEnd), which all Douglas-Peucker
//    forms use.
// Each is looked for only once the search has met its sign (a key point at distance 0, or at
// +infinity), so input without ties pays nothing.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "geometry.h"
#include "records.h"

namespace lomir::detail {

// the shortest run of repeating points that the search passes over
constexpr std::ptrdiff_t kRepeatRun = 16;

// whether a key point lies at +infinity, farther than any other can (never, for integers)
template <class T>
bool AtInfinity(const KeyPoint<T>& key) {
    if constexpr (std::is_floating_point_v<T>) {
        return key.dist2 == std::numeric_limits<T>::infinity();
    } else {
        (void)key;
        return false;
    }
}

// the largest magnitude of a coordinate for which every product of two coordinate differences
// rounds to 0 (4 m^2 below half the smallest subnormal); 0 for the integer types
template <class T>
constexpr T VanishingMagnitude() {
    if constexpr (std::is_same_v<T, double>) {
        return 0x1p-539;
    } else if constexpr (std::is_same_v<T, float>) {
        return 0x1p-77f;
    } else {
        return T(0);
    }
}

// The key point of the part from position `first` to position `last`, searched by
// `search(first, last, from, to)` (exact over the interior positions from `from` to `to`) in
// windows from the part's end, the last interior point first and each window after twice as long
// as the one before, up to the first window that holds a point at +infinity (or the part's first
// interior point): the same key point as one search of the whole part.
template <unsigned DIM, class T, class Search>
KeyPoint<T> LocateFromTheEnd(std::ptrdiff_t first, std::ptrdiff_t last, const Search& search) {
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
    KeyPoint<T> key{0, T(0)};
    std::ptrdiff_t to = last, width = dim;
    while (to > first + dim && !AtInfinity(key)) {
        const std::ptrdiff_t from = to - width > first + dim ? to - width : first + dim;
        Merge(key, search(first, last, from, to));
        to = from;
        width *= 2;
    }
    return key;
}

template <unsigned DIM, class T>
class TieGuard {
public:
    TieGuard(const T* coords, std::ptrdiff_t n) : coords(coords), n(n) {}

    // The key point of the part from position `first` to position `last`, exact:
    // `search(first, last, from, to)` is the exact key point search over the interior positions
    // from `from` to `to` (exclusive).
    template <class Search>
    KeyPoint<T> Locate(std::ptrdiff_t first, std::ptrdiff_t last, const Search& search) {
        const std::ptrdiff_t lastInterior = last - dim;
        if (lastInterior <= first) return {0, T(0)};
        if (infinite) return LocateFromTheEnd<DIM, T>(first, last, search);
        if (vanishing) return {lastInterior, T(0)};
        const KeyPoint<T> key = runs.empty() ? search(first, last, first + dim, last) : AroundRuns(first, last, search);
        if (key.index != 0) {
            if (AtInfinity(key)) infinite = true;
            if (key.dist2 == T(0) && !analysed) Analyse();
        }
        return key;
    }

private:
    static constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);

    // a run of points from `begin` to `end` (inclusive, point indices) each equal to the point
    // two before it: all with the distance of the last or the one before it
    struct Run {
        std::ptrdiff_t begin, end;
    };

    bool Repeats(std::ptrdiff_t i) const {
        return std::memcmp(coords + i * dim, coords + (i - 2) * dim, sizeof(T) * DIM) == 0;
    }

    // finds the runs of repeating points and whether every distance vanishes, once
    void Analyse() {
        analysed = true;
        if constexpr (std::is_floating_point_v<T>) {
            bool small = true;
            for (std::ptrdiff_t i = 0; i < n * dim && small; ++i)
                small = std::fabs(coords[i]) <= VanishingMagnitude<T>();
            vanishing = small;
        }
        for (std::ptrdiff_t i = 2; i < n;) {
            if (!Repeats(i)) {
                ++i;
                continue;
            }
            std::ptrdiff_t end = i;
            while (end + 1 < n && Repeats(end + 1)) ++end;
            if (end - (i - 2) + 1 >= kRepeatRun) runs.push_back({i - 2, end});
            i = end + 1;
        }
    }

    // the search with each long run inside the part replaced by its last two points
    template <class Search>
    KeyPoint<T> AroundRuns(std::ptrdiff_t first, std::ptrdiff_t last, const Search& search) const {
        const std::ptrdiff_t i0 = first / dim + 1, i1 = last / dim;  // the interior points
        KeyPoint<T> key{0, T(0)};
        auto run =
            std::lower_bound(runs.begin(), runs.end(), i0, [](const Run& r, std::ptrdiff_t i) { return r.end < i; });
        std::ptrdiff_t next = i0;  // the first point not yet searched
        for (; run != runs.end() && run->begin < i1; ++run) {
            const std::ptrdiff_t a = std::max(run->begin, i0), b = std::min(run->end, i1 - 1);
            if (b - a + 1 < kRepeatRun) continue;
            if (a > next) Merge(key, search(first, last, next * dim, a * dim));
            // the last two points, the later one on a tie, each only when its distance is a number
            for (std::ptrdiff_t p = (b - 1) * dim; p <= b * dim; p += dim) {
                const T d = SquaredSegmentDistanceArray<DIM>(coords + first, coords + last, coords + p);
                if (d >= T(0)) Merge(key, {p, d});
            }
            next = b + 1;
        }
        if (next < i1) Merge(key, search(first, last, next * dim, last));
        return key;
    }

    const T* coords;
    std::ptrdiff_t n;
    std::vector<Run> runs;
    bool analysed = false;
    bool vanishing = false;
    bool infinite = false;
};

}  // namespace lomir::detail
