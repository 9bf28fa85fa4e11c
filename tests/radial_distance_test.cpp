// SPDX-License-Identifier: MIT
// SimplifyRadialDistance: drops every point closer than tol to the last kept point.

#include <lomir/radial_distance.h>

#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace lomir::test;

struct Case {
    const char* name;
    std::vector<double> in;
    double tol;
    std::vector<double> out;
    unsigned kinds = kAllKinds;
};

const std::vector<double> kLine = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0};

// names the row in failure messages instead of dumping its bytes
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // tol2 = 2.25: (1, 0) at 1 is dropped, (2, 0) at 4 kept and the new key
    {"DropsCloserThanTolerance", kLine, 1.5, {0, 0, 2, 0, 4, 0}},
    // every squared distance equals tol2, and equal is kept
    {"KeepsPointAtExactlyTolerance", kLine, 1, kLine},
    {"NegativeToleranceAsAbsolute", kLine, -1.5, {0, 0, 2, 0, 4, 0}},
    // the last point is written although it lies within the tolerance of the key
    {"LastPointAlwaysWritten", {0, 0, 5, 0, 5.1, 0}, 1, {0, 0, 5, 0, 5.1, 0}},
    // only the key is a reference: (1.8, 0) is 1.8 from the key (0, 0), not 0.9 from (0.9, 0)
    {"DroppedPointIsNoReference", {0, 0, 0.9, 0, 1.8, 0, 2, 0}, 1, {0, 0, 1.8, 0, 2, 0}},
    {"AllWithinToleranceKeepsEnds", {0, 0, 0.1, 0.1, -0.2, 0.1, 0.3, 0, 0.2, 0.2}, 1, {0, 0, 0.2, 0.2}},
    {"ZeroToleranceCopies", kLine, 0, kLine},
    {"TwoPointsCopied", {0, 0, 1, 0}, 5, {0, 0, 1, 0}},
    {"OddCoordinateCountCopied", {0, 0, 1, 0, 2}, 5, {0, 0, 1, 0, 2}},
    {"EmptyWritesNothing", {}, 1, {}},
    // tol 2, tol2 4: two units along one axis (4) is kept, one unit along each (2) is dropped
    {"IntegerToleranceExact", {0, 0, 2, 0, 3, 1, 4, 0, 9, 9}, 2, {0, 0, 2, 0, 4, 0, 9, 9}},
    // 0.5 becomes 0 for long long: the input is copied there
    {"FractionalToleranceForFloatingKinds", {0, 0, 0.3, 0, 1, 0, 2, 0}, 0.5, {0, 0, 1, 0, 2, 0}, kFloatingKinds},
    {"FractionalToleranceZeroForIntegers", {0, 0, 0, 0, 1, 0, 2, 0}, 0.5, {0, 0, 0, 0, 1, 0, 2, 0}, kLongLongList},
};

class RadialDistanceTest : public ::testing::TestWithParam<Case> {};

TEST_P(RadialDistanceTest, KeepsPointsAtLeastTolFromTheKey) {
    const Case& c = GetParam();
    const std::vector<Kind> kinds =
        c.kinds == kLongLongList ? std::vector<Kind>{kLongLongList} : KindsFor(c.in, {c.tol}, c.kinds);
    ExpectOnKinds(kinds, c.in, c.out, [&](auto dim, auto first, auto last, auto result) {
        return lomir::SimplifyRadialDistance<decltype(dim)::value>(first, last, As<decltype(first)>(c.tol), result);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, RadialDistanceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// a tolerance whose square overflows: infinity for float keeps only the ends; for long long the
// square wraps to 0 (2^32 squared), which is a zero squared tolerance, so the input is copied
TEST(RadialDistanceOverflow, ToleranceSquaredOutOfRange) {
    const std::vector<double> in = {0, 0, 1, 0, 2, 0, 3, 0};
    std::vector<double> out;
    const float f[] = {0, 0, 1, 0, 2, 0, 3, 0};
    lomir::SimplifyRadialDistance<2>(f, f + 8, 1e30f, std::back_inserter(out));
    EXPECT_EQ(out, (std::vector<double>{0, 0, 3, 0}));
    out.clear();
    const long long l[] = {0, 0, 1, 0, 2, 0, 3, 0};
    lomir::SimplifyRadialDistance<2>(l, l + 8, 1LL << 32, std::back_inserter(out));
    EXPECT_EQ(out, in);
}

}  // namespace
