// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core.h"
#include "radial_distance.h"

namespace lomir {

/// A pending sub-polyline: the positions (point index times DIM) of its first and last point.
struct SubPolyline {
    std::ptrdiff_t first;  ///< position of the first point
    std::ptrdiff_t last;   ///< position of the last point
};

/// The interior point farthest from a sub-polyline's chord: its position (0 when the
/// sub-polyline has no interior point) and its squared distance to the chord.
template <class T>
struct KeyPoint {
    std::ptrdiff_t index;  ///< position of the key point, 0 for none
    T dist2;               ///< its squared distance to the chord
};

namespace detail {

// whether the radial distance pass with the squared tolerance tol2 keeps every one of the m
// points: then every key is the point just before, and no point is closer to it than tol2
template <unsigned DIM, class T>
bool RadialKeepsAll(const T* points, std::ptrdiff_t m, T tol2) {
    std::ptrdiff_t i = 1;
#if LOMIR_SSE2
    if constexpr (DIM == 2 && std::is_same_v<T, double>) {
        // two points per step, the same sums of squares as SquaredDistanceArray
        const __m128d limit = _mm_set1_pd(tol2);
        for (; i + 2 < m; i += 2) {
            const __m128d a = _mm_loadu_pd(points + 2 * i - 2);
            const __m128d b = _mm_loadu_pd(points + 2 * i);
            const __m128d c = _mm_loadu_pd(points + 2 * i + 2);
            const __m128d d1 = _mm_sub_pd(b, a), d2 = _mm_sub_pd(c, b);
            const __m128d q1 = _mm_mul_pd(d1, d1), q2 = _mm_mul_pd(d2, d2);
            const __m128d d = _mm_add_pd(_mm_unpacklo_pd(q1, q2), _mm_unpackhi_pd(q1, q2));
            if (_mm_movemask_pd(_mm_cmplt_pd(d, limit)) != 0) return false;
        }
    }
#endif
    for (; i < m - 1; ++i) {
        if (SquaredDistanceArray<DIM>(points + (i - 1) * DIM, points + i * DIM) < tol2) return false;
    }
    return true;
}

#if LOMIR_AVX2
// the key point of four lanes, merged without branches: the greater distance wins, and of equal
// distances the later point (no lane holds NaN, and a lane without a point holds 0 at index 0)
__attribute__((target("avx2"), always_inline)) inline KeyPoint<double> MergeLanesAvx2(__m256d best, __m256i bestIndex) {
    __m256d swappedD = _mm256_permute2f128_pd(best, best, 1);
    __m256i swappedI = _mm256_permute2x128_si256(bestIndex, bestIndex, 1);
    {
        const __m256d later = _mm256_castsi256_pd(_mm256_cmpgt_epi64(swappedI, bestIndex));
        const __m256d take = _mm256_or_pd(_mm256_cmp_pd(swappedD, best, _CMP_GT_OQ),
                                          _mm256_and_pd(_mm256_cmp_pd(swappedD, best, _CMP_EQ_OQ), later));
        best = _mm256_blendv_pd(best, swappedD, take);
        bestIndex =
            _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(bestIndex), _mm256_castsi256_pd(swappedI), take));
    }
    swappedD = _mm256_permute_pd(best, 5);
    swappedI = _mm256_castpd_si256(_mm256_permute_pd(_mm256_castsi256_pd(bestIndex), 5));
    {
        const __m256d later = _mm256_castsi256_pd(_mm256_cmpgt_epi64(swappedI, bestIndex));
        const __m256d take = _mm256_or_pd(_mm256_cmp_pd(swappedD, best, _CMP_GT_OQ),
                                          _mm256_and_pd(_mm256_cmp_pd(swappedD, best, _CMP_EQ_OQ), later));
        best = _mm256_blendv_pd(best, swappedD, take);
        bestIndex =
            _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(bestIndex), _mm256_castsi256_pd(swappedI), take));
    }
    return {static_cast<std::ptrdiff_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(bestIndex))),
            _mm_cvtsd_f64(_mm256_castpd256_pd128(best))};
}

