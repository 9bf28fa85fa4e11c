// SPDX-License-Identifier: MIT
#pragma once

// Bounds that let Douglas-Peucker's key point search on two-dimensional points skip whole blocks
// of points. Every block of kBlock points lies within a radius of the segment between its own
// first and last point, and every group of kGroup blocks within a radius of the group's segment;
// from that capsule, the chord and generous bounds on every rounding of the distance that the
// scalar code computes (the float-rounded fraction t included, and for integers the truncated
// projection), a block gets an upper bound on the computed squared distance of each of its points,
// or none when one of its points could project outside the chord. A block whose bound is below the
// best distance found so far (or at most the caller's threshold) cannot hold the key point and is
// not evaluated; every other point is evaluated exactly as in LocateKeyPoint, so the key point
// found is the same bit for bit. The bounds work in double for every value type: double, float and
// long long. Why they hold: docs/numerics.md, "The block bounds of Douglas-Peucker".

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "config.h"
#include "geometry.h"
#include "records.h"
#include "x86/avx2.h"
#include "x86/sse2.h"

namespace lomir::detail {

// the value types whose key point search has block bounds
template <class T>
constexpr bool kHasBlockBounds = std::is_same_v<T, double> || std::is_same_v<T, float> || std::is_same_v<T, long long>;

// the threshold of a block bounds search for the squared tolerance tol2 of the value type T: the
// largest double not above tol2, so that a bound at most the threshold is at most tol2 itself
template <class T>
double BoundsThreshold(T tol2) {
    if constexpr (std::is_integral_v<T>) {
        double t = static_cast<double>(tol2);
        // 2^63 and above is no long long; the rounded value may lie above tol2
        if (t >= 0x1p63 || static_cast<T>(t) > tol2) t = std::nextafter(t, -std::numeric_limits<double>::infinity());
        return t;
    } else {
        return static_cast<double>(tol2);
    }
}

// What the bounds of one value type rest on: the largest |x| + |y| of a point for which the error
// terms hold (for long long: no difference, product or sum of the scalar code can wrap), and the
// terms of a capsule: `e`, the error of a computed cross or dot product against its exact value,
// and `c`, the distance of the computed foot of the perpendicular from the true one, both in cross
// units (a length times the chord's length). They take the largest |x| + |y| of all points
// `bound`, the chord v (`spanV` = |v_x| + |v_y|, `cv` its squared length, `length` its length),
// `reach`, a bound on |p - s1|_1 for every point p of the capsule, and `start`, |s1_x| + |s1_y|.
struct CapsuleTerms {
    double e;
    double c;
};

template <class T>
struct BoundTerms;

template <>
struct BoundTerms<double> {
    static constexpr double kLargest = 1e15;
    // the products round by a few u of bound * spanV; the fraction t is rounded to float twice
    static CapsuleTerms Of(double bound, double spanV, double cv, double, double, double) {
        const double e = 32.0 * 0x1p-53 * bound * spanV + 1e-300;
        return {e, cv * (2.01 * 0x1p-24) + 32.0 * 0x1p-53 * bound * spanV + 1e-40};
    }
    // the square of the bound on the distance, and the rounding of the scalar code's final sum of squares
    static double Square(double across) { return across * across * (1.0 + 1e-9); }
};

template <>
struct BoundTerms<float> {
    static constexpr double kLargest = 1e15;
    // The scalar code rounds w = p - s1, its two products and their sum to float: 3 uf of
    // |w_x v_x| + |w_y v_y| <= reach * spanV (4.1 uf with room), plus products that underflow. The
    // foot moves by that error and by the float rounding of t through cv (2.01 uf cv), and its own
    // coordinates s1 + float(t v) round by about uf (2 |v| + |s1|) each. The bound's own double
    // arithmetic adds a few u of bound * spanV.
    static CapsuleTerms Of(double bound, double spanV, double cv, double length, double reach, double start) {
        const double own = 32.0 * 0x1p-53 * bound * spanV + 1e-300;
        const double product = 4.1 * 0x1p-24 * reach * spanV + 1e-40;
        const double foot = 0x1p-24 * (2.1 * spanV + 1.01 * start) * length;
        return {product + own, cv * (2.01 * 0x1p-24) + 1.01 * product + foot + own};
    }
    // four roundings of the differences, squares and sum to float, and squares that underflow
    static double Square(double across) { return across * across * (1.0 + 1e-6) + 1e-44; }
};

template <>
struct BoundTerms<long long> {
    static constexpr double kLargest = 0x1p29;
    // the scalar arithmetic is exact; only the double arithmetic of the bound itself rounds. The foot
    // moves by the float rounding of t and by the truncation of each projected coordinate (below 1)
    static CapsuleTerms Of(double bound, double spanV, double cv, double length, double, double) {
        const double e = 32.0 * 0x1p-53 * bound * spanV + 1e-300;
        return {e, cv * (2.01 * 0x1p-24) + 1.42 * length + e};
    }
    static double Square(double across) { return across * across * (1.0 + 1e-9); }
};

// What the radii need to know of a block's points, one point at a time in double: the largest of
// (across^2 + over^2) over the points p, with w = p - a, across = w x (dx, dy), along = w . (dx,
// dy) and over = max(0, -along, along - length2), the distance from the segment a + s (dx, dy),
// 0 <= s <= 1, times its length squared; over all blocks measured, the largest |x| + |y| and
// whether every one is at most `limit` (false for NaN and infinity). The SSE2 and AVX2 spreads of
// detail/x86 do the same several points at a time.
template <class T>
class BlockSpreadScalar {
public:
    explicit BlockSpreadScalar(double limit) : limit(limit) {}

