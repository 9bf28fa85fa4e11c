// SPDX-License-Identifier: MIT
#pragma once

// Douglas-Peucker on a small polyline, of at most kSmallPoints points, as map data mostly comes
// (rings of five points, lines of ten): the polyline is read onto the stack when it is not
// contiguous memory, the radial pass records its survivors as it goes, the split keeps its points
// as the bits of one word (detail/small_split.h), and the kept points are written in one pass.
// The points kept are exactly those of the general path; a polyline with a coordinate that is
// not finite is left to the general path.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "iterators.h"
#include "output.h"
#include "scans.h"
#include "small_split.h"
#include "split.h"

namespace lomir::detail {

// the dimensions the small path takes, so that its copies stay a few KiB of stack
template <unsigned DIM>
constexpr bool kSmallDims = DIM >= 1 && DIM <= 4;

// the radial pass of ThinRadially on the n points at `coords`, with a squared tolerance tol2 that
// is not 0: the kept points copied to `thinned` and their indices to `index`; returns their count
template <unsigned DIM, class T>
std::ptrdiff_t ThinSmall(const T* coords, std::ptrdiff_t n, T tol2, T* thinned, unsigned char* index) {
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
    const auto keep = [&](std::ptrdiff_t m, std::ptrdiff_t i) {
        for (std::ptrdiff_t d = 0; d < dim; ++d) thinned[m * dim + d] = coords[i * dim + d];
        index[m] = static_cast<unsigned char>(i);
    };
    keep(0, 0);
    std::ptrdiff_t m = 1;
    const T* key = coords;
    for (std::ptrdiff_t i = 1; i < n - 1; ++i) {
        const T* p = coords + i * dim;
        if (!(SquaredDistanceArray<DIM>(key, p) < tol2)) {
            keep(m++, i);
            key = p;
        }
    }
    keep(m++, n - 1);
    return m;
}

// writes the points whose bits are set in `kept`, in order, from the points at `coords`: their
// coordinates, or for an index output their input indices, index[i] for point i when `index` is
// given and i itself otherwise
template <unsigned DIM, class T, class OutputIterator>
OutputIterator WriteKeptBits(const T* coords, std::uint64_t kept, const unsigned char* index, OutputIterator result) {
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
    for (; kept != 0; kept &= kept - 1) {
        const std::ptrdiff_t i = FirstSetBit(kept);
        const auto at = static_cast<std::size_t>(index != nullptr ? index[i] : i);
        result = WriteKept<DIM>(coords + i * dim, at, result);
    }
    return result;
}

// Douglas-Peucker (with the radial pass first when `radial`) on the n points of [first, last),
// n from 3 to kSmallPoints, with the squared tolerance tol2: writes the kept points through
// `result` and returns true, or returns false, having written nothing, when a coordinate is not
// finite
template <bool radial, unsigned DIM, class ForwardIterator, class OutputIterator>
bool DouglasPeuckerSmall(ForwardIterator first, ForwardIterator last, std::ptrdiff_t n, ValueType<ForwardIterator> tol2,
                         OutputIterator& result) {
    using T = ValueType<ForwardIterator>;
    static_assert(kSmallDims<DIM>);
    const T* coords = nullptr;
    T copy[kSmallPoints * DIM];
    if constexpr (IsContiguous<ForwardIterator>) {
        (void)last;
        coords = ContiguousData(first);
    } else {
        CopyCoordinates(first, last, copy);
        coords = copy;
    }
    const auto count = static_cast<std::size_t>(n) * DIM;
    if (FirstNonFinite(coords, 0, count) != count) return false;
    const T* points = coords;
    std::ptrdiff_t m = n;
    T thinned[radial ? kSmallPoints * DIM : 1];
    unsigned char index[radial ? kSmallPoints : 1];
    if constexpr (radial) {
        // a squared tolerance of 0 keeps every point
        if (tol2 != T(0) && !RadialKeepsAll<DIM>(coords, n, tol2)) {
            m = ThinSmall<DIM>(coords, n, tol2, thinned, index);
            points = thinned;
        }
    }
    const std::uint64_t kept = SplitSmallPolyline<DIM>(points, m, tol2);
    result = WriteKeptBits<DIM>(points, kept, points == coords ? nullptr : index, result);
    return true;
}

}  // namespace lomir::detail
