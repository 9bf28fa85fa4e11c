// SPDX-License-Identifier: MIT
#pragma once

// The checks the Douglas-Peucker fuzzers share: the kept indices of a run are the points its
// coordinate output writes.

#include <cstddef>
#include <iterator>
#include <list>
#include <vector>

#include "fuzz_support.h"

namespace lomir::fuzz {

// runs call(first, last, result) once more on the input with lomir::Indices, and checks that the
// indices are strictly increasing and select the coordinates `out`
template <unsigned DIM, class Call>
void ExpectIndicesSelect(Kind kind, const Polyline& in, const std::vector<double>& out, const Call& call) {
    std::vector<std::size_t> indices;
    const bool ran = WithInputOf(
        kind, in, [&](auto first, auto last) { call(first, last, lomir::Indices(std::back_inserter(indices))); });
    if (!ran) return;
    if (!in.Whole()) {
        Expect(indices.size() == (in.coords.size() + DIM - 1) / DIM, "indices: a partial input lists every point");
        return;
    }
    Expect(indices.size() * DIM == out.size(), "indices: not one index per point written");
    for (std::size_t j = 0; j < indices.size(); ++j) {
        Expect(indices[j] < in.Points(), "indices: an index beyond the input");
        Expect(j == 0 || indices[j - 1] < indices[j], "indices: not strictly increasing");
        Expect(in.SamePoint(indices[j], out, j), "indices: an index names another point than the one written");
    }
}

}  // namespace lomir::fuzz
