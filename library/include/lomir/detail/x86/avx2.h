// SPDX-License-Identifier: MIT
#pragma once

// Every AVX2 kernel: contiguous two-dimensional input, four doubles or eight floats per step,
// compiled for AVX2 alone (no FMA, so nothing can be contracted) and run only where the processor
// has it. As in sse2.h, each lane step does the operations of the scalar function its comment
// names, lane by lane, and a scan kernel returns true with i at the first point that leaves, or
// false with i where fewer points are left than a step reads. Which kernel runs is chosen in
// detail/scans.h alone.

#include "../config.h"

#if LOMIR_AVX2

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "../geometry.h"
#include "../records.h"
#include "../series.h"
#include "../small_split.h"
#include "../split.h"
#include "sse2.h"

namespace lomir::detail {

// AllFiniteValues on doubles or floats, eight vectors of them per step (32 doubles, 64 floats),
// from i while a step is left, as AllFiniteValuesSse2 does it
template <class T>
__attribute__((target("avx2"))) inline bool AllFiniteValuesAvx2(const T* values, std::size_t& i, std::size_t count) {
    constexpr std::size_t kLane = 32 / sizeof(T);
    for (; i + 8 * kLane <= count; i += 8 * kLane) {
        const T* at = values + i;
        if constexpr (std::is_same_v<T, double>) {
            const __m256d zero = _mm256_setzero_pd();
            __m256d any = _mm256_mul_pd(_mm256_loadu_pd(at), zero);
            for (std::size_t k = 1; k < 8; ++k)
                any = _mm256_or_pd(any, _mm256_mul_pd(_mm256_loadu_pd(at + k * kLane), zero));
            if (_mm256_movemask_pd(_mm256_cmp_pd(any, any, _CMP_UNORD_Q)) != 0) return false;
        } else {
            const __m256 zero = _mm256_setzero_ps();
            __m256 any = _mm256_mul_ps(_mm256_loadu_ps(at), zero);
            for (std::size_t k = 1; k < 8; ++k)
                any = _mm256_or_ps(any, _mm256_mul_ps(_mm256_loadu_ps(at + k * kLane), zero));
            if (_mm256_movemask_ps(_mm256_cmp_ps(any, any, _CMP_UNORD_Q)) != 0) return false;
        }
    }
    return true;
}

// the x and the y coordinates of the four two-dimensional double points at `points`, in the
// lane order 0, 2, 1, 3 of the in-lane unpacks
__attribute__((target("avx2"))) inline void LoadFour(const double* points, __m256d& xs, __m256d& ys) {
    const __m256d a = _mm256_loadu_pd(points);
    const __m256d b = _mm256_loadu_pd(points + 4);
    xs = _mm256_unpacklo_pd(a, b);
    ys = _mm256_unpackhi_pd(a, b);
}

// the first point (0 to 3) of a movemask over lanes in the order 0, 2, 1, 3; the mask is not 0
inline int FirstOfFour(int mask) { return (mask & 1) ? 0 : (mask & 4) ? 1 : (mask & 2) ? 2 : 3; }

// the x and the y coordinates of the eight two-dimensional float points at `points`, in the lane
// order 0, 1, 4, 5, 2, 3, 6, 7 of the in-lane shuffles
__attribute__((target("avx2"))) inline void LoadEight(const float* points, __m256& xs, __m256& ys) {
    const __m256 a = _mm256_loadu_ps(points);
    const __m256 b = _mm256_loadu_ps(points + 8);
    xs = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    ys = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// the first point (0 to 7) of a movemask over lanes in the order 0, 1, 4, 5, 2, 3, 6, 7; the mask
// is not 0
inline int FirstOfEight(int mask) {
    const unsigned inOrder = (static_cast<unsigned>(mask) & 0xC3u) | ((static_cast<unsigned>(mask) & 0x0Cu) << 2) |
                             ((static_cast<unsigned>(mask) & 0x30u) >> 2);
    return __builtin_ctz(inOrder);
}

// float(cw) / float(cv) in double for eight float lanes: the low and the high four
__attribute__((target("avx2"))) inline void FractionEight(__m256 cw, __m256d cv, __m256d& low, __m256d& high) {
    low = _mm256_div_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(cw)), cv);
    high = _mm256_div_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(cw, 1)), cv);
}

// s + float(t * v) for eight float lanes, t given as the low and the high four doubles: the
// product formed in double and rounded to float before the addition, as ProjectArray does for float
__attribute__((target("avx2"))) inline __m256 ProjectEight(__m256 s, __m256d tLow, __m256d tHigh, __m256d v) {
    const __m128 low = _mm256_cvtpd_ps(_mm256_mul_pd(tLow, v));
    const __m128 high = _mm256_cvtpd_ps(_mm256_mul_pd(tHigh, v));
    return _mm256_add_ps(s, _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1));
}

// the two-dimensional long long points at `points`, four of them, as doubles in the lane order
// 0, 2, 1, 3 of LoadFour; exact for every |value| below 2^51 (the integer is added to the bits of
// 2^52 + 2^51, which is then subtracted as a double)
__attribute__((target("avx2"))) inline void LoadFour(const long long* points, __m256d& xs, __m256d& ys) {
    const __m256i magic = _mm256_set1_epi64x(0x4338000000000000LL);
    const __m256d offset = _mm256_set1_pd(6755399441055744.0);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(points));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(points + 4));
    const __m256d da = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(a, magic)), offset);
    const __m256d db = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(b, magic)), offset);
    xs = _mm256_unpacklo_pd(da, db);
    ys = _mm256_unpackhi_pd(da, db);
}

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

// the key point of four lanes while a search runs: each lane keeps its last greatest distance
// and that point's position
struct KeyLanesFour {
    __m256d best;
    __m256i bestIndex;

    __attribute__((target("avx2"))) KeyLanesFour() : best(_mm256_setzero_pd()), bestIndex(_mm256_setzero_si256()) {}

    // the positions of the four points of the step at position q, in the lane order 0, 2, 1, 3 of
    // the in-lane unpacks
    __attribute__((target("avx2"))) static __m256i PositionsOfStep(std::ptrdiff_t q) {
        return _mm256_set_epi64x(static_cast<long long>(q + 6), static_cast<long long>(q + 2),
                                 static_cast<long long>(q + 4), static_cast<long long>(q));
    }

    // takes the distances d of the points at the positions `index` in the lanes where `valid` is
    // set and d >= best; the ordered comparison is false for NaN, as in the scalar d >= key.dist2
    __attribute__((target("avx2"), always_inline)) void Take(__m256d d, __m256i index, __m256d valid) {
        const __m256d take = _mm256_and_pd(_mm256_cmp_pd(d, best, _CMP_GE_OQ), valid);
        best = _mm256_blendv_pd(best, d, take);
        bestIndex =
            _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(bestIndex), _mm256_castsi256_pd(index), take));
    }

    __attribute__((target("avx2"), always_inline)) KeyPoint<double> Merged() const {
        return MergeLanesAvx2(best, bestIndex);
    }
};

// A quick upper bound, in float alone, on the exact squared distance of eight float points from
// the line through `origin` along `v` (cv = v . v), for the scans that stay inside a strip or a
// corridor. A bound below `sure` is a distance below the limit; anything else, NaN and infinity
// included, must be measured exactly. Why the bound holds: docs/numerics.md, "The quick float bound".
struct QuickLineBound {
    __m256 reciprocal, magnitude, perT, fixed, sure;

    // the ranges of limit2 and cv that keep every quantity clear of subnormals
    static bool Applies(float limit2, float cv) {
        return limit2 >= 0x1p-40f && limit2 <= 0x1p100f && cv >= 0x1p-100f && cv <= 0x1p100f;
    }

    __attribute__((target("avx2"))) QuickLineBound(const float* origin, const float* v, float cv, float limit2) {
        const auto magnitudeOf = [](float a) { return a < 0 ? -a : a; };
        const float vMax = magnitudeOf(v[0]) < magnitudeOf(v[1]) ? magnitudeOf(v[1]) : magnitudeOf(v[0]);
        const float oMax =
            magnitudeOf(origin[0]) < magnitudeOf(origin[1]) ? magnitudeOf(origin[1]) : magnitudeOf(origin[0]);
        reciprocal = _mm256_set1_ps(1.0f / cv);
        magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        perT = _mm256_set1_ps(0x1p-20f * vMax);
        fixed = _mm256_set1_ps(0x1p-22f * oMax + 0x1p-80f);
        // d <= bound * (1 + 2^-20), so a bound below this is a distance below limit2
        sure = _mm256_set1_ps(limit2 * (1.0f - 0x1p-18f));
    }

    // the bounds of the points (xs, ys), given cw = (p - origin) . v
    __attribute__((target("avx2"))) __m256 Bound(__m256 xs, __m256 ys, __m256 ox, __m256 oy, __m256 vx, __m256 vy,
                                                 __m256 cw) const {
        const __m256 t = _mm256_mul_ps(cw, reciprocal);
        const __m256 dx = _mm256_sub_ps(xs, _mm256_add_ps(ox, _mm256_mul_ps(t, vx)));
        const __m256 dy = _mm256_sub_ps(ys, _mm256_add_ps(oy, _mm256_mul_ps(t, vy)));
        const __m256 e = _mm256_add_ps(_mm256_mul_ps(_mm256_and_ps(t, magnitude), perT), fixed);
        const __m256 ux = _mm256_add_ps(_mm256_and_ps(dx, magnitude), e);
        const __m256 uy = _mm256_add_ps(_mm256_and_ps(dy, magnitude), e);
        return _mm256_add_ps(_mm256_mul_ps(ux, ux), _mm256_mul_ps(uy, uy));
    }
};

