// SPDX-License-Identifier: MIT
#pragma once

/// \file coordinates.h
/// Points as they come: `lomir::Coordinates` reads a range of points (arrays, or any struct
/// through a projection) as the interleaved coordinates every routine takes.
///
/// Kinds of points and what the view's `begin()` and `end()` are:
///
/// | points                                                | call                                   | iterators  |
/// |-------------------------------------------------------|----------------------------------------|------------|
/// | a contiguous range of `std::array<T, DIM>`, `T[DIM]`  | `Coordinates<DIM>(points)`             | `const T*` |
/// | a contiguous range of structs of exactly DIM T values | `Coordinates<DIM, T>(points)`          | `const T*` |
/// | any other range of `std::array<T, DIM>` (`std::list`) | `Coordinates<DIM>(points)`             | iterator   |
/// | any other range of structs of exactly DIM T values    | `Coordinates<DIM, T>(points)`          | iterator   |
/// | any range of anything                                 | `Coordinates<DIM>(points, projection)` | iterator   |
///
/// Contiguous means that `std::data(points)` and `std::size(points)` exist: `std::vector`,
/// `std::array`, a built-in array. The pointers let the routines take their contiguous fast paths;
/// the iterator walks the points and is random access, bidirectional or forward as the range's own
/// iterator is. Both give the same coordinates, so every routine writes the same output through
/// either, and the same as on an interleaved copy. A view and its iterators only read, so any
/// number of threads may use them at once.
///
/// Lifetime: the view refers to the points; it neither copies nor owns them, and it and its
/// iterators are invalidated like the range's own iterators (a `std::vector` that grows, for one).
/// A temporary range is refused at compile time, since the view would outlive it.
///
/// Reading structs as arrays. `Coordinates<DIM, T>(points)` is the caller's statement that each
/// point consists of exactly DIM members of type T, in coordinate order. It is checked as far as
/// C++17 can: the size is DIM values of T (so there is no padding and no other member), the
/// alignment is a multiple of T's, and the type is standard-layout and trivially copyable; the
/// member types themselves cannot be checked (a struct of two `std::int64_t` would pass as two
/// `double`), and a mismatch there is the caller's error. `std::array<T, DIM>` and `T[DIM]`
/// elements get the same checks, and T is known.
///
/// What the language guarantees and what it does not: the elements of a `std::vector` or an
/// array are contiguous, and a standard-layout struct shares its address with its first member, so
/// the first pointer points at a T. Walking that pointer on into the following members and the
/// following elements is pointer arithmetic across objects that are not one array, which the
/// standard does not define (it blesses the same reading only for `std::complex`). It is safe on
/// the compilers lomir supports (GCC and Clang): every coordinate read is a read of a T object
/// through a `const T*`, so type-based alias analysis sees nothing foreign; the pointer is taken
/// from `std::data(points)`, the start of the whole storage, never from one member; neither
/// compiler bounds pointer arithmetic by sub-objects when it optimises, and the sanitizers'
/// bounds checks apply to indexing into arrays of known size, not to a raw pointer. The view only
/// reads. Numerical code relies on the same reading everywhere (Eigen's `Map` over a vector of
/// points, vertex arrays handed to OpenGL). The iterator forms need none of this: a projection
/// reads members by name, and a struct that is not in contiguous storage is copied into a
/// `std::array<T, DIM>` with `std::memcpy`, byte for byte from its T members, which is defined.

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>

#include "core.h"

