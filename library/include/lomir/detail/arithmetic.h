// SPDX-License-Identifier: MIT
#pragma once

// Arithmetic in the input's value type: integer operations that wrap around instead of
// overflowing, the saturating conversion to an integer type, the test of a squared tolerance and
// the fraction along a segment.

#include <limits>
#include <type_traits>

namespace lomir::detail {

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

// whether a squared tolerance leaves a tolerance routine nothing to measure against: 0 (a
// tolerance of 0, or one whose square underflows or wraps around to 0) or NaN (a NaN tolerance);
// the routine then copies its input
template <class T>
constexpr bool NoTolerance(T tol2) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        return tol2 == T(0) || tol2 != tol2;
    } else {
        return tol2 == T(0);
    }
}

// the fraction t along a segment: both dot products rounded to float, the quotient kept in double
template <class T>
constexpr double Fraction(T cw, T cv) noexcept {
    if (cv == T(0)) return 0.0;
    return static_cast<double>(static_cast<float>(cw)) / static_cast<double>(static_cast<float>(cv));
}

}  // namespace lomir::detail
