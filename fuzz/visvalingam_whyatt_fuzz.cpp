// SPDX-License-Identifier: MIT
// SimplifyVisvalingamWhyatt: the general invariants; an area of 0 or NaN copies the input; the
// area form keeps what the count form keeps for the number of points it kept; and the block
// engine of long lines, in blocks of a few points, leaves what the plain engine leaves.

#include "fuzz_support.h"
#include "visvalingam_whyatt_checks.h"

using namespace lomir::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return FuzzRoutine(bytes, size,
                       std::get<lomir::routines::IndexOfTarget("visvalingam_whyatt")>(lomir::routines::kRoutines),
                       [](auto dim, Kind, const Polyline& in, const auto& p, const std::vector<double>& out) {
                           constexpr unsigned DIM = decltype(dim)::value;
                           const double area = p.area;
                           if (!in.Whole() || in.Points() < 3 || area == 0 || area != area) {
                               Expect(Same(in.coords, out), "VW: input that cannot be simplified was not copied");
                               return;
                           }
                           ExpectBlocksLikePlain<DIM>(in, 4.0 * (area * area), 2, p.count[1].raw);
                           // the same elimination stopped by count: the widened coordinates give the same doubles,
                           // so the double input reproduces the run
                           const unsigned kept = static_cast<unsigned>(out.size() / DIM);
                           if (kept >= in.Points()) return;
                           std::vector<double> byCount;
                           lomir::SimplifyVisvalingamWhyattCount<DIM>(in.coords.begin(), in.coords.end(), kept,
                                                                      std::back_inserter(byCount));
                           Expect(Same(byCount, out), "VW: the area form differs from the count form at its count");
                       });
}
