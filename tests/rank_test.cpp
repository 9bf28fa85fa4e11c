// SPDX-License-Identifier: MIT
// RankDouglasPeucker, RankVisvalingamWhyatt, SelectByOrder and SelectByLevel: ranks written once
// select exactly what the count and the tolerance forms keep, for every count and threshold.

#include <lomir/douglas_peucker_variant.h>
#include <lomir/indices.h>
#include <lomir/rank.h>
#include <lomir/visvalingam_whyatt.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "douglas_peucker_models.h"
#include "test_support.h"
#include "visvalingam_whyatt_model.h"

namespace {

using namespace lomir::test;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Method { kDouglasPeucker, kVisvalingamWhyatt };

struct Case {
    const char* name;
    Method method;
    std::vector<double> in;
    std::vector<std::size_t> order;
    std::vector<double> level;
    unsigned kinds = kAllKinds;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Douglas-Peucker: (4, 4) first at 16; then (2, 0) and (6, 0) both at 2 from their chords, the
// left one first; (7, 2) lies 2 from its chord (6, 0)-(8, 0), squared 4, lowered to the 2 of (6, 0)
// whose split made its part; (1, 1) last at 1. Every projection is exact in every value type.
const std::vector<double> kBumps = {0, 0, 1, 1, 2, 0, 4, 4, 6, 0, 7, 2, 8, 0};
// Visvalingam-Whyatt: (20, 0) and (20, 1) at A = 100, the lower first; then (20, 1) at 400 (its
// triangle (10, 0), (20, 1), (30, 0)); then (0, 10), (10, 10) and (10, 0) at 10000, the last one's
// own 40000 having fallen to 0 once it lies on the chord
const std::vector<double> kCorners = {0, 0, 0, 10, 10, 10, 10, 0, 20, 0, 20, 1, 30, 0};
// (1, 1) and (2, 0) both at A = 4; once (1, 1) goes, (2, 0) lies on its chord and keeps the 4
const std::vector<double> kRaised = {0, 0, 1, 1, 2, 0, 4, 0};

const Case kCases[] = {
    {"DouglasPeuckerBumps", Method::kDouglasPeucker, kBumps, {0, 6, 3, 2, 4, 5, 1}, {kInf, 1, 2, 16, 2, 2, kInf}},
    {"DouglasPeuckerThreePoints", Method::kDouglasPeucker, {0, 0, 1, 3, 2, 0}, {0, 2, 1}, {kInf, 9, kInf}},
    {"DouglasPeuckerCollinear", Method::kDouglasPeucker, {0, 0, 1, 0, 2, 0, 3, 0}, {0, 3, 2, 1}, {kInf, 0, 0, kInf}},
    {"DouglasPeuckerTwoPoints", Method::kDouglasPeucker, {0, 0, 1, 1}, {0, 1}, {kInf, kInf}},
    {"DouglasPeuckerPartialPoint", Method::kDouglasPeucker, {0, 0, 1, 1, 2}, {0, 2, 1}, {kInf, kInf, kInf}},
    {"DouglasPeuckerEmpty", Method::kDouglasPeucker, {}, {}, {}},
    {"VisvalingamWhyattCorners",
     Method::kVisvalingamWhyatt,
     kCorners,
     {0, 4, 3, 2, 6, 5, 1},
     {kInf, 10000, 10000, 10000, 100, 400, kInf}},
    {"VisvalingamWhyattRaisedLevel", Method::kVisvalingamWhyatt, kRaised, {0, 3, 2, 1}, {kInf, 4, 4, kInf}},
    {"VisvalingamWhyattThreePoints", Method::kVisvalingamWhyatt, {0, 0, 1, 3, 2, 0}, {0, 2, 1}, {kInf, 36, kInf}},
    {"VisvalingamWhyattOnePoint", Method::kVisvalingamWhyatt, {4, 4}, {0}, {kInf}},
    {"VisvalingamWhyattPartialPoint", Method::kVisvalingamWhyatt, {0, 0, 1, 1, 2}, {0, 2, 1}, {kInf, kInf, kInf}},
};

template <unsigned DIM, class It, class Out>
Out RankWith(Method method, It first, It last, Out ranks) {
    return method == Method::kDouglasPeucker ? lomir::RankDouglasPeucker<DIM>(first, last, ranks)
                                             : lomir::RankVisvalingamWhyatt<DIM>(first, last, ranks);
}

class RankTest : public ::testing::TestWithParam<Case> {};

TEST_P(RankTest, OrdersAndLevels) {
    const Case& c = GetParam();
    for (Kind kind : KindsFor(c.in, {}, c.kinds)) {
        SCOPED_TRACE(KindName(kind));
        for (const bool lifted : {false, true}) {
            if (lifted && c.in.size() % 2 != 0) continue;
            std::vector<lomir::Rank> ranks;
            WithInput(kind, lifted ? Lift(c.in) : c.in, [&](auto first, auto last) {
                std::vector<lomir::Rank> pointed(c.order.size() + 2);
                const auto end = lifted ? RankWith<3>(c.method, first, last, pointed.data())
                                        : RankWith<2>(c.method, first, last, pointed.data());
                EXPECT_EQ(end - pointed.data(), static_cast<std::ptrdiff_t>(c.order.size()));
                if (lifted) {
                    RankWith<3>(c.method, first, last, std::back_inserter(ranks));
                } else {
                    RankWith<2>(c.method, first, last, std::back_inserter(ranks));
                }
            });
            ASSERT_EQ(ranks.size(), c.order.size()) << (lifted ? "DIM 3" : "DIM 2");
            for (std::size_t i = 0; i < ranks.size(); ++i) {
                EXPECT_EQ(ranks[i].order, c.order[i]) << "point " << i << (lifted ? ", DIM 3" : ", DIM 2");
                EXPECT_EQ(ranks[i].level, c.level[i]) << "point " << i << (lifted ? ", DIM 3" : ", DIM 2");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RankTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// the selections' own rules, on the ranks of the bumps: counts below 2 or not below the point
// count, a partial point and thresholds of 0 and NaN copy; +infinity keeps only the ends
TEST(RankSelections, CopiesAndEnds) {
    std::vector<lomir::Rank> ranks;
    lomir::RankDouglasPeucker<2>(kBumps.begin(), kBumps.end(), std::back_inserter(ranks));
    const auto byOrder = [&](const std::vector<double>& in, std::size_t count) {
        std::vector<double> out;
        lomir::SelectByOrder<2>(in.begin(), in.end(), ranks.begin(), count, std::back_inserter(out));
        return out;
    };
    const auto byLevel = [&](const std::vector<double>& in, double threshold) {
        std::vector<double> out;
        lomir::SelectByLevel<2>(in.begin(), in.end(), ranks.begin(), threshold, std::back_inserter(out));
        return out;
    };
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        EXPECT_EQ(byOrder(kBumps, count), kBumps) << count;
    }
    EXPECT_EQ(byOrder(kBumps, 2), (std::vector<double>{0, 0, 8, 0}));
    EXPECT_EQ(byLevel(kBumps, 0.0), kBumps);
    // a threshold of 0 drops the points on their chords
    const std::vector<double> flat = {0, 0, 1, 0, 2, 1, 3, 1, 4, 1};
    std::vector<lomir::Rank> flatRanks;
    lomir::RankDouglasPeucker<2>(flat.begin(), flat.end(), std::back_inserter(flatRanks));
    std::vector<double> flatOut;
    lomir::SelectByLevel<2>(flat.begin(), flat.end(), flatRanks.begin(), 0.0, std::back_inserter(flatOut));
    EXPECT_EQ(flatOut, (std::vector<double>{0, 0, 1, 0, 2, 1, 4, 1}));
    EXPECT_EQ(byLevel(kBumps, kNaN), kBumps);
    EXPECT_EQ(byLevel(kBumps, kInf), (std::vector<double>{0, 0, 8, 0}));
    EXPECT_EQ(byLevel(kBumps, 2.0), (std::vector<double>{0, 0, 4, 4, 8, 0}));
    EXPECT_EQ(byLevel(kBumps, std::nextafter(2.0, 0.0)), (std::vector<double>{0, 0, 2, 0, 4, 4, 6, 0, 7, 2, 8, 0}));
    const std::vector<double> partial(kBumps.begin(), kBumps.end() - 1);
    EXPECT_EQ(byOrder(partial, 3), partial);
    EXPECT_EQ(byLevel(partial, 1.0), partial);
    const std::vector<double> two = {0, 0, 1, 1};
    EXPECT_EQ(byOrder(two, 2), two);
    EXPECT_EQ(byLevel(two, 1.0), two);
}

// Douglas-Peucker without the radial pass, written down from its description: a part is split at
// its key point (the last of the points farthest from its chord) while that point's squared
// distance, as a double, exceeds `threshold`
template <unsigned DIM, class T>
std::vector<bool> ModelClassic(const std::vector<T>& c, double threshold) {
    const std::size_t n = c.size() / DIM;
    std::vector<bool> keep(n, false);
    keep[0] = keep[n - 1] = true;
    std::vector<std::pair<std::size_t, std::size_t>> parts = {{0, n - 1}};
    while (!parts.empty()) {
        const auto [first, last] = parts.back();
        parts.pop_back();
        std::size_t key = 0;
        T best = T(0);
        for (std::size_t p = first + 1; p < last; ++p) {
            const T d = lomir::SquaredSegmentDistance<DIM>(&c[first * DIM], &c[last * DIM], &c[p * DIM]);
            if (d >= best) key = p, best = d;
        }
        if (key == 0 || !(static_cast<double>(best) > threshold)) continue;
        keep[key] = true;
        parts.push_back({first, key});
        parts.push_back({key, last});
    }
    return keep;
}

// the thresholds at, just below and just above every finite level, none below 0
std::vector<double> Thresholds(const std::vector<lomir::Rank>& ranks) {
    std::set<double> levels;
    for (const lomir::Rank& r : ranks) {
        if (std::isfinite(r.level)) levels.insert(r.level);
    }
    std::vector<double> out;
    for (double level : levels) {
        for (double t : {level, std::nextafter(level, -kInf), std::nextafter(level, kInf)}) {
            if (t >= 0) out.push_back(t);
        }
    }
    return out;
}

template <unsigned DIM, class It>
std::vector<double> ByOrder(It first, It last, const std::vector<lomir::Rank>& ranks, std::size_t count) {
    std::vector<double> out;
    lomir::SelectByOrder<DIM>(first, last, ranks.begin(), count, std::back_inserter(out));
    return out;
}

template <unsigned DIM, class It>
std::vector<double> ByLevel(It first, It last, const std::vector<lomir::Rank>& ranks, double threshold) {
    std::vector<double> out;
    lomir::SelectByLevel<DIM>(first, last, ranks.begin(), threshold, std::back_inserter(out));
    return out;
}

// The four equivalences on one input of one kind, and the kept indices of both selections. Where
// a point is not finite, the rule of core.h: the points every run must keep (the non-finite points
// and the ends of every run) have level +infinity and the orders right after the two ends, in input
// order, and the selections write what the count and tolerance forms write, the variant's one queue
// of all runs' parts and Visvalingam-Whyatt's one elimination with the run ends fixed, for every
// count (below the points every run keeps too) and every threshold, +infinity included; the
// models apply the rule too.
template <unsigned DIM>
void ExpectEquivalences(Kind kind, const std::vector<double>& in) {
    const std::size_t n = in.size() / DIM;
    const std::vector<double> stored = Stored(kind, in);
    const std::vector<std::size_t> mustKeep = MustKeep(stored, DIM);
    WithInput(kind, in, [&](auto first, auto last) {
        using T = ValueOf<decltype(first)>;
        const std::vector<T> values(first, last);
        std::vector<lomir::Rank> dp, vw;
        lomir::RankDouglasPeucker<DIM>(first, last, std::back_inserter(dp));
        lomir::RankVisvalingamWhyatt<DIM>(first, last, std::back_inserter(vw));
        ASSERT_EQ(dp.size(), n);
        ASSERT_EQ(vw.size(), n);

        // orders: a permutation, the ends first, then the points every run keeps; below `count`
        // exactly the count forms
        for (const auto* ranks : {&dp, &vw}) {
            std::vector<bool> seen(n, false);
            for (const lomir::Rank& r : *ranks) {
                ASSERT_LT(r.order, n);
                EXPECT_FALSE(seen[r.order]) << "order " << r.order << " twice";
                seen[r.order] = true;
            }
            for (std::size_t k = 0; k < mustKeep.size(); ++k) {
                const std::size_t i = mustKeep[k];
                EXPECT_EQ((*ranks)[i].order, i == 0 ? 0 : i + 1 == n ? 1 : k + 1) << "point " << i << " is kept";
                EXPECT_EQ((*ranks)[i].level, kInf) << "point " << i << " is kept";
            }
        }
        for (std::size_t count = 0; count <= n + 1; ++count) {
            std::vector<double> variant, vwCount;
            lomir::SimplifyDouglasPeuckerVariant<DIM>(first, last, static_cast<unsigned>(count),
                                                      std::back_inserter(variant));
            lomir::SimplifyVisvalingamWhyattCount<DIM>(first, last, static_cast<unsigned>(count),
                                                       std::back_inserter(vwCount));
            ASSERT_TRUE(SameValues(ByOrder<DIM>(first, last, dp, count), variant))
                << "Douglas-Peucker, count " << count;
            ASSERT_TRUE(SameValues(ByOrder<DIM>(first, last, vw, count), vwCount))
                << "Visvalingam-Whyatt, count " << count;
            if (count < 2 || count >= n) continue;
            ASSERT_TRUE(SameValues(variant, SelectPoints<DIM>(values, ModelVariant<DIM>(values, count))))
                << "the variant's model, count " << count;
            const ModelRun model = ModelVisvalingamWhyatt(stored, DIM, kInf, count, mustKeep);
            ASSERT_TRUE(SameValues(vwCount, Kept(stored, DIM, model.kept))) << "the VW model, count " << count;
        }

        // levels: above a threshold exactly the tolerance forms
        std::vector<double> thresholds = Thresholds(dp);
        thresholds.push_back(kInf);
        for (double threshold : thresholds) {
            const std::vector<std::size_t> model = ModelByRuns<DIM>(values, [&](const std::vector<T>& run) {
                const std::vector<bool> keep = ModelClassic<DIM>(run, threshold);
                std::vector<std::size_t> kept;
                for (std::size_t i = 0; i < keep.size(); ++i) {
                    if (keep[i]) kept.push_back(i);
                }
                return kept;
            });
            ASSERT_TRUE(SameValues(ByLevel<DIM>(first, last, dp, threshold), SelectPoints<DIM>(values, model)))
                << "Douglas-Peucker, threshold " << threshold;
        }
        thresholds = Thresholds(vw);
        thresholds.push_back(kInf);
        for (double threshold : thresholds) {
            const double at = std::sqrt(threshold) / 2;
            for (double area : {at, std::nextafter(at, 0.0), std::nextafter(at, kInf)}) {
                if (area == 0) continue;  // an area of 0 copies the input
                std::vector<double> tolerance;
                lomir::SimplifyVisvalingamWhyatt<DIM>(first, last, area, std::back_inserter(tolerance));
                const double limit = 4.0 * (area * area);
                ASSERT_TRUE(SameValues(ByLevel<DIM>(first, last, vw, limit), tolerance))
                    << "Visvalingam-Whyatt, area " << area;
                const ModelRun model = ModelVisvalingamWhyatt(stored, DIM, limit, 2, mustKeep);
                ASSERT_TRUE(SameValues(tolerance, Kept(stored, DIM, model.kept))) << "the VW model, area " << area;
            }
        }
        // and the Visvalingam-Whyatt levels and orders are the model's
        const ModelRun model = ModelVisvalingamWhyatt(stored, DIM, kInf, 2, mustKeep);
        for (std::size_t k = 0; k < model.removed.size(); ++k) {
            const std::size_t i = model.removed[k];
            EXPECT_EQ(vw[i].level, model.level[i]) << "point " << i;
            EXPECT_EQ(vw[i].order, n - 1 - k) << "point " << i;
        }
    });
    // the selections' kept indices name the points they write
    std::vector<lomir::Rank> dp;
    WithInput(kind, in,
              [&](auto first, auto last) { lomir::RankDouglasPeucker<DIM>(first, last, std::back_inserter(dp)); });
    for (std::size_t count = 2; count < n; ++count) {
        ExpectIndicesName(kind, in, DIM, [&](auto first, auto last, auto result) {
            return lomir::SelectByOrder<DIM>(first, last, dp.begin(), count, result);
        });
    }
    for (double threshold : Thresholds(dp)) {
        ExpectIndicesName(kind, in, DIM, [&](auto first, auto last, auto result) {
            return lomir::SelectByLevel<DIM>(first, last, dp.begin(), threshold, result);
        });
    }
}

// small grids: many equal distances and areas, so that the ties decide
TEST(RankEquivalence, SmallIntegerGrids) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> coordinate(0, 3);
        const std::size_t n = 3 + seed % 25;
        const unsigned dim = seed % 2 == 0 ? 2 : 3;
        std::vector<double> in;
        for (std::size_t i = 0; i < dim * n; ++i) in.push_back(coordinate(rng));
        for (Kind kind : kKinds) {
            SCOPED_TRACE(KindName(kind));
            if (dim == 2) {
                ExpectEquivalences<2>(kind, in);
            } else {
                ExpectEquivalences<3>(kind, in);
            }
        }
    }
}

TEST(RankEquivalence, RandomWalks) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<double> in = RandomPolyline(seed, 4 + seed * 3 % 50, seed % 2 == 0);
        for (Kind kind : KindsFor(in, {})) {
            SCOPED_TRACE(KindName(kind));
            ExpectEquivalences<2>(kind, in);
        }
    }
}

// a part of finite points whose distances are all NaN (the dot products overflow float, so the
// fraction along the chord is infinity over infinity) is never split: its points come last, with level
// -infinity, and no threshold keeps them
TEST(RankNotANumber, UnsplittablePartsComeLast) {
    const std::vector<double> in = {0, 0, 1e150, 1, 2e150, 1, 4e150, 0};
    std::vector<lomir::Rank> ranks;
    lomir::RankDouglasPeucker<2>(in.begin(), in.end(), std::back_inserter(ranks));
    ASSERT_EQ(ranks.size(), 4u);
    EXPECT_EQ(ranks[1].order, 2u);
    EXPECT_EQ(ranks[2].order, 3u);
    EXPECT_EQ(ranks[1].level, -kInf);
    std::vector<double> out;
    lomir::SelectByLevel<2>(in.begin(), in.end(), ranks.begin(), 1.0, std::back_inserter(out));
    EXPECT_EQ(out, (std::vector<double>{0, 0, 4e150, 0}));
}

// the rule of core.h on the ranks and the selections (ExpectEquivalences), on walks and small
// grids with every shape of non-finite points
TEST(RankNonFinite, SelectionsAreTheFormsByRuns) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        // small grids (ties) and walks
        const std::size_t points = 8 + seed * 7 % 40;
        std::vector<double> base = RandomPolyline(seed, points, false);
        if (seed % 3 == 0) {
            for (double& v : base) v = std::fmod(std::fabs(std::round(v)), 4.0);
        }
        for (unsigned shape = 0; shape < 10; ++shape) {
            SCOPED_TRACE(shape);
            const std::vector<double> in = WithNonFinite(base, shape);
            for (Kind kind : {kFloatArray, kDoubleVector}) {
                SCOPED_TRACE(KindName(kind));
                ExpectEquivalences<2>(kind, in);
                if (shape % 3 == 0) ExpectEquivalences<3>(kind, Lift(in));
            }
        }
    }
}

