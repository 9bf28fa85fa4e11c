// SPDX-License-Identifier: MIT
// SimplifyPerpendicularDistance, the single pass and the repeated form (any repeat count, up to
// the largest unsigned): the general invariants.

#include <lomir/perpendicular_distance.h>

#include "fuzz_support.h"

using namespace lomir::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return Fuzz(
        bytes, size,
        [](auto dim, auto first, auto last, const auto& p, auto result) {
            constexpr unsigned DIM = decltype(dim)::value;
            if (p.count[1].mode % 2 == 0)
                return lomir::SimplifyPerpendicularDistance<DIM>(first, last, p.tol[0], result);
            const unsigned repeat = p.count[0].Resolve(static_cast<std::size_t>(std::distance(first, last)) / DIM);
            return lomir::SimplifyPerpendicularDistance<DIM>(first, last, p.tol[0], repeat, result);
        },
        kNoExtraChecks);
}
