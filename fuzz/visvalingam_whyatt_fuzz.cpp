// SPDX-License-Identifier: MIT
// SimplifyVisvalingamWhyatt and SimplifyVisvalingamWhyattCount: the general invariants; exactly
// `count` points for every input (a measure that is not a number counts as infinite); and the
// area form keeps what the count form keeps for the number of points it kept.

#include <lomir/visvalingam_whyatt.h>

#include "fuzz_support.h"

using namespace lomir::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return Fuzz(
        bytes, size,
        [](auto dim, auto first, auto last, const auto& p, auto result) {
            constexpr unsigned DIM = decltype(dim)::value;
            if (p.count[1].mode % 2 == 0) {
                return lomir::SimplifyVisvalingamWhyatt<DIM>(first, last, static_cast<double>(p.tol[0]), result);
            }
            const unsigned count = p.count[0].Resolve(static_cast<std::size_t>(std::distance(first, last)) / DIM);
            return lomir::SimplifyVisvalingamWhyattCount<DIM>(first, last, count, result);
        },
        [](auto dim, Kind, const Polyline& in, const auto& p, const std::vector<double>& out) {
            constexpr unsigned DIM = decltype(dim)::value;
            const double area = static_cast<double>(p.tol[0]);
            if (p.count[1].mode % 2 == 0) {
                if (!in.Whole() || in.Points() < 3 || area == 0 || area != area) {
                    Expect(Same(in.coords, out), "VW: input that cannot be simplified was not copied");
                    return;
                }
                // the same elimination stopped by count: the widened coordinates give the same
                // doubles, so the double input reproduces the run
                const unsigned kept = static_cast<unsigned>(out.size() / DIM);
                if (kept >= in.Points()) return;
                std::vector<double> byCount;
                lomir::SimplifyVisvalingamWhyattCount<DIM>(in.coords.begin(), in.coords.end(), kept,
                                                           std::back_inserter(byCount));
                Expect(Same(byCount, out), "VW: the area form differs from the count form at its count");
                return;
            }
            const unsigned count = p.count[0].Resolve(in.Points());
            if (!in.Whole() || count < 2 || count >= in.Points()) {
                Expect(Same(in.coords, out), "VW count: input that cannot be simplified was not copied");
                return;
            }
            Expect(out.size() == std::size_t{count} * DIM, "VW count: not exactly count points");
        });
}
