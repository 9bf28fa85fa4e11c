// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "core.h"

namespace lomir {

namespace detail {

#if LOMIR_SSE2
#if LOMIR_AVX2
// the same four points per step, where the processor has AVX2
// (true, with i at the point that left) until fewer than four points are left (false)
__attribute__((target("avx2"))) inline bool LeaveStripAvx2(const double* points, std::ptrdiff_t key,
                                                           std::ptrdiff_t direction, std::ptrdiff_t& i,
                                                           std::ptrdiff_t n, double tol2) {
    const double* l1 = points + 2 * key;
    const std::array<double, 2> v = Difference<2>(points + 2 * direction, l1);
    const double cv = DotArray<2>(v.data(), v.data());
    const __m256d lx = _mm256_set1_pd(l1[0]), ly = _mm256_set1_pd(l1[1]);
    const __m256d vx = _mm256_set1_pd(v[0]), vy = _mm256_set1_pd(v[1]);
    const __m256d cvf = _mm256_set1_pd(static_cast<double>(static_cast<float>(cv)));
    const __m256d limit = _mm256_set1_pd(tol2);
    for (; i + 3 < n; i += 4) {
        __m256d px, py;
        LoadFour(points + 2 * i, px, py);
        const __m256d wx = _mm256_sub_pd(px, lx), wy = _mm256_sub_pd(py, ly);
        const __m256d cw = _mm256_add_pd(_mm256_mul_pd(wx, vx), _mm256_mul_pd(wy, vy));
        const __m256d t = _mm256_div_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(cw)), cvf);
        const __m256d dx = _mm256_sub_pd(px, _mm256_add_pd(lx, _mm256_mul_pd(t, vx)));
        const __m256d dy = _mm256_sub_pd(py, _mm256_add_pd(ly, _mm256_mul_pd(t, vy)));
        const __m256d d = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
        // not less than tol2, NaN included
        const int out = _mm256_movemask_pd(_mm256_cmp_pd(d, limit, _CMP_NLT_UQ));
        if (out != 0) {
            i += FirstOfFour(out);
            return true;
        }
    }
    return false;
}
#endif

// the first of the points from i to n (exclusive) that is not closer than tol2 to the line through
// the points `key` and `direction`, or n; two points per step, lane by lane the same operations as
// SquaredLineDistanceArray
inline std::ptrdiff_t LeaveStrip(const double* points, std::ptrdiff_t key, std::ptrdiff_t direction, std::ptrdiff_t i,
                                 std::ptrdiff_t n, double tol2) {
    const double* l1 = points + 2 * key;
    const std::array<double, 2> v = Difference<2>(points + 2 * direction, l1);
    const double cv = DotArray<2>(v.data(), v.data());
    // a degenerate line takes t = 0 without dividing
#if LOMIR_AVX2
    if (cv != 0.0 && n - i >= 8 && HaveAvx2() && LeaveStripAvx2(points, key, direction, i, n, tol2)) return i;
#endif
    if (cv != 0.0) {
        const __m128d lx = _mm_set1_pd(l1[0]), ly = _mm_set1_pd(l1[1]);
        const __m128d vx = _mm_set1_pd(v[0]), vy = _mm_set1_pd(v[1]);
        const __m128d cvf = _mm_set1_pd(static_cast<double>(static_cast<float>(cv)));
        const __m128d limit = _mm_set1_pd(tol2);
        for (; i + 1 < n; i += 2) {
            const __m128d a = _mm_loadu_pd(points + 2 * i);
            const __m128d b = _mm_loadu_pd(points + 2 * i + 2);
            const __m128d px = _mm_unpacklo_pd(a, b), py = _mm_unpackhi_pd(a, b);
            const __m128d wx = _mm_sub_pd(px, lx), wy = _mm_sub_pd(py, ly);
            const __m128d cw = _mm_add_pd(_mm_mul_pd(wx, vx), _mm_mul_pd(wy, vy));
            const __m128d t = _mm_div_pd(_mm_cvtps_pd(_mm_cvtpd_ps(cw)), cvf);
            const __m128d dx = _mm_sub_pd(px, _mm_add_pd(lx, _mm_mul_pd(t, vx)));
            const __m128d dy = _mm_sub_pd(py, _mm_add_pd(ly, _mm_mul_pd(t, vy)));
            const __m128d d = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
            const int out = _mm_movemask_pd(_mm_cmpnlt_pd(d, limit));
            if (out != 0) return i + ((out & 1) ? 0 : 1);
        }
    }
    for (; i < n; ++i) {
        if (!(SquaredLineDistanceArray<2>(l1, points + 2 * direction, points + 2 * i) < tol2)) return i;
    }
    return n;
}

