// SPDX-License-Identifier: MIT
#pragma once

/// \file core.h
/// Conventions and geometry primitives shared by every lomir routine.
///
/// Requirements, common to all routines:
///  1. The input is a range [first, last) of coordinates interleaved by point: point i occupies the
///     DIM coordinates starting at position i * DIM. DIM is at least 1.
///  2. The input iterators are forward iterators (multi-pass); Lang needs bidirectional ones.
///     Nothing assumes random access, so a std::list works everywhere.
///  3. All arithmetic happens in the input's value type V: differences, dot products, squared
///     distances and the squared tolerance. Tolerances are passed as V, so an integer input takes
///     an integer tolerance. Distances are always compared squared.
///  4. Input that a routine cannot simplify (a coordinate count that is not a multiple of DIM,
///     fewer than three points, a parameter that fails the routine's checks) is copied to the
///     output unchanged.
///  5. Only whole input points are written, unchanged, in input order, each at most once; a
///     routine whose checks pass writes the first point first and the last point last.
///  6. Every routine returns `result` advanced past the last coordinate written.
///
/// Integer arithmetic wraps around modulo 2^N (it is carried out in the unsigned type, so it is
/// defined behaviour); the exact results assume that the compiler does not contract floating-point
/// multiply-adds (-ffp-contract=off).

#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <type_traits>
#include <vector>

#include "indices.h"

// LOMIR_NO_SIMD keeps every routine on its portable one-point-at-a-time code, and LOMIR_NO_AVX2
// on SSE2 where AVX2 would be chosen; the results are the same on every path
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LOMIR_NO_SIMD)
#include <emmintrin.h>
#define LOMIR_SSE2 1
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(LOMIR_NO_AVX2)
// wider scans where the processor has AVX2, chosen at run time, so that no build flag is needed;
// those functions enable AVX2 alone, without FMA, so nothing can be contracted
#include <immintrin.h>
#define LOMIR_AVX2 1
#endif
#endif

namespace lomir {

namespace detail {

template <class It, class Tag>
constexpr bool IsA = std::is_base_of_v<Tag, typename std::iterator_traits<It>::iterator_category>;

template <class It>
using ValueType = std::remove_cv_t<typename std::iterator_traits<It>::value_type>;

// the unsigned type in which integer arithmetic wraps (at least unsigned int, so that no operand
// is promoted back to a signed type)
template <class T, bool = std::is_integral_v<T>>
struct WideType {
    using type = T;
};
template <class T>
struct WideType<T, true> {
    using type = std::common_type_t<std::make_unsigned_t<T>, unsigned>;
};
template <class T>
using Wide = typename WideType<T>::type;

// integer arithmetic that wraps instead of overflowing; plain arithmetic for floating point
template <class T>
constexpr T Add(T a, T b) noexcept {
    if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(static_cast<Wide<T>>(a) + static_cast<Wide<T>>(b));
    } else {
        return a + b;
    }
}

template <class T>
constexpr T Sub(T a, T b) noexcept {
    if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(static_cast<Wide<T>>(a) - static_cast<Wide<T>>(b));
    } else {
        return a - b;
    }
}

template <class T>
constexpr T Mul(T a, T b) noexcept {
    if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(static_cast<Wide<T>>(a) * static_cast<Wide<T>>(b));
    } else {
        return a * b;
    }
}

// converts a floating-point value to an integer type by truncation toward zero; values outside
// the type's range saturate and NaN gives 0, where a plain conversion would be undefined
template <class T>
constexpr T Truncate(double value) noexcept {
    constexpr double lower = static_cast<double>(std::numeric_limits<T>::min());
    // 2^N for unsigned types, 2^(N-1) for signed ones: both exact in double
    constexpr double upper =
        std::is_signed_v<T> ? -lower : 2.0 * static_cast<double>(std::numeric_limits<T>::max() / 2 + 1);
    // the common case first: one range test, which NaN fails
    if (value > lower - 1.0 && value < upper) return static_cast<T>(value);
    if (!(value == value)) return T(0);
    if (value >= upper) return std::numeric_limits<T>::max();
    if (value <= lower - 1.0) return std::numeric_limits<T>::min();
    return static_cast<T>(value);
}

