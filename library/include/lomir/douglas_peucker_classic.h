// SPDX-License-Identifier: MIT
#pragma once

#include <type_traits>

#include "core.h"
#include "douglas_peucker.h"

namespace lomir {

/// Douglas-Peucker without the radial pass: keeps the interior point farthest from the chord
/// while it lies farther than `tol`, and splits there, until no part has a point beyond the
/// tolerance. Every dropped point lies within `tol` of the kept segment that spans it (its
/// squared segment distance, as the search computes it, is at most `tol` * `tol`), so `tol` is
/// the error bound that `MaxError` and `MaxErrorOfIndices` measure. Uses an explicit stack, never
/// recursion.
///
/// Requirements: see core.h; the same rules as SimplifyDouglasPeucker apart from the radial pass.
/// A point at exactly `tol` from its chord is dropped. `tol == 0` (on `tol` itself, so 1e-200 is
/// no such tolerance) and a `tol` that is not a number copy the input; a negative `tol` acts as its
/// magnitude. A point with a non-finite coordinate is kept and splits the polyline, each run of
/// finite points simplified on its own (core.h), so the bound holds run by run. Allocates one byte per
/// point and the stack, and one array of the value type as long as the input unless the input is
/// contiguous memory (then it is searched in place); all are freed on every exit, and input of up
/// to 1 KiB of coordinates allocates nothing, as for SimplifyDouglasPeucker. Nothing is written
/// before the search ends. With lomir::Indices as `result` it writes the input indices of the same
/// points.
/// \param first, last  the input coordinates
/// \param tol          the distance tolerance, the largest distance of a dropped point from the result
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyDouglasPeuckerClassic(ForwardIterator first, ForwardIterator last,
                                             detail::ToleranceOf<ForwardIterator> tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::CheckOutput<OutputIterator>());
    if constexpr (detail::ReadsCoordinates<ForwardIterator>) {
        return detail::DouglasPeucker<false, DIM>(first, last, tol, result);
    } else {
        return result;
    }
}

/// Douglas-Peucker without the radial pass on a range: `points` is anything with begin() and end()
/// (core.h): `lomir::SimplifyDouglasPeuckerClassic<2>(points, tol, std::back_inserter(out))`.
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyDouglasPeuckerClassic(const Range& points, detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                                             OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyDouglasPeuckerClassic<DIM>(std::begin(points), std::end(points), tol, result);
}

}  // namespace lomir
