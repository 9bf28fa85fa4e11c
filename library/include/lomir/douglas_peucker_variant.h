// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core.h"
#include "detail/records.h"
#include "detail/scans.h"
#include "douglas_peucker.h"

namespace lomir {

/// A sub-polyline waiting in the variant's queue: its positions `first` and `last`, and its key
/// point `key`, the interior point farthest from the chord.
using detail::RankedSubPolyline;

/// Douglas-Peucker variant: keeps exactly `count` points, taking the key point farthest from its
/// chord among all pending sub-polylines, one at a time.
///
/// Requirements: see core.h. Allocates one array of the value type as long as the input, one
/// byte per point and the queue; all are freed on every exit. `count` below 2 or not below the
/// point count copies the input. Nothing is written before the search ends.
/// \param first, last  the input coordinates
/// \param count        the number of points to keep
/// \param result       where the kept points are written
/// \return             `result` advanced past the last coordinate written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyDouglasPeuckerVariant(ForwardIterator first, ForwardIterator last, unsigned count,
                                             OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    using T = detail::ValueType<ForwardIterator>;
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);

    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    const std::ptrdiff_t n = coordinateCount / dim;
    if (coordinateCount % dim != 0 || count < 2 ||
        static_cast<std::uintmax_t>(count) >= static_cast<std::uintmax_t>(n)) {
        return CopyUnchanged(first, last, result);
    }

    std::unique_ptr<T[]> coords(new T[static_cast<std::size_t>(coordinateCount)]);
    CopyUnchanged(first, last, coords.get());
    std::unique_ptr<bool[]> keep(new bool[static_cast<std::size_t>(n)]());
    keep[0] = true;
    keep[n - 1] = true;

    if (count > 2) {
        detail::RankedQueue<T> queue;
        const std::ptrdiff_t lastPosition = (n - 1) * dim;
        const RankedSubPolyline<T> whole{0, lastPosition, LocateKeyPoint<DIM>(coords.get(), 0, lastPosition)};
        // only a distance that is not a number leaves a sub-polyline with interior points keyless
        if (whole.key.index != 0) queue.Push(whole);
        std::uintmax_t kept = 2;
        while (!queue.Empty()) {
            const RankedSubPolyline<T> r = queue.Pop();
            keep[r.key.index / dim] = true;
            if (++kept == count) break;
            const RankedSubPolyline<T> a{r.first, r.key.index, LocateKeyPoint<DIM>(coords.get(), r.first, r.key.index)};
            if (a.key.index != 0) queue.Push(a);
            const RankedSubPolyline<T> b{r.key.index, r.last, LocateKeyPoint<DIM>(coords.get(), r.key.index, r.last)};
            if (b.key.index != 0) queue.Push(b);
        }
    }

    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (keep[i]) result = WritePoint<DIM>(coords.get() + i * dim, result);
    }
    return result;
}

}  // namespace lomir
