// SPDX-License-Identifier: MIT
#pragma once

// Every SSE2 kernel: contiguous two-dimensional input, two doubles or four floats per step. Each
// lane step does, lane by lane, the operations of the scalar function its comment names, so every
// distance is the same bit for bit; the kernels around the steps only scan and merge. A scan
// kernel takes i by reference and returns true with i at the first point that leaves, or false
// with i where fewer points are left than a step reads. Which kernel runs is chosen in
// detail/scans.h alone.

#include "../config.h"

#if LOMIR_SSE2

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "../geometry.h"
#include "../records.h"
#include "../series.h"

namespace lomir::detail {

// the x and the y coordinates of the four two-dimensional float points at `points`
inline void LoadFour(const float* points, __m128& xs, __m128& ys) {
    const __m128 a = _mm_loadu_ps(points);
    const __m128 b = _mm_loadu_ps(points + 4);
    xs = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    ys = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// s + float(t * v) for four float lanes, t given as two pairs of doubles: the product formed in
// double and rounded to float before the addition, as ProjectArray does for float
inline __m128 ProjectFour(__m128 s, __m128d tLow, __m128d tHigh, __m128d v) {
    const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(tLow, v));
    const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(tHigh, v));
    return _mm_add_ps(s, _mm_movelh_ps(low, high));
}

// float(cw) / float(cv) in double for four float lanes: the low and the high pair
inline void FractionFour(__m128 cw, __m128d cv, __m128d& low, __m128d& high) {
    low = _mm_div_pd(_mm_cvtps_pd(cw), cv);
    high = _mm_div_pd(_mm_cvtps_pd(_mm_movehl_ps(cw, cw)), cv);
}

// the index (0 to 3) of the first set lane of a movemask, which must not be 0
inline int FirstLane(int mask) { return (mask & 1) ? 0 : (mask & 2) ? 1 : (mask & 4) ? 2 : 3; }

// --- lane steps ---

// SquaredDistanceArray<2> of the two double points at `points` from the point (kx, ky)
inline __m128d SquaredDistanceTwo(const double* points, __m128d kx, __m128d ky) {
    const __m128d a = _mm_loadu_pd(points);
    const __m128d b = _mm_loadu_pd(points + 2);
    const __m128d dx = _mm_sub_pd(_mm_unpacklo_pd(a, b), kx);
    const __m128d dy = _mm_sub_pd(_mm_unpackhi_pd(a, b), ky);
    return _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
}

// SquaredDistanceArray<2> of the four float points at `points` from the point (kx, ky)
inline __m128 SquaredDistanceFour(const float* points, __m128 kx, __m128 ky) {
    __m128 xs, ys;
    LoadFour(points, xs, ys);
    const __m128 dx = _mm_sub_ps(xs, kx), dy = _mm_sub_ps(ys, ky);
    return _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
}

// SquaredDistanceArray<2> of the point at `points` from the one before it, and of the point after
// it from it: the distances of two neighbouring pairs of double points
inline __m128d NeighbourDistanceTwo(const double* before) {
    const __m128d a = _mm_loadu_pd(before);
    const __m128d b = _mm_loadu_pd(before + 2);
    const __m128d c = _mm_loadu_pd(before + 4);
    const __m128d d1 = _mm_sub_pd(b, a), d2 = _mm_sub_pd(c, b);
    const __m128d q1 = _mm_mul_pd(d1, d1), q2 = _mm_mul_pd(d2, d2);
    return _mm_add_pd(_mm_unpacklo_pd(q1, q2), _mm_unpackhi_pd(q1, q2));
}

// the constants of a segment's line for two double lanes
struct LineTwoDoubles {
    __m128d lx, ly, vx, vy;
    __m128d cvf;  // float(cv) in double

    explicit LineTwoDoubles(const Segment<double>& line)
        : lx(_mm_set1_pd(line.start[0])),
          ly(_mm_set1_pd(line.start[1])),
          vx(_mm_set1_pd(line.v[0])),
          vy(_mm_set1_pd(line.v[1])),
          cvf(_mm_set1_pd(static_cast<double>(static_cast<float>(line.cv)))) {}
};

// SquaredLineDistanceArray<2> of the two double points (px, py) from the line, given cw = w . v
// with w = p - start: t = float(cw) / float(cv) in double, then the distance to start + t v
inline __m128d LineDistanceTwo(__m128d px, __m128d py, __m128d cw, const LineTwoDoubles& line) {
    const __m128d t = _mm_div_pd(_mm_cvtps_pd(_mm_cvtpd_ps(cw)), line.cvf);
    const __m128d dx = _mm_sub_pd(px, _mm_add_pd(line.lx, _mm_mul_pd(t, line.vx)));
    const __m128d dy = _mm_sub_pd(py, _mm_add_pd(line.ly, _mm_mul_pd(t, line.vy)));
    return _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
}

// SquaredLineDistanceArray<2> of the two double points at `points` from the line
inline __m128d LineDistanceTwo(const double* points, const LineTwoDoubles& line) {
    const __m128d a = _mm_loadu_pd(points);
    const __m128d b = _mm_loadu_pd(points + 2);
    const __m128d px = _mm_unpacklo_pd(a, b), py = _mm_unpackhi_pd(a, b);
    const __m128d wx = _mm_sub_pd(px, line.lx), wy = _mm_sub_pd(py, line.ly);
    const __m128d cw = _mm_add_pd(_mm_mul_pd(wx, line.vx), _mm_mul_pd(wy, line.vy));
    return LineDistanceTwo(px, py, cw, line);
}

// the constants of a segment's line for four float lanes; the fraction t and the products t * v
// are formed in double, as in SquaredLineDistanceArray for float
struct LineFourFloats {
    __m128 lx, ly, vx, vy;
    __m128d vxd, vyd, cvd;

    explicit LineFourFloats(const Segment<float>& line)
        : lx(_mm_set1_ps(line.start[0])),
          ly(_mm_set1_ps(line.start[1])),
          vx(_mm_set1_ps(line.v[0])),
          vy(_mm_set1_ps(line.v[1])),
          vxd(_mm_set1_pd(line.v[0])),
          vyd(_mm_set1_pd(line.v[1])),
          cvd(_mm_set1_pd(static_cast<double>(line.cv))) {}
};

// SquaredLineDistanceArray<2> of the four float points (xs, ys) from the line, given cw = w . v
inline __m128 LineDistanceFour(__m128 xs, __m128 ys, __m128 cw, const LineFourFloats& line) {
    __m128d tLow, tHigh;
    FractionFour(cw, line.cvd, tLow, tHigh);
    const __m128 dx = _mm_sub_ps(xs, ProjectFour(line.lx, tLow, tHigh, line.vxd));
    const __m128 dy = _mm_sub_ps(ys, ProjectFour(line.ly, tLow, tHigh, line.vyd));
    return _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
}