namespace lomir {

namespace detail {

template <class T>
using RemoveCvRef = std::remove_cv_t<std::remove_reference_t<T>>;

// false, once T is known: a static_assert on it fires only in the branch that is taken
template <class T>
constexpr bool kNever = false;

// the coordinate type and the number of coordinates of a point given as an array
template <class Point>
struct ArrayPoint {
    static constexpr bool value = false;
    static constexpr std::size_t size = 0;
};
template <class T, std::size_t N>
struct ArrayPoint<std::array<T, N>> {
    static constexpr bool value = true;
    using type = std::remove_cv_t<T>;
    static constexpr std::size_t size = N;
};
template <class T, std::size_t N>
struct ArrayPoint<T[N]> {
    static constexpr bool value = true;
    using type = std::remove_cv_t<T>;
    static constexpr std::size_t size = N;
};

// the coordinate type of a point: its array's, or T, which names it for a struct
template <class Point, class T, bool = ArrayPoint<Point>::value>
struct CoordinateTypeOf {
    using type = T;
};
template <class Point, class T>
struct CoordinateTypeOf<Point, T, true> {
    using type = typename ArrayPoint<Point>::type;
};

// whether the range's elements are one block of memory: std::data and std::size apply to it
template <class Range, class = void>
struct ContiguousRange : std::false_type {};
template <class Range>
struct ContiguousRange<Range, std::void_t<decltype(std::data(std::declval<const Range&>())),
                                          decltype(std::size(std::declval<const Range&>()))>>
    : std::is_pointer<decltype(std::data(std::declval<const Range&>()))> {};

template <class Range>
using PointIteratorOf = decltype(std::begin(std::declval<const Range&>()));

template <class Range>
using PointOf = RemoveCvRef<decltype(*std::begin(std::declval<const Range&>()))>;

// what the iterator over the coordinates can do: as much as the points' iterator, at most
// random access (C++17 has no tag for contiguous iterators)
template <class PointIterator>
using CoordinateCategory =
    std::conditional_t<IsA<PointIterator, std::random_access_iterator_tag>, std::random_access_iterator_tag,
                       std::conditional_t<IsA<PointIterator, std::bidirectional_iterator_tag>,
                                          std::bidirectional_iterator_tag, std::forward_iterator_tag>>;

// a point that is DIM values of T, checked as far as the language allows; reads of its memory as
// T values are then reads of the T members it consists of
template <unsigned DIM, class T, class Point>
constexpr bool CheckFlatPoint() {
    static_assert(std::is_arithmetic_v<T>, "lomir::Coordinates: the coordinate type must be arithmetic");
    static_assert(sizeof(Point) == DIM * sizeof(T),
                  "lomir::Coordinates<DIM, T>: a point must be exactly DIM values of T (no other members, no "
                  "padding); read other points through a projection: Coordinates<DIM>(points, projection)");
    static_assert(alignof(Point) % alignof(T) == 0, "lomir::Coordinates<DIM, T>: a point must be aligned for T");
    static_assert(std::is_standard_layout_v<Point> && std::is_trivially_copyable_v<Point>,
                  "lomir::Coordinates<DIM, T>: a point must be standard-layout and trivially copyable");
    return true;
}

// the coordinates of a point that is DIM values of T (an array is used as it is)
template <unsigned DIM, class T>
struct FlatPoint {
    template <class Point>
    decltype(auto) operator()(const Point& point) const {
        if constexpr (ArrayPoint<Point>::value) {
            return (point);
        } else {
            std::array<T, DIM> coordinates;
            std::memcpy(coordinates.data(), &point, sizeof coordinates);
            return coordinates;
        }
    }
};

// a copy of a callable that can be assigned, as an iterator must be, even where the callable
// itself cannot (a lambda)
template <class F>
class Assignable {
public:
    Assignable() = default;
    explicit Assignable(F f) : f(std::move(f)) {}
    Assignable(const Assignable&) = default;
    Assignable& operator=(const Assignable& other) {
        if (this != &other) {
            f.reset();
            if (other.f) f.emplace(*other.f);
        }
        return *this;
    }
    const F& Get() const { return *f; }

private:
    std::optional<F> f;
};

// what the projection returns for a point
template <class PointIterator, class Projection>
using ProjectedPoint = decltype(std::invoke(std::declval<const Projection&>(), *std::declval<const PointIterator&>()));

// whether the projection makes points of DIM coordinates of the points of a multi-pass range;
// says why not where it does not
template <unsigned DIM, class PointIterator, class Projection>
constexpr bool CheckProjection() {
    using Point = RemoveCvRef<ProjectedPoint<PointIterator, Projection>>;
    if constexpr (!ArrayPoint<Point>::value) {
        static_assert(kNever<Point>,
                      "lomir::Coordinates: the projection must return a point as std::array<T, DIM> (or T[DIM])");
        return false;
    } else {
        static_assert(ArrayPoint<Point>::size == DIM,
                      "lomir::Coordinates: the projection must return DIM coordinates: std::array<T, DIM>");
        static_assert(std::is_arithmetic_v<typename ArrayPoint<Point>::type>,
                      "lomir::Coordinates: the coordinate type must be arithmetic");
        static_assert(IsA<PointIterator, std::forward_iterator_tag>,
                      "lomir::Coordinates: the range's iterators must be forward iterators (multi-pass)");
        return ArrayPoint<Point>::size == DIM && std::is_arithmetic_v<typename ArrayPoint<Point>::type> &&
               IsA<PointIterator, std::forward_iterator_tag>;
    }
}

// the coordinates of the points [first, last), interleaved: coordinate `coordinate` of the
// projection of the point at `point`; the end is the point iterator's end with coordinate 0
template <unsigned DIM, class PointIterator, class Projection>
class CoordinateIterator {
    using Projected = ProjectedPoint<PointIterator, Projection>;
    using Point = RemoveCvRef<Projected>;
    // a projection that returns a reference into the point reads in place; one that returns a
    // point by value gives its coordinates by value
    static constexpr bool kInPlace = std::is_lvalue_reference_v<Projected>;

public:
    using iterator_category = CoordinateCategory<PointIterator>;
    using value_type = typename ArrayPoint<Point>::type;
    using difference_type = typename std::iterator_traits<PointIterator>::difference_type;
    using reference = std::conditional_t<kInPlace, const value_type&, value_type>;
    using pointer = std::conditional_t<kInPlace, const value_type*, void>;

