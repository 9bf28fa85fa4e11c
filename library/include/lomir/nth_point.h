// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core.h"

namespace lomir {

/// Nth point: keeps the first point, every n-th point after it and the last point.
///
/// Requirements: see core.h. `n` below 2 copies the input.
/// Error: none bounded. Points are not looked at, only counted, so a dropped point may lie any
/// distance from the result.
/// \param first, last  the input coordinates
/// \param n            keep every n-th point
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyNthPoint(ForwardIterator first, ForwardIterator last, unsigned n, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    if constexpr (!detail::ReadsCoordinates<ForwardIterator>) {
        return result;  // refused with a plain message
    } else {
        const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
        if (!detail::Simplifiable<DIM>(coordinateCount) || n < 2) return detail::CopyKept<DIM>(first, last, result);

        result = detail::WriteKept<DIM>(first, 0, result);
        std::ptrdiff_t remaining = coordinateCount / static_cast<std::ptrdiff_t>(DIM) - 1;
        std::ptrdiff_t index = 0;
        ForwardIterator current = first;
        while (remaining > 0) {
            // the last step is shortened so that it lands on the last point exactly
            const auto step =
                static_cast<std::ptrdiff_t>(std::min<std::uintmax_t>(n, static_cast<std::uintmax_t>(remaining)));
            current = detail::Next<DIM>(current, step);
            index += step;
            remaining -= step;
            result = detail::WriteKept<DIM>(current, index, result);
        }
        return result;
    }
}

}  // namespace lomir
