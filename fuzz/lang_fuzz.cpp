// SPDX-License-Identifier: MIT
// SimplifyLang: the general invariants; a run that does not end is reported by libFuzzer's
// -timeout (a tolerance that is not a number once made the window's end move back past the key).

#include <lomir/lang.h>

#include "fuzz_support.h"

using namespace lomir::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return Fuzz(
        bytes, size,
        [](auto dim, auto first, auto last, const auto& p, auto result) {
            constexpr unsigned DIM = decltype(dim)::value;
            const unsigned lookAhead = p.count[0].Resolve(static_cast<std::size_t>(std::distance(first, last)) / DIM);
            return lomir::SimplifyLang<DIM>(first, last, p.tol[0], lookAhead, result);
        },
        kNoExtraChecks);
}
