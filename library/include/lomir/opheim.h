// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "core.h"

namespace lomir {

namespace detail {

#if LOMIR_SSE2
// the first of the points from i to n (exclusive) that is not closer than min2 to the point r0, or n
inline std::ptrdiff_t LeaveRadius(const double* points, std::ptrdiff_t r0, std::ptrdiff_t i, std::ptrdiff_t n,
                                  double min2) {
    const __m128d kx = _mm_set1_pd(points[2 * r0]), ky = _mm_set1_pd(points[2 * r0 + 1]);
    const __m128d limit = _mm_set1_pd(min2);
    for (; i + 1 < n; i += 2) {
        const __m128d a = _mm_loadu_pd(points + 2 * i);
        const __m128d b = _mm_loadu_pd(points + 2 * i + 2);
        const __m128d dx = _mm_sub_pd(_mm_unpacklo_pd(a, b), kx);
        const __m128d dy = _mm_sub_pd(_mm_unpackhi_pd(a, b), ky);
        const __m128d d = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
        const int out = _mm_movemask_pd(_mm_cmpnlt_pd(d, limit));
        if (out != 0) return i + ((out & 1) ? 0 : 1);
    }
    for (; i < n; ++i) {
        if (!(SquaredDistanceArray<2>(points + 2 * r0, points + 2 * i) < min2)) return i;
    }
    return n;
}

#if LOMIR_AVX2
// the corridor scan four points per step, where the processor has AVX2
// (true, with i at the point that left) until fewer than four points are left (false)
__attribute__((target("avx2"))) inline bool LeaveCorridorAvx2(const double* points, std::ptrdiff_t r0,
                                                              std::ptrdiff_t r1, std::ptrdiff_t& i, std::ptrdiff_t n,
                                                              double min2, double max2) {
    const double* s = points + 2 * r0;
    const std::array<double, 2> v = Difference<2>(points + 2 * r1, s);
    const double cv = DotArray<2>(v.data(), v.data());
    const __m256d sx = _mm256_set1_pd(s[0]), sy = _mm256_set1_pd(s[1]);
    const __m256d vx = _mm256_set1_pd(v[0]), vy = _mm256_set1_pd(v[1]);
    const __m256d cvf = _mm256_set1_pd(static_cast<double>(static_cast<float>(cv)));
    const __m256d near = _mm256_set1_pd(min2), reach = _mm256_set1_pd(max2);
    const __m256d zero = _mm256_setzero_pd();
    for (; i + 3 < n; i += 4) {
        __m256d px, py;
        LoadFour(points + 2 * i, px, py);
        const __m256d wx = _mm256_sub_pd(px, sx), wy = _mm256_sub_pd(py, sy);
        const __m256d toKey = _mm256_add_pd(_mm256_mul_pd(wx, wx), _mm256_mul_pd(wy, wy));
        const __m256d cw = _mm256_add_pd(_mm256_mul_pd(wx, vx), _mm256_mul_pd(wy, vy));
        const __m256d t = _mm256_div_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(cw)), cvf);
        const __m256d dx = _mm256_sub_pd(px, _mm256_add_pd(sx, _mm256_mul_pd(t, vx)));
        const __m256d dy = _mm256_sub_pd(py, _mm256_add_pd(sy, _mm256_mul_pd(t, vy)));
        const __m256d toLine = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
        const __m256d toRay = _mm256_blendv_pd(toLine, toKey, _mm256_cmp_pd(cw, zero, _CMP_LE_OQ));
        const __m256d inside =
            _mm256_and_pd(_mm256_cmp_pd(toKey, reach, _CMP_LT_OQ), _mm256_cmp_pd(toRay, near, _CMP_LT_OQ));
        const int out = _mm256_movemask_pd(inside) ^ 15;
        if (out != 0) {
            i += FirstOfFour(out);
            return true;
        }
    }
    return false;
}
#endif