// --- lane steps ---

// SquaredDistanceArray<2> of the eight float points at `points` from the point (kx, ky)
__attribute__((target("avx2"))) inline __m256 SquaredDistanceEight(const float* points, __m256 kx, __m256 ky) {
    __m256 xs, ys;
    LoadEight(points, xs, ys);
    const __m256 dx = _mm256_sub_ps(xs, kx), dy = _mm256_sub_ps(ys, ky);
    return _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
}

// the constants of a segment's line for four double lanes
struct LineFourDoubles {
    __m256d lx, ly, vx, vy;
    __m256d cvf;  // float(cv) in double

    __attribute__((target("avx2"))) explicit LineFourDoubles(const Segment<double>& line)
        : lx(_mm256_set1_pd(line.start[0])),
          ly(_mm256_set1_pd(line.start[1])),
          vx(_mm256_set1_pd(line.v[0])),
          vy(_mm256_set1_pd(line.v[1])),
          cvf(_mm256_set1_pd(static_cast<double>(static_cast<float>(line.cv)))) {}
};

// SquaredLineDistanceArray<2> of the four double points (px, py) from the line, given cw = w . v
// with w = p - start: t = float(cw) / float(cv) in double, then the distance to start + t v
__attribute__((target("avx2"))) inline __m256d LineDistanceFour(__m256d px, __m256d py, __m256d cw,
                                                                const LineFourDoubles& line) {
    const __m256d t = _mm256_div_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(cw)), line.cvf);
    const __m256d dx = _mm256_sub_pd(px, _mm256_add_pd(line.lx, _mm256_mul_pd(t, line.vx)));
    const __m256d dy = _mm256_sub_pd(py, _mm256_add_pd(line.ly, _mm256_mul_pd(t, line.vy)));
    return _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
}

// SquaredLineDistanceArray<2> of the four double points at `points` from the line, in the lane
// order of LoadFour
__attribute__((target("avx2"))) inline __m256d LineDistanceFour(const double* points, const LineFourDoubles& line) {
    __m256d px, py;
    LoadFour(points, px, py);
    const __m256d wx = _mm256_sub_pd(px, line.lx), wy = _mm256_sub_pd(py, line.ly);
    const __m256d cw = _mm256_add_pd(_mm256_mul_pd(wx, line.vx), _mm256_mul_pd(wy, line.vy));
    return LineDistanceFour(px, py, cw, line);
}

// the constants of a segment's line for eight float lanes; the fraction t and the products t * v
// are formed in double, as in SquaredLineDistanceArray for float
struct LineEightFloats {
    __m256 lx, ly, vx, vy;
    __m256d vxd, vyd, cvd;

    __attribute__((target("avx2"))) explicit LineEightFloats(const Segment<float>& line)
        : lx(_mm256_set1_ps(line.start[0])),
          ly(_mm256_set1_ps(line.start[1])),
          vx(_mm256_set1_ps(line.v[0])),
          vy(_mm256_set1_ps(line.v[1])),
          vxd(_mm256_set1_pd(line.v[0])),
          vyd(_mm256_set1_pd(line.v[1])),
          cvd(_mm256_set1_pd(static_cast<double>(line.cv))) {}
};

// the eight float points at `points` as the steps against a line measure them: their coordinates
// (in the lane order of LoadEight), their offsets w = p - start and cw = w . v
struct OffsetsEight {
    __m256 xs, ys, wx, wy, cw;

    __attribute__((target("avx2"))) OffsetsEight(const float* points, const LineEightFloats& line) {
        LoadEight(points, xs, ys);
        wx = _mm256_sub_ps(xs, line.lx);
        wy = _mm256_sub_ps(ys, line.ly);
        cw = _mm256_add_ps(_mm256_mul_ps(wx, line.vx), _mm256_mul_ps(wy, line.vy));
    }
};

// SquaredLineDistanceArray<2> of the eight float points from the line
__attribute__((target("avx2"))) inline __m256 LineDistanceEight(const OffsetsEight& p, const LineEightFloats& line) {
    __m256d tLow, tHigh;
    FractionEight(p.cw, line.cvd, tLow, tHigh);
    const __m256 dx = _mm256_sub_ps(p.xs, ProjectEight(line.lx, tLow, tHigh, line.vxd));
    const __m256 dy = _mm256_sub_ps(p.ys, ProjectEight(line.ly, tLow, tHigh, line.vyd));
    return _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
}

// the movemask of the four double points at `points` that lie both closer than `reach` (squared)
// to the ray's start and closer than `near` (squared) to the ray: SquaredDistanceArray<2> and
// SquaredRayDistanceArray<2>, both branches of the ray's distance computed and one selected
__attribute__((target("avx2"))) inline int CorridorFour(const double* points, const LineFourDoubles& ray, __m256d near,
                                                        __m256d reach) {
    __m256d px, py;
    LoadFour(points, px, py);
    const __m256d wx = _mm256_sub_pd(px, ray.lx), wy = _mm256_sub_pd(py, ray.ly);
    const __m256d toKey = _mm256_add_pd(_mm256_mul_pd(wx, wx), _mm256_mul_pd(wy, wy));
    const __m256d cw = _mm256_add_pd(_mm256_mul_pd(wx, ray.vx), _mm256_mul_pd(wy, ray.vy));
    const __m256d toLine = LineDistanceFour(px, py, cw, ray);
    const __m256d toRay = _mm256_blendv_pd(toLine, toKey, _mm256_cmp_pd(cw, _mm256_setzero_pd(), _CMP_LE_OQ));
    return _mm256_movemask_pd(
        _mm256_and_pd(_mm256_cmp_pd(toKey, reach, _CMP_LT_OQ), _mm256_cmp_pd(toRay, near, _CMP_LT_OQ)));
}

// the same for the eight float points at `points`
__attribute__((target("avx2"))) inline int CorridorEight(const float* points, const LineEightFloats& ray, __m256 near,
                                                         __m256 reach) {
    const OffsetsEight p(points, ray);
    const __m256 toKey = _mm256_add_ps(_mm256_mul_ps(p.wx, p.wx), _mm256_mul_ps(p.wy, p.wy));
    const __m256 toLine = LineDistanceEight(p, ray);
    const __m256 toRay = _mm256_blendv_ps(toLine, toKey, _mm256_cmp_ps(p.cw, _mm256_setzero_ps(), _CMP_LE_OQ));
    return _mm256_movemask_ps(
        _mm256_and_ps(_mm256_cmp_ps(toKey, reach, _CMP_LT_OQ), _mm256_cmp_ps(toRay, near, _CMP_LT_OQ)));
}

// the constants of a chord for four double lanes
struct ChordFourDoubles {
    __m256d s1x, s1y, s2x, s2y, vx, vy;
    __m256d cvv;  // cv
    __m256d cvf;  // float(cv) in double

    __attribute__((target("avx2"))) explicit ChordFourDoubles(const Segment<double>& chord)
        : s1x(_mm256_set1_pd(chord.start[0])),
          s1y(_mm256_set1_pd(chord.start[1])),
          s2x(_mm256_set1_pd(chord.end[0])),
          s2y(_mm256_set1_pd(chord.end[1])),
          vx(_mm256_set1_pd(chord.v[0])),
          vy(_mm256_set1_pd(chord.v[1])),
          cvv(_mm256_set1_pd(chord.cv)),
          cvf(_mm256_set1_pd(static_cast<double>(static_cast<float>(chord.cv)))) {}
};

// SquaredSegmentDistanceArray<2> of the four double points at `points` from the chord, in the
// lane order of LoadFour: both branches are computed and one is selected
__attribute__((target("avx2"), always_inline)) inline __m256d SegmentDistanceFour(const double* points,
                                                                                  const ChordFourDoubles& chord) {
    __m256d px, py;
    LoadFour(points, px, py);
    const __m256d wx = _mm256_sub_pd(px, chord.s1x);
    const __m256d wy = _mm256_sub_pd(py, chord.s1y);
    const __m256d cw = _mm256_add_pd(_mm256_mul_pd(wx, chord.vx), _mm256_mul_pd(wy, chord.vy));
    const __m256d t = _mm256_div_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(cw)), chord.cvf);
    const __m256d dx = _mm256_sub_pd(px, _mm256_add_pd(chord.s1x, _mm256_mul_pd(t, chord.vx)));
    const __m256d dy = _mm256_sub_pd(py, _mm256_add_pd(chord.s1y, _mm256_mul_pd(t, chord.vy)));
    const __m256d toSegment = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    const __m256d toFirst = _mm256_add_pd(_mm256_mul_pd(wx, wx), _mm256_mul_pd(wy, wy));
    const __m256d ex = _mm256_sub_pd(px, chord.s2x);
    const __m256d ey = _mm256_sub_pd(py, chord.s2y);
    const __m256d toLast = _mm256_add_pd(_mm256_mul_pd(ex, ex), _mm256_mul_pd(ey, ey));
    const __m256d d = _mm256_blendv_pd(toSegment, toLast, _mm256_cmp_pd(chord.cvv, cw, _CMP_LE_OQ));
    return _mm256_blendv_pd(d, toFirst, _mm256_cmp_pd(cw, _mm256_setzero_pd(), _CMP_LE_OQ));
}

