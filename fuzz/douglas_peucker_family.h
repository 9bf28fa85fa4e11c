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

// calls f(first, last) on the input `in` of the given kind, rebuilt from its widened coordinates
// (exact, unless a long long lies beyond 2^53: then f is not called and false returned)
template <class F>
bool WithInputOf(Kind kind, const Polyline& in, const F& f) {
    switch (kind) {
        case Kind::kFloatArray: {
            const std::vector<float> values(in.coords.begin(), in.coords.end());
            f(values.data(), values.data() + values.size());
            return true;
        }
        case Kind::kDoubleStorage:
            f(in.coords.begin(), in.coords.end());
            return true;
        case Kind::kLongLongList: {
            std::list<long long> values;
            for (double v : in.coords) {
                if (!(v > -9007199254740992.0 && v < 9007199254740992.0)) return false;
                values.push_back(static_cast<long long>(v));
            }
            f(values.cbegin(), values.cend());
            return true;
        }
    }
    return false;
}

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
