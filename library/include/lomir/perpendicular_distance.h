// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>

#include "core.h"

namespace lomir {

/// Perpendicular distance, one pass: removes a point closer than `tol` to the segment joining its
/// neighbours. Of two neighbouring points at most one is removed in a pass.
///
/// Requirements: see core.h. A point at exactly `tol` from the segment is kept. A squared
/// tolerance of 0 copies the input.
/// \param first, last  the input coordinates
/// \param tol          the perpendicular distance tolerance
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyPerpendicularDistance(ForwardIterator first, ForwardIterator last,
                                             detail::ValueType<ForwardIterator> tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;

    const T tol2 = detail::Mul(tol, tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || tol2 == T(0)) return CopyUnchanged(first, last, result);

    ForwardIterator p0 = first;
    ForwardIterator p1 = detail::Next<DIM>(p0);
    ForwardIterator p2 = detail::Next<DIM>(p1);
    result = WritePoint<DIM>(p0, result);
    while (p2 != last) {
        if (SquaredSegmentDistance<DIM>(p0, p2, p1) < tol2) {
            // p1 goes; the point after it is not tested in this pass
            result = WritePoint<DIM>(p2, result);
            p0 = p2;
            p1 = detail::Next<DIM>(p2);
            if (p1 == last) return result;
            p2 = detail::Next<DIM>(p1);
        } else {
            result = WritePoint<DIM>(p1, result);
            p0 = p1;
            p1 = p2;
            p2 = detail::Next<DIM>(p2);
        }
    }
    if (p1 != last) result = WritePoint<DIM>(p1, result);
    return result;
}

/// Perpendicular distance, repeated: runs up to `repeat` passes, each on the previous pass's
/// result, and stops early after a pass that removed nothing.
///
/// Requirements: see core.h. Allocates two arrays of the value type (the input's length and the
/// length after the first pass); both are freed on every exit. `repeat` 0 copies the input.
/// \param first, last  the input coordinates
/// \param tol          the perpendicular distance tolerance
/// \param repeat       the largest number of passes
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyPerpendicularDistance(ForwardIterator first, ForwardIterator last,
                                             detail::ValueType<ForwardIterator> tol, unsigned repeat,
                                             OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;

    if (repeat == 1) return SimplifyPerpendicularDistance<DIM>(first, last, tol, result);
    if (repeat == 0) return CopyUnchanged(first, last, result);

    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    std::unique_ptr<T[]> current(new T[static_cast<std::size_t>(coordinateCount)]);
    std::ptrdiff_t count = SimplifyPerpendicularDistance<DIM>(first, last, tol, current.get()) - current.get();

    if (count == coordinateCount) return CopyUnchanged(current.get(), current.get() + count, result);
    if (repeat == 2) return SimplifyPerpendicularDistance<DIM>(current.get(), current.get() + count, tol, result);

    std::unique_ptr<T[]> other(new T[static_cast<std::size_t>(count)]);
    for (unsigned pass = 0; pass < repeat - 2; ++pass) {
        const std::ptrdiff_t written =
            SimplifyPerpendicularDistance<DIM>(current.get(), current.get() + count, tol, other.get()) - other.get();
        if (written == count) return CopyUnchanged(current.get(), current.get() + count, result);
        current.swap(other);
        count = written;
    }
    other.reset();
    return SimplifyPerpendicularDistance<DIM>(current.get(), current.get() + count, tol, result);
}

}  // namespace lomir