// the constants of a chord for eight float lanes; the fraction t and the products t * v are
// formed in double, as in SquaredSegmentDistanceArray for float
struct ChordEightFloats {
    __m256 s1x, s1y, s2x, s2y, vx, vy, cv;
    __m256d vxd, vyd, cvd;

    __attribute__((target("avx2"))) explicit ChordEightFloats(const Segment<float>& chord)
        : s1x(_mm256_set1_ps(chord.start[0])),
          s1y(_mm256_set1_ps(chord.start[1])),
          s2x(_mm256_set1_ps(chord.end[0])),
          s2y(_mm256_set1_ps(chord.end[1])),
          vx(_mm256_set1_ps(chord.v[0])),
          vy(_mm256_set1_ps(chord.v[1])),
          cv(_mm256_set1_ps(chord.cv)),
          vxd(_mm256_set1_pd(chord.v[0])),
          vyd(_mm256_set1_pd(chord.v[1])),
          cvd(_mm256_set1_pd(static_cast<double>(chord.cv))) {}
};

// SquaredSegmentDistanceArray<2> of the eight float points at `points` from the chord, in the lane
// order of LoadEight: both branches are computed and one is selected
__attribute__((target("avx2"), always_inline)) inline __m256 SegmentDistanceEight(const float* points,
                                                                                  const ChordEightFloats& chord) {
    __m256 xs, ys;
    LoadEight(points, xs, ys);
    const __m256 wx = _mm256_sub_ps(xs, chord.s1x);
    const __m256 wy = _mm256_sub_ps(ys, chord.s1y);
    const __m256 cw = _mm256_add_ps(_mm256_mul_ps(wx, chord.vx), _mm256_mul_ps(wy, chord.vy));
    __m256d tLow, tHigh;
    FractionEight(cw, chord.cvd, tLow, tHigh);
    const __m256 dx = _mm256_sub_ps(xs, ProjectEight(chord.s1x, tLow, tHigh, chord.vxd));
    const __m256 dy = _mm256_sub_ps(ys, ProjectEight(chord.s1y, tLow, tHigh, chord.vyd));
    const __m256 toSegment = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
    const __m256 toFirst = _mm256_add_ps(_mm256_mul_ps(wx, wx), _mm256_mul_ps(wy, wy));
    const __m256 ex = _mm256_sub_ps(xs, chord.s2x);
    const __m256 ey = _mm256_sub_ps(ys, chord.s2y);
    const __m256 toLast = _mm256_add_ps(_mm256_mul_ps(ex, ex), _mm256_mul_ps(ey, ey));
    const __m256 d = _mm256_blendv_ps(toSegment, toLast, _mm256_cmp_ps(chord.cv, cw, _CMP_LE_OQ));
    return _mm256_blendv_ps(d, toFirst, _mm256_cmp_ps(cw, _mm256_setzero_ps(), _CMP_LE_OQ));
}

// the key point of eight float lanes while a search runs: each lane keeps its last greatest
// distance and the offset (in positions, from the search's base) of that point, -1 for none
struct KeyLanesEight {
    __m256 best;
    __m256i bestOffset;

    __attribute__((target("avx2"))) KeyLanesEight() : best(_mm256_setzero_ps()), bestOffset(_mm256_set1_epi32(-1)) {}

    // the offsets of the eight points of the step at offset q, in the lane order of LoadEight
    __attribute__((target("avx2"))) static __m256i OffsetsOfStep(int q) {
        return _mm256_add_epi32(_mm256_set1_epi32(q), _mm256_setr_epi32(0, 2, 8, 10, 4, 6, 12, 14));
    }

    // takes the distances d of the points at the offsets `offset` in the lanes where `valid` is
    // set and d >= best; the ordered comparison is false for NaN, as in the scalar d >= key.dist2
    __attribute__((target("avx2"), always_inline)) void Take(__m256 d, __m256i offset, __m256 valid) {
        const __m256 take = _mm256_and_ps(_mm256_cmp_ps(d, best, _CMP_GE_OQ), valid);
        best = _mm256_blendv_ps(best, d, take);
        bestOffset =
            _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(bestOffset), _mm256_castsi256_ps(offset), take));
    }

    // the lanes merged: the greater distance wins, and of equal distances the later point; a lane
    // without a point never wins, and `base` is added to the offset of the winner
    __attribute__((target("avx2"))) KeyPoint<float> Merged(std::ptrdiff_t base) const {
        alignas(32) float distance[8];
        alignas(32) int offset[8];
        _mm256_store_ps(distance, best);
        _mm256_store_si256(reinterpret_cast<__m256i*>(offset), bestOffset);
        KeyPoint<float> key{0, 0.0f};
        int at = -1;
        for (int l = 0; l < 8; ++l) {
            if (offset[l] < 0) continue;
            if (at < 0 || distance[l] > key.dist2 || (distance[l] == key.dist2 && offset[l] > at)) {
                key.dist2 = distance[l];
                at = offset[l];
            }
        }
        if (at >= 0) key.index = base + at;
        return key;
    }
};

// BlockSpreadScalar of detail/block_bounds.h (the block bounds' radii) four points per step, in
// double: float points are widened exactly, and so are long long ones below 2^51 in magnitude
template <class T>
class BlockSpreadAvx2 {
public:
    __attribute__((target("avx2"))) explicit BlockSpreadAvx2(double limit)
        : sizes(_mm256_setzero_pd()), inRange(_mm256_castsi256_pd(_mm256_set1_epi64x(-1))), limit(limit) {}

    __attribute__((target("avx2"))) double Measure(const T* a, std::ptrdiff_t count, double dx, double dy,
                                                   double length2) {
        const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
        const __m256d sign = _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL)));
        const __m256d most = _mm256_set1_pd(limit);
        const __m256d zero = _mm256_setzero_pd();
        const __m256d ax = _mm256_set1_pd(static_cast<double>(a[0])), ay = _mm256_set1_pd(static_cast<double>(a[1]));
        const __m256d ddx = _mm256_set1_pd(dx), ddy = _mm256_set1_pd(dy);
        const __m256d l2 = _mm256_set1_pd(length2);
        __m256d q = zero;
        for (std::ptrdiff_t i = 0; i < count; i += 4) {
            __m256d px, py;
            LoadFourWide(a + 2 * i, px, py);
            const __m256d size = _mm256_add_pd(_mm256_and_pd(px, magnitude), _mm256_and_pd(py, magnitude));
            inRange = _mm256_and_pd(inRange, _mm256_cmp_pd(size, most, _CMP_LE_OQ));
            sizes = _mm256_max_pd(sizes, size);
            const __m256d wx = _mm256_sub_pd(px, ax), wy = _mm256_sub_pd(py, ay);
            const __m256d across = _mm256_sub_pd(_mm256_mul_pd(wx, ddy), _mm256_mul_pd(wy, ddx));
            const __m256d along = _mm256_add_pd(_mm256_mul_pd(wx, ddx), _mm256_mul_pd(wy, ddy));
            const __m256d over =
                _mm256_max_pd(zero, _mm256_max_pd(_mm256_xor_pd(along, sign), _mm256_sub_pd(along, l2)));
            q = _mm256_max_pd(q, _mm256_add_pd(_mm256_mul_pd(across, across), _mm256_mul_pd(over, over)));
        }
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, q);
        return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    }

    // the largest |x| + |y| of the points measured so far
    __attribute__((target("avx2"))) double LargestSize() const {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, sizes);
        return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    }

    // whether every |x| + |y| measured so far is at most the limit
    __attribute__((target("avx2"))) bool InRange() const { return _mm256_movemask_pd(inRange) == 15; }

private:
    // the x and the y coordinates of the four points at `points`, as doubles (in any lane order)
    __attribute__((target("avx2"))) static void LoadFourWide(const double* points, __m256d& xs, __m256d& ys) {
        LoadFour(points, xs, ys);
    }
    __attribute__((target("avx2"))) static void LoadFourWide(const long long* points, __m256d& xs, __m256d& ys) {
        LoadFour(points, xs, ys);
    }
    __attribute__((target("avx2"))) static void LoadFourWide(const float* points, __m256d& xs, __m256d& ys) {
        const __m256 all = _mm256_loadu_ps(points);
        const __m256d p = _mm256_cvtps_pd(_mm256_castps256_ps128(all));
        const __m256d q = _mm256_cvtps_pd(_mm256_extractf128_ps(all, 1));
        xs = _mm256_unpacklo_pd(p, q);
        ys = _mm256_unpackhi_pd(p, q);
    }

    __m256d sizes;    // the largest |x| + |y|
    __m256d inRange;  // all |x| + |y| at most the limit (false for NaN)
    double limit;
};

// the constants of a chord of long long points for four double lanes, every value exact
struct ChordFourIntegers {
    __m256d s1x, s1y, s2x, s2y, vx, vy;
    __m256d cvv;  // cv
    __m256d cvf;  // float(cv) in double

