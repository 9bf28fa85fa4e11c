// SPDX-License-Identifier: MIT
// SimplifyVisvalingamWhyatt and SimplifyVisvalingamWhyattCount: the general invariants; exactly
// `count` points for every input (a measure that is not a number counts as infinite); the area
// form keeps what the count form keeps for the number of points it kept; and the block engine of
// long lines, in blocks of a few points, leaves what the plain engine leaves, levels and removal
// order included.

#include <lomir/visvalingam_whyatt.h>

#include "fuzz_support.h"

using namespace lomir::fuzz;

namespace {

// what an engine leaves of the line: the points alive and, to the ends, the removal numbers and
// levels of the others
struct Left {
    std::vector<bool> alive;
    std::vector<std::size_t> removal;
    std::vector<std::uint64_t> level;
};

template <unsigned DIM>
Left Eliminate(const std::vector<double>& coords, double limit, std::size_t keep,
               const lomir::detail::BlockShape& shape) {
    const std::size_t n = coords.size() / DIM;
    const bool numbered = keep == 2 && limit == std::numeric_limits<double>::infinity();
    Left left;
    lomir::detail::EliminateLine<DIM>(coords.begin(), n, limit, keep, numbered, shape, [&](const auto& line) {
        left.alive.assign(n, false);
        line.ForEachAlive([&](std::size_t i) { left.alive[i] = true; });
        if (!numbered) return;
        for (std::size_t i = 1; i + 1 < n; ++i) {
            left.removal.push_back(line.Removal(i));
            left.level.push_back(line.LevelKey(i));
        }
    });
    return left;
}

// the block engine against the plain one, on the run the routine made and to the ends
template <unsigned DIM>
void ExpectBlocksLikePlain(const Polyline& in, double limit, std::size_t keep, unsigned raw) {
    const std::size_t reach = 1 + (raw >> 3) % 5;
    const lomir::detail::BlockShape shape{2 + raw % 7, reach + (raw >> 6) % 6, reach};
    const lomir::detail::BlockShape plain{0, 0, 0};
    Expect(Eliminate<DIM>(in.coords, limit, keep, shape).alive == Eliminate<DIM>(in.coords, limit, keep, plain).alive,
           "VW blocks: the points left differ from the plain engine's");
    const double infinity = std::numeric_limits<double>::infinity();
    const Left blocks = Eliminate<DIM>(in.coords, infinity, 2, shape);
    const Left whole = Eliminate<DIM>(in.coords, infinity, 2, plain);
    Expect(blocks.removal == whole.removal, "VW blocks: the removal order differs from the plain engine's");
    Expect(blocks.level == whole.level, "VW blocks: the levels differ from the plain engine's");
}

}  // namespace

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
                ExpectBlocksLikePlain<DIM>(in, 4.0 * (area * area), 2, p.count[1].raw);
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
            ExpectBlocksLikePlain<DIM>(in, std::numeric_limits<double>::infinity(), count, p.count[1].raw);
        });
}