// SquaredLineDistanceArray<2> of the four float points at `points` from the line
inline __m128 LineDistanceFour(const float* points, const LineFourFloats& line) {
    __m128 xs, ys;
    LoadFour(points, xs, ys);
    const __m128 wx = _mm_sub_ps(xs, line.lx), wy = _mm_sub_ps(ys, line.ly);
    const __m128 cw = _mm_add_ps(_mm_mul_ps(wx, line.vx), _mm_mul_ps(wy, line.vy));
    return LineDistanceFour(xs, ys, cw, line);
}

// the movemask of the two double points at `points` that lie both closer than `reach` (squared)
// to the ray's start and closer than `near` (squared) to the ray: SquaredDistanceArray<2> and
// SquaredRayDistanceArray<2>, both branches of the ray's distance computed and one selected
inline int CorridorTwo(const double* points, const LineTwoDoubles& ray, __m128d near, __m128d reach) {
    const __m128d a = _mm_loadu_pd(points);
    const __m128d b = _mm_loadu_pd(points + 2);
    const __m128d px = _mm_unpacklo_pd(a, b), py = _mm_unpackhi_pd(a, b);
    const __m128d wx = _mm_sub_pd(px, ray.lx), wy = _mm_sub_pd(py, ray.ly);
    // the squared distance to the start is the same sum of squares whichever way round
    const __m128d toKey = _mm_add_pd(_mm_mul_pd(wx, wx), _mm_mul_pd(wy, wy));
    const __m128d cw = _mm_add_pd(_mm_mul_pd(wx, ray.vx), _mm_mul_pd(wy, ray.vy));
    const __m128d toLine = LineDistanceTwo(px, py, cw, ray);
    const __m128d behind = _mm_cmple_pd(cw, _mm_setzero_pd());
    const __m128d toRay = _mm_or_pd(_mm_and_pd(behind, toKey), _mm_andnot_pd(behind, toLine));
    return _mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(toKey, reach), _mm_cmplt_pd(toRay, near)));
}

// the same for the four float points at `points`
inline int CorridorFour(const float* points, const LineFourFloats& ray, __m128 near, __m128 reach) {
    __m128 xs, ys;
    LoadFour(points, xs, ys);
    const __m128 wx = _mm_sub_ps(xs, ray.lx), wy = _mm_sub_ps(ys, ray.ly);
    const __m128 toKey = _mm_add_ps(_mm_mul_ps(wx, wx), _mm_mul_ps(wy, wy));
    const __m128 cw = _mm_add_ps(_mm_mul_ps(wx, ray.vx), _mm_mul_ps(wy, ray.vy));
    const __m128 toLine = LineDistanceFour(xs, ys, cw, ray);
    const __m128 behind = _mm_cmple_ps(cw, _mm_setzero_ps());
    const __m128 toRay = _mm_or_ps(_mm_and_ps(behind, toKey), _mm_andnot_ps(behind, toLine));
    return _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(toKey, reach), _mm_cmplt_ps(toRay, near)));
}

// the constants of a chord for two double lanes
struct ChordTwoDoubles {
    __m128d s1x, s1y, s2x, s2y, vx, vy;
    __m128d cvv;  // cv
    __m128d cvf;  // float(cv) in double

    explicit ChordTwoDoubles(const Segment<double>& chord)
        : s1x(_mm_set1_pd(chord.start[0])),
          s1y(_mm_set1_pd(chord.start[1])),
          s2x(_mm_set1_pd(chord.end[0])),
          s2y(_mm_set1_pd(chord.end[1])),
          vx(_mm_set1_pd(chord.v[0])),
          vy(_mm_set1_pd(chord.v[1])),
          cvv(_mm_set1_pd(chord.cv)),
          cvf(_mm_set1_pd(static_cast<double>(static_cast<float>(chord.cv)))) {}
};

// SquaredSegmentDistanceArray<2> of the two double points at `points` from the chord: both
// branches are computed and one is selected
inline __m128d SegmentDistanceTwo(const double* points, const ChordTwoDoubles& chord) {
    const __m128d a = _mm_loadu_pd(points);
    const __m128d b = _mm_loadu_pd(points + 2);
    const __m128d px = _mm_unpacklo_pd(a, b);
    const __m128d py = _mm_unpackhi_pd(a, b);
    const __m128d wx = _mm_sub_pd(px, chord.s1x);
    const __m128d wy = _mm_sub_pd(py, chord.s1y);
    const __m128d cw = _mm_add_pd(_mm_mul_pd(wx, chord.vx), _mm_mul_pd(wy, chord.vy));
    // t = float(cw) / float(cv), the quotient in double
    const __m128d t = _mm_div_pd(_mm_cvtps_pd(_mm_cvtpd_ps(cw)), chord.cvf);
    const __m128d dx = _mm_sub_pd(px, _mm_add_pd(chord.s1x, _mm_mul_pd(t, chord.vx)));
    const __m128d dy = _mm_sub_pd(py, _mm_add_pd(chord.s1y, _mm_mul_pd(t, chord.vy)));
    const __m128d toSegment = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
    const __m128d toFirst = _mm_add_pd(_mm_mul_pd(wx, wx), _mm_mul_pd(wy, wy));
    const __m128d ex = _mm_sub_pd(px, chord.s2x);
    const __m128d ey = _mm_sub_pd(py, chord.s2y);
    const __m128d toLast = _mm_add_pd(_mm_mul_pd(ex, ex), _mm_mul_pd(ey, ey));
    const __m128d beforeFirst = _mm_cmple_pd(cw, _mm_setzero_pd());
    const __m128d beyondLast = _mm_cmple_pd(chord.cvv, cw);
    const __m128d d = _mm_or_pd(_mm_and_pd(beyondLast, toLast), _mm_andnot_pd(beyondLast, toSegment));
    return _mm_or_pd(_mm_and_pd(beforeFirst, toFirst), _mm_andnot_pd(beforeFirst, d));
}

// the constants of a chord for four float lanes; the fraction t and the products t * v are formed
// in double, as in SquaredSegmentDistanceArray for float
struct ChordFourFloats {
    __m128 s1x, s1y, s2x, s2y, vx, vy, cv;
    __m128d vxd, vyd, cvd;