    __attribute__((target("avx2"))) explicit ChordFourIntegers(const Segment<long long>& chord)
        : s1x(_mm256_set1_pd(static_cast<double>(chord.start[0]))),
          s1y(_mm256_set1_pd(static_cast<double>(chord.start[1]))),
          s2x(_mm256_set1_pd(static_cast<double>(chord.end[0]))),
          s2y(_mm256_set1_pd(static_cast<double>(chord.end[1]))),
          vx(_mm256_set1_pd(static_cast<double>(chord.v[0]))),
          vy(_mm256_set1_pd(static_cast<double>(chord.v[1]))),
          cvv(_mm256_set1_pd(static_cast<double>(chord.cv))),
          cvf(_mm256_set1_pd(static_cast<double>(static_cast<float>(chord.cv)))) {}
};

// SquaredSegmentDistanceArray<2> of the four long long points at `points` from the chord, in the
// lane order of LoadFour, for points whose coordinates are at most 2^24 in magnitude: then every
// difference, product and sum of the integer code is an integer below 2^53, exact in double, and
// the projection's truncation toward zero is a rounding toward zero; so the distances are the
// integer ones, as doubles. Both branches are computed and one is selected.
__attribute__((target("avx2"), always_inline)) inline __m256d SegmentDistanceFour(const long long* points,
                                                                                  const ChordFourIntegers& chord) {
    __m256d px, py;
    LoadFour(points, px, py);
    const __m256d wx = _mm256_sub_pd(px, chord.s1x);
    const __m256d wy = _mm256_sub_pd(py, chord.s1y);
    const __m256d cw = _mm256_add_pd(_mm256_mul_pd(wx, chord.vx), _mm256_mul_pd(wy, chord.vy));
    // t = float(cw) / float(cv), the quotient in double; each product t * v truncated toward zero
    const __m256d t = _mm256_div_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(cw)), chord.cvf);
    const __m256d projX = _mm256_round_pd(_mm256_mul_pd(t, chord.vx), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d projY = _mm256_round_pd(_mm256_mul_pd(t, chord.vy), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d dx = _mm256_sub_pd(px, _mm256_add_pd(chord.s1x, projX));
    const __m256d dy = _mm256_sub_pd(py, _mm256_add_pd(chord.s1y, projY));
    const __m256d toSegment = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    const __m256d toFirst = _mm256_add_pd(_mm256_mul_pd(wx, wx), _mm256_mul_pd(wy, wy));
    const __m256d ex = _mm256_sub_pd(px, chord.s2x);
    const __m256d ey = _mm256_sub_pd(py, chord.s2y);
    const __m256d toLast = _mm256_add_pd(_mm256_mul_pd(ex, ex), _mm256_mul_pd(ey, ey));
    const __m256d d = _mm256_blendv_pd(toSegment, toLast, _mm256_cmp_pd(chord.cvv, cw, _CMP_LE_OQ));
    return _mm256_blendv_pd(d, toFirst, _mm256_cmp_pd(cw, _mm256_setzero_pd(), _CMP_LE_OQ));
}

// --- scans ---

// the loop of every AVX2 scan: steps of Step::kLanes points from i while that many are left before
// n, until `step(i)`, the movemask of the points of the step at i that leave, is not 0; then i
// moves to the first of them (Step::First, as the lanes are not in point order)
template <class Step>
__attribute__((target("avx2"))) inline bool ScanAvx2(std::ptrdiff_t& i, std::ptrdiff_t n, const Step& step) {
    for (; i + Step::kLanes - 1 < n; i += Step::kLanes) {
        const int out = step(i);
        if (out != 0) {
            i += Step::First(out);
            return true;
        }
    }
    return false;
}

// the lanes of an AVX2 step on points of type T, four doubles or eight floats: how many points a
// step reads, which of them is the first in a movemask, and the operations the scans need
template <class T>
struct LanesAvx2;

template <>
struct LanesAvx2<double> {
    static constexpr std::ptrdiff_t kLanes = 4;
    static constexpr int kAll = 15;
    using Vector = __m256d;
    using Line = LineFourDoubles;

    static int First(int mask) { return FirstOfFour(mask); }
    __attribute__((target("avx2"))) static Vector Broadcast(double v) { return _mm256_set1_pd(v); }
    __attribute__((target("avx2"))) static Vector Load(const double* p) { return _mm256_loadu_pd(p); }
    __attribute__((target("avx2"))) static Vector Min(Vector a, Vector b) { return _mm256_min_pd(a, b); }
    __attribute__((target("avx2"))) static Vector Max(Vector a, Vector b) { return _mm256_max_pd(a, b); }
    // bad with the lanes set where a or b is not finite (v - v is NaN for NaN and infinities)
    __attribute__((target("avx2"))) static Vector NotFinite(Vector bad, Vector a, Vector b) {
        return _mm256_or_pd(bad, _mm256_cmp_pd(_mm256_sub_pd(a, a), _mm256_sub_pd(b, b), _CMP_UNORD_Q));
    }
    __attribute__((target("avx2"))) static int Mask(Vector v) { return _mm256_movemask_pd(v); }
    __attribute__((target("avx2"))) static void Store(double* p, Vector v) { _mm256_storeu_pd(p, v); }
    // the movemask of the lanes of a equal to b, lane 0 the lowest bit
    __attribute__((target("avx2"))) static int Equal(Vector a, Vector b) {
        return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_EQ_OQ));
    }
    // the movemask of the lanes of d not below the limit, NaN included
    __attribute__((target("avx2"))) static int NotBelow(Vector d, Vector limit) {
        return _mm256_movemask_pd(_mm256_cmp_pd(d, limit, _CMP_NLT_UQ));
    }
    __attribute__((target("avx2"))) static Vector LineDistances(const double* points, const Line& line) {
        return LineDistanceFour(points, line);
    }
    __attribute__((target("avx2"))) static int Corridor(const double* points, const Line& ray, Vector near,
                                                        Vector reach) {
        return CorridorFour(points, ray, near, reach);
    }
};

template <>
struct LanesAvx2<float> {
    static constexpr std::ptrdiff_t kLanes = 8;
    static constexpr int kAll = 255;
    using Vector = __m256;
    using Line = LineEightFloats;

    static int First(int mask) { return FirstOfEight(mask); }
    __attribute__((target("avx2"))) static Vector Broadcast(float v) { return _mm256_set1_ps(v); }
    __attribute__((target("avx2"))) static Vector Load(const float* p) { return _mm256_loadu_ps(p); }
    __attribute__((target("avx2"))) static Vector Min(Vector a, Vector b) { return _mm256_min_ps(a, b); }
    __attribute__((target("avx2"))) static Vector Max(Vector a, Vector b) { return _mm256_max_ps(a, b); }
    __attribute__((target("avx2"))) static Vector NotFinite(Vector bad, Vector a, Vector b) {
        return _mm256_or_ps(bad, _mm256_cmp_ps(_mm256_sub_ps(a, a), _mm256_sub_ps(b, b), _CMP_UNORD_Q));
    }
    __attribute__((target("avx2"))) static int Mask(Vector v) { return _mm256_movemask_ps(v); }
    __attribute__((target("avx2"))) static void Store(float* p, Vector v) { _mm256_storeu_ps(p, v); }
    // the movemask of the lanes of a equal to b, lane 0 the lowest bit
    __attribute__((target("avx2"))) static int Equal(Vector a, Vector b) {
        return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_EQ_OQ));
    }
    __attribute__((target("avx2"))) static int NotBelow(Vector d, Vector limit) {
        return _mm256_movemask_ps(_mm256_cmp_ps(d, limit, _CMP_NLT_UQ));
    }
    __attribute__((target("avx2"))) static Vector LineDistances(const float* points, const Line& line) {
        return LineDistanceEight(OffsetsEight(points, line), line);
    }
    __attribute__((target("avx2"))) static int Corridor(const float* points, const Line& ray, Vector near,
                                                        Vector reach) {
        return CorridorEight(points, ray, near, reach);
    }
};

// the radius of LeaveRadius for eight float points: the movemask of those not closer than min2 to
// the key, NaN included
struct RadiusEightFloats : LanesAvx2<float> {
    const float* points;
    __m256 kx, ky, limit;

    __attribute__((target("avx2"))) RadiusEightFloats(const float* points, std::ptrdiff_t key, float min2)
        : points(points), kx(Broadcast(points[2 * key])), ky(Broadcast(points[2 * key + 1])), limit(Broadcast(min2)) {}

    __attribute__((target("avx2"))) int operator()(std::ptrdiff_t i) const {
        return NotBelow(SquaredDistanceEight(points + 2 * i, kx, ky), limit);
    }
};

// the strip of LeaveStrip for a step of points: the movemask of those not closer than tol2 to the
// line, NaN included; and, for floats, whether the quick bound places all of them inside
template <class T>
struct StripAvx2 : LanesAvx2<T> {
    using Lanes = LanesAvx2<T>;

    const T* points;
    typename Lanes::Line line;
    typename Lanes::Vector limit;

    __attribute__((target("avx2"))) StripAvx2(const T* points, const Segment<T>& strip, T tol2)
        : points(points), line(strip), limit(Lanes::Broadcast(tol2)) {}

    __attribute__((target("avx2"))) int operator()(std::ptrdiff_t i) const {
        return Lanes::NotBelow(Lanes::LineDistances(points + 2 * i, line), limit);
    }

