// SPDX-License-Identifier: MIT
#pragma once

// The input as the routines walk it: the iterator's category and value type, whether it walks
// contiguous memory, points DIM coordinates apart, and the validation every routine starts with.

#include <array>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <vector>

namespace lomir::detail {

template <class It, class Tag>
constexpr bool IsA = std::is_base_of_v<Tag, typename std::iterator_traits<It>::iterator_category>;

// the value type of an iterator, whatever it is
template <class It>
using IteratorValue = std::remove_cv_t<typename std::iterator_traits<It>::value_type>;

// The coordinate type of a routine's input: the iterator's value type, which must be arithmetic.
// Every routine names it first, in its signature or at the top of its body, so that points held
// as arrays or structs stop at this one message; the type is then void, which ends the call
// there instead of deep inside the routine.
template <class It, class V = IteratorValue<It>>
struct InputCoordinateType {
    static_assert(std::is_arithmetic_v<V>,
                  "lomir: a routine reads interleaved coordinates x0, y0, x1, y1, ... of an arithmetic type; read "
                  "points held as std::array or as structs through lomir::Coordinates<DIM>(points) or "
                  "lomir::Coordinates<DIM>(points, projection)");
    using type = std::conditional_t<std::is_arithmetic_v<V>, V, void>;
};

template <class It>
using ValueType = typename InputCoordinateType<It>::type;

// The tolerance parameter of a routine over the input `ForwardIterator`: its value type, or, for
// points held as arrays or structs, a type that takes any argument, so that the call stops at the
// one message of ValueType instead of adding a failed conversion to it.
struct NoNumber {
    template <class Argument>
    NoNumber(const Argument&) {}  // NOLINT: implicit, it stands for any tolerance
};

template <class ForwardIterator, class T = ValueType<ForwardIterator>>
using ToleranceOf = std::conditional_t<std::is_arithmetic_v<T>, T, NoNumber>;

// whether It reads coordinates: false (after the message of InputCoordinateType) for points held as
// arrays or structs, so that a routine that takes nothing of the coordinate type can stop there
template <class It>
constexpr bool ReadsCoordinates = !std::is_void_v<ValueType<It>>;

// whether the iterator walks contiguous memory of its value type: a pointer or a std::vector
// iterator; the fast paths of the routines work on that memory directly
template <class ForwardIterator, class T = IteratorValue<ForwardIterator>>
constexpr bool IsContiguous = std::is_pointer_v<ForwardIterator> ||
                              (!std::is_same_v<T, bool> &&
                               (std::is_same_v<ForwardIterator, typename std::vector<T>::iterator> ||
                                std::is_same_v<ForwardIterator, typename std::vector<T>::const_iterator>));

// the memory at a contiguous iterator
template <class ForwardIterator>
const IteratorValue<ForwardIterator>* ContiguousData(ForwardIterator first) {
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

}  // namespace lomir::detail