    explicit ChordFourFloats(const Segment<float>& chord)
        : s1x(_mm_set1_ps(chord.start[0])),
          s1y(_mm_set1_ps(chord.start[1])),
          s2x(_mm_set1_ps(chord.end[0])),
          s2y(_mm_set1_ps(chord.end[1])),
          vx(_mm_set1_ps(chord.v[0])),
          vy(_mm_set1_ps(chord.v[1])),
          cv(_mm_set1_ps(chord.cv)),
          vxd(_mm_set1_pd(chord.v[0])),
          vyd(_mm_set1_pd(chord.v[1])),
          cvd(_mm_set1_pd(static_cast<double>(chord.cv))) {}
};

// SquaredSegmentDistanceArray<2> of the four float points at `points` from the chord: both
// branches are computed and one is selected
inline __m128 SegmentDistanceFour(const float* points, const ChordFourFloats& chord) {
    __m128 xs, ys;
    LoadFour(points, xs, ys);
    const __m128 wx = _mm_sub_ps(xs, chord.s1x);
    const __m128 wy = _mm_sub_ps(ys, chord.s1y);
    const __m128 cw = _mm_add_ps(_mm_mul_ps(wx, chord.vx), _mm_mul_ps(wy, chord.vy));
    __m128d tLow, tHigh;
    FractionFour(cw, chord.cvd, tLow, tHigh);
    const __m128 dx = _mm_sub_ps(xs, ProjectFour(chord.s1x, tLow, tHigh, chord.vxd));
    const __m128 dy = _mm_sub_ps(ys, ProjectFour(chord.s1y, tLow, tHigh, chord.vyd));
    const __m128 toSegment = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
    const __m128 toFirst = _mm_add_ps(_mm_mul_ps(wx, wx), _mm_mul_ps(wy, wy));
    const __m128 ex = _mm_sub_ps(xs, chord.s2x);
    const __m128 ey = _mm_sub_ps(ys, chord.s2y);
    const __m128 toLast = _mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey));
    const __m128 beforeFirst = _mm_cmple_ps(cw, _mm_setzero_ps());
    const __m128 beyondLast = _mm_cmple_ps(chord.cv, cw);
    const __m128 d = _mm_or_ps(_mm_and_ps(beyondLast, toLast), _mm_andnot_ps(beyondLast, toSegment));
    return _mm_or_ps(_mm_and_ps(beforeFirst, toFirst), _mm_andnot_ps(beforeFirst, d));
}

// the constants of a chord of long long points for two double lanes, every value exact
struct ChordTwoIntegers {
    __m128d s1x, s1y, s2x, s2y, vx, vy;
    __m128d cvv;  // cv
    __m128d cvf;  // float(cv) in double

    explicit ChordTwoIntegers(const Segment<long long>& chord)
        : s1x(_mm_set1_pd(static_cast<double>(chord.start[0]))),
          s1y(_mm_set1_pd(static_cast<double>(chord.start[1]))),
          s2x(_mm_set1_pd(static_cast<double>(chord.end[0]))),
          s2y(_mm_set1_pd(static_cast<double>(chord.end[1]))),
          vx(_mm_set1_pd(static_cast<double>(chord.v[0]))),
          vy(_mm_set1_pd(static_cast<double>(chord.v[1]))),
          cvv(_mm_set1_pd(static_cast<double>(chord.cv))),
          cvf(_mm_set1_pd(static_cast<double>(static_cast<float>(chord.cv)))) {}
};

// the long long values at `values`, two of them, as doubles; exact for every |value| below 2^51
inline __m128d WidenTwo(const long long* values) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    return _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(v, _mm_set1_epi64x(0x4338000000000000LL))),
                      _mm_set1_pd(6755399441055744.0));
}

// a value truncated toward zero, for values below 2^31 in magnitude
inline __m128d TruncateTwo(__m128d v) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(v)); }

// SquaredSegmentDistanceArray<2> of the two long long points at `points` from the chord, for
// coordinates of at most 2^24 in magnitude, as SegmentDistanceFour of detail/x86/avx2.h does it:
// every operation of the integer code is exact in double there, and the truncation of t * v (below
// 2^26 in magnitude wherever it is selected) goes through a 32-bit integer. Both branches are
// computed and one is selected.
inline __m128d SegmentDistanceTwo(const long long* points, const ChordTwoIntegers& chord) {
    const __m128d a = WidenTwo(points);
    const __m128d b = WidenTwo(points + 2);
    const __m128d px = _mm_unpacklo_pd(a, b);
    const __m128d py = _mm_unpackhi_pd(a, b);
    const __m128d wx = _mm_sub_pd(px, chord.s1x);
    const __m128d wy = _mm_sub_pd(py, chord.s1y);
    const __m128d cw = _mm_add_pd(_mm_mul_pd(wx, chord.vx), _mm_mul_pd(wy, chord.vy));
    const __m128d t = _mm_div_pd(_mm_cvtps_pd(_mm_cvtpd_ps(cw)), chord.cvf);
    const __m128d dx = _mm_sub_pd(px, _mm_add_pd(chord.s1x, TruncateTwo(_mm_mul_pd(t, chord.vx))));
    const __m128d dy = _mm_sub_pd(py, _mm_add_pd(chord.s1y, TruncateTwo(_mm_mul_pd(t, chord.vy))));
    const __m128d toSegment = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
    const __m128d toFirst = _mm_add_pd(_mm_mul_pd(wx, wx), _mm_mul_pd(wy, wy));
    const __m128d ex = _mm_sub_pd(px, chord.s2x);
    const __m128d ey = _mm_sub_pd(py, chord.s2y);
    const __m128d toLast = _mm_add_pd(_mm_mul_pd(ex, ex), _mm_mul_pd(ey, ey));
    const __m128d beforeFirst = _mm_cmple_pd(cw, _mm_setzero_pd());
    const __m128d beyondLast = _mm_cmple_pd(chord.cvv, cw);
    const __m128d d = _mm_or_pd(_mm_and_pd(beyondLast, toLast), _mm_andnot_pd(beyondLast, toSegment));
    return _mm_or_pd(_mm_and_pd(beforeFirst, toFirst), _mm_andnot_pd(beforeFirst, d));
}

// --- scans ---