// the fraction t along a segment: both dot products rounded to float, the quotient kept in double
template <class T>
constexpr double Fraction(T cw, T cv) noexcept {
    if (cv == T(0)) return 0.0;
    return static_cast<double>(static_cast<float>(cw)) / static_cast<double>(static_cast<float>(cv));
}

// whether the iterator walks contiguous memory of its value type: a pointer or a std::vector
// iterator; the fast paths of the routines work on that memory directly
template <class ForwardIterator, class T = ValueType<ForwardIterator>>
constexpr bool IsContiguous = std::is_pointer_v<ForwardIterator> ||
                              (!std::is_same_v<T, bool> &&
                               (std::is_same_v<ForwardIterator, typename std::vector<T>::iterator> ||
                                std::is_same_v<ForwardIterator, typename std::vector<T>::const_iterator>));

#if LOMIR_AVX2
inline bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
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

// A quick upper bound, in float alone, on the exact squared distance of eight float points from
// the line through `origin` along `v` (cv = v . v), for the scans that stay inside a strip or a
// corridor: t = cw * (1 / cv), the projection and the distance. The float rounding takes each
// coordinate's distance at most 2^-21 |t v| + 2^-23 |origin + t v| + 2^-23 |dx| from the exact
// one; the bound adds e = 2^-20 |t| max|v| + 2^-22 max|origin| to both and leaves the 2^-22 |dx|
// part to a relative margin on the limit (`sure`). A bound below `sure` is a distance below the
// limit; anything else, NaN and infinity included, must be measured exactly. The ranges of limit2
// and cv keep every quantity clear of subnormals.
struct QuickLineBound {
    __m256 reciprocal, magnitude, perT, fixed, sure;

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
#endif

#if LOMIR_SSE2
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
#endif

// the memory at a contiguous iterator
template <class ForwardIterator>
const ValueType<ForwardIterator>* ContiguousData(ForwardIterator first) {
    static_assert(IsContiguous<ForwardIterator>, "lomir: contiguous iterator required");
    if constexpr (std::is_pointer_v<ForwardIterator>) {
        return first;
    } else {
        return &*first;
    }
}

template <unsigned DIM, class ForwardIterator>
inline ForwardIterator Next(ForwardIterator it, std::ptrdiff_t points = 1) {
    std::advance(it, points * static_cast<std::ptrdiff_t>(DIM));
    return it;
}

// the DIM coordinates of the point at `p`, as an array of the value type
template <unsigned DIM, class T, class InputIterator>
inline std::array<T, DIM> Load(InputIterator p) {
    std::array<T, DIM> a;
    for (unsigned d = 0; d < DIM; ++d, ++p) a[d] = static_cast<T>(*p);
    return a;
}

// number of coordinates in [first, last): one walk for a list, a subtraction otherwise
template <class ForwardIterator>
inline std::ptrdiff_t CoordinateCount(ForwardIterator first, ForwardIterator last) {
    return static_cast<std::ptrdiff_t>(std::distance(first, last));
}

// the validation every routine starts with: whole points, and at least three of them
template <unsigned DIM>
constexpr bool Simplifiable(std::ptrdiff_t coordinateCount) noexcept {
    return coordinateCount % static_cast<std::ptrdiff_t>(DIM) == 0 &&
           coordinateCount / static_cast<std::ptrdiff_t>(DIM) >= 3;
}

template <unsigned DIM, class T>
constexpr T DotArray(const T* a, const T* b) noexcept {
    T sum = T(0);
    for (unsigned d = 0; d < DIM; ++d) sum = Add(sum, Mul(a[d], b[d]));
    return sum;
}

template <unsigned DIM, class T>
constexpr T SquaredDistanceArray(const T* p, const T* q) noexcept {
    T sum = T(0);
    for (unsigned d = 0; d < DIM; ++d) {
        const T diff = Sub(p[d], q[d]);
        sum = Add(sum, Mul(diff, diff));
    }
    return sum;
}

// s1 + t * (s2 - s1), given v = s2 - s1
template <unsigned DIM, class T>
constexpr std::array<T, DIM> ProjectArray(const T* s1, const T* v, double t) noexcept {
    std::array<T, DIM> proj{};
    for (unsigned d = 0; d < DIM; ++d) {
        if constexpr (std::is_integral_v<T>) {
            // the product is truncated toward zero, so the projection stays on the integer grid
            proj[d] = Add(s1[d], Truncate<T>(t * static_cast<double>(v[d])));
        } else {
            // for float the product is formed in double and rounded to float before the addition
            proj[d] = s1[d] + static_cast<T>(t * v[d]);
        }
    }
    return proj;
}

template <unsigned DIM, class T>
constexpr std::array<T, DIM> Difference(const T* a, const T* b) noexcept {
    std::array<T, DIM> r{};
    for (unsigned d = 0; d < DIM; ++d) r[d] = Sub(a[d], b[d]);
    return r;
}

template <unsigned DIM, class T>
constexpr T SquaredSegmentDistanceArray(const T* s1, const T* s2, const T* p) noexcept {
    const std::array<T, DIM> v = Difference<DIM>(s2, s1);
    const std::array<T, DIM> w = Difference<DIM>(p, s1);
    const T cw = DotArray<DIM>(w.data(), v.data());
    if (cw <= T(0)) return SquaredDistanceArray<DIM>(p, s1);
    const T cv = DotArray<DIM>(v.data(), v.data());
    if (cv <= cw) return SquaredDistanceArray<DIM>(p, s2);
    const std::array<T, DIM> proj = ProjectArray<DIM>(s1, v.data(), Fraction(cw, cv));
    return SquaredDistanceArray<DIM>(p, proj.data());
}

template <unsigned DIM, class T>
constexpr T SquaredLineDistanceArray(const T* l1, const T* l2, const T* p) noexcept {
    const std::array<T, DIM> v = Difference<DIM>(l2, l1);
    const std::array<T, DIM> w = Difference<DIM>(p, l1);
    const T cv = DotArray<DIM>(v.data(), v.data());
    // no clamp: p may project before l1 or beyond l2
    const double t = Fraction(DotArray<DIM>(w.data(), v.data()), cv);
    const std::array<T, DIM> proj = ProjectArray<DIM>(l1, v.data(), t);
    return SquaredDistanceArray<DIM>(p, proj.data());
}

template <unsigned DIM, class T>
constexpr T SquaredRayDistanceArray(const T* r1, const T* r2, const T* p) noexcept {
    const std::array<T, DIM> v = Difference<DIM>(r2, r1);
    const std::array<T, DIM> w = Difference<DIM>(p, r1);
    const T cw = DotArray<DIM>(w.data(), v.data());
    if (cw <= T(0)) return SquaredDistanceArray<DIM>(p, r1);
    const T cv = DotArray<DIM>(v.data(), v.data());
    // no clamp at r2: beyond it the ray's line is the reference
    const std::array<T, DIM> proj = ProjectArray<DIM>(r1, v.data(), Fraction(cw, cv));
    return SquaredDistanceArray<DIM>(p, proj.data());
}

}  // namespace detail