// four points per step where the processor has AVX2; the same operations as LocateKeyPointRun
// below, and no fused multiply-add
__attribute__((target("avx2"))) inline KeyPoint<double> LocateKeyPointRunAvx2(const double* coords,
                                                                              std::ptrdiff_t first, std::ptrdiff_t last,
                                                                              std::ptrdiff_t from, std::ptrdiff_t to) {
    const double* s1 = coords + first;
    const double* s2 = coords + last;
    const std::array<double, 2> v = Difference<2>(s2, s1);
    const double cv = DotArray<2>(v.data(), v.data());
    const __m256d s1x = _mm256_set1_pd(s1[0]), s1y = _mm256_set1_pd(s1[1]);
    const __m256d s2x = _mm256_set1_pd(s2[0]), s2y = _mm256_set1_pd(s2[1]);
    const __m256d vx = _mm256_set1_pd(v[0]), vy = _mm256_set1_pd(v[1]);
    const __m256d cvv = _mm256_set1_pd(cv);
    const __m256d cvf = _mm256_set1_pd(static_cast<double>(static_cast<float>(cv)));
    const __m256d zero = _mm256_setzero_pd();
    __m256d best = zero;
    __m256i bestIndex = _mm256_setzero_si256();
    std::ptrdiff_t p = from;
    // the in-lane unpacks below put the points of a step in the order 0, 2, 1, 3
    __m256i index = _mm256_set_epi64x(static_cast<long long>(p + 6), static_cast<long long>(p + 2),
                                      static_cast<long long>(p + 4), static_cast<long long>(p));
    const __m256i step = _mm256_set1_epi64x(8);
    for (; p + 6 < to; p += 8) {
        const __m256d a = _mm256_loadu_pd(coords + p);
        const __m256d b = _mm256_loadu_pd(coords + p + 4);
        const __m256d px = _mm256_unpacklo_pd(a, b);
        const __m256d py = _mm256_unpackhi_pd(a, b);
        const __m256d wx = _mm256_sub_pd(px, s1x);
        const __m256d wy = _mm256_sub_pd(py, s1y);
        const __m256d cw = _mm256_add_pd(_mm256_mul_pd(wx, vx), _mm256_mul_pd(wy, vy));
        const __m256d t = _mm256_div_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(cw)), cvf);
        const __m256d dx = _mm256_sub_pd(px, _mm256_add_pd(s1x, _mm256_mul_pd(t, vx)));
        const __m256d dy = _mm256_sub_pd(py, _mm256_add_pd(s1y, _mm256_mul_pd(t, vy)));
        const __m256d toSegment = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
        const __m256d toFirst = _mm256_add_pd(_mm256_mul_pd(wx, wx), _mm256_mul_pd(wy, wy));
        const __m256d ex = _mm256_sub_pd(px, s2x);
        const __m256d ey = _mm256_sub_pd(py, s2y);
        const __m256d toLast = _mm256_add_pd(_mm256_mul_pd(ex, ex), _mm256_mul_pd(ey, ey));
        __m256d d = _mm256_blendv_pd(toSegment, toLast, _mm256_cmp_pd(cvv, cw, _CMP_LE_OQ));
        d = _mm256_blendv_pd(d, toFirst, _mm256_cmp_pd(cw, zero, _CMP_LE_OQ));
        // ordered comparison: false for NaN, as in the scalar d >= key.dist2
        const __m256d take = _mm256_cmp_pd(d, best, _CMP_GE_OQ);
        best = _mm256_blendv_pd(best, d, take);
        bestIndex =
            _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(bestIndex), _mm256_castsi256_pd(index), take));
        index = _mm256_add_epi64(index, step);
    }
    KeyPoint<double> key = MergeLanesAvx2(best, bestIndex);
    for (; p < to; p += 2) {
        const double d = SquaredSegmentDistanceArray<2>(s1, s2, coords + p);
        if (d >= key.dist2) key = {p, d};
    }
    return key;
}
#endif

