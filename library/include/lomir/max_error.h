// SPDX-License-Identifier: MIT
#pragma once

/// \file max_error.h
/// The largest distance of a source point from its simplification, in one pass and without
/// allocating: `lomir::MaxError` (given the simplified coordinates) and `lomir::MaxErrorOfIndices`
/// (given the kept indices).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <type_traits>

#include "core.h"

namespace lomir {

namespace detail {

// the largest of the squared errors as the positional error statistics take it: the first one,
// then each greater one, so a NaN error never raises it (though a NaN first one stays), and its
// root in the statistics' type; the root of the largest square is the largest root, as the root
// never decreases
template <class T>
class LargestError {
public:
    void Add(T squared) {
        // a square wrapped around to a negative value has the root 0 in the statistics
        if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            if (squared < T(0)) squared = T(0);
        }
        if (!any || squared > largest) {
            largest = squared;
            any = true;
        }
    }

    // the root: in the value type, truncated toward zero for integers
    double Root() const {
        if constexpr (std::is_integral_v<T>) {
            return static_cast<double>(Truncate<T>(std::sqrt(static_cast<double>(largest))));
        } else {
            return static_cast<double>(std::sqrt(largest));
        }
    }

private:
    T largest = T(0);
    bool any = false;
};

// the distance MaxError returns for a simplification it cannot measure
constexpr double kUnmeasured = std::numeric_limits<double>::infinity();

// a kept index as an unsigned value; false for a negative one
template <class Index>
bool IndexValue(Index index, std::uintmax_t& value) {
    if constexpr (std::is_signed_v<Index>) {
        if (index < Index(0)) return false;
    }
    value = static_cast<std::uintmax_t>(index);
    return true;
}

}  // namespace detail

