// SPDX-License-Identifier: MIT
// SimplifyDouglasPeuckerVariant: exactly `count` points, the farthest key point first, with ties
// decided by the queue's fixed heap discipline.

#include <lomir/core.h>
#include <lomir/douglas_peucker_variant.h>

#include <cstddef>
#include <list>
#include <string>
#include <type_traits>
#include <vector>

#include "douglas_peucker_models.h"
#include "test_support.h"

namespace {

using namespace lomir::test;

struct Case {
    const char* name;
    std::vector<double> in;
    unsigned count;
    std::vector<double> out;
    unsigned kinds = kAllKinds;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// (4, 4) lies farthest from the chord; then (2, 0) on the left and (6, 0) on the right both lie
// at squared distance 2 from their chords (the projections (1, 1) and (7, 1) are exact in every
// value type). Pushed left first, the left one is on top: the heap moves a record up only past a
// parent that is strictly less. After (6, 0), the right part's (7, 2) at 4 goes ahead of (1, 1) at 1.
const std::vector<double> kBumps = {0, 0, 1, 1, 2, 0, 4, 4, 6, 0, 7, 2, 8, 0};
const std::vector<double> kSix = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0};

const Case kCases[] = {
    {"CountZeroCopies", kBumps, 0, kBumps},
    {"CountOneCopies", kBumps, 1, kBumps},
    {"CountIsPointCountCopies", kBumps, 7, kBumps},
    {"CountFarAbovePointCountCopies", kBumps, 4000000000u, kBumps},
    {"OddCoordinateCountCopied", {0, 0, 1, 1, 2}, 2, {0, 0, 1, 1, 2}},
    {"TwoPointsCopied", {0, 0, 1, 1}, 2, {0, 0, 1, 1}},
    {"EmptyWritesNothing", {}, 2, {}},
    {"CountTwoKeepsEnds", kBumps, 2, {0, 0, 8, 0}},
    {"CountThreeKeepsFarthest", kBumps, 3, {0, 0, 4, 4, 8, 0}},
    {"CountFourTieTakesFirstPushed", kBumps, 4, {0, 0, 2, 0, 4, 4, 8, 0}},
    {"CountFiveTakesTheOtherTie", kBumps, 5, {0, 0, 2, 0, 4, 4, 6, 0, 8, 0}},
    {"CountSixTakesTheFarther", kBumps, 6, {0, 0, 2, 0, 4, 4, 6, 0, 7, 2, 8, 0}},
    // (1, 1) and (3, 1) lie 1 from the chord of the whole, the later one wins
    {"CountThreeLastOfEqual", {0, 0, 1, 1, 2, 0, 3, 1, 4, 0}, 3, {0, 0, 3, 1, 4, 0}},
    // every key point at distance 0: still exactly count points
    {"CollinearKeepsExactlyCount", kSix, 4, {0, 0, 3, 0, 4, 0, 5, 0}},
    // the chord of a closed polyline has length 0: the point farthest from its ends comes first
    {"ClosedPolyline", {0, 0, 1, 1, 4, 0, 1, -1, 0, 0}, 3, {0, 0, 4, 0, 0, 0}},
};

class DouglasPeuckerVariantTest : public ::testing::TestWithParam<Case> {};

TEST_P(DouglasPeuckerVariantTest, KeepsExactlyCountPoints) {
    const Case& c = GetParam();
    ExpectOnKinds(KindsFor(c.in, {}, c.kinds), c.in, c.out, [&](auto dim, auto first, auto last, auto result) {
        return lomir::SimplifyDouglasPeuckerVariant<decltype(dim)::value>(first, last, c.count, result);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, DouglasPeuckerVariantTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DouglasPeuckerVariantRecords, RankedSubPolylineFieldsInOrder) {
    static_assert(std::is_same_v<decltype(lomir::RankedSubPolyline<double>::first), std::ptrdiff_t>);
    static_assert(std::is_same_v<decltype(lomir::RankedSubPolyline<double>::last), std::ptrdiff_t>);
    static_assert(std::is_same_v<decltype(lomir::RankedSubPolyline<float>::key), lomir::KeyPoint<float>>);
    const lomir::RankedSubPolyline<long long> r{2, 8, {4, 9}};
    EXPECT_EQ(r.first, 2);
    EXPECT_EQ(r.last, 8);
    EXPECT_EQ(r.key.index, 4);
    EXPECT_EQ(r.key.dist2, 9);
}

// the model variant (its queue written down from the description: a max-heap in an array, on
// dist2 only) on 2-D long long points, as the coordinates it keeps
std::vector<double> ModelVariant(const std::vector<long long>& c, unsigned count) {
    return SelectPoints<2>(c, lomir::test::ModelVariant<2>(c, count));
}

// seeded random grids of few values, with many equal distances, for every count: the routine
// takes records in the model queue's order (a first-in first-out order among equal distances
// would differ from it in hundreds of these runs)
TEST(DouglasPeuckerVariantTies, RandomIntegerPolylinesMatchTheModel) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> coordinate(0, 3);
        const std::size_t n = 3 + seed % 40;
        std::vector<long long> c;
        for (std::size_t i = 0; i < 2 * n; ++i) c.push_back(coordinate(rng));
        const std::list<long long> l(c.begin(), c.end());
        for (unsigned count = 2; count < n; ++count) {
            std::vector<double> out;
            lomir::SimplifyDouglasPeuckerVariant<2>(l.begin(), l.end(), count, std::back_inserter(out));
            ASSERT_EQ(out, ModelVariant(c, count)) << "seed " << seed << ", count " << count;
        }
    }
}

}  // namespace