#if LOMIR_SSE2
// the key point among the positions from `from` to `to` (exclusive) of the chord from `first` to
// `last`, on two-dimensional doubles, two points per step: lane by lane the same operations as
// SquaredSegmentDistanceArray (both branches are computed and one is selected), so every distance
// is the same bit for bit; each lane keeps its last greatest distance, and the lanes are merged so
// that the later point wins a tie, as in the one-point-at-a-time loop
inline KeyPoint<double> LocateKeyPointRun(const double* coords, std::ptrdiff_t first, std::ptrdiff_t last,
                                          std::ptrdiff_t from, std::ptrdiff_t to) {
    const double* s1 = coords + first;
    const double* s2 = coords + last;
    const std::array<double, 2> v = Difference<2>(s2, s1);
    const double cv = DotArray<2>(v.data(), v.data());
    KeyPoint<double> key{0, 0.0};
    std::ptrdiff_t p = from;
#if LOMIR_AVX2
    if (cv != 0.0 && to - from >= 16 && HaveAvx2()) return LocateKeyPointRunAvx2(coords, first, last, from, to);
#endif
    // a zero-length chord takes t = 0 without dividing; the loop below would divide by zero
    if (cv != 0.0 && p + 2 < to) {
        const __m128d s1x = _mm_set1_pd(s1[0]), s1y = _mm_set1_pd(s1[1]);
        const __m128d s2x = _mm_set1_pd(s2[0]), s2y = _mm_set1_pd(s2[1]);
        const __m128d vx = _mm_set1_pd(v[0]), vy = _mm_set1_pd(v[1]);
        const __m128d cvv = _mm_set1_pd(cv);
        const __m128d cvf = _mm_set1_pd(static_cast<double>(static_cast<float>(cv)));
        const __m128d zero = _mm_setzero_pd();
        __m128d best = zero;
        __m128i bestIndex = _mm_setzero_si128();
        __m128i index = _mm_set_epi64x(static_cast<long long>(p + 2), static_cast<long long>(p));
        const __m128i step = _mm_set1_epi64x(4);
        for (; p + 2 < to; p += 4) {
            const __m128d a = _mm_loadu_pd(coords + p);
            const __m128d b = _mm_loadu_pd(coords + p + 2);
            const __m128d px = _mm_unpacklo_pd(a, b);
            const __m128d py = _mm_unpackhi_pd(a, b);
            const __m128d wx = _mm_sub_pd(px, s1x);
            const __m128d wy = _mm_sub_pd(py, s1y);
            const __m128d cw = _mm_add_pd(_mm_mul_pd(wx, vx), _mm_mul_pd(wy, vy));
            // t = float(cw) / float(cv), the quotient in double
            const __m128d t = _mm_div_pd(_mm_cvtps_pd(_mm_cvtpd_ps(cw)), cvf);
            const __m128d dx = _mm_sub_pd(px, _mm_add_pd(s1x, _mm_mul_pd(t, vx)));
            const __m128d dy = _mm_sub_pd(py, _mm_add_pd(s1y, _mm_mul_pd(t, vy)));
            const __m128d toSegment = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
            const __m128d toFirst = _mm_add_pd(_mm_mul_pd(wx, wx), _mm_mul_pd(wy, wy));
            const __m128d ex = _mm_sub_pd(px, s2x);
            const __m128d ey = _mm_sub_pd(py, s2y);
            const __m128d toLast = _mm_add_pd(_mm_mul_pd(ex, ex), _mm_mul_pd(ey, ey));
            const __m128d beforeFirst = _mm_cmple_pd(cw, zero);
            const __m128d beyondLast = _mm_cmple_pd(cvv, cw);
            __m128d d = _mm_or_pd(_mm_and_pd(beyondLast, toLast), _mm_andnot_pd(beyondLast, toSegment));
            d = _mm_or_pd(_mm_and_pd(beforeFirst, toFirst), _mm_andnot_pd(beforeFirst, d));
            // d >= best is false for NaN, as in the scalar comparison
            const __m128d take = _mm_cmpge_pd(d, best);
            const __m128i takeIndex = _mm_castpd_si128(take);
            best = _mm_or_pd(_mm_and_pd(take, d), _mm_andnot_pd(take, best));
            bestIndex = _mm_or_si128(_mm_and_si128(takeIndex, index), _mm_andnot_si128(takeIndex, bestIndex));
            index = _mm_add_epi64(index, step);
        }
        double laneDistance[2];
        long long laneIndex[2];
        _mm_storeu_pd(laneDistance, best);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(laneIndex), bestIndex);
        key = {static_cast<std::ptrdiff_t>(laneIndex[0]), laneDistance[0]};
        if (laneDistance[1] > key.dist2 || (laneDistance[1] == key.dist2 && laneIndex[1] > key.index)) {
            key = {static_cast<std::ptrdiff_t>(laneIndex[1]), laneDistance[1]};
        }
    }
    // the points after the last pair come later than every lane's point
    for (; p < to; p += 2) {
        const double d = SquaredSegmentDistanceArray<2>(s1, s2, coords + p);
        if (d >= key.dist2) key = {p, d};
    }
    return key;
}

