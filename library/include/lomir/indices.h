// SPDX-License-Identifier: MIT
#pragma once

/// \file indices.h
/// Kept indices instead of kept coordinates: `lomir::Indices`.

#include <cstddef>
#include <type_traits>
#include <utility>

#include "detail/ranges.h"

namespace lomir {

namespace detail {
struct IndexShift;
}  // namespace detail

/// An output that receives the 0-based index (in points, not coordinates) of each kept point
/// instead of its coordinates. Made by `lomir::Indices`; a routine given one as its `result`
/// writes every kept point's index once, in input order, and returns the output advanced.
template <class OutputIterator>
class IndexOutput {
public:
    /// wraps `out`, an output iterator to which std::size_t values can be assigned
    explicit IndexOutput(OutputIterator out) : out(std::move(out)) {}

    /// the wrapped iterator, advanced past the last index written
    OutputIterator base() const { return out; }

    /// writes one index
    void Write(std::size_t index) {
        *out = index + shift;
        ++out;
    }

private:
    friend struct detail::IndexShift;

    OutputIterator out;
    // added to every index: a routine that simplifies a run of its input as a polyline of its own
    // writes the run's indices from the run's first point
    std::size_t shift = 0;
};

/// Wraps `out` so that a routine writes the indices of the kept points to it, not their coordinates:
/// `SimplifyDouglasPeucker<2>(first, last, tol, lomir::Indices(std::back_inserter(kept)))`.
template <class OutputIterator>
IndexOutput<OutputIterator> Indices(OutputIterator out) {
    static_assert(!detail::IsRange<OutputIterator>,
                  "lomir::Indices wraps an output iterator, not a container: pass "
                  "lomir::Indices(std::back_inserter(kept))");
    return IndexOutput<OutputIterator>(std::move(out));
}

namespace detail {

// the shift of an index output's indices, for the routines alone
struct IndexShift {
    template <class OutputIterator>
    static IndexOutput<OutputIterator> By(IndexOutput<OutputIterator> result, std::size_t points) {
        result.shift += points;
        return result;
    }
};

template <class OutputIterator>
struct IsIndexOutputType : std::false_type {};
template <class OutputIterator>
struct IsIndexOutputType<IndexOutput<OutputIterator>> : std::true_type {};

// whether a routine's `result` takes indices rather than coordinates
template <class OutputIterator>
constexpr bool IsIndexOutput = IsIndexOutputType<std::remove_cv_t<std::remove_reference_t<OutputIterator>>>::value;

}  // namespace detail

}  // namespace lomir