/// The largest distance of a point of the source polyline from the segment of the simplification
/// that spans it: the `max` of `ComputePositionalErrorStatistics`, found in one pass without
/// allocating. The walk is the statistics' own: each simplified point is matched with the first
/// equal source point at or after the previous match, the source points between two matches are
/// measured against the segment between them, and the walk ends at the first source point equal
/// to the last simplified point. Distances are taken in the source's value type; for an integer
/// source the root is truncated toward zero. As in the statistics, a point whose distance is NaN
/// (finite coordinates whose arithmetic overflows) does not raise the maximum; only a NaN
/// distance of the first point makes it NaN.
///
/// Points with a non-finite coordinate (core.h) are compared bit for bit, a NaN matching a NaN of
/// the same bits. A simplification that holds every such point of the source where it stands is
/// measured over the runs of finite points between them: a point next to such a kept point is
/// measured against the run's last (or first) kept point, and a run of which no point was kept is
/// +infinity away. One that lost such a point cannot be measured.
///
/// Where a track passes the same point twice, the first match may be the wrong one, and the points
/// are then measured against the wrong segments; `MaxErrorOfIndices` measures by position instead.
///
/// A simplification that cannot be measured gives +infinity, so that `error <= tol` is false and
/// `error > tol` is true for every tolerance. Those are the ones for which the statistics are not
/// valid: partial points on either side, more simplified than source points, a first point that
/// differs, a simplified point not found in order. Fewer than two points on either side, which the
/// statistics reject too, are measured as the routines leave them: the unchanged copy of no point
/// or of one point gives 0, anything else +infinity. `*valid` (when `valid` is not null) says
/// whether the result is a measurement, which tells +infinity apart from an infinite distance.
/// \param first, last                      the source polyline
/// \param simplifiedFirst, simplifiedLast  the simplified polyline
/// \param valid                            receives whether the simplification was measured
/// \return                                 the largest distance, or +infinity
template <unsigned DIM, class ForwardIterator1, class ForwardIterator2>
double MaxError(ForwardIterator1 first, ForwardIterator1 last, ForwardIterator2 simplifiedFirst,
                ForwardIterator2 simplifiedLast, bool* valid = nullptr) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator1, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::IsA<ForwardIterator2, std::forward_iterator_tag>, "lomir: forward iterator required");
    if constexpr (!detail::ReadsCoordinates<ForwardIterator1> || !detail::ReadsCoordinates<ForwardIterator2>) {
        return detail::kUnmeasured;  // refused with a plain message
    } else {
        using T = detail::ValueType<ForwardIterator1>;
        using S = detail::ValueType<ForwardIterator2>;
        constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);

        if (valid) *valid = false;
        const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
        const std::ptrdiff_t simplifiedCoordinateCount = detail::CoordinateCount(simplifiedFirst, simplifiedLast);
        const std::ptrdiff_t pointCount = coordinateCount / dim;
        const std::ptrdiff_t simplifiedPointCount = simplifiedCoordinateCount / dim;
        if (coordinateCount % dim != 0 || simplifiedCoordinateCount % dim != 0 || pointCount < simplifiedPointCount) {
            return detail::kUnmeasured;
        }

        if (simplifiedPointCount < 2) {
            // nothing to walk: measurable only as the unchanged copy of no point or of one point
            if (pointCount != simplifiedPointCount) return detail::kUnmeasured;
            if (pointCount == 1 &&
                !detail::SamePoint(detail::Load<DIM, T>(first), detail::Load<DIM, S>(simplifiedFirst))) {
                return detail::kUnmeasured;
            }
            if (valid) *valid = true;
            return 0.0;
        }

        // the segment's ends in the source's type, as the statistics convert them

        ForwardIterator2 next = simplifiedFirst;
        std::array<S, DIM> end = detail::Load<DIM, S>(next);
        if (!detail::SamePoint(detail::Load<DIM, T>(first), end)) return detail::kUnmeasured;
        std::array<T, DIM> s0 = detail::InSourceType<T>(end);
        next = detail::Next<DIM>(next);
        end = detail::Load<DIM, S>(next);
        std::array<T, DIM> s1 = detail::InSourceType<T>(end);
        std::ptrdiff_t s1Index = 1;
        bool s0Finite = detail::FiniteArray<DIM>(s0.data()), s1Finite = detail::FiniteArray<DIM>(s1.data());

        detail::LargestError<T> largest;
        ForwardIterator1 p = first;
        std::ptrdiff_t index = 0;
        // a non-finite point must be kept where it stands (core.h), found once: a simplified point
        // found at one is done with it, and one not found is lost
        if (!s0Finite) {
            largest.Add(T(0));
            p = detail::Next<DIM>(p);
            ++index;
        }
        while (index < pointCount) {
            const std::array<T, DIM> point = detail::Load<DIM, T>(p);
            const bool finite = detail::FiniteArray<DIM>(point.data());
            if (detail::SamePoint(point, end)) {
                if (s1Index == simplifiedPointCount - 1) {
                    // the walk ends here; a non-finite point after it was lost too
                    if (!detail::AllFinite<DIM>(detail::Next<DIM>(p), pointCount - 1 - index)) {
                        return detail::kUnmeasured;
                    }
                    largest.Add(T(0));
                    if (valid) *valid = true;
                    return largest.Root();
                }
                // the segment moves on; p is measured against the new one, from whose start it is 0 away
                s0 = s1;
                s0Finite = s1Finite;
                next = detail::Next<DIM>(next);
                end = detail::Load<DIM, S>(next);
                s1 = detail::InSourceType<T>(end);
                s1Finite = detail::FiniteArray<DIM>(s1.data());
                ++s1Index;
                if (finite) continue;
                largest.Add(T(0));
            } else if (!finite) {
                return detail::kUnmeasured;
            } else {
                largest.Add(detail::SpanDistance<DIM>(s0.data(), s1.data(), point.data(), s0Finite, s1Finite));
            }
            p = detail::Next<DIM>(p);
            ++index;
        }
        return detail::kUnmeasured;
    }
}