// the Visvalingam-Whyatt ranks of the block engine, with blocks of a few points, are the plain
// engine's: the same orders and levels on inputs full of equal measures, every input kind
TEST(RankBlocks, LikeThePlainEngine) {
    using lomir::detail::BlockShape;
    for (std::uint32_t seed = 1; seed <= 32; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<double> in = TiedInput(seed, seed, 4 + seed * 5 % 60, 2);
        for (Kind kind : KindsFor(in, {})) {
            SCOPED_TRACE(KindName(kind));
            WithInput(kind, in, [&](auto first, auto last) {
                const std::size_t n = static_cast<std::size_t>(std::distance(first, last)) / 2;
                std::vector<lomir::Rank> plain, blocks;
                lomir::detail::RankVisvalingamWhyattLine<lomir::Rank, 2>(first, n, BlockShape{0, 0, 0},
                                                                         std::back_inserter(plain));
                for (const BlockShape& shape : TinyShapes()) {
                    blocks.clear();
                    lomir::detail::RankVisvalingamWhyattLine<lomir::Rank, 2>(first, n, shape,
                                                                             std::back_inserter(blocks));
                    ASSERT_EQ(blocks.size(), plain.size());
                    for (std::size_t i = 0; i < n; ++i) {
                        ASSERT_EQ(blocks[i].order, plain[i].order) << "point " << i << ", block " << shape.block;
                        ASSERT_EQ(blocks[i].level, plain[i].level) << "point " << i << ", block " << shape.block;
                    }
                }
            });
        }
    }
}

// past the plain engine's length the public routine ranks with blocks; selected by order and by
// level, its ranks give what the count and the area forms keep
TEST(RankBlocks, LongLineSelections) {
    const std::vector<double> in = RandomPolyline(11, 70000, true);
    std::vector<lomir::Rank> ranks;
    lomir::RankVisvalingamWhyatt<2>(in.begin(), in.end(), std::back_inserter(ranks));
    for (std::size_t count : {3u, 700u, 35000u, 69999u}) {
        std::vector<double> direct;
        lomir::SimplifyVisvalingamWhyattCount<2>(in.begin(), in.end(), static_cast<unsigned>(count),
                                                 std::back_inserter(direct));
        EXPECT_EQ(ByOrder<2>(in.begin(), in.end(), ranks, count), direct) << "count " << count;
    }
    for (double area : {1.0, 30.0, 500.0}) {
        std::vector<double> direct;
        lomir::SimplifyVisvalingamWhyatt<2>(in.begin(), in.end(), area, std::back_inserter(direct));
        EXPECT_EQ(ByLevel<2>(in.begin(), in.end(), ranks, 4.0 * (area * area)), direct) << "area " << area;
    }
}

}  // namespace