    double Measure(const T* block, std::ptrdiff_t count, double dx, double dy, double length2) {
        const double ax = static_cast<double>(block[0]), ay = static_cast<double>(block[1]);
        double q = 0.0;
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            const double px = static_cast<double>(block[2 * i]), py = static_cast<double>(block[2 * i + 1]);
            const double size = std::fabs(px) + std::fabs(py);
            inRange = inRange && size <= limit;
            sizes = std::max(sizes, size);
            const double wx = px - ax, wy = py - ay;
            const double across = wx * dy - wy * dx;
            const double along = wx * dx + wy * dy;
            const double over = std::max(0.0, std::max(-along, along - length2));
            q = std::max(q, across * across + over * over);
        }
        return q;
    }

    double LargestSize() const { return sizes; }
    bool InRange() const { return inRange; }

private:
    double limit;
    double sizes = 0.0;
    bool inRange = true;
};

// what a spread found over the blocks it measured
struct SpreadSummary {
    double largest;  // |x| + |y|
    bool inRange;    // every |x| + |y| at most the limit
};

template <class T>
class BlockBounds {
    static_assert(kHasBlockBounds<T>, "lomir: no block bounds for this value type");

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

    // A Prepare made in pieces (by several threads): Begin, MeasureBlocks over the blocks, Finish
    // with what they found, then MeasureGroups over the groups.

    // starts a Prepare of the m points at `points`, with the radii in `storage` (room for
    // Bytes(m), kept for the bounds' lifetime)
    void Begin(const T* points, std::ptrdiff_t m, unsigned char* storage) {
        coords = points;
        radii = storage;
        count = m;
        blocks = m / kBlock;
        groups = blocks / kGroup;
    }

    // the radii of the blocks from k0 to k1 (exclusive), on the widest kernel the processor has; the
    // kernels widen long long values exactly below 2^51 in magnitude, so for long long the caller
    // has checked that every |value| is at most BoundTerms<long long>::kLargest
    SpreadSummary MeasureBlocks(std::ptrdiff_t k0, std::ptrdiff_t k1) {
        {
#if LOMIR_AVX2
            if (HaveAvx2()) {
                BlockSpreadAvx2<T> spread(kLargest);
                return MeasureBlocksWith(spread, k0, k1);
            }
#endif
#if LOMIR_SSE2
            BlockSpreadSse2<T> spread(kLargest);
            return MeasureBlocksWith(spread, k0, k1);
#endif
        }
        BlockSpreadScalar<T> spread(kLargest);
        return MeasureBlocksWith(spread, k0, k1);
    }

    // the radii of the groups from j0 to j1 (exclusive), whose blocks are measured
    void MeasureGroups(std::ptrdiff_t j0, std::ptrdiff_t j1) {
        for (std::ptrdiff_t j = j0; j < j1; ++j) {
            // every block lies within its radius of its own segment, whose ends lie within their
            // distance of the group's segment; the distance to a segment is convex along a segment
            const T* a = coords + 2 * j * kGroup * kBlock;
            const T* z = a + 2 * (kGroup * kBlock - 1);
            double r = 0.0;
            for (std::ptrdiff_t k = j * kGroup; k < (j + 1) * kGroup; ++k) {
                const T* blockFirst = coords + 2 * k * kBlock;
                const double reach =
                    std::max(SegmentDistance(a, z, blockFirst), SegmentDistance(a, z, blockFirst + 2 * (kBlock - 1)));
                r = std::max(r, reach + Radius(k));
            }
            SetRadius(blocks + j, r * (1.0 + 1e-9) + 1e-300);
        }
    }

