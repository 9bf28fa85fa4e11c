// SPDX-License-Identifier: MIT
#pragma once

// Whether Douglas-Peucker's split keeps every point of a part, decided without the split. On a
// zig-zag (a sensor alternating between two values, at a tolerance below their difference) the
// split peels one point at a time: every part's key point lies next to one of its ends, ties or
// near ties decide which, and every part is searched whole, so the split costs the square of the
// part's length. Its result is known in advance, though: when the point after each point a lies
// farther than the tolerance from every chord from a to a later point, every part that the split
// can make has an interior point beyond the tolerance (the point after its first), so every part
// is split, whichever point is its key point, and every point is kept.
//
// The test works on the first two coordinates (a distance in DIM dimensions is at least that of
// the points' shadows in the plane of the first two), in double, along the axis in which the part
// is strictly monotone: for each point a from the part's end backwards, with p the point after it,
// the points up to 8 after p one by one, and those beyond them through their bounding box (its
// corners, all ahead of a along the axis, give the directions from a that hold them), must lie
// outside the cone from a around p - a in which a chord passes within the tolerance of p. Each
// margin is far wider than the roundings of the computed distances: a computed squared distance of
// p to a chord is that to a point within a few units in the last place of the chord's line (its
// end, or the rounded foot of the perpendicular), so it exceeds the squared tolerance when the
// exact distance of p to the line exceeds the tolerance by those roundings. Why it holds:
// docs/numerics.md, "Parts that keep every point".

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace lomir::detail {

// the relative margin of the test for the value type T, some thousands of times the roundings
// of the distances it stands for; and the largest magnitude of a coordinate, whose square does not
// overflow
template <class T>
constexpr double KeepsAllMargin() {
    return std::is_same_v<T, float> ? 0x1p-18 : 0x1p-40;
}

template <class T>
constexpr double KeepsAllLargest() {
    return std::is_same_v<T, float> ? 1e18 : 1e150;
}

// whether the split of the part from position `first` to position `last` of `coords` at the
// squared tolerance tol2 keeps every point of it; false when that cannot be shown (then the split
// decides). Only floating-point values of DIM 2 or more, finite, are tested.
template <unsigned DIM, class T>
bool KeepsAll(const T* coords, std::ptrdiff_t first, std::ptrdiff_t last, T tol2) {
    if constexpr (!std::is_floating_point_v<T> || DIM < 2) {
        (void)coords, (void)first, (void)last, (void)tol2;
        return false;
    } else {
        constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
        constexpr std::ptrdiff_t kNear = 8;
        const double margin = KeepsAllMargin<T>();
        const std::ptrdiff_t n = (last - first) / dim + 1;
        const T* const base = coords + first;
        // finite coordinates whose squares do not overflow, and the largest beyond the first two
        double rest = 0.0;
        for (std::ptrdiff_t i = 0; i < n * dim; ++i) {
            const double c = std::fabs(static_cast<double>(base[i]));
            if (!(c <= KeepsAllLargest<T>())) return false;
            if (i % dim >= 2) rest = std::max(rest, c);
        }
        // the axis along which the part is strictly monotone, and its direction
        const auto at = [&](std::ptrdiff_t i, int axis) { return static_cast<double>(base[i * dim + axis]); };
        int along = -1;
        double sign = 1.0;
        for (int axis = 0; axis < 2 && along < 0; ++axis) {
            for (const double s : {1.0, -1.0}) {
                bool monotone = true;
                for (std::ptrdiff_t i = 1; i < n && monotone; ++i) monotone = s * at(i, axis) > s * at(i - 1, axis);
                if (monotone) {
                    along = axis;
                    sign = s;
                    break;
                }
            }
        }
        if (along < 0) return false;
        const int across = 1 - along;
        const auto u = [&](std::ptrdiff_t i) { return sign * at(i, along); };
        const auto v = [&](std::ptrdiff_t i) { return at(i, across); };
        const double tol = std::sqrt(static_cast<double>(tol2)) * (1.0 + margin);
        if (!(tol >= 0.0)) return false;
        // the bounding box (in v) of the points from a + kNear + 2 to the last, grown as a goes back
        double low = 0.0, high = 0.0;
        bool boxed = false;
        for (std::ptrdiff_t a = n - 3; a >= 0; --a) {
            const std::ptrdiff_t boxFirst = a + kNear + 2;
            if (boxFirst < n) {
                const double w = v(boxFirst);
                low = boxed ? std::min(low, w) : w;
                high = boxed ? std::max(high, w) : w;
                boxed = true;
            }
            const double au = u(a), av = v(a);
            const double pu = u(a + 1) - au, pv = v(a + 1) - av;  // p - a, pu > 0
            const double pLength = std::sqrt(pu * pu + pv * pv);
            const double size = std::fabs(au) + std::fabs(av) + 2.0 * rest;
            // a chord from a to b passes within the tolerance of p when the direction b - a lies in
            // the cone around p - a of half-angle asin(threshold / |p - a|); threshold grows with
            // the chord's reach, which the margin covers
            const auto threshold = [&](double reach) { return tol + margin * (size + pLength + reach); };
            const auto clear = [&](double bu, double bv) {
                // b - a clear of the cone: far enough across p - a, or backwards
                const double cross = bu * pv - bv * pu, dot = bu * pu + bv * pv;
                const double length = std::sqrt(bu * bu + bv * bv);
                return std::fabs(cross) > threshold(std::fabs(bu) + std::fabs(bv)) * length * (1.0 + margin) ||
                       dot < -margin * length * pLength;
            };
            if (!(pLength > threshold(0.0) * (1.0 + margin))) return false;
            const std::ptrdiff_t nearLast = std::min(n - 1, a + kNear + 1);
            for (std::ptrdiff_t b = a + 2; b <= nearLast; ++b) {
                if (!clear(u(b) - au, v(b) - av)) return false;
            }
            if (boxFirst >= n) continue;
            // the box's corners, all ahead of a: the directions from a to the box lie between those
            // to its corners, which must all lie on one side of the cone, beyond its edge
            const double u0 = u(boxFirst) - au, u1 = u(n - 1) - au, v0 = low - av, v1 = high - av;
            if (!(u0 > 0.0)) return false;
            const double reach = std::max(std::fabs(u0), std::fabs(u1)) + std::max(std::fabs(v0), std::fabs(v1));
            const double sine = threshold(reach) * (1.0 + margin) / pLength;
            if (!(sine < 1.0)) return false;
            const double cosine = std::sqrt(1.0 - sine * sine);
            // the cone's edges: p - a turned by the half-angle either way
            const double lu = pu * cosine + pv * sine, lv = pv * cosine - pu * sine;  // clockwise
            const double hu = pu * cosine - pv * sine, hv = pv * cosine + pu * sine;  // counterclockwise
            bool below = true, above = true;
            for (const double cu : {u0, u1}) {
                for (const double cv : {v0, v1}) {
                    const double length = std::sqrt(cu * cu + cv * cv) * pLength * margin;
                    below = below && lu * cv - lv * cu < -length;
                    above = above && hu * cv - hv * cu > length;
                }
            }
            if (!(below || above)) return false;
        }
        return true;
    }
}

}  // namespace lomir::detail
