// SPDX-License-Identifier: MIT
#pragma once

// Bounds that let Douglas-Peucker's key point search on two-dimensional doubles skip whole blocks
// of points. Every block of kBlock points lies within a radius of the segment between its own
// first and last point, and every group of kGroup blocks within a radius of the group's segment;
// from that capsule, the chord and generous bounds on every rounding of the exact distance (the
// float-rounded fraction t included), a block gets an upper bound on the exact squared distance of
// each of its points, or none when one of its points could project outside the chord. A block
// whose bound is below the best distance found so far (or at most the caller's threshold) cannot
// hold the key point and is not evaluated; every other point is evaluated exactly as in
// LocateKeyPoint, so the key point found is the same bit for bit. Why the bounds hold:
// docs/numerics.md, "The block bounds of Douglas-Peucker".

#include "config.h"

#if LOMIR_SSE2

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "geometry.h"
#include "records.h"
#include "x86/sse2.h"

namespace lomir::detail {

class BlockBounds {
public:
    static constexpr std::ptrdiff_t kBlock = 128;
    // blocks per group: a group's capsule holds its blocks' capsules, so a whole group can be skipped
    static constexpr std::ptrdiff_t kGroup = 16;
    // below this many points the bounds cost more than they save
    static constexpr std::ptrdiff_t kMinPoints = 8 * kBlock;
    // parts of fewer positions than three blocks have no whole block to skip
    static constexpr std::ptrdiff_t kMinSpan = 2 * 3 * kBlock;

    // bytes of storage for `m` points: the radii of the blocks, then those of the groups
    static std::size_t Bytes(std::ptrdiff_t m) {
        return static_cast<std::size_t>(m / kBlock + m / kBlock / kGroup) * sizeof(double);
    }

    // computes the radii of the m points at `points` into `storage` (room for Bytes(m), kept for
    // the bounds' lifetime); false when the coordinates are not all finite and below 1e15 in
    // magnitude, where the rounding bounds do not hold
    bool Prepare(const double* points, std::ptrdiff_t m, unsigned char* storage) {
        coords = points;
        radii = storage;
        blocks = m / kBlock;
        BlockSpreadSse2 spread;
        for (std::ptrdiff_t k = 0; k < blocks; ++k) {
            const double* a = points + 2 * k * kBlock;
            const double* z = a + 2 * (kBlock - 1);
            const double dx = z[0] - a[0], dy = z[1] - a[1];
            const double length2 = dx * dx + dy * dy;
            // squared distance to the segment a-z: across it, plus the overshoot beyond its ends
            // (a point of a zero-length segment is measured to a)
            const bool degenerate = !(length2 > 1e-200);
            const BlockSpreadSse2::Spread s =
                spread.Measure(a, kBlock, degenerate ? 0.0 : dx, degenerate ? 0.0 : dy, degenerate ? 0.0 : length2,
                               degenerate ? 0.0 : 1.0 / length2);
            const double radius2 = degenerate ? s.reach2 : s.radius2;
            // room for the rounding of the radius itself (docs/numerics.md)
            SetRadius(k, std::sqrt(radius2) * (1.0 + 1e-9) + 1e-9 * std::sqrt(s.reach2) + 1e-300);
        }
        double g = spread.LargestSize();
        bool finite = spread.InRange();
        for (std::ptrdiff_t i = blocks * kBlock; i < m; ++i) {
            const double size = std::fabs(points[2 * i]) + std::fabs(points[2 * i + 1]);
            finite = finite && size <= 1e15;  // false for NaN and infinity too
            g = std::max(g, size);
        }
        if (!finite || !(g <= 1e15)) return false;
        bound = g;
        groups = blocks / kGroup;
        for (std::ptrdiff_t j = 0; j < groups; ++j) {
            // every block lies within its radius of its own segment, whose ends lie within their
            // distance of the group's segment; the distance to a segment is convex along a segment
            const double* a = points + 2 * j * kGroup * kBlock;
            const double* z = a + 2 * (kGroup * kBlock - 1);
            double r = 0.0;
            for (std::ptrdiff_t k = j * kGroup; k < (j + 1) * kGroup; ++k) {
                const double* blockFirst = points + 2 * k * kBlock;
                const double reach =
                    std::max(SegmentDistance(a, z, blockFirst), SegmentDistance(a, z, blockFirst + 2 * (kBlock - 1)));
                r = std::max(r, reach + Radius(k));
            }
            SetRadius(blocks + j, r * (1.0 + 1e-9) + 1e-300);
        }
        return true;
    }

