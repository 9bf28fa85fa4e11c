// SPDX-License-Identifier: MIT
// SimplifyDouglasPeuckerReference: the classic two-stage Douglas-Peucker on float records.

#include <lomir/douglas_peucker_reference.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using lomir::ReferencePoint;

struct Case {
    const char* name;
    std::vector<float> in;  // x0, y0, x1, y1, ...
    float tol;
    std::vector<float> out;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<float> kTwins = {0, 0, 1, 2, 3, 2, 4, 0};

const Case kCases[] = {
    {"NoPointsWritesNothing", {}, 1, {}},
    {"OnePoint", {3, 4}, 1, {3, 4}},
    {"TwoPointsZeroTolerance", {0, 0, 1, 1}, 0, {0, 0, 1, 1}},
    {"TwoPointsLargeTolerance", {0, 0, 1, 1}, 100, {0, 0, 1, 1}},
    // tol 0 keeps every point through the reduction; the split drops those on their segment
    {"ZeroToleranceDropsPointsOnChord", {0, 0, 1, 0, 2, 0}, 0, {0, 0, 2, 0}},
    {"ZeroToleranceKeepsPointsOffChord", {0, 0, 1, 0.5f, 2, 0}, 0, {0, 0, 1, 0.5f, 2, 0}},
    {"ConsecutiveDuplicatesDropped", {0, 0, 0, 0, 5, 5, 5, 5, 10, 0}, 1, {0, 0, 5, 5, 10, 0}},
    // (3, 4) at exactly tol from (3, 3) survives the reduction and then splits the chord
    {"PointAtToleranceSurvivesReduction", {0, 0, 3, 3, 3, 4, 6, 0}, 1, {0, 0, 3, 4, 6, 0}},
    // (1, 1) lies at exactly tol from the chord: not split
    {"PointAtToleranceFromChordNotSplit", {0, 0, 1, 1, 2, 0}, 1, {0, 0, 2, 0}},
    {"NegativeToleranceAsAbsolute", {0, 0, 1, 1, 2, 0}, -1, {0, 0, 2, 0}},
    // (1, 2) and (3, 2) both lie 2 from the chord: the first one wins here
    {"FirstOfEqualDistancesWins", kTwins, 1.5f, {0, 0, 1, 2, 4, 0}},
    // the last input point, skipped by the reduction, is appended
    {"SkippedLastPointAppended", {0, 0, 5, 0, 5.5f, 0}, 1, {0, 0, 5.5f, 0}},
    {"NestedSplits",
     {0, 0, 1, 3, 2, 0, 3, -3, 4, 0, 5, 3, 6, 0, 7, 0.5f, 8, 0},
     1,
     {0, 0, 1, 3, 3, -3, 5, 3, 6, 0, 8, 0}},
};

class DouglasPeuckerReferenceTest : public ::testing::TestWithParam<Case> {};

TEST_P(DouglasPeuckerReferenceTest, KeepsPointsFartherThanTol) {
    const Case& c = GetParam();
    const int n = static_cast<int>(c.in.size() / 2);
    std::vector<ReferencePoint> points;
    for (int i = 0; i < n; ++i) points.push_back({c.in[2 * i], c.in[2 * i + 1]});
    const std::vector<ReferencePoint> before = points;
    // room for n records, and one more that must stay untouched
    std::vector<ReferencePoint> result(static_cast<std::size_t>(n) + 1, ReferencePoint{-7, -7});
    const int m = lomir::SimplifyDouglasPeuckerReference(c.tol, points.data(), n, result.data());
    std::vector<float> out;
    for (int i = 0; i < m && i <= n; ++i) {
        out.push_back(result[i].x);
        out.push_back(result[i].y);
    }
    EXPECT_EQ(out, c.out);
    for (std::size_t i = static_cast<std::size_t>(m); i < result.size(); ++i) {
        EXPECT_EQ(result[i].x, -7.0f) << "record " << i << " written";
    }
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(points[i].x, before[i].x);
        EXPECT_EQ(points[i].y, before[i].y);
    }
}

