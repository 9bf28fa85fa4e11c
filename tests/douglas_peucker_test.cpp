// SPDX-License-Identifier: MIT
// SimplifyDouglasPeucker and its key-point search LocateKeyPoint.

#include <lomir/douglas_peucker.h>

#include <cstddef>
#include <limits>
#include <string>
#include <type_traits>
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

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<double> kNear = {0, 0, 0, 0, 0.2, 0.1, 5, 5, 10, 0};
const std::vector<double> kTwins = {0, 0, 1, 2, 3, 2, 4, 0};

const Case kCases[] = {
    {"OddCoordinateCountCopied", {0, 0, 1, 1, 2}, 1, {0, 0, 1, 1, 2}},
    {"TwoPointsCopied", {0, 0, 5, 5}, 1, {0, 0, 5, 5}},
    {"EmptyWritesNothing", {}, 1, {}},
    // no thinning either: the repeated and the close point stay
    {"ZeroToleranceCopies", kNear, 0, kNear},
    // the validation looks at tol itself: a tol whose square is 0 passes it, the thinning then
    // keeps every point and only the point on its chord goes
    {"ToleranceSquaringToZero", {0, 0, 1, 0, 2, 0, 3, 1}, 1e-200, {0, 0, 2, 0, 3, 1}, kDoubleKinds},
    // a tolerance that is not a number decides nothing: the input stays, not just its two ends
    {"NaNToleranceCopies", kNear, std::numeric_limits<double>::quiet_NaN(), kNear, kFloatingKinds},
    {"ToleranceSquaringToZeroFloat", {0, 0, 1, 0, 2, 0, 3, 1}, 1e-30, {0, 0, 2, 0, 3, 1}, kFloatArray},
    {"ToleranceSquareWrappingToZero", {0, 0, 1, 0, 2, 0, 3, 1}, 4294967296.0, {0, 0, 2, 0, 3, 1}, kLongLongList},
    {"Thinned", kNear, 0.5, {0, 0, 5, 5, 10, 0}},
    {"NegativeToleranceAsAbsolute", kNear, -0.5, {0, 0, 5, 5, 10, 0}},
    // (1, 1) lies at exactly the tolerance from the chord: not a key point
    {"DistanceEqualToToleranceDropped", {0, 0, 1, 1, 2, 0}, 1, {0, 0, 2, 0}},
    // (3, 4) at exactly the tolerance from (3, 3) survives the thinning and is the key point
    {"ThinningKeepsPointAtTolerance", {0, 0, 3, 3, 3, 4, 6, 0}, 1, {0, 0, 3, 4, 6, 0}},
    {"AllWithinToleranceOfFirstPoint", {0, 0, 0.1, 0.2, -0.3, 0.1, 0.2, -0.2, 0.5, 0.5}, 1, {0, 0, 0.5, 0.5}},
    // (5.5, 5) lies within the tolerance of (5, 5) and is thinned away, however far from the chord
    {"ThinnedPointNeverWritten", {0, 0, 5, 5, 5.5, 5, 10, 0}, 1, {0, 0, 5, 5, 10, 0}},
    {"InteriorOnChord", {0, 0, 2, 0, 4, 0, 6, 0, 8, 0}, 1, {0, 0, 8, 0}},
    // (1, 2) and (3, 2) are both 2 from the chord: the later one is the key, and (1, 2) then
    // lies within the tolerance of (0, 0)-(3, 2) (about 1.11; 1 on the integer grid)
    {"LaterOfEqualDistancesIsKey", kTwins, 1.5, {0, 0, 3, 2, 4, 0}, kFloatingKinds},
    {"LaterOfEqualDistancesIsKeyInteger", kTwins, 1, {0, 0, 3, 2, 4, 0}, kLongLongList},
    {"LastPointCoincidesWithPrevious", {0, 0, 5, 5, 10, 0, 10, 0}, 1, {0, 0, 5, 5, 10, 0}},
    // first and last point coincide: distances are measured to that point, (6, 0) is farthest
    {"ClosedPolyline", {0, 0, 2, 1, 6, 0, 2, -1, 0, 0}, 2, {0, 0, 6, 0, 0, 0}},
    // several levels of splitting, both halves
    {"NestedSplits",
     {0, 0, 1, 3, 2, 0, 3, -3, 4, 0, 5, 3, 6, 0, 7, 0.5, 8, 0},
     1,
     {0, 0, 1, 3, 3, -3, 5, 3, 6, 0, 8, 0},
     kFloatingKinds},
};

class DouglasPeuckerTest : public ::testing::TestWithParam<Case> {};

TEST_P(DouglasPeuckerTest, KeepsPointsFartherThanTolFromTheirChord) {
    const Case& c = GetParam();
    const std::vector<Kind> kinds = c.kinds == kFloatArray || c.kinds == kLongLongList
                                        ? std::vector<Kind>{Kind(c.kinds)}
                                        : KindsFor(c.in, {c.tol}, c.kinds);
    ExpectOnKinds(kinds, c.in, c.out, [&](auto dim, auto first, auto last, auto result) {
        return lomir::SimplifyDouglasPeucker<decltype(dim)::value>(first, last, As<decltype(first)>(c.tol), result);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, DouglasPeuckerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// the records keep their fields in order, with positions wide enough for any range
TEST(DouglasPeuckerRecords, FieldsInOrderWithWidePositions) {
    static_assert(std::is_same_v<decltype(lomir::SubPolyline::first), std::ptrdiff_t>);
    static_assert(std::is_same_v<decltype(lomir::SubPolyline::last), std::ptrdiff_t>);
    static_assert(std::is_same_v<decltype(lomir::KeyPoint<float>::index), std::ptrdiff_t>);
    static_assert(std::is_same_v<decltype(lomir::KeyPoint<long long>::dist2), long long>);
    const lomir::SubPolyline s{4, 10};
    EXPECT_EQ(s.first, 4);
    EXPECT_EQ(s.last, 10);
    const lomir::KeyPoint<double> k{6, 2.5};
    EXPECT_EQ(k.index, 6);
    EXPECT_EQ(k.dist2, 2.5);
}

TEST(LocateKeyPoint, FarthestInteriorPositionLastOfEqual) {
    const double coords[] = {0, 0, 1, 2, 2, 1, 3, 2, 4, 0};
    // positions are point index times DIM
    auto key = lomir::LocateKeyPoint<2>(coords, 0, 8);
    EXPECT_EQ(key.index, 6);
    EXPECT_EQ(key.dist2, 4.0);
    key = lomir::LocateKeyPoint<2>(coords, 0, 4);
    EXPECT_EQ(key.index, 2);
    // no interior point
    key = lomir::LocateKeyPoint<2>(coords, 4, 6);
    EXPECT_EQ(key.index, 0);
    EXPECT_EQ(key.dist2, 0.0);
    // all interior points on the chord: the last one, at distance 0
    const long long line[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    const auto flat = lomir::LocateKeyPoint<3>(line, 0, 9);
    EXPECT_EQ(flat.index, 6);
    EXPECT_EQ(flat.dist2, 0);
}

}  // namespace