// the first of the points from i to n (exclusive) that is not both closer than max2 to r0 and
// closer than min2 to the ray from r0 through r1, or n; lane by lane the same operations as
// SquaredDistanceArray and SquaredRayDistanceArray (both branches computed, one selected)
inline std::ptrdiff_t LeaveCorridor(const double* points, std::ptrdiff_t r0, std::ptrdiff_t r1, std::ptrdiff_t i,
                                    std::ptrdiff_t n, double min2, double max2) {
    const double* s = points + 2 * r0;
    const std::array<double, 2> v = Difference<2>(points + 2 * r1, s);
    const double cv = DotArray<2>(v.data(), v.data());
    // a ray of length 0 takes t = 0 without dividing
#if LOMIR_AVX2
    if (cv != 0.0 && n - i >= 8 && HaveAvx2() && LeaveCorridorAvx2(points, r0, r1, i, n, min2, max2)) return i;
#endif
    if (cv != 0.0) {
        const __m128d sx = _mm_set1_pd(s[0]), sy = _mm_set1_pd(s[1]);
        const __m128d vx = _mm_set1_pd(v[0]), vy = _mm_set1_pd(v[1]);
        const __m128d cvf = _mm_set1_pd(static_cast<double>(static_cast<float>(cv)));
        const __m128d near = _mm_set1_pd(min2), reach = _mm_set1_pd(max2);
        const __m128d zero = _mm_setzero_pd();
        for (; i + 1 < n; i += 2) {
            const __m128d a = _mm_loadu_pd(points + 2 * i);
            const __m128d b = _mm_loadu_pd(points + 2 * i + 2);
            const __m128d px = _mm_unpacklo_pd(a, b), py = _mm_unpackhi_pd(a, b);
            const __m128d wx = _mm_sub_pd(px, sx), wy = _mm_sub_pd(py, sy);
            // the squared distance to r0 is the same sum of squares whichever way round
            const __m128d toKey = _mm_add_pd(_mm_mul_pd(wx, wx), _mm_mul_pd(wy, wy));
            const __m128d cw = _mm_add_pd(_mm_mul_pd(wx, vx), _mm_mul_pd(wy, vy));
            const __m128d t = _mm_div_pd(_mm_cvtps_pd(_mm_cvtpd_ps(cw)), cvf);
            const __m128d dx = _mm_sub_pd(px, _mm_add_pd(sx, _mm_mul_pd(t, vx)));
            const __m128d dy = _mm_sub_pd(py, _mm_add_pd(sy, _mm_mul_pd(t, vy)));
            const __m128d toLine = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
            const __m128d behind = _mm_cmple_pd(cw, zero);
            const __m128d toRay = _mm_or_pd(_mm_and_pd(behind, toKey), _mm_andnot_pd(behind, toLine));
            const __m128d inside = _mm_and_pd(_mm_cmplt_pd(toKey, reach), _mm_cmplt_pd(toRay, near));
            const int out = _mm_movemask_pd(inside) ^ 3;
            if (out != 0) return i + ((out & 1) ? 0 : 1);
        }
    }
    for (; i < n; ++i) {
        const double* p = points + 2 * i;
        if (!(SquaredDistanceArray<2>(s, p) < max2 && SquaredRayDistanceArray<2>(s, points + 2 * r1, p) < min2))
            return i;
    }
    return n;
}

#if LOMIR_AVX2
// the two float scans eight points per step, where the processor has AVX2
// (true, with i at the point that left) until fewer than eight points are left (false)
__attribute__((target("avx2"))) inline bool LeaveRadiusAvx2(const float* points, std::ptrdiff_t r0, std::ptrdiff_t& i,
                                                            std::ptrdiff_t n, float min2) {
    const __m256 kx = _mm256_set1_ps(points[2 * r0]), ky = _mm256_set1_ps(points[2 * r0 + 1]);
    const __m256 limit = _mm256_set1_ps(min2);
    for (; i + 7 < n; i += 8) {
        __m256 xs, ys;
        LoadEight(points + 2 * i, xs, ys);
        const __m256 dx = _mm256_sub_ps(xs, kx), dy = _mm256_sub_ps(ys, ky);
        const __m256 d = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
        // not less than min2, NaN included
        const int out = _mm256_movemask_ps(_mm256_cmp_ps(d, limit, _CMP_NLT_UQ));
        if (out != 0) {
            i += FirstOfEight(out);
            return true;
        }
    }
    return false;
}

