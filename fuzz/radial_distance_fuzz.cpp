// SPDX-License-Identifier: MIT
// SimplifyRadialDistance: the general invariants.

#include <lomir/radial_distance.h>

#include "fuzz_support.h"

using namespace lomir::fuzz;

// Hands the shared Fuzz driver a callable that simplifies with the first drawn tolerance only; the
// driver supplies the dimension, iterators and output.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return Fuzz(
        bytes, size,
        [](auto dim, auto first, auto last, const auto& p, auto result) {
            return lomir::SimplifyRadialDistance<decltype(dim)::value>(first, last, p.tol[0], result);
        },
        kNoExtraChecks);
}
