// SPDX-License-Identifier: MIT
// SimplifyDouglasPeuckerVariant: the general invariants; exactly `count` points whenever every
// squared distance is a number; its kept indices select its output; and for double input,
// `count` + 1 adds exactly one point.

#include "douglas_peucker_family.h"

using namespace lomir::fuzz;

// FuzzRoutine runs the table's routine and checks the general selection rules, then the lambda
// repeats the run for indices, tests the output size and compares with a second run that keeps one
// point more. Each early return skips checks whose precondition does not hold.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return FuzzRoutine(bytes, size,
                       std::get<lomir::routines::IndexOfTarget("douglas_peucker_variant")>(lomir::routines::kRoutines),
                       [](auto dim, Kind kind, const Polyline& in, const auto& p, const std::vector<double>& out) {
                           constexpr unsigned DIM = decltype(dim)::value;
                           // Resolves to the same count the routine ran with, since both sides
                           // round a partial last point down.
                           const unsigned count = CountFor(p, in.Points());
                           ExpectIndicesSelect<DIM>(kind, in, out, [&](auto first, auto last, auto result) {
                               return lomir::SimplifyDouglasPeuckerVariant<DIM>(first, last, count, result);
                           });
                           if (!in.Whole() || count < 2 || count >= in.Points()) {
                               Expect(Same(in.coords, out), "variant: input that cannot be simplified was not copied");
                               return;
                           }
                           if (!DistancesAreNumbers(kind, in)) return;
                           Expect(out.size() == std::size_t{count} * DIM, "variant: not exactly count points");
                           // Only double input can be rerun straight from in.coords in its own
                           // value type. count is below Points() here, so count + 1 cannot wrap.
                           if (kind != Kind::kDoubleStorage || count + 1 >= in.Points()) return;
                           std::vector<double> more;
                           lomir::SimplifyDouglasPeuckerVariant<DIM>(in.coords.begin(), in.coords.end(), count + 1,
                                                                     std::back_inserter(more));
                           Expect(more.size() == out.size() + DIM, "variant: count + 1 does not add one point");
                           // The larger result plays the input: with count 3, the 3 points must be
                           // an ordered selection of the 4, sharing first and last.
                           ExpectSelection(Polyline{DIM, more}, out);
                       });
}