// keeps the greater distance, and the later point of two at the same distance; a candidate
// without a point (index 0) never wins
inline void Merge(KeyPoint<double>& key, const KeyPoint<double>& candidate) {
    if (candidate.index == 0) return;
    if (candidate.dist2 > key.dist2 || (candidate.dist2 == key.dist2 && candidate.index > key.index)) key = candidate;
}

// Bounds that let the key point search on two-dimensional doubles skip whole blocks of points.
// Every block of kBlock points lies within a radius of the segment between its own first and last
// point; from that capsule, the chord and generous bounds on every rounding of the exact distance
// (the float-rounded fraction t included), a block gets an upper bound on the exact squared
// distance of each of its points, or none when one of its points could project outside the chord.
// A block whose bound is below the best distance found so far (or at most the caller's threshold)
// cannot hold the key point and is not evaluated; every other point is evaluated exactly as in
// LocateKeyPoint, so the key point found is the same bit for bit.
class BlockBounds {
public:
    static constexpr std::ptrdiff_t kBlock = 128;
    // blocks per group: a group's capsule holds its blocks' capsules, so a whole group can be skipped
    static constexpr std::ptrdiff_t kGroup = 16;
    // below this many points the bounds cost more than they save
    static constexpr std::ptrdiff_t kMinPoints = 8 * kBlock;

    // bytes of scratch for `m` points: the radii of the blocks, then those of the groups
    static std::size_t Bytes(std::ptrdiff_t m) {
        return static_cast<std::size_t>(m / kBlock + m / kBlock / kGroup) * sizeof(double);
    }