// the movemask of the eight float points at `points` that lie both within max2 of s and within min2
// of the ray from s along v, lane by lane the same operations as LeaveCorridor
__attribute__((target("avx2"))) inline int CorridorEight(const float* points, __m256 sx, __m256 sy, __m256 vx,
                                                         __m256 vy, __m256d vxd, __m256d vyd, __m256d cvd, __m256 near,
                                                         __m256 reach) {
    __m256 xs, ys;
    LoadEight(points, xs, ys);
    const __m256 wx = _mm256_sub_ps(xs, sx), wy = _mm256_sub_ps(ys, sy);
    const __m256 toKey = _mm256_add_ps(_mm256_mul_ps(wx, wx), _mm256_mul_ps(wy, wy));
    const __m256 cw = _mm256_add_ps(_mm256_mul_ps(wx, vx), _mm256_mul_ps(wy, vy));
    __m256d tLow, tHigh;
    FractionEight(cw, cvd, tLow, tHigh);
    const __m256 dx = _mm256_sub_ps(xs, ProjectEight(sx, tLow, tHigh, vxd));
    const __m256 dy = _mm256_sub_ps(ys, ProjectEight(sy, tLow, tHigh, vyd));
    const __m256 toLine = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
    const __m256 toRay = _mm256_blendv_ps(toLine, toKey, _mm256_cmp_ps(cw, _mm256_setzero_ps(), _CMP_LE_OQ));
    return _mm256_movemask_ps(
        _mm256_and_ps(_mm256_cmp_ps(toKey, reach, _CMP_LT_OQ), _mm256_cmp_ps(toRay, near, _CMP_LT_OQ)));
}

__attribute__((target("avx2"))) inline bool LeaveCorridorAvx2(const float* points, std::ptrdiff_t r0, std::ptrdiff_t r1,
                                                              std::ptrdiff_t& i, std::ptrdiff_t n, float min2,
                                                              float max2) {
    const float* s = points + 2 * r0;
    const std::array<float, 2> v = Difference<2>(points + 2 * r1, s);
    const float cv = DotArray<2>(v.data(), v.data());
    const __m256 sx = _mm256_set1_ps(s[0]), sy = _mm256_set1_ps(s[1]);
    const __m256 vx = _mm256_set1_ps(v[0]), vy = _mm256_set1_ps(v[1]);
    const __m256d vxd = _mm256_set1_pd(v[0]), vyd = _mm256_set1_pd(v[1]);
    const __m256d cvd = _mm256_set1_pd(static_cast<double>(cv));
    const __m256 near = _mm256_set1_ps(min2), reach = _mm256_set1_ps(max2);
    // the first four blocks exactly: a short corridor ends there without paying for the bound below
    for (int lead = 0; lead < 4 && i + 7 < n; ++lead, i += 8) {
        const int out = CorridorEight(points + 2 * i, sx, sy, vx, vy, vxd, vyd, cvd, near, reach) ^ 255;
        if (out != 0) {
            i += FirstOfEight(out);
            return true;
        }
    }
    // Then the quick bound (QuickLineBound) on the distance from the ray's line, in float alone;
    // the distance from the key and the side of the key are exact already. A block that the bound
    // cannot place inside is measured exactly, and after two such blocks in a row the corridor goes
    // on exactly.
    if (QuickLineBound::Applies(min2, cv)) {
        const QuickLineBound quick(s, v.data(), cv, min2);
        const __m256 zero = _mm256_setzero_ps();
        int unsettled = 0;
        for (; i + 7 < n; i += 8) {
            __m256 xs, ys;
            LoadEight(points + 2 * i, xs, ys);
            const __m256 wx = _mm256_sub_ps(xs, sx), wy = _mm256_sub_ps(ys, sy);
            const __m256 toKey = _mm256_add_ps(_mm256_mul_ps(wx, wx), _mm256_mul_ps(wy, wy));
            const __m256 cw = _mm256_add_ps(_mm256_mul_ps(wx, vx), _mm256_mul_ps(wy, vy));
            const __m256 bound = quick.Bound(xs, ys, sx, sy, vx, vy, cw);
            const __m256 toRay = _mm256_blendv_ps(bound, toKey, _mm256_cmp_ps(cw, zero, _CMP_LE_OQ));
            const __m256 toRayLimit = _mm256_blendv_ps(quick.sure, near, _mm256_cmp_ps(cw, zero, _CMP_LE_OQ));
            const __m256 settled =
                _mm256_and_ps(_mm256_cmp_ps(toKey, reach, _CMP_LT_OQ), _mm256_cmp_ps(toRay, toRayLimit, _CMP_LT_OQ));
            if (_mm256_movemask_ps(settled) == 255) {
                unsettled = 0;
                continue;
            }
            const int out = CorridorEight(points + 2 * i, sx, sy, vx, vy, vxd, vyd, cvd, near, reach) ^ 255;
            if (out != 0) {
                i += FirstOfEight(out);
                return true;
            }
            if (++unsettled == 2) {
                i += 8;
                break;
            }
        }
    }
    for (; i + 7 < n; i += 8) {
        const int out = CorridorEight(points + 2 * i, sx, sy, vx, vy, vxd, vyd, cvd, near, reach) ^ 255;
        if (out != 0) {
            i += FirstOfEight(out);
            return true;
        }
    }
    return false;
}
#endif