    CoordinateIterator() = default;
    CoordinateIterator(PointIterator point, const Projection& projection) : point(point), projection(projection) {}

    reference operator*() const { return std::invoke(projection.Get(), *point)[coordinate]; }
    reference operator[](difference_type n) const { return *(*this + n); }

    CoordinateIterator& operator++() {
        if (++coordinate == DIM) {
            coordinate = 0;
            ++point;
        }
        return *this;
    }
    CoordinateIterator operator++(int) {
        CoordinateIterator before = *this;
        ++*this;
        return before;
    }
    CoordinateIterator& operator--() {
        if (coordinate == 0) {
            coordinate = DIM;
            --point;
        }
        --coordinate;
        return *this;
    }
    CoordinateIterator operator--(int) {
        CoordinateIterator before = *this;
        --*this;
        return before;
    }

    CoordinateIterator& operator+=(difference_type n) {
        constexpr auto dim = static_cast<difference_type>(DIM);
        const difference_type position = static_cast<difference_type>(coordinate) + n;
        difference_type points = position / dim;
        difference_type rest = position % dim;
        if (rest < 0) {
            rest += dim;
            --points;
        }
        point += points;
        coordinate = static_cast<unsigned>(rest);
        return *this;
    }
    CoordinateIterator& operator-=(difference_type n) { return *this += -n; }
    friend CoordinateIterator operator+(CoordinateIterator it, difference_type n) { return it += n; }
    friend CoordinateIterator operator+(difference_type n, CoordinateIterator it) { return it += n; }
    friend CoordinateIterator operator-(CoordinateIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const CoordinateIterator& a, const CoordinateIterator& b) {
        return (a.point - b.point) * static_cast<difference_type>(DIM) + static_cast<difference_type>(a.coordinate) -
               static_cast<difference_type>(b.coordinate);
    }

