// SPDX-License-Identifier: MIT
#pragma once

// Helpers of the ring and topology tests: random simple rings, rotating a ring, comparing rings
// up to rotation and measuring how far a point lies from a polyline.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace lomir::test {

// a closed ring of n distinct vertices around (cx, cy): sorted random angles and radii in
// [rMin, rMax], so that it is star-shaped and simple; n + 1 points, the last repeating the first
inline std::vector<double> StarRing(std::mt19937_64& rng, std::size_t n, double cx, double cy, double rMin,
                                    double rMax) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> angles(n);
    for (double& a : angles) a = unit(rng) * 2.0 * M_PI;
    std::sort(angles.begin(), angles.end());
    std::vector<double> ring;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = rMin + (rMax - rMin) * unit(rng);
        // rounded to a grid of 1/1024, so that the coordinates print and compare exactly
        ring.push_back(std::round((cx + r * std::cos(angles[i])) * 1024.0) / 1024.0);
        ring.push_back(std::round((cy + r * std::sin(angles[i])) * 1024.0) / 1024.0);
    }
    ring.push_back(ring[0]);
    ring.push_back(ring[1]);
    return ring;
}

// the closed ring started at its vertex r instead of 0
inline std::vector<double> Rotate(const std::vector<double>& ring, std::size_t r) {
    const std::size_t n = ring.size() / 2 - 1;
    std::vector<double> out;
    for (std::size_t k = 0; k <= n; ++k) {
        const std::size_t from = (r + k) % n;
        out.push_back(ring[2 * from]);
        out.push_back(ring[2 * from + 1]);
    }
    return out;
}

// whether two closed rings are the same cyclic sequence of points
inline bool SameCycle(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size() || a.size() < 4) return a == b;
    const std::size_t n = a.size() / 2 - 1;
    for (std::size_t r = 0; r < n; ++r) {
        if (Rotate(a, r) == b) return true;
    }
    return false;
}

inline std::size_t DistinctPoints(const std::vector<double>& coords) {
    std::vector<std::pair<double, double>> points;
    for (std::size_t i = 0; i + 1 < coords.size(); i += 2) points.push_back({coords[i], coords[i + 1]});
    std::sort(points.begin(), points.end());
    return static_cast<std::size_t>(std::unique(points.begin(), points.end()) - points.begin());
}

inline double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    const double length2 = vx * vx + vy * vy;
    double t = length2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

// the distance from (px, py) to the polyline `line`
inline double PolylineDistance(double px, double py, const std::vector<double>& line) {
    double best = INFINITY;
    if (line.size() == 2) return std::hypot(px - line[0], py - line[1]);
    for (std::size_t i = 0; i + 3 < line.size(); i += 2) {
        best = std::min(best, SegmentDistance(px, py, line[i], line[i + 1], line[i + 2], line[i + 3]));
    }
    return best;
}

// twice the signed area of a closed ring
inline double Area2(const std::vector<double>& ring) {
    double sum = 0;
    for (std::size_t i = 0; i + 3 < ring.size(); i += 2) sum += ring[i] * ring[i + 3] - ring[i + 2] * ring[i + 1];
    return sum;
}

// The farthest any point of `in` lies from the segment of `out` that replaces it, when `out` is
// a selection of the points of `in` in order (for a ring, starting anywhere and closed): each
// input point between two consecutive kept points is measured to the segment between them.
// Infinity when `out` is no such selection.
inline double SelectionError(const std::vector<double>& in, const std::vector<double>& out, bool ring) {
    const std::size_t points = in.size() / 2;
    const std::size_t n = ring ? points - 1 : points;
    const std::size_t m = out.size() / 2;
    if (m < 2 || n < 2) return INFINITY;
    const auto same = [&](std::size_t p, std::size_t q) {
        return in[2 * p] == out[2 * q] && in[2 * p + 1] == out[2 * q + 1];
    };
    std::size_t start = 0;
    if (ring) {
        while (start < n && !same(start, 0)) ++start;
    }
    if (start == n || !same(start, 0)) return INFINITY;
    const std::size_t steps = ring ? n : n - 1;
    double worst = 0;
    std::size_t j = 0;
    for (std::size_t step = 1; step <= steps; ++step) {
        const std::size_t p = ring ? (start + step) % n : step;
        if (j + 1 < m && same(p, j + 1)) {
            ++j;
            continue;
        }
        if (j + 1 >= m) return INFINITY;
        worst = std::max(worst, SegmentDistance(in[2 * p], in[2 * p + 1], out[2 * j], out[2 * j + 1], out[2 * (j + 1)],
                                                out[2 * (j + 1) + 1]));
    }
    return j == m - 1 ? worst : INFINITY;
}

}  // namespace lomir::test