    // ends a Prepare whose blocks were measured in pieces, each with its summary; false when the
    // coordinates are not all finite and within BoundTerms<T>::kLargest in |x| + |y|, where the
    // rounding bounds do not hold. Then the groups still need MeasureGroups.
    template <class Summaries>
    bool Finish(const Summaries& summaries) {
        double g = 0.0;
        bool finite = true;
        for (const SpreadSummary& summary : summaries) {
            g = std::max(g, summary.largest);
            finite = finite && summary.inRange;
        }
        for (std::ptrdiff_t i = blocks * kBlock; i < count; ++i) {
            const double size =
                std::fabs(static_cast<double>(coords[2 * i])) + std::fabs(static_cast<double>(coords[2 * i + 1]));
            finite = finite && size <= kLargest;  // false for NaN and infinity too
            g = std::max(g, size);
        }
        if (!finite || !(g <= kLargest)) return false;
        bound = g;
        return true;
    }

    // the whole Prepare on the calling thread: computes the radii of the m points at `points` into
    // `storage` (room for Bytes(m)); false where the bounds do not hold
    bool Prepare(const T* points, std::ptrdiff_t m, unsigned char* storage) {
        Begin(points, m, storage);
        const SpreadSummary summary[1] = {MeasureBlocks(0, blocks)};
        if (!Finish(summary)) return false;
        MeasureGroups(0, groups);
        return true;
    }

    // the number of blocks and groups of the points
    std::ptrdiff_t Blocks() const { return blocks; }
    std::ptrdiff_t Groups() const { return groups; }

    // the key point of the chord from position `first` to position `last`, exact when its distance
    // exceeds `threshold`; otherwise a point at most `threshold` away (enough to decide a split).
    // `search(first, last, from, to)` is LocateKeyPoint over the positions from `from` to `to`.
    template <class Search>
    KeyPoint<T> Locate(std::ptrdiff_t first, std::ptrdiff_t last, double threshold, const Search& search) const {
        return LocateRange(first, last, first + 2, last, threshold, search);
    }

    // the same over the interior positions from `from` to `to` (exclusive) alone, so that the search
    // of a long part can be shared out in pieces
    template <class Search>
    KeyPoint<T> LocateRange(std::ptrdiff_t first, std::ptrdiff_t last, std::ptrdiff_t from, std::ptrdiff_t to,
                            double threshold, const Search& search) const {
        const std::ptrdiff_t i0 = from / 2 - 1, i1 = to / 2;
        const std::ptrdiff_t b0 = (i0 + 1 + kBlock - 1) / kBlock, b1 = i1 / kBlock;
        const T* s1 = coords + first;
        const T* s2 = coords + last;
        // the chord as the scalar code computes it, then in double
        const std::array<T, 2> chord = Difference<2>(s2, s1);
        const double cvScalar = static_cast<double>(DotArray<2>(chord.data(), chord.data()));
        const double vx = static_cast<double>(chord[0]), vy = static_cast<double>(chord[1]);
        const double cv = vx * vx + vy * vy;
        if (b1 - b0 < 2 || !(cv >= 1e-30)) return search(first, last, from, to);

        const double sx = static_cast<double>(s1[0]), sy = static_cast<double>(s1[1]);
        const double length = std::sqrt(cv);
        const double lengthUp = length * (1.0 + 1e-12), lengthDown = length * (1.0 - 1e-12);
        const double spanV = std::fabs(vx) + std::fabs(vy);
        const double start = std::fabs(sx) + std::fabs(sy);
        // the computed cw must lie strictly between 0 and the scalar code's cv
        const double widen = std::is_same_v<T, double> ? 0.0 : 1.0;

        KeyPoint<T> key{0, T(0)};
        // the upper bound on the squared distances of the points within radius r of the segment
        // from point ia to point iz, infinity when one of them could project outside the chord
        const auto upper = [&](std::ptrdiff_t ia, std::ptrdiff_t iz, double r) {
            const T* a = coords + 2 * ia;
            const T* z = coords + 2 * iz;
            const double ax = static_cast<double>(a[0]) - sx, ay = static_cast<double>(a[1]) - sy;
            const double zx = static_cast<double>(z[0]) - sx, zy = static_cast<double>(z[1]) - sy;
            const double reach = std::max(std::fabs(ax) + std::fabs(ay), std::fabs(zx) + std::fabs(zy)) + 2.0 * r;
            const CapsuleTerms t = BoundTerms<T>::Of(bound, spanV, cv, length, reach, start);
            const double crossA = ax * vy - ay * vx, crossZ = zx * vy - zy * vx;
            const double dotA = ax * vx + ay * vy, dotZ = zx * vx + zy * vy;
            const double spread = r * lengthUp + t.e;
            const double low = std::min(dotA, dotZ) - spread - t.e, high = std::max(dotA, dotZ) + spread + t.e;
            if (!(low > 0.0 && high + widen * t.e < cvScalar)) return std::numeric_limits<double>::infinity();
            return BoundTerms<T>::Square((std::max(std::fabs(crossA), std::fabs(crossZ)) + spread + t.e + t.c) /
                                         lengthDown);
        };
        const auto blockUpper = [&](std::ptrdiff_t k) { return upper(k * kBlock, (k + 1) * kBlock - 1, Radius(k)); };
        const auto groupUpper = [&](std::ptrdiff_t j) {
            return upper(j * kGroup * kBlock, (j + 1) * kGroup * kBlock - 1, Radius(blocks + j));
        };
        // the best distance so far, rounded down where it is an integer too large for a double
        const auto best = [&key] { return BoundsThreshold(key.dist2); };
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
                if (ub > topBound && !(ub < best())) topBound = ub, top = k;
            }
            if (top >= 0) evaluate(top);
            for (std::ptrdiff_t k = k0; k < k1; ++k) {
                if (k == top) continue;
                const double ub = blockUpper(k);
                if (ub <= threshold || ub < best()) continue;
                evaluate(k);
            }
        };

        Merge(key, search(first, last, from, 2 * b0 * kBlock));
        Merge(key, search(first, last, 2 * b1 * kBlock, to));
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
            if (ub <= threshold || ub < best()) continue;
            searchBlocks(j * kGroup, (j + 1) * kGroup);
        }
        return key;
    }