#if LOMIR_AVX2
// the squared distances of the eight float points at `points` from the line through l with
// direction v, lane by lane the same operations as SquaredLineDistanceArray for float
__attribute__((target("avx2"))) inline __m256 LineDistanceEight(const float* points, __m256 lx, __m256 ly, __m256 vx,
                                                                __m256 vy, __m256d vxd, __m256d vyd, __m256d cvd) {
    __m256 xs, ys;
    LoadEight(points, xs, ys);
    const __m256 wx = _mm256_sub_ps(xs, lx), wy = _mm256_sub_ps(ys, ly);
    const __m256 cw = _mm256_add_ps(_mm256_mul_ps(wx, vx), _mm256_mul_ps(wy, vy));
    __m256d tLow, tHigh;
    FractionEight(cw, cvd, tLow, tHigh);
    const __m256 dx = _mm256_sub_ps(xs, ProjectEight(lx, tLow, tHigh, vxd));
    const __m256 dy = _mm256_sub_ps(ys, ProjectEight(ly, tLow, tHigh, vyd));
    return _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
}

// the float scan eight points per step, where the processor has AVX2
// (true, with i at the point that left) until fewer than eight points are left (false)
__attribute__((target("avx2"))) inline bool LeaveStripAvx2(const float* points, std::ptrdiff_t key,
                                                           std::ptrdiff_t direction, std::ptrdiff_t& i,
                                                           std::ptrdiff_t n, float tol2) {
    const float* l1 = points + 2 * key;
    const std::array<float, 2> v = Difference<2>(points + 2 * direction, l1);
    const float cv = DotArray<2>(v.data(), v.data());
    const __m256 lx = _mm256_set1_ps(l1[0]), ly = _mm256_set1_ps(l1[1]);
    const __m256 vx = _mm256_set1_ps(v[0]), vy = _mm256_set1_ps(v[1]);
    const __m256d vxd = _mm256_set1_pd(v[0]), vyd = _mm256_set1_pd(v[1]);
    const __m256d cvd = _mm256_set1_pd(static_cast<double>(cv));
    const __m256 limit = _mm256_set1_ps(tol2);
    // the first four blocks exactly: a short strip ends there without paying for the bound below
    for (int lead = 0; lead < 4 && i + 7 < n; ++lead, i += 8) {
        const __m256 d = LineDistanceEight(points + 2 * i, lx, ly, vx, vy, vxd, vyd, cvd);
        const int out = _mm256_movemask_ps(_mm256_cmp_ps(d, limit, _CMP_NLT_UQ));
        if (out != 0) {
            i += FirstOfEight(out);
            return true;
        }
    }
    // then the quick bound (QuickLineBound); a block it cannot place inside is measured exactly,
    // and after two such blocks in a row the strip goes on exactly
    if (QuickLineBound::Applies(tol2, cv)) {
        const QuickLineBound quick(l1, v.data(), cv, tol2);
        int unsettled = 0;
        for (; i + 7 < n; i += 8) {
            __m256 xs, ys;
            LoadEight(points + 2 * i, xs, ys);
            const __m256 wx = _mm256_sub_ps(xs, lx), wy = _mm256_sub_ps(ys, ly);
            const __m256 cw = _mm256_add_ps(_mm256_mul_ps(wx, vx), _mm256_mul_ps(wy, vy));
            const __m256 bound = quick.Bound(xs, ys, lx, ly, vx, vy, cw);
            // NaN and infinity fail, and are measured exactly
            if (_mm256_movemask_ps(_mm256_cmp_ps(bound, quick.sure, _CMP_LT_OQ)) == 255) {
                unsettled = 0;
                continue;
            }
            const __m256 d = LineDistanceEight(points + 2 * i, lx, ly, vx, vy, vxd, vyd, cvd);
            const int out = _mm256_movemask_ps(_mm256_cmp_ps(d, limit, _CMP_NLT_UQ));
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
        const __m256 d = LineDistanceEight(points + 2 * i, lx, ly, vx, vy, vxd, vyd, cvd);
        // not less than tol2, NaN included
        const int out = _mm256_movemask_ps(_mm256_cmp_ps(d, limit, _CMP_NLT_UQ));
        if (out != 0) {
            i += FirstOfEight(out);
            return true;
        }
    }
    return false;
}
#endif

// the same on two-dimensional floats, four points per step; the fraction t and the products t * v
// are formed in double, as in SquaredLineDistanceArray for float
inline std::ptrdiff_t LeaveStrip(const float* points, std::ptrdiff_t key, std::ptrdiff_t direction, std::ptrdiff_t i,
                                 std::ptrdiff_t n, float tol2) {
    const float* l1 = points + 2 * key;
    const std::array<float, 2> v = Difference<2>(points + 2 * direction, l1);
    const float cv = DotArray<2>(v.data(), v.data());
#if LOMIR_AVX2
    if (cv != 0.0f && n - i >= 16 && HaveAvx2() && LeaveStripAvx2(points, key, direction, i, n, tol2)) return i;
#endif
    if (cv != 0.0f) {
        const __m128 lx = _mm_set1_ps(l1[0]), ly = _mm_set1_ps(l1[1]);
        const __m128 vx = _mm_set1_ps(v[0]), vy = _mm_set1_ps(v[1]);
        const __m128d vxd = _mm_set1_pd(v[0]), vyd = _mm_set1_pd(v[1]);
        const __m128d cvd = _mm_set1_pd(static_cast<double>(cv));
        const __m128 limit = _mm_set1_ps(tol2);
        for (; i + 3 < n; i += 4) {
            __m128 xs, ys;
            LoadFour(points + 2 * i, xs, ys);
            const __m128 wx = _mm_sub_ps(xs, lx), wy = _mm_sub_ps(ys, ly);
            const __m128 cw = _mm_add_ps(_mm_mul_ps(wx, vx), _mm_mul_ps(wy, vy));
            __m128d tLow, tHigh;
            FractionFour(cw, cvd, tLow, tHigh);
            const __m128 dx = _mm_sub_ps(xs, ProjectFour(lx, tLow, tHigh, vxd));
            const __m128 dy = _mm_sub_ps(ys, ProjectFour(ly, tLow, tHigh, vyd));
            const __m128 d = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
            const int out = _mm_movemask_ps(_mm_cmpnlt_ps(d, limit));
            if (out != 0) return i + FirstLane(out);
        }
    }
    for (; i < n; ++i) {
        if (!(SquaredLineDistanceArray<2>(l1, points + 2 * direction, points + 2 * i) < tol2)) return i;
    }
    return n;
}

// Reumann-Witkam on contiguous two-dimensional doubles or floats, a strip at a time
template <class T, class OutputIterator>
OutputIterator ReumannWitkamPairs(const T* points, std::ptrdiff_t n, T tol2, OutputIterator result) {
    result = WritePoint<2>(points, result);
    std::ptrdiff_t key = 0, direction = 1, i = 2;
    while ((i = LeaveStrip(points, key, direction, i, n, tol2)) < n) {
        // the point before the one that left becomes the key; the strip turns towards the leaver
        result = WritePoint<2>(points + 2 * (i - 1), result);
        key = i - 1;
        direction = i;
        ++i;
    }
    return WritePoint<2>(points + 2 * (n - 1), result);
}
#endif

}  // namespace detail

