// SPDX-License-Identifier: MIT
// SimplifyNthPoint: the general invariants, and exactly the points 0, n, 2n, ... and the last.

#include <lomir/nth_point.h>

#include "fuzz_support.h"

using namespace lomir::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return Fuzz(
        bytes, size,
        [](auto dim, auto first, auto last, const auto& p, auto result) {
            constexpr unsigned DIM = decltype(dim)::value;
            const unsigned n = p.count[0].Resolve(static_cast<std::size_t>(std::distance(first, last)) / DIM);
            return lomir::SimplifyNthPoint<DIM>(first, last, n, result);
        },
        [](auto, Kind, const Polyline& in, const auto& p, const std::vector<double>& out) {
            const unsigned n = p.count[0].Resolve(in.Points());
            if (!in.Whole() || in.Points() < 3 || n < 2) {
                Expect(Same(in.coords, out), "nth point: input that cannot be simplified was not copied");
                return;
            }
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
