// SPDX-License-Identifier: MIT
#pragma once

// The checks of the offsets of a set in the coordinates + offsets layout (GeoArrow and Arrow
// lists), shared by every routine that takes such a set, so that one set is accepted or refused
// alike by all of them.

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "iterators.h"

namespace lomir::detail {

template <class T>
std::string OffsetNumber(T value) {
    if constexpr (std::is_signed_v<T>) {
        return std::to_string(static_cast<long long>(value));
    } else {
        return std::to_string(static_cast<unsigned long long>(value));
    }
}

// whether It is a random-access iterator over integers (not bool): a range of offsets
template <class It, class = void>
struct IsOffsetIterator : std::false_type {};
template <class It>
struct IsOffsetIterator<It, std::void_t<typename std::iterator_traits<It>::iterator_category,
                                        typename std::iterator_traits<It>::value_type>>
    : std::bool_constant<IsA<It, std::random_access_iterator_tag> &&
                         std::is_integral_v<typename std::iterator_traits<It>::value_type> &&
                         !std::is_same_v<std::remove_cv_t<typename std::iterator_traits<It>::value_type>, bool>> {};

// Checks the offsets [offsetsFirst, offsetsLast) before anything runs: none negative, none below
// its predecessor, the last at most `limit`. `where` starts every message ("lomir::SimplifyEach:
// "), `name` names the offsets, `unit` counts what they index and `past` says what the last may
// not pass. Returns the number of parts the offsets describe (0 for an empty range), or throws
// std::invalid_argument saying what is wrong.
template <class OffsetIterator>
std::size_t CheckOffsetRange(OffsetIterator offsetsFirst, OffsetIterator offsetsLast, std::size_t limit,
                             const std::string& where, const std::string& name, const std::string& unit,
                             const std::string& past) {
    using O = ValueType<OffsetIterator>;
    const auto entries = static_cast<std::ptrdiff_t>(offsetsLast - offsetsFirst);
    if (entries < 0) throw std::invalid_argument(where + "the " + name + " range ends before it begins");
    const auto at = [&](std::ptrdiff_t i) { return name + "[" + std::to_string(i) + "] = "; };
    for (std::ptrdiff_t i = 0; i < entries; ++i) {
        const O value = offsetsFirst[i];
        if constexpr (std::is_signed_v<O>) {
            if (value < O(0)) throw std::invalid_argument(where + at(i) + OffsetNumber(value) + " is negative");
        }
        if (i > 0 && value < offsetsFirst[i - 1]) {
            throw std::invalid_argument(where + at(i) + OffsetNumber(value) + " is below " + at(i - 1) +
                                        OffsetNumber(offsetsFirst[i - 1]) + "; offsets must not decrease");
        }
    }
    if (entries == 0) return 0;
    const O end = offsetsFirst[entries - 1];
    if (static_cast<std::make_unsigned_t<O>>(end) > limit) {
        throw std::invalid_argument(where + at(entries - 1) + OffsetNumber(end) + " " + unit + " is past the end of " +
                                    past);
    }
    return static_cast<std::size_t>(entries - 1);
}

}  // namespace lomir::detail