// AllFiniteValues on doubles or floats, four vectors of them per step (eight doubles, sixteen
// floats), from i while a step is left: false as soon as a value is not finite, otherwise true
// with i where fewer are left. A value times 0 is +0 or -0 where it is finite and NaN where it is
// not, and the OR of such products is NaN just when one of them is.
template <class T>
inline bool AllFiniteValuesSse2(const T* values, std::size_t& i, std::size_t count) {
    constexpr std::size_t kLane = 16 / sizeof(T);
    for (; i + 4 * kLane <= count; i += 4 * kLane) {
        const T* at = values + i;
        if constexpr (std::is_same_v<T, double>) {
            const __m128d zero = _mm_setzero_pd();
            const __m128d any =
                _mm_or_pd(_mm_or_pd(_mm_mul_pd(_mm_loadu_pd(at), zero), _mm_mul_pd(_mm_loadu_pd(at + kLane), zero)),
                          _mm_or_pd(_mm_mul_pd(_mm_loadu_pd(at + 2 * kLane), zero),
                                    _mm_mul_pd(_mm_loadu_pd(at + 3 * kLane), zero)));
            if (_mm_movemask_pd(_mm_cmpunord_pd(any, any)) != 0) return false;
        } else {
            const __m128 zero = _mm_setzero_ps();
            const __m128 any =
                _mm_or_ps(_mm_or_ps(_mm_mul_ps(_mm_loadu_ps(at), zero), _mm_mul_ps(_mm_loadu_ps(at + kLane), zero)),
                          _mm_or_ps(_mm_mul_ps(_mm_loadu_ps(at + 2 * kLane), zero),
                                    _mm_mul_ps(_mm_loadu_ps(at + 3 * kLane), zero)));
            if (_mm_movemask_ps(_mm_cmpunord_ps(any, any)) != 0) return false;
        }
    }
    return true;
}

// the loop of every SSE2 scan: steps of `Lanes` points from i while that many are left before n,
// until `leaving(i)`, the movemask of the points of the step at i that leave, is not 0; then i
// moves to the first of them
template <std::ptrdiff_t Lanes, class Leaving>
inline bool ScanSse2(std::ptrdiff_t& i, std::ptrdiff_t n, const Leaving& leaving) {
    for (; i + Lanes - 1 < n; i += Lanes) {
        const int out = leaving(i);
        if (out != 0) {
            i += FirstLane(out);
            return true;
        }
    }
    return false;
}

// the lanes of an SSE2 step on points of type T, two doubles or four floats: how many points a
// step reads, and the operations the scans need
template <class T>
struct LanesSse2;

template <>
struct LanesSse2<double> {
    static constexpr std::ptrdiff_t kLanes = 2;
    static constexpr int kAll = 3;
    using Vector = __m128d;
    using Line = LineTwoDoubles;

    static Vector Broadcast(double v) { return _mm_set1_pd(v); }
    // the movemask of the lanes of d not below the limit, NaN included
    static int NotBelow(Vector d, Vector limit) { return _mm_movemask_pd(_mm_cmpnlt_pd(d, limit)); }
    // the movemask of the lanes of d below the limit
    static int Below(Vector d, Vector limit) { return _mm_movemask_pd(_mm_cmplt_pd(d, limit)); }
    static Vector SquaredDistances(const double* points, Vector kx, Vector ky) {
        return SquaredDistanceTwo(points, kx, ky);
    }
    static Vector LineDistances(const double* points, const Line& line) { return LineDistanceTwo(points, line); }
    static int Corridor(const double* points, const Line& ray, Vector near, Vector reach) {
        return CorridorTwo(points, ray, near, reach);
    }
};

template <>
struct LanesSse2<float> {
    static constexpr std::ptrdiff_t kLanes = 4;
    static constexpr int kAll = 15;
    using Vector = __m128;
    using Line = LineFourFloats;

    static Vector Broadcast(float v) { return _mm_set1_ps(v); }
    static int NotBelow(Vector d, Vector limit) { return _mm_movemask_ps(_mm_cmpnlt_ps(d, limit)); }
    static Vector SquaredDistances(const float* points, Vector kx, Vector ky) {
        return SquaredDistanceFour(points, kx, ky);
    }
    static Vector LineDistances(const float* points, const Line& line) { return LineDistanceFour(points, line); }
    static int Corridor(const float* points, const Line& ray, Vector near, Vector reach) {
        return CorridorFour(points, ray, near, reach);
    }
};

// LeaveRadius on double points, two per step, or on float points, four per step: the first point
// not closer than min2 to the point `key` (NaN included)
template <class T>
inline bool LeaveRadiusSse2(const T* points, std::ptrdiff_t key, std::ptrdiff_t& i, std::ptrdiff_t n, T min2) {
    using Lanes = LanesSse2<T>;
    const auto kx = Lanes::Broadcast(points[2 * key]), ky = Lanes::Broadcast(points[2 * key + 1]);
    const auto limit = Lanes::Broadcast(min2);
    return ScanSse2<Lanes::kLanes>(i, n, [&](std::ptrdiff_t j) {
        return Lanes::NotBelow(Lanes::SquaredDistances(points + 2 * j, kx, ky), limit);
    });
}

// LeaveStrip in the same way: the first point not closer than tol2 to the line (NaN included); the
// line's cv is not 0
template <class T>
inline bool LeaveStripSse2(const T* points, const Segment<T>& line, std::ptrdiff_t& i, std::ptrdiff_t n, T tol2) {
    using Lanes = LanesSse2<T>;
    const typename Lanes::Line lanes(line);
    const auto limit = Lanes::Broadcast(tol2);
    return ScanSse2<Lanes::kLanes>(
        i, n, [&](std::ptrdiff_t j) { return Lanes::NotBelow(Lanes::LineDistances(points + 2 * j, lanes), limit); });
}

// LeaveCorridor in the same way: the first point not both closer than max2 to the ray's start and
// closer than min2 to the ray; the ray's cv is not 0
template <class T>
inline bool LeaveCorridorSse2(const T* points, const Segment<T>& ray, std::ptrdiff_t& i, std::ptrdiff_t n, T min2,
                              T max2) {
    using Lanes = LanesSse2<T>;
    const typename Lanes::Line lanes(ray);
    const auto near = Lanes::Broadcast(min2), reach = Lanes::Broadcast(max2);
    return ScanSse2<Lanes::kLanes>(
        i, n, [&](std::ptrdiff_t j) { return Lanes::Corridor(points + 2 * j, lanes, near, reach) ^ Lanes::kAll; });
}

// RadialKeepsAll on double points, two neighbouring pairs per step from the pair (i - 1, i): true
// as soon as a pair is closer than tol2 or its distance is not finite
inline bool CloseNeighboursSse2(const double* points, std::ptrdiff_t& i, std::ptrdiff_t m, double tol2) {
    using Lanes = LanesSse2<double>;
    const auto limit = Lanes::Broadcast(tol2);
    const auto infinity = Lanes::Broadcast(std::numeric_limits<double>::infinity());
    return ScanSse2<Lanes::kLanes>(i, m - 1, [&](std::ptrdiff_t j) {
        const __m128d d = NeighbourDistanceTwo(points + 2 * j - 2);
        return Lanes::Below(d, limit) | Lanes::NotBelow(d, infinity);
    });
}

