// SPDX-License-Identifier: MIT
#pragma once

// Plain models of the downsamplers, written from the definitions and not from the library's code:
// MinMax and M4 one point at a time over buckets computed afresh for every point, and LTTB as
// Steinarsson's paper gives his reference algorithm. The tests and the fuzzers compare the
// library against them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <type_traits>
#include <vector>

namespace lomir::models {

template <class T>
bool Finite(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        return std::isfinite(v);
    } else {
        return true;
    }
}

// exact products and differences of 64-bit integers
__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 UnsignedWide;

inline std::vector<std::size_t> Every(std::size_t n) {
    std::vector<std::size_t> all(n);
    std::iota(all.begin(), all.end(), std::size_t{0});
    return all;
}

// MinMax (m4 false) or M4 of the n points of `v`, interleaved DIM values per point: the kept indices
template <unsigned DIM, class T>
std::vector<std::size_t> Extremes(bool m4, const std::vector<T>& v, std::size_t count) {
    const std::size_t n = v.size() / DIM;
    if (count < (m4 ? 4u : 3u) || count >= n) return Every(n);
    std::size_t nb = m4 ? count / 4 : (count - 2) / 2;
    const bool extremes = nb > 0;
    nb = std::max<std::size_t>(nb, 1);
    const auto finite = [&](std::size_t i) {
        for (unsigned d = 0; d < DIM; ++d) {
            if (!Finite(v[i * DIM + d])) return false;
        }
        return true;
    };
    const auto y = [&](std::size_t i) { return v[i * DIM + DIM - 1]; };
    // DIM 2: the x of the first and of the last finite point
    std::size_t firstFinite = 0, lastFinite = 0;
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (finite(i)) {
            if (!any) firstFinite = i;
            lastFinite = i;
            any = true;
        }
    }
    const auto offset = [&](T x, T x0) -> double {
        if constexpr (std::is_integral_v<T>) {
            return static_cast<double>(static_cast<Wide>(x) - static_cast<Wide>(x0));
        } else {
            return static_cast<double>(x) - static_cast<double>(x0);
        }
    };
    const auto columnOf = [&](std::size_t i) -> std::size_t {
        if constexpr (DIM == 1) {
            // the bucket b with floor(b * n / nb) <= i < floor((b + 1) * n / nb): from an estimate
            const auto start = [&](std::size_t b) {
                return static_cast<std::size_t>(static_cast<UnsignedWide>(b) * n / nb);
            };
            auto b = static_cast<std::size_t>(static_cast<UnsignedWide>(i) * nb / n);
            while (b > 0 && start(b) > i) --b;
            while (b + 1 < nb && start(b + 1) <= i) ++b;
            return b;
        } else {
            const T x0 = v[2 * firstFinite], xl = v[2 * lastFinite], x = v[2 * i];
            const double span = offset(xl, x0), d = offset(x, x0);
            if (d < 0) return 0;
            if (!(span > 0)) return nb - 1;
            const double q = d * static_cast<double>(nb) / span;
            if (!(q < static_cast<double>(nb))) return nb - 1;
            return std::min<std::size_t>(nb - 1, static_cast<std::size_t>(std::floor(q)));
        }
    };
    std::vector<std::size_t> kept;
    bool open = false;
    std::size_t a = 0, z = 0, mn = 0, mx = 0, cell = 0, running = 0;
    const auto close = [&]() {
        if (!open) return;
        std::vector<std::size_t> k;
        if (m4) {
            k = {a, mn, mx, z};
        } else {
            if (extremes) k = {mn, mx};
            if (a == 0 || !finite(a - 1)) k.push_back(a);
            if (z + 1 == n || !finite(z + 1)) k.push_back(z);
        }
        std::sort(k.begin(), k.end());
        k.erase(std::unique(k.begin(), k.end()), k.end());
        kept.insert(kept.end(), k.begin(), k.end());
        open = false;
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (!finite(i)) {
            close();
            if (i == 0 || i + 1 == n || finite(i - 1) || finite(i + 1)) kept.push_back(i);
            continue;
        }
        running = std::max(running, columnOf(i));
        if (open && running == cell) {
            z = i;
            if (y(i) < y(mn)) mn = i;
            if (y(i) > y(mx)) mx = i;
        } else {
            close();
            open = true;
            cell = running;
            a = z = mn = mx = i;
        }
    }
    close();
    return kept;
}