    // computes the block radii into `storage` (room for Bytes(m)); false when the coordinates are
    // not all finite and below 1e15 in magnitude, where the rounding bounds do not hold
    bool Prepare(const double* points, std::ptrdiff_t m, unsigned char* storage) {
        coords = points;
        radii = storage;
        blocks = m / kBlock;
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        const __m128d sign = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(0x8000000000000000ULL)));
        const __m128d limit = _mm_set1_pd(1e15);
        const __m128d zero = _mm_setzero_pd();
        __m128d sizes = zero;                        // the largest |x| + |y|
        __m128d inRange = _mm_cmpeq_pd(zero, zero);  // all |x| + |y| at most 1e15 (false for NaN)
        for (std::ptrdiff_t k = 0; k < blocks; ++k) {
            const double* a = points + 2 * k * kBlock;
            const double* z = a + 2 * (kBlock - 1);
            const double dx = z[0] - a[0], dy = z[1] - a[1];
            const double length2 = dx * dx + dy * dy;
            // squared distance to the segment a-z: across it, plus the overshoot beyond its ends
            // (a point of a zero-length segment is measured to a)
            const bool degenerate = !(length2 > 1e-200);
            const __m128d ax = _mm_set1_pd(a[0]), ay = _mm_set1_pd(a[1]);
            const __m128d ddx = _mm_set1_pd(degenerate ? 0.0 : dx), ddy = _mm_set1_pd(degenerate ? 0.0 : dy);
            const __m128d l2 = _mm_set1_pd(degenerate ? 0.0 : length2);
            const __m128d inverse = _mm_set1_pd(degenerate ? 0.0 : 1.0 / length2);
            __m128d r2 = zero, w2 = zero;
            for (std::ptrdiff_t i = 0; i < kBlock; i += 2) {
                const __m128d p = _mm_loadu_pd(a + 2 * i);
                const __m128d q = _mm_loadu_pd(a + 2 * i + 2);
                const __m128d px = _mm_unpacklo_pd(p, q), py = _mm_unpackhi_pd(p, q);
                const __m128d size = _mm_add_pd(_mm_and_pd(px, magnitude), _mm_and_pd(py, magnitude));
                inRange = _mm_and_pd(inRange, _mm_cmple_pd(size, limit));
                sizes = _mm_max_pd(sizes, size);
                const __m128d wx = _mm_sub_pd(px, ax), wy = _mm_sub_pd(py, ay);
                const __m128d across = _mm_sub_pd(_mm_mul_pd(wx, ddy), _mm_mul_pd(wy, ddx));
                const __m128d along = _mm_add_pd(_mm_mul_pd(wx, ddx), _mm_mul_pd(wy, ddy));
                const __m128d over = _mm_max_pd(zero, _mm_max_pd(_mm_xor_pd(along, sign), _mm_sub_pd(along, l2)));
                const __m128d d2 = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(across, across), _mm_mul_pd(over, over)), inverse);
                r2 = _mm_max_pd(r2, d2);
                w2 = _mm_max_pd(w2, _mm_add_pd(_mm_mul_pd(wx, wx), _mm_mul_pd(wy, wy)));
            }
            double lanes[2], reach[2];
            _mm_storeu_pd(lanes, degenerate ? w2 : r2);
            _mm_storeu_pd(reach, w2);
            const double radius2 = std::max(lanes[0], lanes[1]);
            // generous room for the rounding of the radius itself: the across and along products
            // err by a few units of 2^-53 of |a - p| * |a - z|
            const double r =
                std::sqrt(radius2) * (1.0 + 1e-9) + 1e-9 * std::sqrt(std::max(reach[0], reach[1])) + 1e-300;
            std::memcpy(radii + k * sizeof(double), &r, sizeof r);
        }
        double lanes[2];
        _mm_storeu_pd(lanes, sizes);
        double g = std::max(lanes[0], lanes[1]);
        bool finite = _mm_movemask_pd(inRange) == 3;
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
            r = r * (1.0 + 1e-9) + 1e-300;
            std::memcpy(radii + (blocks + j) * sizeof(double), &r, sizeof r);
        }
        return true;
    }

    // the key point of the chord from position `first` to position `last`, exact when its distance
    // exceeds `threshold`; otherwise a point at most `threshold` away (enough to decide a split)
    KeyPoint<double> Locate(std::ptrdiff_t first, std::ptrdiff_t last, double threshold) const {
        const std::ptrdiff_t i0 = first / 2, i1 = last / 2;
        const std::ptrdiff_t b0 = (i0 + 1 + kBlock - 1) / kBlock, b1 = i1 / kBlock;
        const double* s1 = coords + first;
        const double* s2 = coords + last;
        const std::array<double, 2> v = Difference<2>(s2, s1);
        const double cv = DotArray<2>(v.data(), v.data());
        if (b1 - b0 < 2 || !(cv >= 1e-30)) return LocateKeyPointRun(coords, first, last, first + 2, last);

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
            Merge(key, LocateKeyPointRun(coords, first, last, 2 * k * kBlock, 2 * (k + 1) * kBlock));
        };
        // the blocks from k0 to k1 (exclusive) that may hold the key point, the one with the highest
        // bound first, so that the best distance is high early
        const auto search = [&](std::ptrdiff_t k0, std::ptrdiff_t k1) {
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

        Merge(key, LocateKeyPointRun(coords, first, last, first + 2, 2 * b0 * kBlock));
        Merge(key, LocateKeyPointRun(coords, first, last, 2 * b1 * kBlock, last));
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
        if (topGroup >= 0) search(topGroup * kGroup, (topGroup + 1) * kGroup);
        search(b0, headEnd);
        search(tailBegin, b1);
        for (std::ptrdiff_t j = g0; j < g1; ++j) {
            if (j == topGroup) continue;
            const double ub = groupUpper(j);
            if (ub <= threshold || ub < key.dist2) continue;
            search(j * kGroup, (j + 1) * kGroup);
        }
        return key;
    }

private:
    double Radius(std::ptrdiff_t k) const {
        double r;
        std::memcpy(&r, radii + k * sizeof(double), sizeof r);
        return r;
    }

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
#endif

// the parts still to split: the first 64 in place, the rest on the heap, so that a typical split
// tree costs no allocation
class PendingParts {
public:
    bool Empty() const { return size == 0; }
    void Push(SubPolyline s) {
        if (size < kInline) {
            local[size] = s;
        } else {
            spill.push_back(s);
        }
        ++size;
    }
    SubPolyline Pop() {
        --size;
        if (size < kInline) return local[size];
        const SubPolyline s = spill.back();
        spill.pop_back();
        return s;
    }

private:
    static constexpr std::size_t kInline = 64;
    SubPolyline local[kInline];
    std::vector<SubPolyline> spill;
    std::size_t size = 0;
};