    friend bool operator==(const CoordinateIterator& a, const CoordinateIterator& b) {
        return a.point == b.point && a.coordinate == b.coordinate;
    }
    friend bool operator!=(const CoordinateIterator& a, const CoordinateIterator& b) { return !(a == b); }
    friend bool operator<(const CoordinateIterator& a, const CoordinateIterator& b) {
        return a.point < b.point || (a.point == b.point && a.coordinate < b.coordinate);
    }
    friend bool operator>(const CoordinateIterator& a, const CoordinateIterator& b) { return b < a; }
    friend bool operator<=(const CoordinateIterator& a, const CoordinateIterator& b) { return !(b < a); }
    friend bool operator>=(const CoordinateIterator& a, const CoordinateIterator& b) { return !(a < b); }

private:
    PointIterator point{};
    Assignable<Projection> projection;
    unsigned coordinate = 0;
};

template <class Range>
constexpr bool CheckNamedRange() {
    static_assert(std::is_lvalue_reference_v<Range>,
                  "lomir::Coordinates refers to the points and does not copy them: pass a range that outlives "
                  "the view (a named variable), not a temporary");
    return true;
}

}  // namespace detail

/// A view of contiguous points as their interleaved coordinates, made by `lomir::Coordinates`:
/// `begin()` and `end()` are plain `const T*`, so the routines take their contiguous fast paths.
/// It refers to the points and is valid as long as their storage is. DIM is the number of
/// coordinates of a point it was made for (0: not known), which the routines' range forms check.
template <class T, unsigned DIM = 0>
class CoordinateSpan {
public:
    /// the coordinates [first, last)
    CoordinateSpan(const T* first, const T* last) : first(first), last(last) {}

    /// the first coordinate of the first point
    const T* begin() const { return first; }

    /// just past the last coordinate of the last point
    const T* end() const { return last; }

private:
    const T* first;
    const T* last;
};

/// A view of points as their interleaved coordinates, made by `lomir::Coordinates`: `begin()` and
/// `end()` walk the coordinates point by point, each read through the projection. The iterators
/// are random access, bidirectional or forward as the points' iterators are, so every routine
/// takes them (Lang needs bidirectional ones). They refer to the points, not to the view, and are
/// valid as long as the points' own iterators are.
///
/// A projection that returns a reference into the point (a pointer to a `std::array` member, or
/// a lambda returning `const std::array<T, DIM>&`) makes `reference` a `const T&`, a forward
/// iterator by every standard's terms. One that returns the point by value makes `reference` a T:
/// still multi-pass, as C++20's `std::forward_iterator` asks, but not C++17's named requirement,
/// which wants a real reference; the routines and the standard algorithms that read need no more.
/// The projection is called for every coordinate read, so it should be cheap and must be pure.
template <unsigned DIM, class PointIterator, class Projection>
class CoordinateView {
public:
    /// the iterator over the coordinates
    using iterator = detail::CoordinateIterator<DIM, PointIterator, Projection>;

    /// the points [first, last), read through `projection`
    CoordinateView(PointIterator first, PointIterator last, Projection projection)
        : first(first), last(last), projection(std::move(projection)) {}

    /// the first coordinate of the first point
    iterator begin() const { return iterator(first, projection); }

