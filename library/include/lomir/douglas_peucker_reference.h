// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "indices.h"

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

inline bool Finite(const ReferencePoint& p) { return p.x - p.x == 0.0f && p.y - p.y == 0.0f; }

// The reference routine's two stages on the n records at `points` (n at least 1): the kept
// records in input order go to write(record, input index). The input index of each reduced record
// is kept only when `indices` asks for it; otherwise write receives 0. A record with a coordinate
// that is not finite survives the vertex reduction, so the reduced records tell whether all are
// finite: where one is not, nothing is written, `finite` is false and the caller goes by runs.
template <class Write>
int SimplifyReference(float tol, const ReferencePoint* points, int n, bool indices, const Write& write, bool& finite) {
    const float tol2 = tol * tol;
    std::vector<ReferencePoint> reduced(static_cast<std::size_t>(n));
    std::vector<int> marker(static_cast<std::size_t>(n), 0);
    std::vector<int> origin(indices ? static_cast<std::size_t>(n) : 0);
    const auto reduce = [&](int k, int i) {
        reduced[k] = points[i];
        if (indices) origin[k] = i;
    };

    // vertex reduction
    reduce(0, 0);
    int k = 1;
    int pv = 0;
    for (int i = 1; i < n; ++i) {
        if (SquaredDistance(points[i], points[pv]) < tol2) continue;
        reduce(k++, i);
        pv = i;
    }
    if (pv < n - 1) reduce(k++, n - 1);
    for (int i = 0; i < k && finite; ++i) finite = Finite(reduced[i]);
    if (!finite) return 0;

    marker[0] = 1;
    marker[k - 1] = 1;
    std::vector<std::pair<int, int>> stack;
    stack.emplace_back(0, k - 1);
    while (!stack.empty()) {
        const auto [j, e] = stack.back();
        stack.pop_back();
        if (j + 1 >= e) continue;
        const ReferencePoint u = reduced[e] - reduced[j];
        const double cu = Dot(u, u);
        float maxd2 = 0.0f;
        int maxi = j;
        for (int i = j + 1; i < e; ++i) {
            const ReferencePoint w = reduced[i] - reduced[j];
            const double cw = Dot(w, u);
            double dv2;
            if (cw <= 0) {
                dv2 = SquaredDistance(reduced[i], reduced[j]);
            } else if (cu <= cw) {
                dv2 = SquaredDistance(reduced[i], reduced[e]);
            } else {
                const ReferencePoint pb = reduced[j] + (cw / cu) * u;
                dv2 = SquaredDistance(reduced[i], pb);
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
        if (marker[i]) {
            write(reduced[i], indices ? origin[i] : 0);
            ++m;
        }
    }
    return m;
}

// The reference routine by the rule of core.h: a record with a coordinate that is not finite is
// written as it is, and every run of finite records between such records is simplified on its own;
// write(record, index) receives the input index when `indices` asks for it.
template <class Write>
int SimplifyReferenceByRuns(float tol, const ReferencePoint* points, int n, bool indices, const Write& write) {
    bool finite = true;
    const int m = SimplifyReference(tol, points, n, indices, write, finite);
    if (finite) return m;
    int written = 0;
    int start = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n && Finite(points[i])) continue;
        if (start < i) {
            bool runFinite = true;
            written += SimplifyReference(
                tol, points + start, i - start, indices,
                [&](const ReferencePoint& record, int index) { write(record, indices ? start + index : 0); },
                runFinite);
        }
        if (i < n) {
            write(points[i], indices ? i : 0);
            ++written;
        }
        start = i + 1;
    }
    return written;
}

}  // namespace detail

/// Classic Douglas-Peucker on two-dimensional float records: a vertex reduction that drops the
/// points closer than `tol` to the last kept point, then Douglas-Peucker on the reduced points
/// with an explicit stack.
///
/// A point at exactly `tol` from the last kept point survives the reduction, and a sub-chain whose
/// farthest point lies at exactly `tol` is not split. The sign of `tol` does not matter. A record
/// with a coordinate that is not finite is kept and splits the polyline, each run of finite records
/// simplified on its own (core.h). Error bound: as Douglas-Peucker's, below 2 × `tol`.
/// \param tol     the tolerance
/// \param points  the input polyline, `n` records; it is not modified
/// \param n       the number of input records; 0 or less writes nothing
/// \param result  room for `n` records; receives the kept points in input order
/// \return        the number of records written
inline int SimplifyDouglasPeuckerReference(float tol, const ReferencePoint* points, int n, ReferencePoint* result) {
    if (n <= 0) return 0;
    return detail::SimplifyReferenceByRuns(tol, points, n, false,
                                           [&result](const ReferencePoint& record, int) { *result++ = record; });
}

/// The same routine writing the input indices of the kept records (0-based, in input order)
/// instead of the records: `SimplifyDouglasPeuckerReference(tol, points, n,
/// lomir::Indices(std::back_inserter(kept)))`. Allocates one int per record more than the record
/// form, for the input index of each reduced record.
/// \param tol     the tolerance
/// \param points  the input polyline, `n` records; it is not modified
/// \param n       the number of input records; 0 or less writes nothing
/// \param result  receives the index of each kept record
/// \return        `result` advanced past the last index written
template <class OutputIterator>
IndexOutput<OutputIterator> SimplifyDouglasPeuckerReference(float tol, const ReferencePoint* points, int n,
                                                            IndexOutput<OutputIterator> result) {
    if (n <= 0) return result;
    detail::SimplifyReferenceByRuns(tol, points, n, true, [&result](const ReferencePoint&, int index) {
        result.Write(static_cast<std::size_t>(index));
    });
    return result;
}

}  // namespace lomir
