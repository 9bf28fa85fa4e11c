// SPDX-License-Identifier: MIT
// SimplifyDouglasPeucker: the general invariants; its kept indices select its output; and for
// double input a selection of the points that the radial distance thinning with the same
// tolerance keeps.

#include "douglas_peucker_family.h"

using namespace lomir::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return FuzzRoutine(
        bytes, size, std::get<lomir::routines::IndexOfTarget("douglas_peucker")>(lomir::routines::kRoutines),
        [](auto dim, Kind kind, const Polyline& in, const auto& p, const std::vector<double>& out) {
            constexpr unsigned DIM = decltype(dim)::value;
            const auto tol = p.tol[0];
            ExpectIndicesSelect<DIM>(kind, in, out, [&](auto first, auto last, auto result) {
                return lomir::SimplifyDouglasPeucker<DIM>(first, last, tol, result);
            });
            if (kind != Kind::kDoubleStorage || Same(in.coords, out)) return;
            std::vector<double> thinned;
            lomir::SimplifyRadialDistance<DIM>(in.coords.begin(), in.coords.end(), static_cast<double>(p.tol[0]),
                                               std::back_inserter(thinned));
            ExpectSelection(Polyline{DIM, thinned}, out);
        });
}