/// Reumann-Witkam: keeps the points where the polyline leaves a strip of half-width `tol` around
/// the infinite line through the current key and the point after it.
///
/// Requirements: see core.h. A point at exactly `tol` from the line leaves the strip. A squared
/// tolerance of 0 copies the input.
/// \param first, last  the input coordinates
/// \param tol          half the width of the strip
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyReumannWitkam(ForwardIterator first, ForwardIterator last,
                                     detail::ValueType<ForwardIterator> tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;

    const T tol2 = detail::Mul(tol, tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || tol2 == T(0)) return CopyUnchanged(first, last, result);

#if LOMIR_SSE2
    constexpr bool scannable =
        DIM == 2 && detail::IsContiguous<ForwardIterator> && (std::is_same_v<T, double> || std::is_same_v<T, float>);
    if constexpr (scannable) {
        return detail::ReumannWitkamPairs(detail::ContiguousData(first), coordinateCount / 2, tol2, result);
    }
#endif
    result = WritePoint<DIM>(first, result);
    auto key = detail::Load<DIM, T>(first);
    ForwardIterator prev = detail::Next<DIM>(first);
    auto prevPoint = detail::Load<DIM, T>(prev);
    // the strip's direction and its squared length change only with the key; per point the same
    // operations as SquaredLineDistanceArray remain
    auto v = detail::Difference<DIM>(prevPoint.data(), key.data());
    T cv = detail::DotArray<DIM>(v.data(), v.data());
    // the second point only fixes the first strip's direction; testing starts at the third
    for (ForwardIterator p = detail::Next<DIM>(prev); p != last; prev = p, p = detail::Next<DIM>(p)) {
        const auto point = detail::Load<DIM, T>(p);
        const auto w = detail::Difference<DIM>(point.data(), key.data());
        const double t = detail::Fraction(detail::DotArray<DIM>(w.data(), v.data()), cv);
        const auto proj = detail::ProjectArray<DIM>(key.data(), v.data(), t);
        if (detail::SquaredDistanceArray<DIM>(point.data(), proj.data()) < tol2) {
            prevPoint = point;
            continue;
        }
        result = WritePoint<DIM>(prev, result);
        key = prevPoint;
        prevPoint = point;
        v = detail::Difference<DIM>(point.data(), key.data());
        cv = detail::DotArray<DIM>(v.data(), v.data());
    }
    return WritePoint<DIM>(prev, result);
}

}  // namespace lomir