    // NaN and infinity fail
    __attribute__((target("avx2"))) bool Inside(std::ptrdiff_t i, const QuickLineBound& quick) const {
        const OffsetsEight p(points + 2 * i, line);
        const __m256 bound = quick.Bound(p.xs, p.ys, line.lx, line.ly, line.vx, line.vy, p.cw);
        return _mm256_movemask_ps(_mm256_cmp_ps(bound, quick.sure, _CMP_LT_OQ)) == 255;
    }
};

// the corridor of LeaveCorridor for a step of points, in the same two ways: the movemask of those
// not both closer than max2 to the ray's start and closer than min2 to the ray; for floats the
// quick bound stands in for the distance from the ray's line, while the distance from the ray's
// start and the side of the start are exact already
template <class T>
struct CorridorAvx2 : LanesAvx2<T> {
    using Lanes = LanesAvx2<T>;

    const T* points;
    typename Lanes::Line ray;
    typename Lanes::Vector near, reach;

    __attribute__((target("avx2"))) CorridorAvx2(const T* points, const Segment<T>& corridor, T min2, T max2)
        : points(points), ray(corridor), near(Lanes::Broadcast(min2)), reach(Lanes::Broadcast(max2)) {}

    __attribute__((target("avx2"))) int operator()(std::ptrdiff_t i) const {
        return Lanes::Corridor(points + 2 * i, ray, near, reach) ^ Lanes::kAll;
    }

    __attribute__((target("avx2"))) bool Inside(std::ptrdiff_t i, const QuickLineBound& quick) const {
        const OffsetsEight p(points + 2 * i, ray);
        const __m256 toKey = _mm256_add_ps(_mm256_mul_ps(p.wx, p.wx), _mm256_mul_ps(p.wy, p.wy));
        const __m256 bound = quick.Bound(p.xs, p.ys, ray.lx, ray.ly, ray.vx, ray.vy, p.cw);
        const __m256 behind = _mm256_cmp_ps(p.cw, _mm256_setzero_ps(), _CMP_LE_OQ);
        const __m256 toRay = _mm256_blendv_ps(bound, toKey, behind);
        const __m256 toRayLimit = _mm256_blendv_ps(quick.sure, near, behind);
        const __m256 settled =
            _mm256_and_ps(_mm256_cmp_ps(toKey, reach, _CMP_LT_OQ), _mm256_cmp_ps(toRay, toRayLimit, _CMP_LT_OQ));
        return _mm256_movemask_ps(settled) == 255;
    }
};

// The float scans of LeaveStrip and LeaveCorridor, eight points per step, with `region` a
// StripAvx2<float> or a CorridorAvx2<float>. The first four blocks are measured exactly: a short
// strip ends there without paying for the quick bound. Then, when the bound applies to
// `quickLimit2` and the line, a block that the bound places inside is passed over; one it cannot
// place is measured exactly, and after two such blocks in a row the scan goes on exactly.
template <class Region>
__attribute__((target("avx2"))) inline bool LeaveFloatRegionAvx2(const Segment<float>& line, float quickLimit2,
                                                                 const Region& region, std::ptrdiff_t& i,
                                                                 std::ptrdiff_t n) {
    if (ScanAvx2(i, std::min(n, i + 4 * Region::kLanes), region)) return true;
    if (QuickLineBound::Applies(quickLimit2, line.cv)) {
        const QuickLineBound quick(line.start, line.v.data(), line.cv, quickLimit2);
        int unsettled = 0;
        for (; i + Region::kLanes - 1 < n; i += Region::kLanes) {
            if (region.Inside(i, quick)) {
                unsettled = 0;
                continue;
            }
            const int out = region(i);
            if (out != 0) {
                i += Region::First(out);
                return true;
            }
            if (++unsettled == 2) {
                i += Region::kLanes;
                break;
            }
        }
    }
    return ScanAvx2(i, n, region);
}

// LeaveRadius on float points, eight per step
__attribute__((target("avx2"))) inline bool LeaveRadiusAvx2(const float* points, std::ptrdiff_t key, std::ptrdiff_t& i,
                                                            std::ptrdiff_t n, float min2) {
    return ScanAvx2(i, n, RadiusEightFloats(points, key, min2));
}

// LeaveStrip on double points, four per step, or on float points, eight per step; the line's cv is
// not 0
template <class T>
__attribute__((target("avx2"))) inline bool LeaveStripAvx2(const T* points, const Segment<T>& line, std::ptrdiff_t& i,
                                                           std::ptrdiff_t n, T tol2) {
    const StripAvx2<T> strip(points, line, tol2);
    if constexpr (std::is_same_v<T, float>) {
        return LeaveFloatRegionAvx2(line, tol2, strip, i, n);
    } else {
        return ScanAvx2(i, n, strip);
    }
}

// LeaveCorridor in the same way; the ray's cv is not 0
template <class T>
__attribute__((target("avx2"))) inline bool LeaveCorridorAvx2(const T* points, const Segment<T>& ray, std::ptrdiff_t& i,
                                                              std::ptrdiff_t n, T min2, T max2) {
    const CorridorAvx2<T> corridor(points, ray, min2, max2);
    if constexpr (std::is_same_v<T, float>) {
        return LeaveFloatRegionAvx2(ray, min2, corridor, i, n);
    } else {
        return ScanAvx2(i, n, corridor);
    }
}

// LocateKeyPointSse2 four points per step, over the positions from p while at least four points
// are left before `to`; the chord's cv is not 0; p is left at the first position not measured
__attribute__((target("avx2"))) inline KeyPoint<double> LocateKeyPointAvx2(const double* coords,
                                                                           const Segment<double>& chord,
                                                                           std::ptrdiff_t& p, std::ptrdiff_t to) {
    const ChordFourDoubles lanes(chord);
    KeyLanesFour key;
    __m256i index = key.PositionsOfStep(p);
    const __m256i step = _mm256_set1_epi64x(8);
    for (; p + 6 < to; p += 8) {
        key.Take(SegmentDistanceFour(coords + p, lanes), index, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
        index = _mm256_add_epi64(index, step);
    }
    return key.Merged();
}

// LocateKeyPointAvx2 on long long points of at most 2^24 in magnitude, four per step, over the
// positions from p while at least four points are left before `to`; the chord's cv is not 0; p is
// left at the first position not measured
__attribute__((target("avx2"))) inline KeyPoint<long long> LocateKeyPointAvx2(const long long* coords,
                                                                              const Segment<long long>& chord,
                                                                              std::ptrdiff_t& p, std::ptrdiff_t to) {
    const ChordFourIntegers lanes(chord);
    KeyLanesFour key;
    __m256i index = key.PositionsOfStep(p);
    const __m256i step = _mm256_set1_epi64x(8);
    for (; p + 6 < to; p += 8) {
        key.Take(SegmentDistanceFour(coords + p, lanes), index, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
        index = _mm256_add_epi64(index, step);
    }
    const KeyPoint<double> merged = key.Merged();
    return {merged.index, static_cast<long long>(merged.dist2)};
}

// the lane distances of the four double points from position q to a chord (SegmentDistanceFour)
struct SegmentStepsAvx2 {
    const double* coords;
    ChordFourDoubles lanes;
    __attribute__((target("avx2"), always_inline)) __m256d operator()(std::ptrdiff_t q) const {
        return SegmentDistanceFour(coords + q, lanes);
    }
};

// the lane distances (SquaredDistanceArray<2>) of the four double points from position q to the
// point (kx, ky)
struct PointStepsAvx2 {
    const double* coords;
    __m256d kx, ky;
    __attribute__((target("avx2"), always_inline)) __m256d operator()(std::ptrdiff_t q) const {
        __m256d px, py;
        LoadFour(coords + q, px, py);
        const __m256d wx = _mm256_sub_pd(px, kx), wy = _mm256_sub_pd(py, ky);
        return _mm256_add_pd(_mm256_mul_pd(wx, wx), _mm256_mul_pd(wy, wy));
    }
};

// the search of a whole part of double points from position p, its first interior point, to
// position `last`: steps of four points from p, then the step that ends on the last point, whose
// lanes before p and at the last point are masked out; step(q) is the lane distances of the four
// points from position q, in the lane order of LoadFour
template <class Step>
__attribute__((target("avx2"), always_inline)) inline KeyPoint<double> SearchPartAvx2(std::ptrdiff_t p,
                                                                                      std::ptrdiff_t last,
                                                                                      const Step& step) {
    KeyLanesFour key;
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (;;) {
        const bool whole = p + 6 < last;
        if (!whole && p >= last) break;
        const std::ptrdiff_t q = whole ? p : last - 6;
        const __m256i index = key.PositionsOfStep(q);
        const __m256d valid = whole ? all
                                    : _mm256_castsi256_pd(_mm256_and_si256(
                                          _mm256_cmpgt_epi64(index, _mm256_set1_epi64x(static_cast<long long>(p - 1))),
                                          _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(last)), index)));
        key.Take(step(q), index, valid);
        if (!whole) break;
        p += 8;
    }
    return key.Merged();
}

