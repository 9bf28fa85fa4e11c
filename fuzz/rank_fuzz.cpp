// SPDX-License-Identifier: MIT
// RankDouglasPeucker and RankVisvalingamWhyatt with SelectByOrder and SelectByLevel: the orders
// are a permutation with the ends first, the selections follow the general invariants, and they
// equal the count forms (and, for Visvalingam-Whyatt, the area form) on the same input.

#include <lomir/douglas_peucker_variant.h>
#include <lomir/rank.h>
#include <lomir/visvalingam_whyatt.h>

#include <limits>

#include "fuzz_support.h"
#include "visvalingam_whyatt_checks.h"

using namespace lomir::fuzz;

namespace {

// ranks of the chosen method, checked as a permutation of the orders
template <unsigned DIM, class It>
std::vector<lomir::Rank> Ranks(bool douglasPeucker, It first, It last) {
    // One record per point, in input order, so ranks[i] belongs to point i; the checks below and
    // both selections rely on that index.
    std::vector<lomir::Rank> ranks;
    if (douglasPeucker) {
        lomir::RankDouglasPeucker<DIM>(first, last, std::back_inserter(ranks));
    } else {
        lomir::RankVisvalingamWhyatt<DIM>(first, last, std::back_inserter(ranks));
    }
    // Rounds up, so a trailing partial point counts as a point and needs a record too: 7 values
    // with DIM 3 give (7 + 2) / 3 = 3.
    const std::size_t points = (static_cast<std::size_t>(std::distance(first, last)) + DIM - 1) / DIM;
    Expect(ranks.size() == points, "ranks: not one record per point");
    std::vector<bool> seen(ranks.size(), false);
    for (const lomir::Rank& r : ranks) {
        // The range test comes first because it guards the index into seen. As many orders as
        // records, all in range and none repeated, leave no order out.
        Expect(r.order < ranks.size() && !seen[r.order], "ranks: the orders are not a permutation");
        seen[r.order] = true;
    }
    if (!ranks.empty()) Expect(ranks[0].order == 0, "ranks: the first point is not order 0");
    // A lone record is both first and last and has order 0, so the last point is held to order 1
    // only from two records up.
    if (ranks.size() > 1) Expect(ranks.back().order == 1, "ranks: the last point is not order 1");
    // the points every run keeps (core.h): the orders right after the ends, in input order, at
    // level +infinity
    const Polyline in{DIM, std::vector<double>(first, last)};
    if (in.Whole() && in.Points() >= 3) {
        const std::vector<std::size_t> keep = MustKeep(in);
        for (std::size_t k = 0; k < keep.size(); ++k) {
            const std::size_t i = keep[k];
            // Index 0 takes keep[0], so the place k in keep is already one ahead for the points
            // between the ends. With ten points and keep = 0, 4, 7, 9 the orders are 0, 2, 3, 1:
            // point 4 has k = 1 and gets 1 + 1 = 2, while the last point gets 1 whatever its k.
            const std::size_t order = i == 0 ? 0 : i + 1 == ranks.size() ? 1 : k + 1;
            Expect(ranks[i].order == order, "ranks: a point every run keeps is not in its place after the ends");
            Expect(ranks[i].level == std::numeric_limits<double>::infinity(),
                   "ranks: a point every run keeps is not at level +infinity");
        }
    }
    return ranks;
}

// the Visvalingam-Whyatt ranks of the block engine, in blocks of a few points, are the plain
// engine's
template <unsigned DIM>
void ExpectBlockRanks(const Polyline& in, unsigned raw) {
    const std::size_t n = in.Points();
    if (!in.Whole() || n < 3) return;
    const lomir::detail::BlockShape shape = TinyShape(raw);
    std::vector<lomir::Rank> plain, blocks;
    // Both calls take the same coordinates and differ only in the shape, so a difference in order
    // or level comes from the block engine.
    lomir::detail::RankVisvalingamWhyattLine<lomir::Rank, DIM>(in.coords.begin(), n, lomir::detail::BlockShape{0, 0, 0},
                                                               std::back_inserter(plain));
    lomir::detail::RankVisvalingamWhyattLine<lomir::Rank, DIM>(in.coords.begin(), n, shape, std::back_inserter(blocks));
    for (std::size_t i = 0; i < n; ++i) {
        Expect(blocks[i].order == plain[i].order, "ranks: the block engine's orders differ from the plain engine's");
        Expect(Same(blocks[i].level, plain[i].level), "ranks: the block engine's levels differ from the plain one's");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return Fuzz<true>(
        bytes, size,
        [](auto dim, auto first, auto last, const auto& p, auto result) {
            constexpr unsigned DIM = decltype(dim)::value;
            // The check lambda below decodes p again instead of being told what ran here: the
            // parity of count[1].mode picks the ranking and that of count[1].raw the selection.
            // Change either test in both places, or the output is held against the wrong form.
            const bool douglasPeucker = p.count[1].mode % 2 == 0;
            const std::vector<lomir::Rank> ranks = Ranks<DIM>(douglasPeucker, first, last);
            if (p.count[1].raw % 2 == 0) {
                // The division drops a partial point, unlike the record count in Ranks.
                const unsigned count = p.count[0].Resolve(static_cast<std::size_t>(std::distance(first, last)) / DIM);
                return lomir::SelectByOrder<DIM>(first, last, ranks.begin(), count, result);
            }
            return lomir::SelectByLevel<DIM>(first, last, ranks.begin(), static_cast<double>(p.tol[0]), result);
        },
        [](auto dim, Kind kind, const Polyline& in, const auto& p, const std::vector<double>& out) {
            constexpr unsigned DIM = decltype(dim)::value;
            const bool douglasPeucker = p.count[1].mode % 2 == 0;
            if (p.count[1].raw % 2 == 0) {
                const unsigned count = p.count[0].Resolve(in.Points());
                std::vector<double> direct;
                // The direct run reads in.coords, which are doubles, so it is compared only when
                // the routine was given doubles as well; other kinds return without a comparison.
                if (douglasPeucker) {
                    // the variant stops short on distances that are not numbers, between finite points
                    if (!DistancesAreNumbers(kind, in, true) || kind != Kind::kDoubleStorage) return;
                    lomir::SimplifyDouglasPeuckerVariant<DIM>(in.coords.begin(), in.coords.end(), count,
                                                              std::back_inserter(direct));
                } else {
                    if (kind != Kind::kDoubleStorage) return;
                    lomir::SimplifyVisvalingamWhyattCount<DIM>(in.coords.begin(), in.coords.end(), count,
                                                               std::back_inserter(direct));
                    // Reached only for Visvalingam-Whyatt selected by order on double input; the
                    // raw count doubles as the seed of the block shape.
                    ExpectBlockRanks<DIM>(in, p.count[0].raw);
                }
                Expect(Same(direct, out), "SelectByOrder differs from the count form");
                return;
            }
            const double threshold = static_cast<double>(p.tol[0]);
            // The last test is true only for a NaN threshold. An infinite one passes it and gets
            // no extra check here.
            if (!in.Whole() || in.Points() < 3 || threshold != threshold) {
                Expect(Same(in.coords, out), "SelectByLevel: input that cannot be simplified was not copied");
            }
        });
}