#if LOMIR_AVX2
// LocateKeyPointRunAvx2 over a whole part, for parts of any length: the last one to three
// interior points are read as one step of four that ends on the part's last point, whose lanes
// outside the interior are masked out, so no point is evaluated twice and the later point of a
// tie still wins
__attribute__((target("avx2"), always_inline)) inline KeyPoint<double> LocatePartAvx2(const double* coords,
                                                                                      std::ptrdiff_t first,
                                                                                      std::ptrdiff_t last) {
    const double* s1 = coords + first;
    const double* s2 = coords + last;
    const std::array<double, 2> v = Difference<2>(s2, s1);
    const double cv = DotArray<2>(v.data(), v.data());
    KeyPoint<double> key{0, 0.0};
    std::ptrdiff_t p = first + 2;
    // a zero-length chord takes t = 0 without dividing
    if (!(cv != 0.0) || last < 6) {
        for (; p < last; p += 2) {
            const double d = SquaredSegmentDistanceArray<2>(s1, s2, coords + p);
            if (d >= key.dist2) key = {p, d};
        }
        return key;
    }
    const __m256d s1x = _mm256_set1_pd(s1[0]), s1y = _mm256_set1_pd(s1[1]);
    const __m256d s2x = _mm256_set1_pd(s2[0]), s2y = _mm256_set1_pd(s2[1]);
    const __m256d vx = _mm256_set1_pd(v[0]), vy = _mm256_set1_pd(v[1]);
    const __m256d cvv = _mm256_set1_pd(cv);
    const __m256d cvf = _mm256_set1_pd(static_cast<double>(static_cast<float>(cv)));
    const __m256d zero = _mm256_setzero_pd();
    __m256d best = zero;
    __m256i bestIndex = _mm256_setzero_si256();
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (;;) {
        // steps of four points from p, then the step that ends on the last point, whose lanes
        // before p and at the last point are masked out
        const bool whole = p + 6 < last;
        if (!whole && p >= last) break;
        const std::ptrdiff_t q = whole ? p : last - 6;
        // the in-lane unpacks put the points of a step in the order 0, 2, 1, 3
        const __m256i index = _mm256_set_epi64x(static_cast<long long>(q + 6), static_cast<long long>(q + 2),
                                                static_cast<long long>(q + 4), static_cast<long long>(q));
        const __m256d valid = whole ? all
                                    : _mm256_castsi256_pd(_mm256_and_si256(
                                          _mm256_cmpgt_epi64(index, _mm256_set1_epi64x(static_cast<long long>(p - 1))),
                                          _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(last)), index)));
        const __m256d a = _mm256_loadu_pd(coords + q);
        const __m256d b = _mm256_loadu_pd(coords + q + 4);
        const __m256d px = _mm256_unpacklo_pd(a, b);
        const __m256d py = _mm256_unpackhi_pd(a, b);
        const __m256d wx = _mm256_sub_pd(px, s1x);
        const __m256d wy = _mm256_sub_pd(py, s1y);
        const __m256d cw = _mm256_add_pd(_mm256_mul_pd(wx, vx), _mm256_mul_pd(wy, vy));
        const __m256d t = _mm256_div_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(cw)), cvf);
        const __m256d dx = _mm256_sub_pd(px, _mm256_add_pd(s1x, _mm256_mul_pd(t, vx)));
        const __m256d dy = _mm256_sub_pd(py, _mm256_add_pd(s1y, _mm256_mul_pd(t, vy)));
        const __m256d toSegment = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
        const __m256d toFirst = _mm256_add_pd(_mm256_mul_pd(wx, wx), _mm256_mul_pd(wy, wy));
        const __m256d ex = _mm256_sub_pd(px, s2x);
        const __m256d ey = _mm256_sub_pd(py, s2y);
        const __m256d toLast = _mm256_add_pd(_mm256_mul_pd(ex, ex), _mm256_mul_pd(ey, ey));
        __m256d d = _mm256_blendv_pd(toSegment, toLast, _mm256_cmp_pd(cvv, cw, _CMP_LE_OQ));
        d = _mm256_blendv_pd(d, toFirst, _mm256_cmp_pd(cw, zero, _CMP_LE_OQ));
        // ordered comparison: false for NaN, as in the scalar d >= key.dist2
        const __m256d take = _mm256_and_pd(_mm256_cmp_pd(d, best, _CMP_GE_OQ), valid);
        best = _mm256_blendv_pd(best, d, take);
        bestIndex =
            _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(bestIndex), _mm256_castsi256_pd(index), take));
        if (!whole) break;
        p += 8;
    }
    return MergeLanesAvx2(best, bestIndex);
}