// LocateKeyPointAvx2 over a whole part, for parts of any length: the last one to three interior
// points are read as one step of four that ends on the part's last point, whose lanes outside the
// interior are masked out, so no point is evaluated twice and the later point of a tie still wins
__attribute__((target("avx2"), always_inline)) inline KeyPoint<double> LocatePartAvx2(const double* coords,
                                                                                      std::ptrdiff_t first,
                                                                                      std::ptrdiff_t last) {
    const Segment<double> chord(coords + first, coords + last);
    std::ptrdiff_t p = first + 2;
    // a zero-length chord takes t = 0 without dividing, and a step of four must not start before
    // the first point: those parts go one point at a time
    if (!(chord.cv != 0.0) || last < 6) {
        KeyPoint<double> key{0, 0.0};
        ScanKeyPoint<2>(coords, chord.start, chord.end, p, last, key);
        return key;
    }
    return SearchPartAvx2(p, last, SegmentStepsAvx2{coords, ChordFourDoubles(chord)});
}

// LocateKeyPoint on float points, eight per step, over the positions from p while at least eight
// points are left before `to` and for at most 2^27 steps (so that every offset fits an int); the
// chord's cv is not 0; p is left at the first position not measured
__attribute__((target("avx2"))) inline KeyPoint<float> LocateKeyPointAvx2(const float* coords,
                                                                          const Segment<float>& chord,
                                                                          std::ptrdiff_t& p, std::ptrdiff_t to) {
    const ChordEightFloats lanes(chord);
    KeyLanesEight key;
    const std::ptrdiff_t base = p;
    const std::ptrdiff_t end = std::min(to, base + (std::ptrdiff_t{1} << 31));
    const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (; p + 14 < end; p += 16) {
        key.Take(SegmentDistanceEight(coords + p, lanes), KeyLanesEight::OffsetsOfStep(static_cast<int>(p - base)),
                 all);
    }
    return key.Merged(base);
}

// LocateKeyPointAvx2 over a whole part of fewer than 2^30 points: the last one to seven interior
// points are read as one step of eight that ends on the part's last point, whose lanes outside the
// interior are masked out, so no point is evaluated twice and the later point of a tie still wins
__attribute__((target("avx2"), always_inline)) inline KeyPoint<float> LocatePartAvx2(const float* coords,
                                                                                     std::ptrdiff_t first,
                                                                                     std::ptrdiff_t last) {
    const Segment<float> chord(coords + first, coords + last);
    std::ptrdiff_t p = first + 2;
    // a zero-length chord takes t = 0 without dividing, and a step of eight must not start before
    // the first point: those parts go one point at a time
    if (!(chord.cv != 0.0f) || last - first < 16) {
        KeyPoint<float> key{0, 0.0f};
        ScanKeyPoint<2>(coords, chord.start, chord.end, p, last, key);
        return key;
    }
    const ChordEightFloats lanes(chord);
    KeyLanesEight key;
    const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    const int interior = static_cast<int>(last - first);  // offsets from `first` below this are interior
    for (;;) {
        const bool whole = p + 14 < last;
        if (!whole && p >= last) break;
        const std::ptrdiff_t q = whole ? p : last - 14;
        const __m256i offset = KeyLanesEight::OffsetsOfStep(static_cast<int>(q - first));
        const __m256 valid = whole ? all
                                   : _mm256_castsi256_ps(_mm256_and_si256(
                                         _mm256_cmpgt_epi32(offset, _mm256_set1_epi32(static_cast<int>(p - first) - 1)),
                                         _mm256_cmpgt_epi32(_mm256_set1_epi32(interior), offset)));
        key.Take(SegmentDistanceEight(coords + q, lanes), offset, valid);
        if (!whole) break;
        p += 16;
    }
    return key.Merged(first);
}

template <class T>
__attribute__((target("avx2"), always_inline)) inline KeyPoint<T> LocateSmallPartAvx2(const T* coords,
                                                                                      std::ptrdiff_t first,
                                                                                      std::ptrdiff_t last);

// the split of Douglas-Peucker (Splitter) on two-dimensional doubles or floats, compiled for AVX2
// as a whole so that no part pays for a dispatch or a call: parts of at least `longSpan` positions
// through `locateLong` (the block bounds, or for floats a search of long parts in pieces), the
// others through LocateSmallPartAvx2
template <class T, class LocateLong>
__attribute__((target("avx2"))) inline void SplitAvx2(const T* coords, std::ptrdiff_t m, T tol2, PointFlags& flags,
                                                      std::ptrdiff_t longSpan, const LocateLong& locateLong) {
    Splitter<2, T> splitter(coords, m, tol2, flags);
    for (SubPolyline part; splitter.Next(part);) {
        if (splitter.Peeling() && KeepsAll<2>(coords, part.first, part.last, tol2)) {
            splitter.KeepWhole();
            continue;
        }
        if (splitter.Infinite()) {
            splitter.Split(LocateFromTheEnd<2, T>(part.first, part.last, locateLong));
        } else {
            splitter.Split(part.last - part.first >= longSpan ? locateLong(part.first, part.last)
                                                              : LocateSmallPartAvx2(coords, part.first, part.last));
        }
    }
}

// --- small polylines ---

// LocatePartAvx2 on a part whose ends are the same point, as the first part of a ring is: every
// distance is then the one from that point (SquaredDistanceArray<2>), which is what
// SquaredSegmentDistanceArray<2> gives for v = 0 (cw is 0, or NaN where w overflows, and either
// way the distance is taken from the first point); the part has at least four interior points
__attribute__((target("avx2"), always_inline)) inline KeyPoint<double> LocateAroundPointAvx2(const double* coords,
                                                                                             std::ptrdiff_t first,
                                                                                             std::ptrdiff_t last) {
    return SearchPartAvx2(first + 2, last,
                          PointStepsAvx2{coords, _mm256_set1_pd(coords[first]), _mm256_set1_pd(coords[first + 1])});
}

// the key point search of SplitAvx2 and SplitSmallAvx2 below the long parts: parts of up to three
// interior points one point at a time, since setting up the lanes costs more there than they
// save, a part of doubles whose ends are the same point through LocateAroundPointAvx2, the others
// through LocatePartAvx2
template <class T>
__attribute__((target("avx2"), always_inline)) inline KeyPoint<T> LocateSmallPartAvx2(const T* coords,
                                                                                      std::ptrdiff_t first,
                                                                                      std::ptrdiff_t last) {
    if (last - first <= 8) {
        KeyPoint<T> key{0, T(0)};
        if constexpr (std::is_same_v<T, double>) {
            ScanKeyPointSse2(coords, coords + first, coords + last, first + 2, last, key);
        } else {
            ScanKeyPoint<2>(coords, coords + first, coords + last, first + 2, last, key);
        }
        return key;
    }
    if constexpr (std::is_same_v<T, double>) {
        // ends that are one finite point: v is 0 exactly, whatever the other points hold
        const double x = coords[first], y = coords[first + 1];
        if (x == coords[last] && y == coords[last + 1] && x - x == 0.0 && y - y == 0.0) {
            return LocateAroundPointAvx2(coords, first, last);
        }
    }
    return LocatePartAvx2(coords, first, last);
}

// the split of SmallSplitter (detail/small_split.h) on two-dimensional doubles or floats, compiled
// for AVX2 as a whole, every part searched by LocateSmallPartAvx2
template <std::ptrdiff_t WORDS, class T>
__attribute__((target("avx2"))) inline KeptBits<WORDS> SplitSmallAvx2(const T* coords, std::ptrdiff_t m, T tol2) {
    using Measure = std::conditional_t<std::is_same_v<T, double>, PairSegmentDistance, SegmentDistance<2>>;
    SmallSplitter<2, T, WORDS, Measure> splitter(coords, m, tol2);
    for (std::ptrdiff_t first, last; splitter.Next(first, last);) {
        splitter.Split(LocateSmallPartAvx2(coords, first, last));
    }
    return splitter.Kept();
}

// --- plot series: one-dimensional values, the index as x ---

