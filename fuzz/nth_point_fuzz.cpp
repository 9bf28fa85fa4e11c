// SPDX-License-Identifier: MIT
// SimplifyNthPoint: the general invariants, and exactly the points 0, n, 2n, ... and the last (of
// each run of finite points, which the general checks hold against this one on finite input).

#include "fuzz_support.h"

using namespace lomir::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return FuzzRoutine(
        bytes, size, std::get<lomir::routines::IndexOfTarget("nth_point")>(lomir::routines::kRoutines),
        [](auto, Kind, const Polyline& in, const auto& p, const std::vector<double>& out) {
            const unsigned n = CountFor(p, in.Points());
            if (!in.Whole() || in.Points() < 3 || n < 2) {
                Expect(Same(in.coords, out), "nth point: input that cannot be simplified was not copied");
                return;
            }
            if (!AllFinite(in)) return;
            std::vector<double> expected;
            const auto take = [&](std::size_t i) {
                expected.insert(expected.end(), in.coords.begin() + static_cast<std::ptrdiff_t>(i * in.dim),
                                in.coords.begin() + static_cast<std::ptrdiff_t>((i + 1) * in.dim));
            };
            std::size_t i = 0;
            for (; i < in.Points(); i += n) {
                take(i);
                if (in.Points() - 1 - i < n) break;
            }
            if (i != in.Points() - 1) take(in.Points() - 1);
            Expect(Same(expected, out), "nth point: not the points 0, n, 2n, ... and the last");
        });
}