// the split loop of SimplifyDouglasPeucker on two-dimensional doubles with one flag per point,
// compiled for AVX2 as a whole so that no part pays for a dispatch or a call
// (or, with `bounds`, one bit per point, long parts searched through the block bounds)
__attribute__((target("avx2"))) inline void SplitAvx2(const double* coords, std::ptrdiff_t m, double tol2,
                                                      unsigned char* keep, const BlockBounds* bounds) {
    const auto mark = [keep, bounds](std::ptrdiff_t i) {
        if (bounds != nullptr) {
            keep[static_cast<std::size_t>(i) / 8] |= static_cast<unsigned char>(1u << (i % 8));
        } else {
            keep[i] = 1;
        }
    };
    // below three blocks the bounds have no whole block to skip
    constexpr std::ptrdiff_t boundedSpan = 2 * 3 * BlockBounds::kBlock;
    PendingParts pending;
    pending.Push({0, 2 * (m - 1)});
    while (!pending.Empty()) {
        SubPolyline s = pending.Pop();
        // the left part of every split is taken on at once; only the right one waits
        while (s.last - s.first > 2) {
            if (s.last - s.first == 4) {
                // one interior point: the key point when its distance is not below 0 (nor NaN)
                const double d =
                    SquaredSegmentDistanceArray<2>(coords + s.first, coords + s.last, coords + s.first + 2);
                if (d >= 0.0 && d > tol2) mark(s.first / 2 + 1);
                break;
            }
            const KeyPoint<double> k = bounds != nullptr && s.last - s.first >= boundedSpan
                                           ? bounds->Locate(s.first, s.last, tol2)
                                           : LocatePartAvx2(coords, s.first, s.last);
            if (!(k.index != 0 && k.dist2 > tol2)) break;
            mark(k.index / 2);
            if (s.last - k.index > 2) pending.Push({k.index, s.last});
            s.last = k.index;
        }
    }
}
#endif

}  // namespace detail

/// Finds the key point of the sub-polyline from position `first` to position `last` of `coords`.
/// Of several points at the same greatest distance the last one wins.
template <unsigned DIM, class T>
KeyPoint<T> LocateKeyPoint(const T* coords, std::ptrdiff_t first, std::ptrdiff_t last) {
#if LOMIR_SSE2
    if constexpr (DIM == 2 && std::is_same_v<T, double>)
        return detail::LocateKeyPointRun(coords, first, last, first + 2, last);
#endif
    KeyPoint<T> key{0, T(0)};
    const T* s1 = coords + first;
    const T* s2 = coords + last;
    for (std::ptrdiff_t p = first + static_cast<std::ptrdiff_t>(DIM); p < last; p += static_cast<std::ptrdiff_t>(DIM)) {
        const T d = detail::SquaredSegmentDistanceArray<DIM>(s1, s2, coords + p);
        if (d >= key.dist2) key = {p, d};
    }
    return key;
}