// LocateKeyPoint on double points, two per step, over the positions from p while at least two
// points are left before `to`; the chord's cv is not 0. Each lane keeps its last greatest distance
// (d >= best is false for NaN, as in the scalar comparison), and the lanes are merged so that the
// later point wins a tie, as in the one-point-at-a-time loop; p is left at the first position not
// measured. Long long points of at most 2^24 in magnitude go the same way (SegmentDistanceTwo).
template <class T, class Chord>
inline KeyPoint<double> LocateKeyPointTwoLanes(const T* coords, const Chord& lanes, std::ptrdiff_t& p,
                                               std::ptrdiff_t to) {
    const __m128d zero = _mm_setzero_pd();
    __m128d best = zero;
    __m128i bestIndex = _mm_setzero_si128();
    __m128i index = _mm_set_epi64x(static_cast<long long>(p + 2), static_cast<long long>(p));
    const __m128i step = _mm_set1_epi64x(4);
    for (; p + 2 < to; p += 4) {
        const __m128d d = SegmentDistanceTwo(coords + p, lanes);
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
    KeyPoint<double> key{static_cast<std::ptrdiff_t>(laneIndex[0]), laneDistance[0]};
    if (laneDistance[1] > key.dist2 || (laneDistance[1] == key.dist2 && laneIndex[1] > key.index)) {
        key = {static_cast<std::ptrdiff_t>(laneIndex[1]), laneDistance[1]};
    }
    return key;
}

inline KeyPoint<double> LocateKeyPointSse2(const double* coords, const Segment<double>& chord, std::ptrdiff_t& p,
                                           std::ptrdiff_t to) {
    return LocateKeyPointTwoLanes(coords, ChordTwoDoubles(chord), p, to);
}

inline KeyPoint<long long> LocateKeyPointSse2(const long long* coords, const Segment<long long>& chord,
                                              std::ptrdiff_t& p, std::ptrdiff_t to) {
    const KeyPoint<double> key = LocateKeyPointTwoLanes(coords, ChordTwoIntegers(chord), p, to);
    return {key.index, static_cast<long long>(key.dist2)};
}

// LocateKeyPoint on float points, four per step, over the positions from p while at least four
// points are left before `to` and for at most 2^28 steps (so that every offset fits an int); the
// chord's cv is not 0. Each lane keeps its last greatest distance and the offset of its point from
// the search's start (-1 for none); the lanes are merged so that the later point wins a tie; p is
// left at the first position not measured
inline KeyPoint<float> LocateKeyPointSse2(const float* coords, const Segment<float>& chord, std::ptrdiff_t& p,
                                          std::ptrdiff_t to) {
    const ChordFourFloats lanes(chord);
    const std::ptrdiff_t base = p;
    const std::ptrdiff_t end = std::min(to, base + (std::ptrdiff_t{1} << 31));
    __m128 best = _mm_setzero_ps();
    __m128i bestOffset = _mm_set1_epi32(-1);
    __m128i offset = _mm_setr_epi32(0, 2, 4, 6);
    const __m128i step = _mm_set1_epi32(8);
    for (; p + 6 < end; p += 8) {
        const __m128 d = SegmentDistanceFour(coords + p, lanes);
        const __m128 take = _mm_cmpge_ps(d, best);
        const __m128i takeOffset = _mm_castps_si128(take);
        best = _mm_or_ps(_mm_and_ps(take, d), _mm_andnot_ps(take, best));
        bestOffset = _mm_or_si128(_mm_and_si128(takeOffset, offset), _mm_andnot_si128(takeOffset, bestOffset));
        offset = _mm_add_epi32(offset, step);
    }
    float laneDistance[4];
    int laneOffset[4];
    _mm_storeu_ps(laneDistance, best);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(laneOffset), bestOffset);
    KeyPoint<float> key{0, 0.0f};
    int at = -1;
    for (int l = 0; l < 4; ++l) {
        if (laneOffset[l] < 0) continue;
        if (at < 0 || laneDistance[l] > key.dist2 || (laneDistance[l] == key.dist2 && laneOffset[l] > at)) {
            key.dist2 = laneDistance[l];
            at = laneOffset[l];
        }
    }
    if (at >= 0) key.index = base + at;
    return key;
}

// BlockSpreadScalar of detail/block_bounds.h (the block bounds' radii) two points per step, in
// double: float points are widened exactly, and so are long long ones below 2^51 in magnitude
template <class T>
class BlockSpreadSse2 {
public:
    explicit BlockSpreadSse2(double limit)
        : sizes(_mm_setzero_pd()), inRange(_mm_cmpeq_pd(_mm_setzero_pd(), _mm_setzero_pd())), limit(limit) {}

    double Measure(const T* a, std::ptrdiff_t count, double dx, double dy, double length2) {
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        const __m128d sign = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(0x8000000000000000ULL)));
        const __m128d most = _mm_set1_pd(limit);
        const __m128d zero = _mm_setzero_pd();
        const __m128d ax = _mm_set1_pd(static_cast<double>(a[0])), ay = _mm_set1_pd(static_cast<double>(a[1]));
        const __m128d ddx = _mm_set1_pd(dx), ddy = _mm_set1_pd(dy);
        const __m128d l2 = _mm_set1_pd(length2);
        __m128d q = zero;
        for (std::ptrdiff_t i = 0; i < count; i += 2) {
            __m128d px, py;
            LoadPair(a + 2 * i, px, py);
            const __m128d size = _mm_add_pd(_mm_and_pd(px, magnitude), _mm_and_pd(py, magnitude));
            inRange = _mm_and_pd(inRange, _mm_cmple_pd(size, most));
            sizes = _mm_max_pd(sizes, size);
            const __m128d wx = _mm_sub_pd(px, ax), wy = _mm_sub_pd(py, ay);
            const __m128d across = _mm_sub_pd(_mm_mul_pd(wx, ddy), _mm_mul_pd(wy, ddx));
            const __m128d along = _mm_add_pd(_mm_mul_pd(wx, ddx), _mm_mul_pd(wy, ddy));
            const __m128d over = _mm_max_pd(zero, _mm_max_pd(_mm_xor_pd(along, sign), _mm_sub_pd(along, l2)));
            q = _mm_max_pd(q, _mm_add_pd(_mm_mul_pd(across, across), _mm_mul_pd(over, over)));
        }
        double lanes[2];
        _mm_storeu_pd(lanes, q);
        return std::max(lanes[0], lanes[1]);
    }

    // the largest |x| + |y| of the points measured so far
    double LargestSize() const {
        double lanes[2];
        _mm_storeu_pd(lanes, sizes);
        return std::max(lanes[0], lanes[1]);
    }

    // whether every |x| + |y| measured so far is at most the limit
    bool InRange() const { return _mm_movemask_pd(inRange) == 3; }

