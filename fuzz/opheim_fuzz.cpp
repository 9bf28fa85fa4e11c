// SPDX-License-Identifier: MIT
// SimplifyOpheim, with any pair of tolerances (either may be the larger): the general invariants.

#include <lomir/opheim.h>

#include "fuzz_support.h"

using namespace lomir::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return Fuzz(
        bytes, size,
        [](auto dim, auto first, auto last, const auto& p, auto result) {
            return lomir::SimplifyOpheim<decltype(dim)::value>(first, last, p.tol[0], p.tol[1], result);
        },
        kNoExtraChecks);
}
