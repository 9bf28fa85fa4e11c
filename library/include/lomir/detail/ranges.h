// SPDX-License-Identifier: MIT
#pragma once

// The range form of the routines: `Simplify...<DIM>(points, parameters..., result)` reads
// `std::begin(points)` and `std::end(points)` and is the iterator form on them. A range is
// anything those two apply to: a container, a built-in array, a lomir::Coordinates view. A view
// knows the DIM it was made for, so the range form refuses a view of another DIM where the
// iterator form, which sees only the view's pointers, cannot tell.

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

namespace lomir {

template <class T, unsigned DIM>
class CoordinateSpan;
template <unsigned DIM, class PointIterator, class Projection>
class CoordinateView;

namespace detail {

// whether std::begin and std::end apply to a const Range
template <class Range, class = void>
struct IsRangeType : std::false_type {};
template <class Range>
struct IsRangeType<Range, std::void_t<decltype(std::begin(std::declval<const Range&>())),
                                      decltype(std::end(std::declval<const Range&>()))>> : std::true_type {};

template <class Range>
constexpr bool IsRange = IsRangeType<std::remove_cv_t<std::remove_reference_t<Range>>>::value;

// the template parameter that takes a routine's range form out of overload resolution for
// anything that is not a range (an iterator, a pointer), so that the iterator forms stay as they are
template <class Range>
using EnableIfRange = std::enable_if_t<IsRange<Range>, int>;

// the iterator of a const Range
template <class Range>
using RangeIterator = decltype(std::begin(std::declval<const Range&>()));

// the DIM a range was made for: a Coordinates view's, 0 (unknown) for any other range
template <class Range>
struct RangeDimOf : std::integral_constant<unsigned, 0> {};
template <class T, unsigned DIM>
struct RangeDimOf<CoordinateSpan<T, DIM>> : std::integral_constant<unsigned, DIM> {};
template <unsigned DIM, class PointIterator, class Projection>
struct RangeDimOf<CoordinateView<DIM, PointIterator, Projection>> : std::integral_constant<unsigned, DIM> {};

// the check at the top of every range form
template <unsigned DIM, class Range>
constexpr bool CheckRangeDim() {
    constexpr unsigned made = RangeDimOf<std::remove_cv_t<std::remove_reference_t<Range>>>::value;
    static_assert(made == 0 || made == DIM,
                  "lomir: this lomir::Coordinates view was made for another DIM than the routine's; make the view "
                  "and call the routine with the same DIM");
    return true;
}

// the first iterator of `ranks`: std::begin of a range, the iterator itself otherwise
template <class Ranks>
auto FirstOf(const Ranks& ranks) {
    if constexpr (IsRange<Ranks>) {
        return std::begin(ranks);
    } else {
        return ranks;
    }
}

}  // namespace detail

}  // namespace lomir