// the same two scans on two-dimensional floats, four points per step; the fraction t and the
// products t * v are formed in double, as in SquaredRayDistanceArray for float
inline std::ptrdiff_t LeaveRadius(const float* points, std::ptrdiff_t r0, std::ptrdiff_t i, std::ptrdiff_t n,
                                  float min2) {
#if LOMIR_AVX2
    if (n - i >= 16 && HaveAvx2() && LeaveRadiusAvx2(points, r0, i, n, min2)) return i;
#endif
    const __m128 kx = _mm_set1_ps(points[2 * r0]), ky = _mm_set1_ps(points[2 * r0 + 1]);
    const __m128 limit = _mm_set1_ps(min2);
    for (; i + 3 < n; i += 4) {
        __m128 xs, ys;
        LoadFour(points + 2 * i, xs, ys);
        const __m128 dx = _mm_sub_ps(xs, kx), dy = _mm_sub_ps(ys, ky);
        const __m128 d = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        const int out = _mm_movemask_ps(_mm_cmpnlt_ps(d, limit));
        if (out != 0) return i + FirstLane(out);
    }
    for (; i < n; ++i) {
        if (!(SquaredDistanceArray<2>(points + 2 * r0, points + 2 * i) < min2)) return i;
    }
    return n;
}

inline std::ptrdiff_t LeaveCorridor(const float* points, std::ptrdiff_t r0, std::ptrdiff_t r1, std::ptrdiff_t i,
                                    std::ptrdiff_t n, float min2, float max2) {
    const float* s = points + 2 * r0;
    const std::array<float, 2> v = Difference<2>(points + 2 * r1, s);
    const float cv = DotArray<2>(v.data(), v.data());
#if LOMIR_AVX2
    if (cv != 0.0f && n - i >= 16 && HaveAvx2() && LeaveCorridorAvx2(points, r0, r1, i, n, min2, max2)) return i;
#endif
    if (cv != 0.0f) {
        const __m128 sx = _mm_set1_ps(s[0]), sy = _mm_set1_ps(s[1]);
        const __m128 vx = _mm_set1_ps(v[0]), vy = _mm_set1_ps(v[1]);
        const __m128d vxd = _mm_set1_pd(v[0]), vyd = _mm_set1_pd(v[1]);
        const __m128d cvd = _mm_set1_pd(static_cast<double>(cv));
        const __m128 near = _mm_set1_ps(min2), reach = _mm_set1_ps(max2);
        const __m128 zero = _mm_setzero_ps();
        for (; i + 3 < n; i += 4) {
            __m128 xs, ys;
            LoadFour(points + 2 * i, xs, ys);
            const __m128 wx = _mm_sub_ps(xs, sx), wy = _mm_sub_ps(ys, sy);
            const __m128 toKey = _mm_add_ps(_mm_mul_ps(wx, wx), _mm_mul_ps(wy, wy));
            const __m128 cw = _mm_add_ps(_mm_mul_ps(wx, vx), _mm_mul_ps(wy, vy));
            __m128d tLow, tHigh;
            FractionFour(cw, cvd, tLow, tHigh);
            const __m128 dx = _mm_sub_ps(xs, ProjectFour(sx, tLow, tHigh, vxd));
            const __m128 dy = _mm_sub_ps(ys, ProjectFour(sy, tLow, tHigh, vyd));
            const __m128 toLine = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
            const __m128 behind = _mm_cmple_ps(cw, zero);
            const __m128 toRay = _mm_or_ps(_mm_and_ps(behind, toKey), _mm_andnot_ps(behind, toLine));
            const __m128 inside = _mm_and_ps(_mm_cmplt_ps(toKey, reach), _mm_cmplt_ps(toRay, near));
            const int out = _mm_movemask_ps(inside) ^ 15;
            if (out != 0) return i + FirstLane(out);
        }
    }
    for (; i < n; ++i) {
        const float* p = points + 2 * i;
        if (!(SquaredDistanceArray<2>(s, p) < max2 && SquaredRayDistanceArray<2>(s, points + 2 * r1, p) < min2))
            return i;
    }
    return n;
}