// the index form lists the input records the record form writes, in order
TEST_P(DouglasPeuckerReferenceTest, IndexFormListsTheKeptRecords) {
    const Case& c = GetParam();
    const int n = static_cast<int>(c.in.size() / 2);
    std::vector<ReferencePoint> points;
    for (int i = 0; i < n; ++i) points.push_back({c.in[2 * i], c.in[2 * i + 1]});
    std::vector<int> kept;
    const auto end =
        lomir::SimplifyDouglasPeuckerReference(c.tol, points.data(), n, lomir::Indices(std::back_inserter(kept)));
    (void)end.base();
    std::vector<float> out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_TRUE(kept[i] >= 0 && kept[i] < n) << "index " << kept[i];
        if (i > 0) {
            EXPECT_LT(kept[i - 1], kept[i]);
        }
        out.push_back(points[kept[i]].x);
        out.push_back(points[kept[i]].y);
    }
    EXPECT_EQ(out, c.out);
}

// repeated records: the index of the record the reduction kept, and of the last record itself
TEST(DouglasPeuckerReferenceIndices, RepeatedRecordsAndTheAppendedLast) {
    const std::vector<ReferencePoint> points = {{0, 0}, {5, 5}, {5, 5}, {10, 0}, {10, 0}};
    std::vector<std::size_t> kept;
    lomir::SimplifyDouglasPeuckerReference(1.0f, points.data(), 5, lomir::Indices(std::back_inserter(kept)));
    EXPECT_EQ(kept, (std::vector<std::size_t>{0, 1, 4}));
    kept.clear();
    lomir::SimplifyDouglasPeuckerReference(1.0f, points.data(), 0, lomir::Indices(std::back_inserter(kept)));
    EXPECT_TRUE(kept.empty());
    lomir::SimplifyDouglasPeuckerReference(1.0f, points.data(), 1, lomir::Indices(std::back_inserter(kept)));
    EXPECT_EQ(kept, (std::vector<std::size_t>{0}));
}

INSTANTIATE_TEST_SUITE_P(Table, DouglasPeuckerReferenceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// a record with a coordinate that is not finite is kept and splits the records, each run of
// finite records simplified on its own (core.h), in the record form and the index form alike
TEST(DouglasPeuckerReferenceNonFinite, SplitsTheRecords) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<lomir::ReferencePoint> in;
    for (int i = 0; i < 30; ++i) in.push_back({static_cast<float>(i), 0.25f * static_cast<float>(i % 3)});
    in[0].x = nan;
    in[10].y = inf;
    in[11].x = -inf;
    in[20].y = nan;
    in[29].x = nan;
    // the runs 1-9, 12-19 and 21-28, each a polyline of its own
    std::vector<std::size_t> expected;
    const auto run = [&](int first, int last) {
        const std::vector<lomir::ReferencePoint> part(in.begin() + first, in.begin() + last + 1);
        std::vector<std::size_t> indices;
        lomir::SimplifyDouglasPeuckerReference(1.0f, part.data(), static_cast<int>(part.size()),
                                               lomir::Indices(std::back_inserter(indices)));
        for (std::size_t k : indices) expected.push_back(static_cast<std::size_t>(first) + k);
    };
    expected.push_back(0);
    run(1, 9);
    expected.insert(expected.end(), {10, 11});
    run(12, 19);
    expected.push_back(20);
    run(21, 28);
    expected.push_back(29);
    std::vector<std::size_t> indices;
    lomir::SimplifyDouglasPeuckerReference(1.0f, in.data(), static_cast<int>(in.size()),
                                           lomir::Indices(std::back_inserter(indices)));
    EXPECT_EQ(indices, expected);
    std::vector<lomir::ReferencePoint> out(in.size());
    const int m = lomir::SimplifyDouglasPeuckerReference(1.0f, in.data(), static_cast<int>(in.size()), out.data());
    ASSERT_EQ(static_cast<std::size_t>(m), expected.size());
    for (int k = 0; k < m; ++k) {
        const lomir::ReferencePoint& a = out[k];
        const lomir::ReferencePoint& b = in[expected[k]];
        EXPECT_TRUE(std::memcmp(&a, &b, sizeof a) == 0) << "record " << k;
    }
}

TEST(DouglasPeuckerReferenceRecord, DefaultIsOrigin) {
    const ReferencePoint p;
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
}

}  // namespace