// Steinarsson's reference LTTB on the points (x[i], y[i]), as his paper gives it: the kept
// indices. A bucket in which no area is a number keeps its first point.
inline std::vector<std::size_t> Lttb(const std::vector<double>& x, const std::vector<double>& y,
                                     std::size_t threshold) {
    const std::size_t n = x.size();
    if (threshold >= n || threshold < 3) return Every(n);
    std::vector<std::size_t> sampled;
    const double every = static_cast<double>(n - 2) / static_cast<double>(threshold - 2);
    std::size_t a = 0;
    sampled.push_back(a);
    for (std::size_t i = 0; i < threshold - 2; ++i) {
        std::size_t avgRangeStart = static_cast<std::size_t>(std::floor(static_cast<double>(i + 1) * every)) + 1;
        std::size_t avgRangeEnd = static_cast<std::size_t>(std::floor(static_cast<double>(i + 2) * every)) + 1;
        avgRangeEnd = avgRangeEnd < n ? avgRangeEnd : n;
        const double avgRangeLength = static_cast<double>(avgRangeEnd - avgRangeStart);
        double avgX = 0, avgY = 0;
        for (; avgRangeStart < avgRangeEnd; avgRangeStart++) {
            avgX += x[avgRangeStart];
            avgY += y[avgRangeStart];
        }
        avgX /= avgRangeLength;
        avgY /= avgRangeLength;
        std::size_t rangeOffs = static_cast<std::size_t>(std::floor(static_cast<double>(i) * every)) + 1;
        const std::size_t rangeTo = static_cast<std::size_t>(std::floor(static_cast<double>(i + 1) * every)) + 1;
        const double pointAX = x[a], pointAY = y[a];
        double maxArea = -1;
        std::size_t nextA = rangeOffs;
        for (; rangeOffs < rangeTo; rangeOffs++) {
            const double area =
                std::fabs((pointAX - avgX) * (y[rangeOffs] - pointAY) - (pointAX - x[rangeOffs]) * (avgY - pointAY)) *
                0.5;
            if (area > maxArea) {
                maxArea = area;
                nextA = rangeOffs;
            }
        }
        sampled.push_back(nextA);
        a = nextA;
    }
    sampled.push_back(n - 1);
    return sampled;
}

// the points of `v` as x and y in double, x the index for DIM 1
template <unsigned DIM, class T>
void SplitXY(const std::vector<T>& v, const std::vector<std::size_t>& which, std::vector<double>& x,
             std::vector<double>& y) {
    x.clear();
    y.clear();
    for (std::size_t i : which) {
        x.push_back(DIM == 1 ? static_cast<double>(i) : static_cast<double>(v[2 * i]));
        y.push_back(static_cast<double>(v[i * DIM + DIM - 1]));
    }
}

// LTTB of a series without gaps
template <unsigned DIM, class T>
std::vector<std::size_t> LttbOf(const std::vector<T>& v, std::size_t count) {
    std::vector<double> x, y;
    SplitXY<DIM>(v, Every(v.size() / DIM), x, y);
    return Lttb(x, y, count);
}

// MinMaxLTTB of a series without gaps: MinMax at ratio * count, then Steinarsson's LTTB on it
template <unsigned DIM, class T>
std::vector<std::size_t> MinMaxLttbOf(const std::vector<T>& v, std::size_t count, std::size_t ratio) {
    const std::size_t n = v.size() / DIM;
    if (count < 3 || ratio == 0 || count >= n) return Every(n);
    const std::vector<std::size_t> picked = Extremes<DIM>(false, v, count * ratio);
    std::vector<double> x, y;
    SplitXY<DIM>(v, picked, x, y);
    std::vector<std::size_t> kept;
    for (std::size_t j : Lttb(x, y, count)) kept.push_back(picked[j]);
    return kept;
}

}  // namespace lomir::models
