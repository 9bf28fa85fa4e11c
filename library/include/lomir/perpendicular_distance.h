// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>

#include "core.h"

namespace lomir {

namespace detail {

// One pass of Perpendicular distance over the points of [first, last), at least three, with the
// squared tolerance tol2: calls keep(p, i) for each point it keeps, in order, with p at the
// point's coordinates and i its index among the points of the range.
template <unsigned DIM, class ForwardIterator, class T, class Keep>
void PerpendicularPass(ForwardIterator first, ForwardIterator last, T tol2, Keep&& keep) {
    ForwardIterator p0 = first;
    ForwardIterator p1 = Next<DIM>(p0);
    ForwardIterator p2 = Next<DIM>(p1);
    std::ptrdiff_t i1 = 1;  // the index of p1
    keep(p0, std::ptrdiff_t{0});
    while (p2 != last) {
        if (SquaredSegmentDistance<DIM>(p0, p2, p1) < tol2) {
            // p1 goes; the point after it is not tested in this pass
            keep(p2, i1 + 1);
            p0 = p2;
            p1 = Next<DIM>(p2);
            i1 += 2;
            if (p1 == last) return;
            p2 = Next<DIM>(p1);
        } else {
            keep(p1, i1);
            p0 = p1;
            p1 = p2;
            ++i1;
            p2 = Next<DIM>(p2);
        }
    }
    if (p1 != last) keep(p1, i1);
}

}  // namespace detail

/// Perpendicular distance, one pass: removes a point closer than `tol` to the segment joining its
/// neighbours. Of two neighbouring points at most one is removed in a pass.
///
/// Requirements: see core.h. A point at exactly `tol` from the segment is kept. A squared
/// tolerance that is 0 or NaN copies the input.
/// Error: a dropped point lies below `tol` from the kept segment that spans it, as its two
/// neighbours are kept.
/// \param first, last  the input coordinates
/// \param tol          the perpendicular distance tolerance
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyPerpendicularDistance(ForwardIterator first, ForwardIterator last,
                                             detail::ValueType<ForwardIterator> tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;

    const T tol2 = detail::Mul(tol, tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || detail::NoTolerance(tol2)) {
        return detail::CopyKept<DIM>(first, last, result);
    }
    detail::PerpendicularPass<DIM>(first, last, tol2, [&result](ForwardIterator p, std::ptrdiff_t i) {
        result = detail::WriteKept<DIM>(p, static_cast<std::size_t>(i), result);
    });
    return result;
}

/// Perpendicular distance, repeated: runs up to `repeat` passes, each on the previous pass's
/// result, and stops early after a pass that removed nothing.
///
/// Requirements: see core.h. Allocates two arrays of the value type (the input's length and the
/// length after the first pass), and for an index output two arrays of indices of the same
/// lengths; all are freed on every exit. `repeat` 0, and a squared tolerance that is 0 or NaN,
/// copy the input.
/// Error: a dropped point lies below `tol` times the number of passes run (at most `repeat`) from
/// the kept segment that spans it: each pass adds less than `tol` to the distance from the
/// previous pass's result.
/// \param first, last  the input coordinates
/// \param tol          the perpendicular distance tolerance
/// \param repeat       the largest number of passes
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyPerpendicularDistance(ForwardIterator first, ForwardIterator last,
                                             detail::ValueType<ForwardIterator> tol, unsigned repeat,
                                             OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
    // the passes after the first run on copies of the kept points; an index output carries each
    // copy's indices in the input beside it
    constexpr bool indexed = detail::IsIndexOutput<OutputIterator>;

    if (repeat == 1) return SimplifyPerpendicularDistance<DIM>(first, last, tol, result);
    const T tol2 = detail::Mul(tol, tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (repeat == 0 || !detail::Simplifiable<DIM>(coordinateCount) || detail::NoTolerance(tol2)) {
        return detail::CopyKept<DIM>(first, last, result);
    }

    // the points kept so far: their coordinates and, for an index output, their indices
    const std::ptrdiff_t n = coordinateCount / dim;
    std::unique_ptr<T[]> current(new T[static_cast<std::size_t>(coordinateCount)]);
    std::unique_ptr<std::size_t[]> currentIndex(indexed ? new std::size_t[static_cast<std::size_t>(n)] : nullptr);
    std::ptrdiff_t count = 0;
    detail::PerpendicularPass<DIM>(first, last, tol2, [&](ForwardIterator p, std::ptrdiff_t i) {
        detail::WriteCoordinates<DIM>(p, current.get() + count * dim);
        if constexpr (indexed) currentIndex[count] = static_cast<std::size_t>(i);
        ++count;
    });
    const auto indexOf = [&](std::ptrdiff_t i) {
        if constexpr (indexed) {
            return currentIndex[i];
        } else {
            return static_cast<std::size_t>(i);
        }
    };
    // the points kept so far are the result: after a pass that removed nothing, or with fewer
    // than three left, which a pass copies
    const auto writeCurrent = [&]() {
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            result = detail::WriteKept<DIM>(current.get() + i * dim, indexOf(i), result);
        }
        return result;
    };

    std::unique_ptr<T[]> other;
    std::unique_ptr<std::size_t[]> otherIndex;
    for (unsigned pass = 1; pass < repeat; ++pass) {
        if (count == n || count < 3) return writeCurrent();
        const T* points = current.get();
        if (pass + 1 == repeat) {
            other.reset();
            otherIndex.reset();
            detail::PerpendicularPass<DIM>(points, points + count * dim, tol2, [&](const T* p, std::ptrdiff_t i) {
                result = detail::WriteKept<DIM>(p, indexOf(i), result);
            });
            return result;
        }
        if (!other) {
            other.reset(new T[static_cast<std::size_t>(count * dim)]);
            if constexpr (indexed) otherIndex.reset(new std::size_t[static_cast<std::size_t>(count)]);
        }
        std::ptrdiff_t written = 0;
        detail::PerpendicularPass<DIM>(points, points + count * dim, tol2, [&](const T* p, std::ptrdiff_t i) {
            detail::WriteCoordinates<DIM>(p, other.get() + written * dim);
            if constexpr (indexed) otherIndex[written] = currentIndex[i];
            ++written;
        });
        if (written == count) return writeCurrent();
        current.swap(other);
        if constexpr (indexed) currentIndex.swap(otherIndex);
        count = written;
    }
    return writeCurrent();
}

}  // namespace lomir
