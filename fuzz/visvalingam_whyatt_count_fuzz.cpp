// SPDX-License-Identifier: MIT
// SimplifyVisvalingamWhyattCount: the general invariants; exactly `count` points for every input
// (a measure that is not a number counts as infinite), or where a point is not finite the points
// every run keeps if there are more of them; and the block engine of long lines, in blocks of a few
// points, leaves what the plain engine leaves.

#include <algorithm>

#include "fuzz_support.h"
#include "visvalingam_whyatt_checks.h"

using namespace lomir::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return FuzzRoutine(
        bytes, size, std::get<lomir::routines::IndexOfTarget("visvalingam_whyatt_count")>(lomir::routines::kRoutines),
        [](auto dim, Kind, const Polyline& in, const auto& p, const std::vector<double>& out) {
            constexpr unsigned DIM = decltype(dim)::value;
            const unsigned count = CountFor(p, in.Points());
            if (!in.Whole() || count < 2 || count >= in.Points()) {
                Expect(Same(in.coords, out), "VW count: input that cannot be simplified was not copied");
                return;
            }
            Expect(out.size() == std::max<std::size_t>(count, MustKeep(in).size()) * DIM,
                   "VW count: not exactly count points");
            ExpectBlocksLikePlain<DIM>(in, std::numeric_limits<double>::infinity(), count, p.count[1].raw);
        });
}
