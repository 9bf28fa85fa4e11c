// SPDX-License-Identifier: MIT
#pragma once

// How a routine writes what it keeps: the coordinates of whole points, or, for an output made by
// lomir::Indices, the points' indices. Every routine writes its kept points through WriteKept and
// copies input that it cannot simplify through CopyKept.

#include <cstddef>

#include "../indices.h"

namespace lomir::detail {

// the check at the top of every routine: `result` is an output iterator or an index output
template <class OutputIterator>
constexpr bool CheckOutput() {
    static_assert(!IsRange<OutputIterator>,
                  "lomir: `result` is an output iterator, not a container: pass std::back_inserter(points), or "
                  "lomir::Indices(std::back_inserter(kept)) for the kept indices");
    return true;
}

// the DIM coordinates of the point at `p`, through `result`
template <unsigned DIM, class InputIterator, class OutputIterator>
inline OutputIterator WriteCoordinates(InputIterator p, OutputIterator result) {
    for (unsigned d = 0; d < DIM; ++d, ++p, ++result) *result = *p;
    return result;
}

// every coordinate of [first, last), in order
template <class InputIterator, class OutputIterator>
inline OutputIterator CopyCoordinates(InputIterator first, InputIterator last, OutputIterator result) {
    for (; first != last; ++first, ++result) *result = *first;
    return result;
}

// writes the kept point whose coordinates start at `p` and whose index in the input is `index`:
// its coordinates, or its index when `result` is an index output
template <unsigned DIM, class InputIterator, class OutputIterator>
inline OutputIterator WriteKept(InputIterator p, std::size_t index, OutputIterator result) {
    if constexpr (IsIndexOutput<OutputIterator>) {
        result.Write(index);
        return result;
    } else {
        return WriteCoordinates<DIM>(p, result);
    }
}

// copies input that cannot be simplified: every coordinate, or for an index output the index of
// every point that has a coordinate in [first, last) (a trailing partial point included, as its
// coordinates are copied too)
template <unsigned DIM, class InputIterator, class OutputIterator>
inline OutputIterator CopyKept(InputIterator first, InputIterator last, OutputIterator result) {
    if constexpr (IsIndexOutput<OutputIterator>) {
        std::size_t coordinates = 0;
        for (; first != last; ++first) {
            if (coordinates % DIM == 0) result.Write(coordinates / DIM);
            ++coordinates;
        }
        return result;
    } else {
        return CopyCoordinates(first, last, result);
    }
}

}  // namespace lomir::detail