/// Douglas-Peucker: thins the input with the radial distance routine, then keeps the interior
/// point farthest from the chord while it lies farther than `tol`, and splits there, until no
/// part has a point beyond the tolerance. Uses an explicit stack, never recursion.
///
/// Requirements: see core.h. Allocates one array of the value type as long as the input (not
/// needed when the input is contiguous memory that the radial pass keeps whole), one byte per
/// point and the stack; all are freed on every exit. A point at exactly `tol` from its
/// chord is dropped. `tol` equal to 0 copies the input. Nothing is written before the search ends.
/// \param first, last  the input coordinates
/// \param tol          the distance tolerance
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyDouglasPeucker(ForwardIterator first, ForwardIterator last,
                                      detail::ValueType<ForwardIterator> tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);

    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || tol == T(0)) return CopyUnchanged(first, last, result);

    const T tol2 = detail::Mul(tol, tol);
    // when the input is contiguous memory and the radial pass would keep every point, the thinned
    // polyline is the input itself: the search reads it in place instead of a copy
    std::unique_ptr<T[]> copy;
    const T* coords = nullptr;
    std::ptrdiff_t m = coordinateCount / dim;
    if constexpr (detail::IsContiguous<ForwardIterator>) {
        if (detail::RadialKeepsAll<DIM>(detail::ContiguousData(first), m, tol2)) coords = detail::ContiguousData(first);
    }
    if (coords == nullptr) {
        copy.reset(new T[static_cast<std::size_t>(coordinateCount)]);
        m = (SimplifyRadialDistance<DIM>(first, last, tol, copy.get()) - copy.get()) / dim;
        coords = copy.get();
    }

    // one byte per point: a flag per thinned point, or, for long two-dimensional double input, one
    // bit per point followed by the block radii of the bounded search
    const auto pointCount = static_cast<std::size_t>(coordinateCount / dim);
    std::unique_ptr<unsigned char[]> keep(new unsigned char[pointCount]);
    bool bounded = false;
#if LOMIR_SSE2
    detail::BlockBounds bounds;
    if constexpr (DIM == 2 && std::is_same_v<T, double>) {
        const std::size_t bits = (static_cast<std::size_t>(m) + 7) / 8;
        const std::size_t offset = (bits + 7) / 8 * 8;
        if (m >= detail::BlockBounds::kMinPoints && offset + detail::BlockBounds::Bytes(m) <= pointCount) {
            bounded = bounds.Prepare(coords, m, keep.get() + offset);
            if (bounded) std::fill(keep.get(), keep.get() + bits, static_cast<unsigned char>(0));
        }
    }
#endif
    if (!bounded) std::fill(keep.get(), keep.get() + m, static_cast<unsigned char>(0));
    const auto mark = [&](std::ptrdiff_t i) {
        if (bounded) {
            keep[static_cast<std::size_t>(i) / 8] |= static_cast<unsigned char>(1u << (i % 8));
        } else {
            keep[i] = 1;
        }
    };
    const auto kept = [&](std::ptrdiff_t i) {
        return bounded ? (keep[static_cast<std::size_t>(i) / 8] >> (i % 8) & 1u) != 0 : keep[i] != 0;
    };
    mark(0);
    mark(m - 1);

    bool searched = false;
#if LOMIR_AVX2
    if constexpr (DIM == 2 && std::is_same_v<T, double>) {
        if (detail::HaveAvx2()) {
            detail::SplitAvx2(coords, m, tol2, keep.get(), bounded ? &bounds : nullptr);
            searched = true;
        }
    }
#endif
    detail::PendingParts pending;
    if (!searched) pending.Push({0, (m - 1) * dim});
    while (!pending.Empty()) {
        SubPolyline s = pending.Pop();
        // the left part of every split is taken on at once; only the right one waits
        while (s.last - s.first > dim) {
            if (s.last - s.first == 2 * dim) {
                // one interior point: it is the key point when its distance is not below 0 (nor
                // NaN), and it splits when that distance exceeds tol2; its halves have no interior
                const T d =
                    detail::SquaredSegmentDistanceArray<DIM>(coords + s.first, coords + s.last, coords + s.first + dim);
                if (d >= T(0) && d > tol2) mark(s.first / dim + 1);
                break;
            }
            KeyPoint<T> k;
#if LOMIR_SSE2
            if constexpr (DIM == 2 && std::is_same_v<T, double>) {
                k = bounded ? bounds.Locate(s.first, s.last, tol2) : LocateKeyPoint<DIM>(coords, s.first, s.last);
            } else {
                k = LocateKeyPoint<DIM>(coords, s.first, s.last);
            }
#else
            k = LocateKeyPoint<DIM>(coords, s.first, s.last);
#endif
            if (!(k.index != 0 && k.dist2 > tol2)) break;
            mark(k.index / dim);
            if (s.last - k.index > dim) pending.Push({k.index, s.last});
            s.last = k.index;
        }
    }

    for (std::ptrdiff_t i = 0; i < m; ++i) {
        if (kept(i)) result = WritePoint<DIM>(coords + i * dim, result);
    }
    return result;
}

}  // namespace lomir