private:
    static constexpr double kLargest = BoundTerms<T>::kLargest;

    // the radii of the blocks from k0 to k1 with the spread `spread`
    template <class Spread>
    SpreadSummary MeasureBlocksWith(Spread& spread, std::ptrdiff_t k0, std::ptrdiff_t k1) {
        for (std::ptrdiff_t k = k0; k < k1; ++k) {
            const T* a = coords + 2 * k * kBlock;
            const T* z = a + 2 * (kBlock - 1);
            const double dx = static_cast<double>(z[0]) - static_cast<double>(a[0]);
            const double dy = static_cast<double>(z[1]) - static_cast<double>(a[1]);
            const double length2 = dx * dx + dy * dy;
            double radius;
            if (length2 > 1e-200) {
                // the distance from the segment a-z, across it plus the overshoot beyond its ends,
                // with room for its rounding, a few u of |p - a| <= |z - a| + the distance itself
                const double across = std::sqrt(spread.Measure(a, kBlock, dx, dy, length2) / length2);
                radius = across * (1.0 + 1e-9) + 1e-9 * (std::sqrt(length2) + across) + 1e-300;
            } else {
                // a zero-length segment: the distance from a
                spread.Measure(a, kBlock, 0.0, 0.0, 0.0);
                radius = std::sqrt(Reach2(a)) * (1.0 + 1e-9) + 1e-300;
            }
            SetRadius(k, radius);
        }
        return {spread.LargestSize(), spread.InRange()};
    }

    // the largest squared distance of a block's points from its first point a
    static double Reach2(const T* a) {
        const double ax = static_cast<double>(a[0]), ay = static_cast<double>(a[1]);
        double w2 = 0.0;
        for (std::ptrdiff_t i = 1; i < kBlock; ++i) {
            const double wx = static_cast<double>(a[2 * i]) - ax, wy = static_cast<double>(a[2 * i + 1]) - ay;
            w2 = std::max(w2, wx * wx + wy * wy);
        }
        return w2;
    }

    // the radii are doubles in storage of bytes, so they are copied in and out
    double Radius(std::ptrdiff_t k) const {
        double r;
        std::memcpy(&r, radii + k * sizeof(double), sizeof r);
        return r;
    }

    void SetRadius(std::ptrdiff_t k, double r) { std::memcpy(radii + k * sizeof(double), &r, sizeof r); }

    // an upper bound on the distance from p to the segment a-z, rounding included
    static double SegmentDistance(const T* a, const T* z, const T* p) {
        const double ax = static_cast<double>(a[0]), ay = static_cast<double>(a[1]);
        const double dx = static_cast<double>(z[0]) - ax, dy = static_cast<double>(z[1]) - ay;
        const double wx = static_cast<double>(p[0]) - ax, wy = static_cast<double>(p[1]) - ay;
        const double length2 = dx * dx + dy * dy;
        const double reach = std::sqrt(wx * wx + wy * wy);
        if (!(length2 > 1e-200)) return reach * (1.0 + 1e-9) + 1e-300;
        const double across = wx * dy - wy * dx;
        const double along = wx * dx + wy * dy;
        const double over = std::max(0.0, std::max(-along, along - length2));
        return std::sqrt((across * across + over * over) / length2) * (1.0 + 1e-9) + 1e-9 * reach + 1e-300;
    }

    const T* coords = nullptr;
    unsigned char* radii = nullptr;
    std::ptrdiff_t count = 0;
    std::ptrdiff_t blocks = 0;
    std::ptrdiff_t groups = 0;
    double bound = 0.0;
};

}  // namespace lomir::detail