private:
    // the x and the y coordinates of the two points at `points`, as doubles
    static void LoadPair(const double* points, __m128d& xs, __m128d& ys) {
        const __m128d p = _mm_loadu_pd(points);
        const __m128d q = _mm_loadu_pd(points + 2);
        xs = _mm_unpacklo_pd(p, q);
        ys = _mm_unpackhi_pd(p, q);
    }
    static void LoadPair(const long long* points, __m128d& xs, __m128d& ys) {
        const __m128d p = WidenTwo(points);
        const __m128d q = WidenTwo(points + 2);
        xs = _mm_unpacklo_pd(p, q);
        ys = _mm_unpackhi_pd(p, q);
    }
    static void LoadPair(const float* points, __m128d& xs, __m128d& ys) {
        const __m128 both = _mm_loadu_ps(points);
        const __m128d p = _mm_cvtps_pd(both);
        const __m128d q = _mm_cvtps_pd(_mm_movehl_ps(both, both));
        xs = _mm_unpacklo_pd(p, q);
        ys = _mm_unpackhi_pd(p, q);
    }

    __m128d sizes;    // the largest |x| + |y|
    __m128d inRange;  // all |x| + |y| at most the limit (false for NaN)
    double limit;
};

// --- plot series: one-dimensional values, the index as x ---

// ScanExtremes of detail/scans.h on doubles, two lanes, from i while two are left: each lane keeps
// the first of its least and of its greatest values (strict comparisons), and the lanes merge into
// the state by value, then by lowest index. Returns false when a value is not finite.
inline bool ExtremesSse2(const double* y, std::size_t& i, std::size_t hi, std::size_t& minIndex, std::size_t& maxIndex,
                         double& least, double& greatest) {
    if (hi - i < 2) return true;
    __m128d lo = _mm_set1_pd(least), up = _mm_set1_pd(greatest);
    __m128i loAt = _mm_set1_epi64x(static_cast<long long>(minIndex));
    __m128i upAt = _mm_set1_epi64x(static_cast<long long>(maxIndex));
    __m128i at = _mm_add_epi64(_mm_set1_epi64x(static_cast<long long>(i)), _mm_set_epi64x(1, 0));
    const __m128i step = _mm_set1_epi64x(2);
    __m128d bad = _mm_setzero_pd();
    for (; hi - i >= 2; i += 2) {
        const __m128d v = _mm_loadu_pd(y + i);
        const __m128d less = _mm_cmplt_pd(v, lo), more = _mm_cmpgt_pd(v, up);
        lo = _mm_or_pd(_mm_and_pd(less, v), _mm_andnot_pd(less, lo));
        up = _mm_or_pd(_mm_and_pd(more, v), _mm_andnot_pd(more, up));
        const __m128i lessI = _mm_castpd_si128(less), moreI = _mm_castpd_si128(more);
        loAt = _mm_or_si128(_mm_and_si128(lessI, at), _mm_andnot_si128(lessI, loAt));
        upAt = _mm_or_si128(_mm_and_si128(moreI, at), _mm_andnot_si128(moreI, upAt));
        const __m128d d = _mm_sub_pd(v, v);
        bad = _mm_or_pd(bad, _mm_cmpunord_pd(d, d));
        at = _mm_add_epi64(at, step);
    }
    alignas(16) double lows[2], highs[2];
    alignas(16) long long lowAt[2], highAt[2];
    _mm_store_pd(lows, lo);
    _mm_store_pd(highs, up);
    _mm_store_si128(reinterpret_cast<__m128i*>(lowAt), loAt);
    _mm_store_si128(reinterpret_cast<__m128i*>(highAt), upAt);
    MergeExtremes(lows, lowAt, highs, highAt, 2, minIndex, maxIndex, least, greatest);
    return _mm_movemask_pd(bad) == 0;
}

// the same on floats, four lanes, the indices as 32-bit offsets from i in steps of at most 2^30
inline bool ExtremesSse2(const float* y, std::size_t& i, std::size_t hi, std::size_t& minIndex, std::size_t& maxIndex,
                         float& least, float& greatest) {
    bool finite = true;
    while (hi - i >= 4) {
        const std::size_t base = i, end = std::min<std::size_t>(hi, i + (std::size_t{1} << 30));
        __m128 lo = _mm_set1_ps(least), up = _mm_set1_ps(greatest);
        __m128i loAt = _mm_set1_epi32(-1), upAt = loAt, at = _mm_set_epi32(3, 2, 1, 0);
        const __m128i step = _mm_set1_epi32(4);
        __m128 bad = _mm_setzero_ps();
        for (; end - i >= 4; i += 4) {
            const __m128 v = _mm_loadu_ps(y + i);
            const __m128 less = _mm_cmplt_ps(v, lo), more = _mm_cmpgt_ps(v, up);
            lo = _mm_or_ps(_mm_and_ps(less, v), _mm_andnot_ps(less, lo));
            up = _mm_or_ps(_mm_and_ps(more, v), _mm_andnot_ps(more, up));
            const __m128i lessI = _mm_castps_si128(less), moreI = _mm_castps_si128(more);
            loAt = _mm_or_si128(_mm_and_si128(lessI, at), _mm_andnot_si128(lessI, loAt));
            upAt = _mm_or_si128(_mm_and_si128(moreI, at), _mm_andnot_si128(moreI, upAt));
            const __m128 d = _mm_sub_ps(v, v);
            bad = _mm_or_ps(bad, _mm_cmpunord_ps(d, d));
            at = _mm_add_epi32(at, step);
        }
        alignas(16) float lows[4], highs[4];
        alignas(16) int lowOffset[4], highOffset[4];
        _mm_store_ps(lows, lo);
        _mm_store_ps(highs, up);
        _mm_store_si128(reinterpret_cast<__m128i*>(lowOffset), loAt);
        _mm_store_si128(reinterpret_cast<__m128i*>(highOffset), upAt);
        MergeOffsetExtremes(lows, lowOffset, highs, highOffset, 4, base, minIndex, maxIndex, least, greatest);
        finite = finite && _mm_movemask_ps(bad) == 0;
    }
    return finite;
}

