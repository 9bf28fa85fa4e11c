// SPDX-License-Identifier: MIT
#pragma once

// The geometry of core.h on points held as arrays of the value type: the scalar functions that
// the public primitives call and that every vector kernel matches bit for bit.

#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "arithmetic.h"
#include "config.h"

namespace lomir::detail {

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

// the squared distance from p to the segment s1-s2; `atEnd` is set where it is the distance from
// an end, p projecting onto s1 or beyond s2: the one case in which it can come out finite where s1
// or s2 is not (core.h). Always inlined, so that the plain form below stays what it was.
template <unsigned DIM, class T>
LOMIR_ALWAYS_INLINE constexpr T SquaredSegmentDistanceArray(const T* s1, const T* s2, const T* p,
                                                            bool& atEnd) noexcept {
    const std::array<T, DIM> v = Difference<DIM>(s2, s1);
    const std::array<T, DIM> w = Difference<DIM>(p, s1);
    const T cw = DotArray<DIM>(w.data(), v.data());
    atEnd = true;
    if (cw <= T(0)) return SquaredDistanceArray<DIM>(p, s1);
    const T cv = DotArray<DIM>(v.data(), v.data());
    if (cv <= cw) return SquaredDistanceArray<DIM>(p, s2);
    atEnd = false;
    const std::array<T, DIM> proj = ProjectArray<DIM>(s1, v.data(), Fraction(cw, cv));
    return SquaredDistanceArray<DIM>(p, proj.data());
}

template <unsigned DIM, class T>
constexpr T SquaredSegmentDistanceArray(const T* s1, const T* s2, const T* p) noexcept {
    bool atEnd = false;
    return SquaredSegmentDistanceArray<DIM>(s1, s2, p, atEnd);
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

// two points of the plane and the vector between them, as the two-dimensional scans measure
// against them: the chord of a part, the line of a strip, the ray of a corridor
template <class T>
struct Segment {
    const T* start;
    const T* end;
    std::array<T, 2> v;  // end - start
    T cv;                // v . v

    Segment(const T* start, const T* end)
        : start(start), end(end), v(Difference<2>(end, start)), cv(DotArray<2>(v.data(), v.data())) {}
};

// whether two coordinates are the same for the error measures: equal, or both NaN with the same
// bits once widened to double (the widening every coordinate output makes), so that a non-finite
// point is found where a routine wrote it (core.h)
template <class T, class S>
bool SameValue(T a, S b) noexcept {
    if (a == b) return true;
    if constexpr (std::is_floating_point_v<T> && std::is_floating_point_v<S>) {
        if (a == a || b == b) return false;
        const auto x = static_cast<double>(a);
        const auto y = static_cast<double>(b);
        return std::memcmp(&x, &y, sizeof x) == 0;
    } else {
        return false;
    }
}

// whether two points are the same, coordinate by coordinate and exactly, a NaN only as SameValue
// says
template <class T, class S, std::size_t DIM>
bool SamePoint(const std::array<T, DIM>& a, const std::array<S, DIM>& b) noexcept {
    for (std::size_t d = 0; d < DIM; ++d) {
        if (!SameValue(a[d], b[d])) return false;
    }
    return true;
}

// The squared distance the error measures take of a source point from the kept segment s0-s1
// that spans it. Under the rule of core.h a point with a non-finite coordinate ends a run: where
// one end is such a point the run's simplification ends at the other, and the distance is the one
// from there; where both are, no point of the run was kept, and the distance is +infinity.
template <unsigned DIM, class T>
T SpanDistance(const T* s0, const T* s1, const T* p, bool s0Finite, bool s1Finite) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        if (!s0Finite || !s1Finite) {
            if (s0Finite) return SquaredDistanceArray<DIM>(p, s0);
            if (s1Finite) return SquaredDistanceArray<DIM>(p, s1);
            return std::numeric_limits<T>::infinity();
        }
    } else {
        (void)s0Finite;
        (void)s1Finite;
    }
    return SquaredSegmentDistanceArray<DIM>(s0, s1, p);
}

// a simplified point in the source's type T, as the error measures convert it: a floating-point
// value truncated toward zero into an integer type, otherwise a plain conversion
template <class T, class S, std::size_t DIM>
std::array<T, DIM> InSourceType(const std::array<S, DIM>& a) noexcept {
    std::array<T, DIM> r{};
    for (std::size_t d = 0; d < DIM; ++d) {
        if constexpr (std::is_integral_v<T> && std::is_floating_point_v<S>) {
            r[d] = Truncate<T>(static_cast<double>(a[d]));
        } else {
            r[d] = static_cast<T>(a[d]);
        }
    }
    return r;
}

}  // namespace lomir::detail
