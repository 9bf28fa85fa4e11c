// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace lomir {

/// A two-dimensional point (or vector) of floats, the record of the reference Douglas-Peucker.
struct ReferencePoint {
    float x = 0.0f;  ///< the first coordinate
    float y = 0.0f;  ///< the second coordinate
};

namespace detail {

inline ReferencePoint operator-(const ReferencePoint& a, const ReferencePoint& b) { return {a.x - b.x, a.y - b.y}; }

inline ReferencePoint operator+(const ReferencePoint& a, const ReferencePoint& b) { return {a.x + b.x, a.y + b.y}; }

// the components of the scaled vector are rounded to float
inline ReferencePoint operator*(double s, const ReferencePoint& v) {
    return {static_cast<float>(s * v.x), static_cast<float>(s * v.y)};
}

// dot products and squared lengths accumulate in double
inline double Dot(const ReferencePoint& a, const ReferencePoint& b) {
    return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y;
}

inline double SquaredDistance(const ReferencePoint& a, const ReferencePoint& b) {
    const ReferencePoint d = a - b;
    return Dot(d, d);
}

}  // namespace detail

/// Classic Douglas-Peucker on two-dimensional float records: a vertex reduction that drops the
/// points closer than `tol` to the last kept point, then Douglas-Peucker on the reduced points
/// with an explicit stack.
///
/// A point at exactly `tol` from the last kept point survives the reduction, and a sub-chain whose
/// farthest point lies at exactly `tol` is not split. The sign of `tol` does not matter.
/// \param tol     the tolerance
/// \param points  the input polyline, `n` records; it is not modified
/// \param n       the number of input records; 0 or less writes nothing
/// \param result  room for `n` records; receives the kept points in input order
/// \return        the number of records written
inline int SimplifyDouglasPeuckerReference(float tol, const ReferencePoint* points, int n, ReferencePoint* result) {
    using detail::operator-;
    using detail::operator+;
    using detail::operator*;
    if (n <= 0) return 0;

    const float tol2 = tol * tol;
    std::vector<ReferencePoint> reduced(static_cast<std::size_t>(n));
    std::vector<int> marker(static_cast<std::size_t>(n), 0);

    // vertex reduction
    reduced[0] = points[0];
    int k = 1;
    int pv = 0;
    for (int i = 1; i < n; ++i) {
        if (detail::SquaredDistance(points[i], points[pv]) < tol2) continue;
        reduced[k++] = points[i];
        pv = i;
    }
    if (pv < n - 1) reduced[k++] = points[n - 1];

    marker[0] = 1;
    marker[k - 1] = 1;
    std::vector<std::pair<int, int>> stack;
    stack.emplace_back(0, k - 1);
    while (!stack.empty()) {
        const auto [j, e] = stack.back();
        stack.pop_back();
        if (j + 1 >= e) continue;
        const ReferencePoint u = reduced[e] - reduced[j];
        const double cu = detail::Dot(u, u);
        float maxd2 = 0.0f;
        int maxi = j;
        for (int i = j + 1; i < e; ++i) {
            const ReferencePoint w = reduced[i] - reduced[j];
            const double cw = detail::Dot(w, u);
            double dv2;
            if (cw <= 0) {
                dv2 = detail::SquaredDistance(reduced[i], reduced[j]);
            } else if (cu <= cw) {
                dv2 = detail::SquaredDistance(reduced[i], reduced[e]);
            } else {
                const ReferencePoint pb = reduced[j] + (cw / cu) * u;
                dv2 = detail::SquaredDistance(reduced[i], pb);
            }
            if (dv2 <= maxd2) continue;  // the first index at the largest distance wins
            maxi = i;
            maxd2 = static_cast<float>(dv2);
        }
        if (maxd2 > tol2) {
            marker[maxi] = 1;
            stack.emplace_back(j, maxi);
            stack.emplace_back(maxi, e);
        }
    }

    int m = 0;
    for (int i = 0; i < k; ++i) {
        if (marker[i]) result[m++] = reduced[i];
    }
    return m;
}

}  // namespace lomir