// the first index from j (a whole number of lanes before it) of a value equal to v, which one of
// those lanes holds
template <class T>
__attribute__((target("avx2"))) inline std::size_t FirstEqualAvx2(const T* y, std::size_t j, T v) {
    using L = LanesAvx2<T>;
    const auto wanted = L::Broadcast(v);
    for (;; j += L::kLanes) {
        const int mask = L::Equal(L::Load(y + j), wanted);
        if (mask != 0) return j + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
}

// ScanExtremes of detail/scans.h on doubles or floats, from i while two vectors' worth of values
// (eight doubles, sixteen floats) are left, in blocks of up to 4 KiB (which stay in the
// first-level cache): the least and the greatest value of a block in two sets of lanes, then,
// only when one of them beats the state (strict comparisons), the first index in the block that
// holds it, which is the first index of the block's least (or greatest) value as the loop one
// value at a time finds it, whatever the signs of zeros. Returns false when a value is not
// finite; i is left where fewer than two vectors' worth are left.
template <class T>
__attribute__((target("avx2"))) inline bool ExtremesAvx2(const T* y, std::size_t& i, std::size_t hi,
                                                         std::size_t& minIndex, std::size_t& maxIndex, T& least,
                                                         T& greatest) {
    using L = LanesAvx2<T>;
    constexpr auto kStep = static_cast<std::size_t>(2 * L::kLanes);
    constexpr std::size_t kBlock = 4096 / sizeof(T);
    auto bad = L::Broadcast(T(0));
    while (hi - i >= kStep) {
        const std::size_t left = (hi - i) / kStep * kStep;
        const std::size_t end = i + (left < kBlock ? left : kBlock);
        auto lo0 = L::Broadcast(least), lo1 = lo0, hi0 = L::Broadcast(greatest), hi1 = hi0;
        for (std::size_t j = i; j < end; j += kStep) {
            const auto v0 = L::Load(y + j), v1 = L::Load(y + j + L::kLanes);
            lo0 = L::Min(lo0, v0);
            lo1 = L::Min(lo1, v1);
            hi0 = L::Max(hi0, v0);
            hi1 = L::Max(hi1, v1);
            bad = L::NotFinite(bad, v0, v1);
        }
        if (L::Mask(bad) != 0) return false;
        T lows[L::kLanes], highs[L::kLanes];
        L::Store(lows, L::Min(lo0, lo1));
        L::Store(highs, L::Max(hi0, hi1));
        T low = lows[0], high = highs[0];
        for (std::ptrdiff_t l = 1; l < L::kLanes; ++l) {
            low = lows[l] < low ? lows[l] : low;
            high = highs[l] > high ? highs[l] : high;
        }
        if (low < least) {
            minIndex = FirstEqualAvx2(y, i, low);
            least = y[minIndex];
        }
        if (high > greatest) {
            maxIndex = FirstEqualAvx2(y, i, high);
            greatest = y[maxIndex];
        }
        i = end;
    }
    return true;
}

// the same on 32-bit integers, sixteen at a time (which are always finite)
__attribute__((target("avx2"))) inline bool ExtremesAvx2(const int* y, std::size_t& i, std::size_t hi,
                                                         std::size_t& minIndex, std::size_t& maxIndex, int& least,
                                                         int& greatest) {
    while (hi - i >= 16) {
        const std::size_t base = i, end = std::min<std::size_t>(hi, i + (std::size_t{1} << 30));
        __m256i lo0 = _mm256_set1_epi32(least), lo1 = lo0, hi0 = _mm256_set1_epi32(greatest), hi1 = hi0;
        __m256i loAt0 = _mm256_set1_epi32(-1), loAt1 = loAt0, hiAt0 = loAt0, hiAt1 = loAt0;
        __m256i at0 = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0), at1 = _mm256_add_epi32(at0, _mm256_set1_epi32(8));
        const __m256i step = _mm256_set1_epi32(16);
        for (; end - i >= 16; i += 16) {
            const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
            const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i + 8));
            const __m256i less0 = _mm256_cmpgt_epi32(lo0, v0), less1 = _mm256_cmpgt_epi32(lo1, v1);
            const __m256i more0 = _mm256_cmpgt_epi32(v0, hi0), more1 = _mm256_cmpgt_epi32(v1, hi1);
            lo0 = _mm256_blendv_epi8(lo0, v0, less0);
            lo1 = _mm256_blendv_epi8(lo1, v1, less1);
            hi0 = _mm256_blendv_epi8(hi0, v0, more0);
            hi1 = _mm256_blendv_epi8(hi1, v1, more1);
            loAt0 = _mm256_blendv_epi8(loAt0, at0, less0);
            loAt1 = _mm256_blendv_epi8(loAt1, at1, less1);
            hiAt0 = _mm256_blendv_epi8(hiAt0, at0, more0);
            hiAt1 = _mm256_blendv_epi8(hiAt1, at1, more1);
            at0 = _mm256_add_epi32(at0, step);
            at1 = _mm256_add_epi32(at1, step);
        }
        alignas(32) int lows[16], highs[16], lowOffset[16], highOffset[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lows), lo0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lows + 8), lo1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(highs), hi0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(highs + 8), hi1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lowOffset), loAt0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lowOffset + 8), loAt1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(highOffset), hiAt0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(highOffset + 8), hiAt1);
        MergeOffsetExtremes(lows, lowOffset, highs, highOffset, 16, base, minIndex, maxIndex, least, greatest);
    }
    return true;
}

// the same on 64-bit integers, eight at a time in two sets of four lanes
__attribute__((target("avx2"))) inline bool ExtremesAvx2(const long long* y, std::size_t& i, std::size_t hi,
                                                         std::size_t& minIndex, std::size_t& maxIndex, long long& least,
                                                         long long& greatest) {
    if (hi - i < 8) return true;
    __m256i lo0 = _mm256_set1_epi64x(least), lo1 = lo0, hi0 = _mm256_set1_epi64x(greatest), hi1 = hi0;
    __m256i loAt0 = _mm256_set1_epi64x(static_cast<long long>(minIndex)), loAt1 = loAt0;
    __m256i hiAt0 = _mm256_set1_epi64x(static_cast<long long>(maxIndex)), hiAt1 = hiAt0;
    __m256i at0 = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(i)), _mm256_set_epi64x(3, 2, 1, 0));
    __m256i at1 = _mm256_add_epi64(at0, _mm256_set1_epi64x(4));
    const __m256i step = _mm256_set1_epi64x(8);
    for (; hi - i >= 8; i += 8) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i + 4));
        const __m256i less0 = _mm256_cmpgt_epi64(lo0, v0), less1 = _mm256_cmpgt_epi64(lo1, v1);
        const __m256i more0 = _mm256_cmpgt_epi64(v0, hi0), more1 = _mm256_cmpgt_epi64(v1, hi1);
        lo0 = _mm256_blendv_epi8(lo0, v0, less0);
        lo1 = _mm256_blendv_epi8(lo1, v1, less1);
        hi0 = _mm256_blendv_epi8(hi0, v0, more0);
        hi1 = _mm256_blendv_epi8(hi1, v1, more1);
        loAt0 = _mm256_blendv_epi8(loAt0, at0, less0);
        loAt1 = _mm256_blendv_epi8(loAt1, at1, less1);
        hiAt0 = _mm256_blendv_epi8(hiAt0, at0, more0);
        hiAt1 = _mm256_blendv_epi8(hiAt1, at1, more1);
        at0 = _mm256_add_epi64(at0, step);
        at1 = _mm256_add_epi64(at1, step);
    }
    alignas(32) long long lows[8], highs[8], lowAt[8], highAt[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows), lo0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows + 4), lo1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs), hi0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs + 4), hi1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lowAt), loAt0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lowAt + 4), loAt1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(highAt), hiAt0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(highAt + 4), hiAt1);
    MergeExtremes(lows, lowAt, highs, highAt, 8, minIndex, maxIndex, least, greatest);
    return true;
}

// four values at `y` as doubles, as LocateLargestTriangle reads them: floats and 32-bit integers
// widened exactly
__attribute__((target("avx2"))) inline __m256d WidenFour(const double* y) { return _mm256_loadu_pd(y); }
__attribute__((target("avx2"))) inline __m256d WidenFour(const float* y) { return _mm256_cvtps_pd(_mm_loadu_ps(y)); }
__attribute__((target("avx2"))) inline __m256d WidenFour(const int* y) {
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
}

// LocateLargestTriangle of detail/scans.h on doubles, floats or 32-bit integers, from i while
// eight are left, two sets of four double lanes: TriangleArea lane by lane, each lane keeping the
// first of its largest areas (a strict comparison, which no NaN passes), merged into the state
// (best, index) by area, then by lowest index; i is left where fewer than eight are left
template <class T>
__attribute__((target("avx2"))) inline void LargestTriangleAvx2(const T* y, std::size_t& i, std::size_t hi, double ax,
                                                                double ay, double cx, double cy, double& best,
                                                                std::size_t& index) {
    if (hi - i < 8) return;
    const __m256d u = _mm256_set1_pd(ax - cx), w = _mm256_set1_pd(cy - ay), a = _mm256_set1_pd(ax),
                  b = _mm256_set1_pd(ay), half = _mm256_set1_pd(0.5);
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d best0 = _mm256_set1_pd(best), best1 = best0;
    __m256i at0 = _mm256_set1_epi64x(static_cast<long long>(index)), at1 = at0;
    __m256d x0 = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(i)), _mm256_set_pd(3, 2, 1, 0));
    __m256d x1 = _mm256_add_pd(x0, _mm256_set1_pd(4));
    __m256i k0 = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(i)), _mm256_set_epi64x(3, 2, 1, 0));
    __m256i k1 = _mm256_add_epi64(k0, _mm256_set1_epi64x(4));
    const __m256d stepX = _mm256_set1_pd(8);
    const __m256i step = _mm256_set1_epi64x(8);
    for (; hi - i >= 8; i += 8) {
        const __m256d y0 = WidenFour(y + i), y1 = WidenFour(y + i + 4);
        // |(ax - cx) * (by - ay) - (ax - bx) * (cy - ay)| * 0.5
        const __m256d area0 = _mm256_mul_pd(
            _mm256_andnot_pd(
                sign, _mm256_sub_pd(_mm256_mul_pd(u, _mm256_sub_pd(y0, b)), _mm256_mul_pd(_mm256_sub_pd(a, x0), w))),
            half);
        const __m256d area1 = _mm256_mul_pd(
            _mm256_andnot_pd(
                sign, _mm256_sub_pd(_mm256_mul_pd(u, _mm256_sub_pd(y1, b)), _mm256_mul_pd(_mm256_sub_pd(a, x1), w))),
            half);
        const __m256d more0 = _mm256_cmp_pd(area0, best0, _CMP_GT_OQ), more1 = _mm256_cmp_pd(area1, best1, _CMP_GT_OQ);
        best0 = _mm256_blendv_pd(best0, area0, more0);
        best1 = _mm256_blendv_pd(best1, area1, more1);
        at0 = _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(at0), _mm256_castsi256_pd(k0), more0));
        at1 = _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(at1), _mm256_castsi256_pd(k1), more1));
        x0 = _mm256_add_pd(x0, stepX);
        x1 = _mm256_add_pd(x1, stepX);
        k0 = _mm256_add_epi64(k0, step);
        k1 = _mm256_add_epi64(k1, step);
    }
    alignas(32) double areas[8];
    alignas(32) long long at[8];
    _mm256_store_pd(areas, best0);
    _mm256_store_pd(areas + 4, best1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), at0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(at + 4), at1);
    MergeLargest(areas, at, 8, best, index);
}

