// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <type_traits>

#include "core.h"

namespace lomir {

/// Statistics of the distances from the points of a polyline to its simplification.
struct PositionalErrorStatistics {
    double max;   ///< largest positional error
    double sum;   ///< sum of all positional errors
    double mean;  ///< sum divided by the number of errors
    double std;   ///< population standard deviation of the errors
};

/// Measures, for every source point, its distance to the segment of the simplification that
/// spans it, and returns the maximum, sum, mean and standard deviation of those distances.
///
/// The measure applies only when the simplification is made of source points, in source order,
/// starting with the first one; `*valid` (when `valid` is not null) says whether it does. Points
/// with a non-finite coordinate are compared and measured as `MaxError` does them (core.h): kept
/// where they stand, each counts an error of 0, and one left out makes the measure invalid. Input
/// that is rejected before the walk (fewer than 2 points on either side, partial points, more
/// simplified than source points, differing first points) gives four zeros. Allocates one value
/// of the source's type per source point.
/// \param first, last                      the source polyline
/// \param simplifiedFirst, simplifiedLast  the simplified polyline
/// \param valid                            receives whether the statistics describe the simplification
template <unsigned DIM, class ForwardIterator1, class ForwardIterator2>
PositionalErrorStatistics ComputePositionalErrorStatistics(ForwardIterator1 first, ForwardIterator1 last,
                                                           ForwardIterator2 simplifiedFirst,
                                                           ForwardIterator2 simplifiedLast, bool* valid) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator1, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::IsA<ForwardIterator2, std::forward_iterator_tag>, "lomir: forward iterator required");
    if constexpr (!detail::ReadsCoordinates<ForwardIterator1> || !detail::ReadsCoordinates<ForwardIterator2>) {
        return PositionalErrorStatistics{0.0, 0.0, 0.0, 0.0};  // refused with a plain message
    } else {
        using T = detail::ValueType<ForwardIterator1>;
        constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);

        PositionalErrorStatistics stats{0.0, 0.0, 0.0, 0.0};
        if (valid) *valid = false;

        const std::ptrdiff_t coordCount = detail::CoordinateCount(first, last);
        const std::ptrdiff_t pointCount = coordCount / dim;
        const std::ptrdiff_t simplifiedCoordCount = detail::CoordinateCount(simplifiedFirst, simplifiedLast);
        const std::ptrdiff_t simplifiedPointCount = simplifiedCoordCount / dim;
        if (coordCount % dim != 0 || pointCount < 2 || simplifiedCoordCount % dim != 0 || simplifiedPointCount < 2 ||
            pointCount < simplifiedPointCount) {
            return stats;
        }

        // the simplified points are compared in their own type: converted to the source's type first,
        // 0.5 would equal a source 0 and a NaN or an out-of-range value would not convert at all
        using S = detail::ValueType<ForwardIterator2>;

        ForwardIterator2 next = simplifiedFirst;
        std::array<S, DIM> end = detail::Load<DIM, S>(next);
        if (!detail::SamePoint(detail::Load<DIM, T>(first), end)) return stats;
        auto s0 = detail::InSourceType<T>(end);
        next = detail::Next<DIM>(next);
        end = detail::Load<DIM, S>(next);
        auto s1 = detail::InSourceType<T>(end);
        std::ptrdiff_t s1Index = 1;
        bool s0Finite = detail::FiniteArray<DIM>(s0.data()), s1Finite = detail::FiniteArray<DIM>(s1.data());

        std::unique_ptr<T[]> errors(new T[static_cast<std::size_t>(pointCount)]);
        std::ptrdiff_t n = 0;
        bool success = false;
        ForwardIterator1 p = first;
        std::ptrdiff_t pIndex = 0;
        // non-finite points are found once each, as in MaxError's walk (core.h)
        if (!s0Finite) {
            errors[n++] = T(0);
            p = detail::Next<DIM>(p);
            ++pIndex;
        }
        while (pIndex < pointCount) {
            const auto point = detail::Load<DIM, T>(p);
            const bool finite = detail::FiniteArray<DIM>(point.data());
            if (detail::SamePoint(point, end)) {
                if (s1Index == simplifiedPointCount - 1) {
                    // the walk ends here; a non-finite point after it was lost too
                    success = detail::AllFinite<DIM>(detail::Next<DIM>(p), pointCount - 1 - pIndex);
                    break;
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
                errors[n++] = T(0);
            } else if (!finite) {
                break;
            } else {
                errors[n++] = detail::SpanDistance<DIM>(s0.data(), s1.data(), point.data(), s0Finite, s1Finite);
            }
            p = detail::Next<DIM>(p);
            ++pIndex;
        }
        if (success) errors[n++] = T(0);
        if (valid) *valid = success;
        if (n == 0) return stats;

        double sum = 0.0;
        double max = 0.0;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if constexpr (std::is_integral_v<T>) {
                errors[i] = detail::Truncate<T>(std::sqrt(static_cast<double>(errors[i])));
            } else {
                errors[i] = std::sqrt(errors[i]);
            }
            const double e = static_cast<double>(errors[i]);
            if (i == 0 || e > max) max = e;
            sum += e;
        }
        const double mean = sum / static_cast<double>(n);
        double squares = 0.0;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const double deviation = static_cast<double>(errors[i]) - mean;
            squares += deviation * deviation;
        }
        stats.max = max;
        stats.sum = sum;
        stats.mean = mean;
        stats.std = std::sqrt(squares / static_cast<double>(n));
        return stats;
    }
}

/// `ComputePositionalErrorStatistics` on ranges: `points` and `simplified` are anything with
/// begin() and end() (core.h).
template <unsigned DIM, class Range1, class Range2, detail::EnableIfRange<Range1> = 0,
          detail::EnableIfRange<Range2> = 0>
PositionalErrorStatistics ComputePositionalErrorStatistics(const Range1& points, const Range2& simplified,
                                                           bool* valid) {
    static_assert(detail::CheckRangeDim<DIM, Range1>() && detail::CheckRangeDim<DIM, Range2>());
    return ComputePositionalErrorStatistics<DIM>(std::begin(points), std::end(points), std::begin(simplified),
                                                 std::end(simplified), valid);
}

}  // namespace lomir
