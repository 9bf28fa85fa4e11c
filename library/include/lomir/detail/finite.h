// SPDX-License-Identifier: MIT
#pragma once

// Whether coordinates are finite, as the rule of core.h for points with a NaN or an infinite
// coordinate needs to know: one point at a time, in the value type, and many values at a time,
// on their bits.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "iterators.h"

namespace lomir::detail {

// whether values of type T can be NaN or infinite: only floating-point types; integer input has
// no such points, and every test below is compiled out for it
template <class T>
constexpr bool kMayHoldNonFinite = std::is_floating_point_v<T>;

// whether the DIM coordinates at `p` are all finite: x - x is 0 for a finite x and NaN for NaN and
// both infinities, and a sum of zeros is 0
template <unsigned DIM, class T>
inline bool FiniteArray(const T* p) noexcept {
    if constexpr (kMayHoldNonFinite<T>) {
        T sum = T(0);
        for (unsigned d = 0; d < DIM; ++d) sum += p[d] - p[d];
        return sum == T(0);
    } else {
        (void)p;
        return true;
    }
}

// the same for the point an iterator stands at
template <unsigned DIM, class InputIterator>
inline bool FinitePoint(InputIterator p) {
    using T = ValueType<InputIterator>;
    if constexpr (kMayHoldNonFinite<T>) {
        const auto a = Load<DIM, T>(p);
        return FiniteArray<DIM>(a.data());
    } else {
        (void)p;
        return true;
    }
}

// The bits of a value's exponent field as an unsigned word, and the unit of that field: adding the
// unit to the field carries into the word's top bit exactly when the field is all ones, which is
// what NaN and the infinities have. An OR of such sums over many values has its top bit set when
// one of them is not finite, and the loop that forms it is free to vectorise.
template <class T>
struct ExponentField;
template <>
struct ExponentField<double> {
    using Word = std::uint64_t;
    static constexpr Word kMask = 0x7ff0000000000000u;
    static constexpr Word kUnit = 0x0010000000000000u;
    static constexpr Word kTop = 0x8000000000000000u;
};
template <>
struct ExponentField<float> {
    using Word = std::uint32_t;
    static constexpr Word kMask = 0x7f800000u;
    static constexpr Word kUnit = 0x00800000u;
    static constexpr Word kTop = 0x80000000u;
};

// whether the sum of the coordinates of q - p is finite: it is where both points are finite and no
// difference overflows, and it is not where one of them is not finite
template <unsigned DIM, class InputIterator>
inline bool FiniteDifference(InputIterator p, InputIterator q) {
    using T = ValueType<InputIterator>;
    const auto a = Load<DIM, T>(p);
    const auto b = Load<DIM, T>(q);
    T sum = T(0);
    for (unsigned d = 0; d < DIM; ++d) sum += b[d] - a[d];
    return sum - sum == T(0);
}

// whether every one of the `count` values at `values` is finite, in blocks of 64; long double goes
// one value at a time. The kernels of detail/x86 do the same several values at a time, and
// ValuesFinite (detail/scans.h) chooses among them.
template <class T>
bool AllFiniteValues(const T* values, std::size_t count) noexcept {
    if constexpr (!kMayHoldNonFinite<T>) {
        (void)values;
        (void)count;
        return true;
    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
        using Field = ExponentField<T>;
        using Word = typename Field::Word;
        constexpr std::size_t kBlock = 64;
        std::size_t i = 0;
        for (; i + kBlock <= count; i += kBlock) {
            Word any = 0;
            for (std::size_t k = 0; k < kBlock; ++k) {
                Word word;
                std::memcpy(&word, values + i + k, sizeof word);
                any |= (word & Field::kMask) + Field::kUnit;
            }
            if ((any & Field::kTop) != 0) return false;
        }
        Word any = 0;
        for (; i < count; ++i) {
            Word word;
            std::memcpy(&word, values + i, sizeof word);
            any |= (word & Field::kMask) + Field::kUnit;
        }
        return (any & Field::kTop) == 0;
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            if (!(values[i] - values[i] == T(0))) return false;
        }
        return true;
    }
}

}  // namespace lomir::detail
