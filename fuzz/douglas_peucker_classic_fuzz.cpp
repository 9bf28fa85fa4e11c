// SPDX-License-Identifier: MIT
// SimplifyDouglasPeuckerClassic: the general invariants; its kept indices select its output; and
// whenever every distance between finite points is a number and tol * tol neither wraps nor
// overflows, no dropped point lies farther than |tol| from the kept segment that spans it
// (MaxErrorOfIndices, in the input's own arithmetic, over the runs of finite points).

#include <cmath>

#include "douglas_peucker_family.h"

using namespace lomir::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return FuzzRoutine(
        bytes, size, std::get<lomir::routines::IndexOfTarget("douglas_peucker_classic")>(lomir::routines::kRoutines),
        [](auto dim, Kind kind, const Polyline& in, const auto& p, const std::vector<double>& out) {
            constexpr unsigned DIM = decltype(dim)::value;
            const auto tol = p.tol[0];
            const auto call = [&](auto first, auto last, auto result) {
                return lomir::SimplifyDouglasPeuckerClassic<DIM>(first, last, tol, result);
            };
            ExpectIndicesSelect<DIM>(kind, in, out, call);
            if (!in.Whole() || in.Points() < 3 || !DistancesAreNumbers(kind, in, true)) return;
            const double magnitude = std::fabs(static_cast<double>(tol));
            if (!(magnitude <= (kind == Kind::kLongLongList ? 3037000499.0 : 1e18))) return;
            WithInputOf(kind, in, [&](auto first, auto last) {
                std::vector<std::size_t> kept;
                call(first, last, lomir::Indices(std::back_inserter(kept)));
                bool valid = false;
                const double error = lomir::MaxErrorOfIndices<DIM>(first, last, kept.begin(), kept.end(), &valid);
                Expect(valid, "classic: its indices cannot be measured");
                if (!(error <= magnitude)) {
                    std::fprintf(stderr, "error %.17g, tol %.17g\n", error, magnitude);
                    Fail("classic: a dropped point lies farther than tol from the result");
                }
            });
        });
}
