// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <type_traits>

#include "core.h"

namespace lomir {

namespace detail {

#if LOMIR_SSE2
// the radial distance pass on contiguous two-dimensional doubles: from each key, two points per
// step are measured (the same sums of squares as SquaredDistanceArray) until one is not closer
// than tol2, which is written and becomes the key
template <class OutputIterator>
OutputIterator RadialDistancePairs(const double* points, std::ptrdiff_t n, double tol2, OutputIterator result) {
    result = WritePoint<2>(points, result);
    const __m128d limit = _mm_set1_pd(tol2);
    std::ptrdiff_t key = 0, i = 1;
    while (i < n - 1) {
        const __m128d kx = _mm_set1_pd(points[2 * key]), ky = _mm_set1_pd(points[2 * key + 1]);
        std::ptrdiff_t found = n - 1;
        for (; i + 1 < n - 1; i += 2) {
            const __m128d a = _mm_loadu_pd(points + 2 * i);
            const __m128d b = _mm_loadu_pd(points + 2 * i + 2);
            const __m128d dx = _mm_sub_pd(_mm_unpacklo_pd(a, b), kx);
            const __m128d dy = _mm_sub_pd(_mm_unpackhi_pd(a, b), ky);
            const __m128d d = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
            // not less than tol2, NaN included
            const int far = _mm_movemask_pd(_mm_cmpnlt_pd(d, limit));
            if (far != 0) {
                found = i + ((far & 1) ? 0 : 1);
                break;
            }
        }
        if (found == n - 1 && i < n - 1) {
            // the one point left before the last
            if (!(SquaredDistanceArray<2>(points + 2 * key, points + 2 * i) < tol2)) found = i;
        }
        if (found == n - 1) break;
        result = WritePoint<2>(points + 2 * found, result);
        key = found;
        i = found + 1;
    }
    return WritePoint<2>(points + 2 * (n - 1), result);
}

// the same on contiguous two-dimensional floats, four points per step
template <class OutputIterator>
OutputIterator RadialDistanceFours(const float* points, std::ptrdiff_t n, float tol2, OutputIterator result) {
    result = WritePoint<2>(points, result);
    const __m128 limit = _mm_set1_ps(tol2);
    std::ptrdiff_t key = 0, i = 1;
    while (i < n - 1) {
        const __m128 kx = _mm_set1_ps(points[2 * key]), ky = _mm_set1_ps(points[2 * key + 1]);
        std::ptrdiff_t found = n - 1;
        for (; i + 3 < n - 1; i += 4) {
            __m128 xs, ys;
            LoadFour(points + 2 * i, xs, ys);
            const __m128 dx = _mm_sub_ps(xs, kx), dy = _mm_sub_ps(ys, ky);
            const __m128 d = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
            const int far = _mm_movemask_ps(_mm_cmpnlt_ps(d, limit));
            if (far != 0) {
                found = i + FirstLane(far);
                break;
            }
        }
        if (found == n - 1) {
            for (; i < n - 1; ++i) {
                if (!(SquaredDistanceArray<2>(points + 2 * key, points + 2 * i) < tol2)) {
                    found = i;
                    break;
                }
            }
        }
        if (found == n - 1) break;
        result = WritePoint<2>(points + 2 * found, result);
        key = found;
        i = found + 1;
    }
    return WritePoint<2>(points + 2 * (n - 1), result);
}
#endif

}  // namespace detail

/// Radial distance: drops every point closer than `tol` to the last kept point.
///
/// Requirements: see core.h. A point at exactly `tol` from the key is kept; the last point is
/// always written. A squared tolerance of 0 copies the input.
/// \param first, last  the input coordinates
/// \param tol          the radial distance tolerance
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyRadialDistance(ForwardIterator first, ForwardIterator last,
                                      detail::ValueType<ForwardIterator> tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;

    const T tol2 = detail::Mul(tol, tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || tol2 == T(0)) return CopyUnchanged(first, last, result);

    const std::ptrdiff_t pointCount = coordinateCount / static_cast<std::ptrdiff_t>(DIM);
#if LOMIR_SSE2
    if constexpr (DIM == 2 && std::is_same_v<T, double> && detail::IsContiguous<ForwardIterator>) {
        return detail::RadialDistancePairs(detail::ContiguousData(first), pointCount, tol2, result);
    }
    if constexpr (DIM == 2 && std::is_same_v<T, float> && detail::IsContiguous<ForwardIterator>) {
        return detail::RadialDistanceFours(detail::ContiguousData(first), pointCount, tol2, result);
    }
#endif
    result = WritePoint<DIM>(first, result);
    auto key = detail::Load<DIM, T>(first);
    ForwardIterator current = detail::Next<DIM>(first);
    for (std::ptrdiff_t i = 1; i < pointCount - 1; ++i) {
        const auto point = detail::Load<DIM, T>(current);
        if (!(detail::SquaredDistanceArray<DIM>(key.data(), point.data()) < tol2)) {
            result = WritePoint<DIM>(current, result);
            key = point;
        }
        current = detail::Next<DIM>(current);
    }
    return WritePoint<DIM>(current, result);
}

}  // namespace lomir
