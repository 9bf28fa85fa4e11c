// SPDX-License-Identifier: MIT
#pragma once

// What the Visvalingam-Whyatt fuzzers share: the block engine of long lines, in blocks of a few
// points, leaves what the plain engine leaves, levels and removal order included.

#include <lomir/visvalingam_whyatt.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "fuzz_support.h"

namespace lomir::fuzz {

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

// a block shape drawn from `raw`: blocks of 2 to 8 points, new runs that take 1 to 10 points
inline lomir::detail::BlockShape TinyShape(unsigned raw) {
    const std::size_t reach = 1 + (raw >> 3) % 5;
    return lomir::detail::BlockShape{2 + raw % 7, reach + (raw >> 6) % 6, reach};
}

// the block engine against the plain one, on the run the routine made (stopped at `limit` or at
// `keep` points) and to the ends
template <unsigned DIM>
void ExpectBlocksLikePlain(const Polyline& in, double limit, std::size_t keep, unsigned raw) {
    const lomir::detail::BlockShape shape = TinyShape(raw);
    const lomir::detail::BlockShape plain{0, 0, 0};
    Expect(Eliminate<DIM>(in.coords, limit, keep, shape).alive == Eliminate<DIM>(in.coords, limit, keep, plain).alive,
           "VW blocks: the points left differ from the plain engine's");
    const double infinity = std::numeric_limits<double>::infinity();
    const Left blocks = Eliminate<DIM>(in.coords, infinity, 2, shape);
    const Left whole = Eliminate<DIM>(in.coords, infinity, 2, plain);
    Expect(blocks.removal == whole.removal, "VW blocks: the removal order differs from the plain engine's");
    Expect(blocks.level == whole.level, "VW blocks: the levels differ from the plain engine's");
}

}  // namespace lomir::fuzz