/// Dot product of two DIM-vectors, accumulated from 0 in coordinate order.
template <unsigned DIM, class InputIterator>
inline detail::ValueType<InputIterator> Dot(InputIterator a, InputIterator b) {
    using T = detail::ValueType<InputIterator>;
    const auto va = detail::Load<DIM, T>(a);
    const auto vb = detail::Load<DIM, T>(b);
    return detail::DotArray<DIM>(va.data(), vb.data());
}

/// Squared Euclidean distance between the points at `p` and `q`.
template <unsigned DIM, class InputIterator>
inline detail::ValueType<InputIterator> SquaredDistance(InputIterator p, InputIterator q) {
    using T = detail::ValueType<InputIterator>;
    const auto a = detail::Load<DIM, T>(p);
    const auto b = detail::Load<DIM, T>(q);
    return detail::SquaredDistanceArray<DIM>(a.data(), b.data());
}

/// The point s1 + t * (s2 - s1), coordinate by coordinate in the value type; for integer types
/// the product t * (s2 - s1) is truncated toward zero before it is added.
template <unsigned DIM, class InputIterator>
inline std::array<detail::ValueType<InputIterator>, DIM> ProjectPoint(InputIterator s1, InputIterator s2, double t) {
    using T = detail::ValueType<InputIterator>;
    const auto a = detail::Load<DIM, T>(s1);
    const auto b = detail::Load<DIM, T>(s2);
    const auto v = detail::Difference<DIM>(b.data(), a.data());
    return detail::ProjectArray<DIM>(a.data(), v.data(), t);
}