// the same on 32-bit integers, four lanes (which are always finite)
inline bool ExtremesSse2(const int* y, std::size_t& i, std::size_t hi, std::size_t& minIndex, std::size_t& maxIndex,
                         int& least, int& greatest) {
    while (hi - i >= 4) {
        const std::size_t base = i, end = std::min<std::size_t>(hi, i + (std::size_t{1} << 30));
        __m128i lo = _mm_set1_epi32(least), up = _mm_set1_epi32(greatest);
        __m128i loAt = _mm_set1_epi32(-1), upAt = loAt, at = _mm_set_epi32(3, 2, 1, 0);
        const __m128i step = _mm_set1_epi32(4);
        for (; end - i >= 4; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
            const __m128i less = _mm_cmpgt_epi32(lo, v), more = _mm_cmpgt_epi32(v, up);
            lo = _mm_or_si128(_mm_and_si128(less, v), _mm_andnot_si128(less, lo));
            up = _mm_or_si128(_mm_and_si128(more, v), _mm_andnot_si128(more, up));
            loAt = _mm_or_si128(_mm_and_si128(less, at), _mm_andnot_si128(less, loAt));
            upAt = _mm_or_si128(_mm_and_si128(more, at), _mm_andnot_si128(more, upAt));
            at = _mm_add_epi32(at, step);
        }
        alignas(16) int lows[4], highs[4], lowOffset[4], highOffset[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(highs), up);
        _mm_store_si128(reinterpret_cast<__m128i*>(lowOffset), loAt);
        _mm_store_si128(reinterpret_cast<__m128i*>(highOffset), upAt);
        MergeOffsetExtremes(lows, lowOffset, highs, highOffset, 4, base, minIndex, maxIndex, least, greatest);
    }
    return true;
}

// two values at `y` as doubles, as LocateLargestTriangle reads them: floats and 32-bit integers
// widened exactly
inline __m128d WidenTwo(const double* y) { return _mm_loadu_pd(y); }
inline __m128d WidenTwo(const float* y) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y))));
}
inline __m128d WidenTwo(const int* y) { return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y))); }

// LocateLargestTriangle of detail/scans.h on doubles, floats or 32-bit integers, from i while two
// are left, two double lanes: TriangleArea lane by lane, each lane keeping the first of its
// largest areas (a strict comparison, which no NaN passes), merged into the state (best, index)
// by area, then by lowest index
template <class T>
inline void LargestTriangleSse2(const T* y, std::size_t& i, std::size_t hi, double ax, double ay, double cx, double cy,
                                double& best, std::size_t& index) {
    if (hi - i < 2) return;
    const __m128d u = _mm_set1_pd(ax - cx), w = _mm_set1_pd(cy - ay), a = _mm_set1_pd(ax), b = _mm_set1_pd(ay),
                  half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0);
    __m128d top = _mm_set1_pd(best);
    __m128i at = _mm_set1_epi64x(static_cast<long long>(index));
    __m128d x = _mm_add_pd(_mm_set1_pd(static_cast<double>(i)), _mm_set_pd(1, 0));
    __m128i k = _mm_add_epi64(_mm_set1_epi64x(static_cast<long long>(i)), _mm_set_epi64x(1, 0));
    const __m128d stepX = _mm_set1_pd(2);
    const __m128i step = _mm_set1_epi64x(2);
    for (; hi - i >= 2; i += 2) {
        const __m128d v = WidenTwo(y + i);
        // |(ax - cx) * (by - ay) - (ax - bx) * (cy - ay)| * 0.5
        const __m128d area = _mm_mul_pd(
            _mm_andnot_pd(sign, _mm_sub_pd(_mm_mul_pd(u, _mm_sub_pd(v, b)), _mm_mul_pd(_mm_sub_pd(a, x), w))), half);
        const __m128d more = _mm_cmpgt_pd(area, top);
        top = _mm_or_pd(_mm_and_pd(more, area), _mm_andnot_pd(more, top));
        const __m128i moreI = _mm_castpd_si128(more);
        at = _mm_or_si128(_mm_and_si128(moreI, k), _mm_andnot_si128(moreI, at));
        x = _mm_add_pd(x, stepX);
        k = _mm_add_epi64(k, step);
    }
    alignas(16) double areas[2];
    alignas(16) long long where[2];
    _mm_store_pd(areas, top);
    _mm_store_si128(reinterpret_cast<__m128i*>(where), at);
    MergeLargest(areas, where, 2, best, index);
}

// the first of the values from i to hi that is not finite, two doubles or four floats at a time
// while that many are left (i is left at the first step that has one, or where fewer are left);
// true when one was found in a step
inline bool NonFiniteSse2(const double* y, std::size_t& i, std::size_t hi) {
    for (; hi - i >= 2; i += 2) {
        const __m128d v = _mm_loadu_pd(y + i), d = _mm_sub_pd(v, v);
        if (_mm_movemask_pd(_mm_cmpunord_pd(d, d)) != 0) return true;
    }
    return false;
}
inline bool NonFiniteSse2(const float* y, std::size_t& i, std::size_t hi) {
    for (; hi - i >= 4; i += 4) {
        const __m128 v = _mm_loadu_ps(y + i), d = _mm_sub_ps(v, v);
        if (_mm_movemask_ps(_mm_cmpunord_ps(d, d)) != 0) return true;
    }
    return false;
}

// --- the search of the topology engine ---