    // the key point of the chord from position `first` to position `last`, exact when its distance
    // exceeds `threshold`; otherwise a point at most `threshold` away (enough to decide a split).
    // `search(first, last, from, to)` is LocateKeyPoint over the positions from `from` to `to`.
    template <class Search>
    KeyPoint<double> Locate(std::ptrdiff_t first, std::ptrdiff_t last, double threshold, const Search& search) const {
        const std::ptrdiff_t i0 = first / 2, i1 = last / 2;
        const std::ptrdiff_t b0 = (i0 + 1 + kBlock - 1) / kBlock, b1 = i1 / kBlock;
        const double* s1 = coords + first;
        const double* s2 = coords + last;
        const std::array<double, 2> v = Difference<2>(s2, s1);
        const double cv = DotArray<2>(v.data(), v.data());
        if (b1 - b0 < 2 || !(cv >= 1e-30)) return search(first, last, first + 2, last);

        constexpr double u = 1.1102230246251565e-16;   // 2^-53, the rounding of a double operation
        constexpr double uf = 5.9604644775390625e-08;  // 2^-24, the rounding to float
        const double length = std::sqrt(cv);
        const double lengthUp = length * (1.0 + 1e-12), lengthDown = length * (1.0 - 1e-12);
        const double spanV = std::fabs(v[0]) + std::fabs(v[1]);
        // rounding of a computed cross or dot product against its exact value
        const double e = 32.0 * u * bound * spanV + 1e-300;
        // the exact distance's own rounding (the float fraction t above all), in cross units
        const double c = cv * (2.01 * uf) + 32.0 * u * bound * spanV + 1e-40;

        KeyPoint<double> key{0, 0.0};
        // the upper bound on the squared distances of the points within radius r of the segment
        // from point ia to point iz, infinity when one of them could project outside the chord
        const auto upper = [&](std::ptrdiff_t ia, std::ptrdiff_t iz, double r) {
            const double* a = coords + 2 * ia;
            const double* z = coords + 2 * iz;
            const double ax = a[0] - s1[0], ay = a[1] - s1[1], zx = z[0] - s1[0], zy = z[1] - s1[1];
            const double crossA = ax * v[1] - ay * v[0], crossZ = zx * v[1] - zy * v[0];
            const double dotA = ax * v[0] + ay * v[1], dotZ = zx * v[0] + zy * v[1];
            const double spread = r * lengthUp + e;
            const double low = std::min(dotA, dotZ) - spread - e, high = std::max(dotA, dotZ) + spread + e;
            if (!(low > 0.0 && high < cv)) return std::numeric_limits<double>::infinity();
            const double across = (std::max(std::fabs(crossA), std::fabs(crossZ)) + spread + e + c) / lengthDown;
            return across * across * (1.0 + 1e-9);
        };
        const auto blockUpper = [&](std::ptrdiff_t k) { return upper(k * kBlock, (k + 1) * kBlock - 1, Radius(k)); };
        const auto groupUpper = [&](std::ptrdiff_t j) {
            return upper(j * kGroup * kBlock, (j + 1) * kGroup * kBlock - 1, Radius(blocks + j));
        };
        const auto evaluate = [&](std::ptrdiff_t k) {
            Merge(key, search(first, last, 2 * k * kBlock, 2 * (k + 1) * kBlock));
        };
        // the blocks from k0 to k1 (exclusive) that may hold the key point, the one with the highest
        // bound first, so that the best distance is high early
        const auto searchBlocks = [&](std::ptrdiff_t k0, std::ptrdiff_t k1) {
            std::ptrdiff_t top = -1;
            double topBound = threshold;
            for (std::ptrdiff_t k = k0; k < k1; ++k) {
                const double ub = blockUpper(k);
                if (ub > topBound && !(ub < key.dist2)) topBound = ub, top = k;
            }
            if (top >= 0) evaluate(top);
            for (std::ptrdiff_t k = k0; k < k1; ++k) {
                if (k == top) continue;
                const double ub = blockUpper(k);
                if (ub <= threshold || ub < key.dist2) continue;
                evaluate(k);
            }
        };

        Merge(key, search(first, last, first + 2, 2 * b0 * kBlock));
        Merge(key, search(first, last, 2 * b1 * kBlock, last));
        // whole groups inside the range, and the blocks before and after them
        const std::ptrdiff_t g0 = (b0 + kGroup - 1) / kGroup, g1 = std::max(g0, b1 / kGroup);
        const std::ptrdiff_t headEnd = std::min(b1, g0 * kGroup), tailBegin = std::max(headEnd, g1 * kGroup);
        // the group with the highest bound first, then every group and loose block that may hold it
        std::ptrdiff_t topGroup = -1;
        double topBound = threshold;
        for (std::ptrdiff_t j = g0; j < g1; ++j) {
            const double ub = groupUpper(j);
            if (ub > topBound) topBound = ub, topGroup = j;
        }
        if (topGroup >= 0) searchBlocks(topGroup * kGroup, (topGroup + 1) * kGroup);
        searchBlocks(b0, headEnd);
        searchBlocks(tailBegin, b1);
        for (std::ptrdiff_t j = g0; j < g1; ++j) {
            if (j == topGroup) continue;
            const double ub = groupUpper(j);
            if (ub <= threshold || ub < key.dist2) continue;
            searchBlocks(j * kGroup, (j + 1) * kGroup);
        }
        return key;
    }

private:
    // the radii are doubles in storage of bytes, so they are copied in and out
    double Radius(std::ptrdiff_t k) const {
        double r;
        std::memcpy(&r, radii + k * sizeof(double), sizeof r);
        return r;
    }

    void SetRadius(std::ptrdiff_t k, double r) { std::memcpy(radii + k * sizeof(double), &r, sizeof r); }

    // an upper bound on the distance from p to the segment a-z, rounding included
    static double SegmentDistance(const double* a, const double* z, const double* p) {
        const double dx = z[0] - a[0], dy = z[1] - a[1];
        const double wx = p[0] - a[0], wy = p[1] - a[1];
        const double length2 = dx * dx + dy * dy;
        const double reach = std::sqrt(wx * wx + wy * wy);
        if (!(length2 > 1e-200)) return reach * (1.0 + 1e-9) + 1e-300;
        const double across = wx * dy - wy * dx;
        const double along = wx * dx + wy * dy;
        const double over = std::max(0.0, std::max(-along, along - length2));
        return std::sqrt((across * across + over * over) / length2) * (1.0 + 1e-9) + 1e-9 * reach + 1e-300;
    }

    const double* coords = nullptr;
    unsigned char* radii = nullptr;
    std::ptrdiff_t blocks = 0;
    std::ptrdiff_t groups = 0;
    double bound = 0.0;
};

}  // namespace lomir::detail

#endif