/// Squared distance from the point `p` to the closed segment s1-s2.
template <unsigned DIM, class InputIterator>
inline detail::ValueType<InputIterator> SquaredSegmentDistance(InputIterator s1, InputIterator s2, InputIterator p) {
    using T = detail::ValueType<InputIterator>;
    const auto a = detail::Load<DIM, T>(s1);
    const auto b = detail::Load<DIM, T>(s2);
    const auto c = detail::Load<DIM, T>(p);
    return detail::SquaredSegmentDistanceArray<DIM>(a.data(), b.data(), c.data());
}

/// Squared distance from the point `p` to the infinite line through l1 and l2.
template <unsigned DIM, class InputIterator>
inline detail::ValueType<InputIterator> SquaredLineDistance(InputIterator l1, InputIterator l2, InputIterator p) {
    using T = detail::ValueType<InputIterator>;
    const auto a = detail::Load<DIM, T>(l1);
    const auto b = detail::Load<DIM, T>(l2);
    const auto c = detail::Load<DIM, T>(p);
    return detail::SquaredLineDistanceArray<DIM>(a.data(), b.data(), c.data());
}

/// Squared distance from the point `p` to the ray that starts at r1 and passes through r2.
template <unsigned DIM, class InputIterator>
inline detail::ValueType<InputIterator> SquaredRayDistance(InputIterator r1, InputIterator r2, InputIterator p) {
    using T = detail::ValueType<InputIterator>;
    const auto a = detail::Load<DIM, T>(r1);
    const auto b = detail::Load<DIM, T>(r2);
    const auto c = detail::Load<DIM, T>(p);
    return detail::SquaredRayDistanceArray<DIM>(a.data(), b.data(), c.data());
}

/// Writes the DIM coordinates of the point at `p` through `result`; returns `result` advanced by DIM.
template <unsigned DIM, class InputIterator, class OutputIterator>
inline OutputIterator WritePoint(InputIterator p, OutputIterator result) {
    static_assert(!detail::IsIndexOutput<OutputIterator>,
                  "lomir: WritePoint writes coordinates; a routine writes kept indices through detail::WriteKept");
    for (unsigned d = 0; d < DIM; ++d, ++p, ++result) *result = *p;
    return result;
}

/// Writes every coordinate of [first, last) through `result`, in order; returns the advanced `result`.
template <class InputIterator, class OutputIterator>
inline OutputIterator CopyUnchanged(InputIterator first, InputIterator last, OutputIterator result) {
    static_assert(!detail::IsIndexOutput<OutputIterator>,
                  "lomir: CopyUnchanged writes coordinates; a routine copies kept indices through detail::CopyKept");
    for (; first != last; ++first, ++result) *result = *first;
    return result;
}

namespace detail {

// writes the kept point whose coordinates start at `p` and whose index in the input is `index`:
// its coordinates, or its index when `result` is an index output
template <unsigned DIM, class InputIterator, class OutputIterator>
inline OutputIterator WriteKept(InputIterator p, std::size_t index, OutputIterator result) {
    if constexpr (IsIndexOutput<OutputIterator>) {
        result.Write(index);
        return result;
    } else {
        return WritePoint<DIM>(p, result);
    }
}

// copies input that cannot be simplified: every coordinate, or for an index output the index of
// every point that has a coordinate in [first, last) (a trailing partial point included, as its
// coordinates are copied too)
template <unsigned DIM, class InputIterator, class OutputIterator>
inline OutputIterator CopyKept(InputIterator first, InputIterator last, OutputIterator result) {
    if constexpr (IsIndexOutput<OutputIterator>) {
        std::size_t coordinates = 0;
        for (; first != last; ++first) {
            if (coordinates % DIM == 0) result.Write(coordinates / DIM);
            ++coordinates;
        }
        return result;
    } else {
        return CopyUnchanged(first, last, result);
    }
}

}  // namespace detail

}  // namespace lomir