/// The largest distance of a point of the source polyline from the kept segment that spans it by
/// position: point i, with kept indices k < i < k', is measured against the segment from point k
/// to point k' (each kept point against the segment that starts at it, which is 0 away), in one
/// pass without allocating. The same distances, root and NaN rule as `MaxError`, which it equals
/// wherever the points of the simplification occur once in the source; unlike `MaxError` it stays
/// exact where a track passes the same point twice or ends with repeated points. As for
/// `MaxError`, indices that leave out a point with a non-finite coordinate cannot be measured, and
/// those that keep every such point are measured over the runs of finite points between them.
///
/// The kept indices are 0-based point indices (as `lomir::Indices` writes them), of any integer
/// type, strictly increasing, starting at 0 and ending at n - 1 for n source points; no points
/// need no indices. Anything else (a partial point, an index out of order, negative or not below
/// n, a first index other than 0 or a last one other than n - 1) cannot be measured and gives
/// +infinity, with `*valid` false; a valid measurement sets `*valid` (when not null) true.
/// \param first, last              the source polyline
/// \param keptFirst, keptLast      the indices of the kept points, read once, in order
/// \param valid                    receives whether the indices were measured
/// \return                         the largest distance, or +infinity
template <unsigned DIM, class ForwardIterator, class InputIterator>
double MaxErrorOfIndices(ForwardIterator first, ForwardIterator last, InputIterator keptFirst, InputIterator keptLast,
                         bool* valid = nullptr) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::IsA<InputIterator, std::input_iterator_tag>,
                  "lomir: the kept indices need an input iterator");
    static_assert(std::is_integral_v<detail::IteratorValue<InputIterator>>, "lomir: kept indices must be integers");
    if constexpr (!detail::ReadsCoordinates<ForwardIterator>) {
        return detail::kUnmeasured;  // refused with a plain message
    } else {
        using T = detail::ValueType<ForwardIterator>;
        constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);

        if (valid) *valid = false;
        const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
        if (coordinateCount % dim != 0) return detail::kUnmeasured;
        const auto pointCount = static_cast<std::uintmax_t>(coordinateCount / dim);

        if (keptFirst == keptLast) {
            if (pointCount != 0) return detail::kUnmeasured;
            if (valid) *valid = true;
            return 0.0;
        }
        std::uintmax_t previous = 0;
        if (pointCount == 0 || !detail::IndexValue(*keptFirst, previous) || previous != 0) return detail::kUnmeasured;
        ++keptFirst;

        detail::LargestError<T> largest;
        ForwardIterator start = first;
        std::array<T, DIM> s0 = detail::Load<DIM, T>(start);
        bool s0Finite = detail::FiniteArray<DIM>(s0.data());
        for (; keptFirst != keptLast; ++keptFirst) {
            std::uintmax_t index = 0;
            if (!detail::IndexValue(*keptFirst, index) || index <= previous || index >= pointCount) {
                return detail::kUnmeasured;
            }
            const ForwardIterator end = detail::Next<DIM>(start, static_cast<std::ptrdiff_t>(index - previous));
            const std::array<T, DIM> s1 = detail::Load<DIM, T>(end);
            const bool s1Finite = detail::FiniteArray<DIM>(s1.data());
            // the kept point itself, 0 away, then the points the segment spans
            largest.Add(T(0));
            for (ForwardIterator p = detail::Next<DIM>(start); p != end; p = detail::Next<DIM>(p)) {
                const std::array<T, DIM> point = detail::Load<DIM, T>(p);
                // a non-finite point must be kept (core.h)
                if (!detail::FiniteArray<DIM>(point.data())) return detail::kUnmeasured;
                largest.Add(detail::SpanDistance<DIM>(s0.data(), s1.data(), point.data(), s0Finite, s1Finite));
            }
            start = end;
            s0 = s1;
            s0Finite = s1Finite;
            previous = index;
        }
        if (previous != pointCount - 1) return detail::kUnmeasured;
        // the last point, 0 away from the end of the last segment
        largest.Add(T(0));
        if (valid) *valid = true;
        return largest.Root();
    }
}

/// `MaxError` on ranges: `points` and `simplified` are anything with begin() and end() (core.h).
template <unsigned DIM, class Range1, class Range2, detail::EnableIfRange<Range1> = 0,
          detail::EnableIfRange<Range2> = 0>
double MaxError(const Range1& points, const Range2& simplified, bool* valid = nullptr) {
    static_assert(detail::CheckRangeDim<DIM, Range1>() && detail::CheckRangeDim<DIM, Range2>());
    return MaxError<DIM>(std::begin(points), std::end(points), std::begin(simplified), std::end(simplified), valid);
}

/// `MaxErrorOfIndices` on ranges: `points` is anything with begin() and end() (core.h), `kept` a
/// range of kept indices (what lomir::Indices wrote).
template <unsigned DIM, class Range, class IndexRange, detail::EnableIfRange<Range> = 0,
          detail::EnableIfRange<IndexRange> = 0>
double MaxErrorOfIndices(const Range& points, const IndexRange& kept, bool* valid = nullptr) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return MaxErrorOfIndices<DIM>(std::begin(points), std::end(points), std::begin(kept), std::end(kept), valid);
}

}  // namespace lomir