// Opheim on contiguous two-dimensional doubles or floats: a radius, then a corridor, at a time
template <class T, class OutputIterator>
OutputIterator OpheimPairs(const T* points, std::ptrdiff_t n, T min2, T max2, OutputIterator result) {
    result = WritePoint<2>(points, result);
    std::ptrdiff_t r0 = 0, j = 2;
    while (j < n) {
        // skip the points within the minimum distance of the key; the point before the first one
        // outside fixes the ray, and that point is tested against the corridor at once
        j = LeaveRadius(points, r0, j, n, min2);
        if (j == n) break;
        j = LeaveCorridor(points, r0, j - 1, j, n, min2, max2);
        if (j == n) break;
        result = WritePoint<2>(points + 2 * (j - 1), result);
        r0 = j - 1;
        ++j;
    }
    return WritePoint<2>(points + 2 * (n - 1), result);
}
#endif

}  // namespace detail

/// Opheim: from each key, skips the points within `min_tol` of it, fixes a ray from the key
/// through the point before the first one outside that radius, and drops the following points
/// while they stay within `max_tol` of the key and within `min_tol` of the ray.
///
/// Requirements: see core.h. All three comparisons are strict. A squared `min_tol` or `max_tol`
/// of 0 copies the input; no relation between the two is required.
/// \param first, last  the input coordinates
/// \param min_tol      the radius skipped around the key, and the half-width of the ray's corridor
/// \param max_tol      the largest distance from the key that a dropped point may have
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyOpheim(ForwardIterator first, ForwardIterator last, detail::ValueType<ForwardIterator> min_tol,
                              detail::ValueType<ForwardIterator> max_tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;

    const T min2 = detail::Mul(min_tol, min_tol);
    const T max2 = detail::Mul(max_tol, max_tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || min2 == T(0) || max2 == T(0)) {
        return CopyUnchanged(first, last, result);
    }

#if LOMIR_SSE2
    constexpr bool scannable =
        DIM == 2 && detail::IsContiguous<ForwardIterator> && (std::is_same_v<T, double> || std::is_same_v<T, float>);
    if constexpr (scannable) {
        return detail::OpheimPairs(detail::ContiguousData(first), coordinateCount / 2, min2, max2, result);
    }
#endif
    result = WritePoint<DIM>(first, result);
    auto r0 = detail::Load<DIM, T>(first);
    auto r1 = r0;
    bool rayDefined = false;
    ForwardIterator pi = detail::Next<DIM>(first);
    for (ForwardIterator pj = detail::Next<DIM>(pi); pj != last; pi = pj, pj = detail::Next<DIM>(pj)) {
        const auto point = detail::Load<DIM, T>(pj);
        const T keyDistance = detail::SquaredDistanceArray<DIM>(r0.data(), point.data());
        if (!rayDefined) {
            if (keyDistance < min2) continue;
            // the ray runs through the point before the first one outside the radius
            r1 = detail::Load<DIM, T>(pi);
            rayDefined = true;
        }
        if (keyDistance < max2 && detail::SquaredRayDistanceArray<DIM>(r0.data(), r1.data(), point.data()) < min2) {
            continue;
        }
        result = WritePoint<DIM>(pi, result);
        r0 = detail::Load<DIM, T>(pi);
        rayDefined = false;
    }
    // pi is now the last point
    return WritePoint<DIM>(pi, result);
}

}  // namespace lomir