// the first of the values from i to hi that is not finite, eight doubles or sixteen floats at a
// time while that many are left (i is left at the first step that has one, or where fewer are
// left); true when one was found in a step
__attribute__((target("avx2"))) inline bool NonFiniteAvx2(const double* y, std::size_t& i, std::size_t hi) {
    for (; hi - i >= 8; i += 8) {
        const __m256d v0 = _mm256_loadu_pd(y + i), v1 = _mm256_loadu_pd(y + i + 4);
        const __m256d d0 = _mm256_sub_pd(v0, v0), d1 = _mm256_sub_pd(v1, v1);
        if (_mm256_movemask_pd(_mm256_cmp_pd(d0, d1, _CMP_UNORD_Q)) != 0) return true;
    }
    return false;
}
__attribute__((target("avx2"))) inline bool NonFiniteAvx2(const float* y, std::size_t& i, std::size_t hi) {
    for (; hi - i >= 16; i += 16) {
        const __m256 v0 = _mm256_loadu_ps(y + i), v1 = _mm256_loadu_ps(y + i + 8);
        const __m256 d0 = _mm256_sub_ps(v0, v0), d1 = _mm256_sub_ps(v1, v1);
        if (_mm256_movemask_ps(_mm256_cmp_ps(d0, d1, _CMP_UNORD_Q)) != 0) return true;
    }
    return false;
}

// LargestTriangleAvx2 on four lanes fused with SumInOrder of the values from s to sEnd: while both
// have four left, one step of the areas and four additions of the sum in index order, so that the
// areas are formed in the shadow of the additions' latency; i and s are left where one of them has
// fewer than four left
template <class T>
__attribute__((target("avx2"))) inline void LargestTriangleSumAvx2(const T* y, std::size_t& i, std::size_t hi,
                                                                   double ax, double ay, double cx, double cy,
                                                                   double& best, std::size_t& index, std::size_t& s,
                                                                   std::size_t sEnd, double& sum) {
    if (hi - i < 4 || sEnd - s < 4) return;
    const __m256d u = _mm256_set1_pd(ax - cx), w = _mm256_set1_pd(cy - ay), a = _mm256_set1_pd(ax),
                  b = _mm256_set1_pd(ay), half = _mm256_set1_pd(0.5), sign = _mm256_set1_pd(-0.0);
    __m256d top = _mm256_set1_pd(best);
    __m256i at = _mm256_set1_epi64x(static_cast<long long>(index));
    __m256d x = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(i)), _mm256_set_pd(3, 2, 1, 0));
    __m256i k = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(i)), _mm256_set_epi64x(3, 2, 1, 0));
    const __m256d stepX = _mm256_set1_pd(4);
    const __m256i step = _mm256_set1_epi64x(4);
    double total = sum;
    for (; hi - i >= 4 && sEnd - s >= 4; i += 4, s += 4) {
        total += static_cast<double>(y[s]);
        total += static_cast<double>(y[s + 1]);
        total += static_cast<double>(y[s + 2]);
        total += static_cast<double>(y[s + 3]);
        const __m256d v = WidenFour(y + i);
        // |(ax - cx) * (by - ay) - (ax - bx) * (cy - ay)| * 0.5
        const __m256d area = _mm256_mul_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_mul_pd(u, _mm256_sub_pd(v, b)),
                                                                                _mm256_mul_pd(_mm256_sub_pd(a, x), w))),
                                           half);
        const __m256d more = _mm256_cmp_pd(area, top, _CMP_GT_OQ);
        top = _mm256_blendv_pd(top, area, more);
        at = _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(at), _mm256_castsi256_pd(k), more));
        x = _mm256_add_pd(x, stepX);
        k = _mm256_add_epi64(k, step);
    }
    sum = total;
    alignas(32) double areas[4];
    alignas(32) long long where[4];
    _mm256_store_pd(areas, top);
    _mm256_store_si256(reinterpret_cast<__m256i*>(where), at);
    MergeLargest(areas, where, 4, best, index);
}

// --- the search of the topology engine ---

// SegmentFarthest (detail/scans.h) four points per step over the positions from `from` while
// four are left before `to`; `from` is left at the first position not measured, and best, key and
// bounds take in the points measured
__attribute__((target("avx2"))) inline void SegmentFarthestAvx2(const double* xy, std::uint32_t& from, std::uint32_t to,
                                                                const double* pa, const double* pb, double& best,
                                                                std::uint32_t& key, double* bounds) {
    const double vxs = pb[0] - pa[0], vys = pb[1] - pa[1];
    const double length2s = vxs * vxs + vys * vys;
    const __m256d vx = _mm256_set1_pd(vxs), vy = _mm256_set1_pd(vys), length2 = _mm256_set1_pd(length2s);
    const __m256d scale = _mm256_set1_pd(length2s > 0.0 ? length2s : 1.0);
    const __m256d ax = _mm256_set1_pd(pa[0]), ay = _mm256_set1_pd(pa[1]);
    const __m256d bx = _mm256_set1_pd(pb[0]), by = _mm256_set1_pd(pb[1]);
    const __m256d zero = _mm256_setzero_pd();
    __m256d bestD = _mm256_set1_pd(-1.0), bestK = _mm256_setzero_pd();
    // LoadFour's lane order: the points 0, 2, 1 and 3 of each step
    const double f = static_cast<double>(from);
    __m256d index = _mm256_set_pd(f + 3.0, f + 1.0, f + 2.0, f);
    const __m256d four = _mm256_set1_pd(4.0);
    __m256d loX = _mm256_set1_pd(bounds[0]), loY = _mm256_set1_pd(bounds[1]);
    __m256d hiX = _mm256_set1_pd(bounds[2]), hiY = _mm256_set1_pd(bounds[3]);
    for (; to - from >= 4; from += 4) {
        __m256d xs, ys;
        LoadFour(xy + 2 * static_cast<std::size_t>(from), xs, ys);
        const __m256d wx = _mm256_sub_pd(xs, ax), wy = _mm256_sub_pd(ys, ay);
        const __m256d along = _mm256_add_pd(_mm256_mul_pd(vx, wx), _mm256_mul_pd(vy, wy));
        const __m256d start = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(wx, wx), _mm256_mul_pd(wy, wy)), scale);
        const __m256d ux = _mm256_sub_pd(xs, bx), uy = _mm256_sub_pd(ys, by);
        const __m256d end = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(ux, ux), _mm256_mul_pd(uy, uy)), scale);
        const __m256d cross = _mm256_sub_pd(_mm256_mul_pd(vx, wy), _mm256_mul_pd(vy, wx));
        const __m256d inside = _mm256_mul_pd(cross, cross);
        const __m256d beyond = _mm256_blendv_pd(inside, end, _mm256_cmp_pd(length2, along, _CMP_LE_OQ));
        const __m256d d = _mm256_blendv_pd(beyond, start, _mm256_cmp_pd(along, zero, _CMP_LE_OQ));
        const __m256d take = _mm256_cmp_pd(d, bestD, _CMP_GE_OQ);
        bestD = _mm256_blendv_pd(bestD, d, take);
        bestK = _mm256_blendv_pd(bestK, index, take);
        index = _mm256_add_pd(index, four);
        loX = _mm256_min_pd(loX, xs);
        loY = _mm256_min_pd(loY, ys);
        hiX = _mm256_max_pd(hiX, xs);
        hiY = _mm256_max_pd(hiY, ys);
    }
    alignas(32) double ds[4], ks[4], lx[4], ly[4], hx[4], hy[4];
    _mm256_store_pd(ds, bestD);
    _mm256_store_pd(ks, bestK);
    _mm256_store_pd(lx, loX);
    _mm256_store_pd(ly, loY);
    _mm256_store_pd(hx, hiX);
    _mm256_store_pd(hy, hiY);
    for (int lane = 0; lane < 4; ++lane) {
        const auto k = static_cast<std::uint32_t>(ks[lane]);
        if (ds[lane] > best || (ds[lane] == best && ds[lane] >= 0.0 && k > key)) {
            best = ds[lane];
            key = k;
        }
        bounds[0] = std::min(bounds[0], lx[lane]);
        bounds[1] = std::min(bounds[1], ly[lane]);
        bounds[2] = std::max(bounds[2], hx[lane]);
        bounds[3] = std::max(bounds[3], hy[lane]);
    }
}

}  // namespace lomir::detail

#endif