// a where the mask is set, else b
inline __m128d SelectTwo(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// SegmentFarthest (detail/scans.h) two points per step over the positions from `from` while two
// are left before `to`; `from` is left at the first position not measured, and best, key and
// bounds take in the points measured
inline void SegmentFarthestSse2(const double* xy, std::uint32_t& from, std::uint32_t to, const double* pa,
                                const double* pb, double& best, std::uint32_t& key, double* bounds) {
    const double vxs = pb[0] - pa[0], vys = pb[1] - pa[1];
    const double length2s = vxs * vxs + vys * vys;
    const __m128d vx = _mm_set1_pd(vxs), vy = _mm_set1_pd(vys), length2 = _mm_set1_pd(length2s);
    const __m128d scale = _mm_set1_pd(length2s > 0.0 ? length2s : 1.0);
    const __m128d ax = _mm_set1_pd(pa[0]), ay = _mm_set1_pd(pa[1]), bx = _mm_set1_pd(pb[0]), by = _mm_set1_pd(pb[1]);
    const __m128d zero = _mm_setzero_pd();
    __m128d bestD = _mm_set1_pd(-1.0), bestK = _mm_setzero_pd();
    __m128d index = _mm_set_pd(static_cast<double>(from) + 1.0, static_cast<double>(from));
    const __m128d two = _mm_set1_pd(2.0);
    __m128d loX = _mm_set1_pd(bounds[0]), loY = _mm_set1_pd(bounds[1]);
    __m128d hiX = _mm_set1_pd(bounds[2]), hiY = _mm_set1_pd(bounds[3]);
    for (; to - from >= 2; from += 2) {
        const double* p = xy + 2 * static_cast<std::size_t>(from);
        const __m128d a = _mm_loadu_pd(p);
        const __m128d b = _mm_loadu_pd(p + 2);
        const __m128d xs = _mm_unpacklo_pd(a, b), ys = _mm_unpackhi_pd(a, b);
        const __m128d wx = _mm_sub_pd(xs, ax), wy = _mm_sub_pd(ys, ay);
        const __m128d along = _mm_add_pd(_mm_mul_pd(vx, wx), _mm_mul_pd(vy, wy));
        const __m128d start = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(wx, wx), _mm_mul_pd(wy, wy)), scale);
        const __m128d ux = _mm_sub_pd(xs, bx), uy = _mm_sub_pd(ys, by);
        const __m128d end = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(ux, ux), _mm_mul_pd(uy, uy)), scale);
        const __m128d cross = _mm_sub_pd(_mm_mul_pd(vx, wy), _mm_mul_pd(vy, wx));
        const __m128d inside = _mm_mul_pd(cross, cross);
        const __m128d d =
            SelectTwo(_mm_cmple_pd(along, zero), start, SelectTwo(_mm_cmple_pd(length2, along), end, inside));
        const __m128d take = _mm_cmpge_pd(d, bestD);
        bestD = SelectTwo(take, d, bestD);
        bestK = SelectTwo(take, index, bestK);
        index = _mm_add_pd(index, two);
        loX = _mm_min_pd(loX, xs);
        loY = _mm_min_pd(loY, ys);
        hiX = _mm_max_pd(hiX, xs);
        hiY = _mm_max_pd(hiY, ys);
    }
    alignas(16) double ds[2], ks[2], box[8];
    _mm_store_pd(ds, bestD);
    _mm_store_pd(ks, bestK);
    for (int lane = 0; lane < 2; ++lane) {
        const auto k = static_cast<std::uint32_t>(ks[lane]);
        if (ds[lane] > best || (ds[lane] == best && ds[lane] >= 0.0 && k > key)) {
            best = ds[lane];
            key = k;
        }
    }
    _mm_store_pd(box, loX);
    _mm_store_pd(box + 2, loY);
    _mm_store_pd(box + 4, hiX);
    _mm_store_pd(box + 6, hiY);
    bounds[0] = std::min({bounds[0], box[0], box[1]});
    bounds[1] = std::min({bounds[1], box[2], box[3]});
    bounds[2] = std::max({bounds[2], box[4], box[5]});
    bounds[3] = std::max({bounds[3], box[6], box[7]});
}

// --- small polylines ---

// FiniteApart (detail/scans.h) on the n double points at `points` (n >= 2), one point per step:
// the squared distance of each point from 1 to n - 2 to the one before it as SquaredDistanceArray
// forms it, and every coordinate minus itself summed, which is a NaN when one is not finite
inline bool FiniteApartSse2(const double* points, std::ptrdiff_t n, double tol2, bool& apart) {
    const __m128d limit = _mm_set_sd(tol2);
    __m128d prev = _mm_loadu_pd(points);
    __m128d bad = _mm_sub_pd(prev, prev), close = _mm_setzero_pd();
    for (std::ptrdiff_t i = 1; i < n - 1; ++i) {
        const __m128d p = _mm_loadu_pd(points + 2 * i), d = _mm_sub_pd(prev, p), sq = _mm_mul_pd(d, d);
        close = _mm_or_pd(close, _mm_cmplt_sd(_mm_add_sd(sq, _mm_unpackhi_pd(sq, sq)), limit));
        bad = _mm_add_pd(bad, _mm_sub_pd(p, p));
        prev = p;
    }
    const __m128d p = _mm_loadu_pd(points + 2 * (n - 1));
    bad = _mm_add_pd(bad, _mm_sub_pd(p, p));
    apart = (_mm_movemask_pd(close) & 1) == 0;
    return _mm_movemask_pd(_mm_cmpunord_pd(bad, bad)) == 0;
}

// a chord of two-dimensional doubles with a point's x and y in the two lanes of one register, for
// the points of a small part measured one at a time
struct PairChordSse2 {
    __m128d a, b, v;  // the ends and end - start
    double cv;        // v . v

    PairChordSse2(const double* s1, const double* s2)
        : a(_mm_loadu_pd(s1)), b(_mm_loadu_pd(s2)), v(_mm_sub_pd(b, a)), cv(SumPair(_mm_mul_pd(v, v))) {}

    // x + y of the lanes of `x`, which is SquaredDistanceArray's and DotArray's sum but for the sign
    // of a zero, which no comparison of theirs tells apart
    static double SumPair(__m128d x) { return _mm_cvtsd_f64(_mm_add_sd(x, _mm_unpackhi_pd(x, x))); }

    // SquaredSegmentDistanceArray<2> of the point at `p`: the same operations in the same order
    double Distance(const double* p) const {
        const __m128d q = _mm_loadu_pd(p), w = _mm_sub_pd(q, a);
        const double cw = SumPair(_mm_mul_pd(w, v));
        __m128d e = w;
        if (!(cw <= 0.0)) {
            if (cv <= cw) {
                e = _mm_sub_pd(q, b);
            } else {
                const double t = Fraction(cw, cv);
                e = _mm_sub_pd(q, _mm_add_pd(a, _mm_mul_pd(_mm_set1_pd(t), v)));
            }
        }
        return SumPair(_mm_mul_pd(e, e));
    }
};

// SquaredSegmentDistanceArray<2> on doubles, as PairChordSse2 measures it
inline double SquaredSegmentDistanceSse2(const double* s1, const double* s2, const double* p) {
    return PairChordSse2(s1, s2).Distance(p);
}

// SquaredSegmentDistanceSse2 as the Measure of SmallSplitter (detail/small_split.h)
struct PairSegmentDistance {
    static double Of(const double* s1, const double* s2, const double* p) {
        return SquaredSegmentDistanceSse2(s1, s2, p);
    }
};

// ScanKeyPoint<2> (detail/split.h) on doubles, one point at a time as PairChordSse2 measures it
inline void ScanKeyPointSse2(const double* coords, const double* s1, const double* s2, std::ptrdiff_t from,
                             std::ptrdiff_t to, KeyPoint<double>& key) {
    const PairChordSse2 chord(s1, s2);
    KeyPoint<double> best = key;
    for (std::ptrdiff_t p = from; p < to; p += 2) {
        const double d = chord.Distance(coords + p);
        if (d >= best.dist2) best = {p, d};
    }
    key = best;
}

}  // namespace lomir::detail

#endif
