// SPDX-License-Identifier: MIT
#pragma once

// Douglas-Peucker on a small polyline, of at most kSmallPolylinePoints points, as map data mostly
// comes (rings of five points, lines of ten, a tail of a few hundred): the polyline is read onto
// the stack when it is not contiguous memory, the radial pass records its survivors as it goes,
// the split keeps its points as the bits of one word up to 64 points and of a few words above
// (detail/small_split.h), and the kept points are written in one pass.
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

// the words of kept bits the small path takes on DIM coordinates of T: a few words where their
// copies stay within a few KiB of stack, else one
template <unsigned DIM, class T>
constexpr std::ptrdiff_t kSmallWordsFor = kSmallPolylinePoints* DIM * sizeof(T) <= 4096 ? kSmallWords
                                                                                        : std::ptrdiff_t{1};

// writes the points whose bits are set in `kept`, in order, from the points at `coords`: their
// coordinates, or for an index output their input indices, index[i] for point i when `index` is
// given and i itself otherwise
template <unsigned DIM, std::ptrdiff_t WORDS, class T, class OutputIterator>
OutputIterator WriteKeptBits(const T* coords, const KeptBits<WORDS>& kept, const unsigned char* index,
                             OutputIterator result) {
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
    for (std::ptrdiff_t w = 0; w < WORDS; ++w) {
        for (std::uint64_t bits = kept.words[w]; bits != 0; bits &= bits - 1) {
            const std::ptrdiff_t i = w * 64 + FirstSetBit(bits);
            const auto at = static_cast<std::size_t>(index != nullptr ? index[i] : i);
            result = WriteKept<DIM>(coords + i * dim, at, result);
        }
    }
    return result;
}

// Douglas-Peucker (with the radial pass first when `radial`) on the n points of [first, last),
// n from 3 to 64 × WORDS, with the squared tolerance tol2: writes the kept points through
// `result` and returns true, or returns false, having written nothing, when a coordinate is not
// finite
template <bool radial, unsigned DIM, std::ptrdiff_t WORDS, class ForwardIterator, class OutputIterator>
bool DouglasPeuckerSmallIn(ForwardIterator first, ForwardIterator last, std::ptrdiff_t n,
                           ValueType<ForwardIterator> tol2, OutputIterator& result) {
    using T = ValueType<ForwardIterator>;
    constexpr std::ptrdiff_t most = kSmallPoints * WORDS;
    const T* coords = nullptr;
    T copy[IsContiguous<ForwardIterator> ? 1 : most * DIM];
    if constexpr (IsContiguous<ForwardIterator>) {
        (void)last;
        (void)copy;
        coords = ContiguousData(first);
    } else {
        CopyCoordinates(first, last, copy);
        coords = copy;
    }
    const T* points = coords;
    std::ptrdiff_t m = n;
    T thinned[radial ? most * DIM : 1];
    unsigned char index[radial ? most : 1];
    // a squared tolerance of 0 keeps every point
    bool apart = true;
    if (radial && tol2 != T(0)) {
        if (!FiniteApart<DIM>(coords, n, tol2, apart)) return false;
    } else {
        const auto count = static_cast<std::size_t>(n) * DIM;
        if (FirstNonFinite(coords, 0, count) != count) return false;
    }
    if constexpr (radial) {
        if (!apart) {
            m = ThinSmall<DIM>(coords, n, tol2, thinned, index);
            points = thinned;
        }
    }
    const KeptBits<WORDS> kept = SplitSmallPolyline<DIM, WORDS>(points, m, tol2);
    result = WriteKeptBits<DIM>(points, kept, points == coords ? nullptr : index, result);
    return true;
}

// the most points DouglasPeuckerSmall takes on DIM coordinates of T
template <unsigned DIM, class T>
constexpr std::ptrdiff_t kSmallPathPoints = kSmallPoints* kSmallWordsFor<DIM, T>;

// DouglasPeuckerSmallIn on n from 3 to kSmallPathPoints: one word of kept bits up to 64 points
template <bool radial, unsigned DIM, class ForwardIterator, class OutputIterator>
bool DouglasPeuckerSmall(ForwardIterator first, ForwardIterator last, std::ptrdiff_t n, ValueType<ForwardIterator> tol2,
                         OutputIterator& result) {
    using T = ValueType<ForwardIterator>;
    static_assert(kSmallDims<DIM>);
    constexpr std::ptrdiff_t words = kSmallWordsFor<DIM, T>;
    if constexpr (words > 1) {
        if (n > kSmallPoints) return DouglasPeuckerSmallIn<radial, DIM, words>(first, last, n, tol2, result);
    }
    return DouglasPeuckerSmallIn<radial, DIM, 1>(first, last, n, tol2, result);
}

}  // namespace lomir::detail