    /// just past the last coordinate of the last point
    iterator end() const { return iterator(last, projection); }

private:
    PointIterator first;
    PointIterator last;
    Projection projection;
};

/// The points of `points`, each `std::array<T, DIM>` or `T[DIM]` or (when T is named) a struct of
/// exactly DIM values of T, as interleaved coordinates for the routines:
/// `auto xy = Coordinates<2>(points); SimplifyDouglasPeucker<2>(xy, tol, out)`.
///
/// A contiguous range gives a `CoordinateSpan<T, DIM>` (plain pointers), any other a
/// `CoordinateView`. Pass the view itself to a routine's range form,
/// `SimplifyDouglasPeucker<2>(xy, tol, out)`: it refuses a view made for another DIM at compile
/// time. The iterator form sees only the view's iterators, and plain pointers do not say for which
/// DIM they were made, so `SimplifyDouglasPeucker<3>(xy.begin(), xy.end(), ...)` on a view of
/// two-dimensional points compiles and reads the coordinates in threes.
/// The view refers to `points`, which must be a named range that outlives it; a temporary is
/// refused at compile time. See the top of coordinates.h for what is checked and guaranteed.
/// \tparam DIM   the number of coordinates of a point
/// \tparam T     the coordinate type: deduced for arrays, named for structs (`Coordinates<2, double>`)
/// \param points the range of points
/// \return       the view of the coordinates
template <unsigned DIM, class T = void, class Range>
auto Coordinates(Range&& points) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::CheckNamedRange<Range>());
    using Points = detail::RemoveCvRef<Range>;
    using Point = detail::PointOf<Points>;
    constexpr bool array = detail::ArrayPoint<Point>::value;
    const Points& range = points;
    // one plain message for each way the points do not fit
    if constexpr (std::is_arithmetic_v<Point>) {
        static_assert(detail::kNever<Point>,
                      "lomir::Coordinates: the range already holds interleaved coordinates; pass its begin() and "
                      "end() to the routines as they are");
        return CoordinateSpan<Point>(nullptr, nullptr);
    } else if constexpr (!array && std::is_void_v<T>) {
        static_assert(detail::kNever<Point>,
                      "lomir::Coordinates<DIM>: the points are neither std::array<T, DIM> nor T[DIM]; name the "
                      "coordinate type for a struct of exactly DIM values of T (Coordinates<DIM, T>), or pass a "
                      "projection that returns std::array<T, DIM>");
        return CoordinateSpan<double>(nullptr, nullptr);
    } else if constexpr (array && detail::ArrayPoint<Point>::size != DIM) {
        static_assert(detail::kNever<Point>,
                      "lomir::Coordinates<DIM>: the points have a number of coordinates other than DIM");
        return CoordinateSpan<double>(nullptr, nullptr);
    } else if constexpr (!std::is_void_v<T> && !std::is_same_v<T, typename detail::CoordinateTypeOf<Point, T>::type>) {
        static_assert(detail::kNever<Point>, "lomir::Coordinates<DIM, T>: T differs from the points' coordinate type");
        return CoordinateSpan<double>(nullptr, nullptr);
    } else {
        using Coordinate = typename detail::CoordinateTypeOf<Point, T>::type;
        static_assert(detail::CheckFlatPoint<DIM, Coordinate, Point>());
        if constexpr (detail::ContiguousRange<Points>::value) {
            // the whole storage, read as values of the coordinate type: see the top of this header
            const auto* data = reinterpret_cast<const Coordinate*>(std::data(range));
            return CoordinateSpan<Coordinate, DIM>(data, data + std::size(range) * DIM);
        } else {
            using Projection = detail::FlatPoint<DIM, Coordinate>;
            return CoordinateView<DIM, detail::PointIteratorOf<Points>, Projection>(std::begin(range), std::end(range),
                                                                                    Projection{});
        }
    }
}

/// The points of `points` as interleaved coordinates for the routines, each point read through
/// `projection`, which returns its coordinates as `std::array<T, DIM>` (by value or by reference)
/// and may be anything `std::invoke` calls: a lambda, a function, a pointer to a member:
/// `auto xy = Coordinates<2>(track, [](const Fix& f) { return std::array<double, 2>{f.x, f.y}; })`.
///
/// The view refers to `points`, which must be a named range that outlives it; a temporary is
/// refused at compile time. The view keeps its own copy of `projection`.
/// \tparam DIM        the number of coordinates of a point
/// \param points      the range of points
/// \param projection  the coordinates of one point
/// \return            a `CoordinateView` of the coordinates
template <unsigned DIM, class Range, class Projection>
auto Coordinates(Range&& points, Projection projection) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::CheckNamedRange<Range>());
    using Points = detail::RemoveCvRef<Range>;
    using PointIterator = detail::PointIteratorOf<Points>;
    const Points& range = points;
    if constexpr (detail::CheckProjection<DIM, PointIterator, Projection>()) {
        return CoordinateView<DIM, PointIterator, Projection>(std::begin(range), std::end(range),
                                                              std::move(projection));
    } else {
        return CoordinateSpan<double>(nullptr, nullptr);
    }
}

}  // namespace lomir
