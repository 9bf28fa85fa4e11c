// SPDX-License-Identifier: MIT
// SimplifyDouglasPeuckerClassic: Douglas-Peucker without the radial pass, whose tolerance bounds
// the distance of every dropped point from the result.

#include <lomir/coordinates.h>
#include <lomir/douglas_peucker.h>
#include <lomir/douglas_peucker_classic.h>
#include <lomir/max_error.h>

#include <array>
#include <cstdint>
#include <iterator>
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

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::vector<double> kTrack = {0, 0, 10, 4.9, 10, 9.8, 20, 0};
const std::vector<double> kNear = {0, 0, 0, 0, 0.2, 0.1, 5, 5, 10, 0};

const Case kCases[] = {
    {"OddCoordinateCountCopied", {0, 0, 1, 1, 2}, 1, {0, 0, 1, 1, 2}},
    {"TwoPointsCopied", {0, 0, 5, 5}, 1, {0, 0, 5, 5}},
    {"EmptyWritesNothing", {}, 1, {}},
    {"ZeroToleranceCopies", kNear, 0, kNear},
    {"NaNToleranceCopies", kNear, kNaN, kNear, kFloatingKinds},
    // tol itself is checked: 1e-200 is not 0, and only the points on their chords go
    {"ToleranceSquaringToZero", {0, 0, 1, 0, 2, 0, 3, 1}, 1e-200, {0, 0, 2, 0, 3, 1}, kDoubleKinds},
    {"ToleranceSquareWrappingToZero", {0, 0, 1, 0, 2, 0, 3, 1}, 4294967296.0, {0, 0, 2, 0, 3, 1}, kLongLongList},
    // Douglas-Peucker's radial pass drops (10, 4.9), 4.9 from (0, 0), and then keeps only the
    // ends, 9.8 from (10, 9.8); without it (10, 9.8) splits, and (10, 4.9) lies 3.5 from its chord
    {"NoRadialPassKeepsTheFarPoint", kTrack, 5, {0, 0, 10, 9.8, 20, 0}, kFloatingKinds},
    // the repeated and the close point reach the split, which drops them
    {"NearPointsGoToTheSplit", kNear, 0.5, {0, 0, 5, 5, 10, 0}},
    // (5, 5) and (5.5, 5) both lie 5 from the chord: the later is the key, and (5, 5) lies about
    // 0.33 from the chord (0, 0)-(5.5, 5); Douglas-Peucker's radial pass drops (5.5, 5) instead
    {"LaterOfEqualDistancesIsKey", {0, 0, 5, 5, 5.5, 5, 10, 0}, 1, {0, 0, 5.5, 5, 10, 0}, kFloatingKinds},
    {"DistanceEqualToToleranceDropped", {0, 0, 1, 1, 2, 0}, 1, {0, 0, 2, 0}},
    {"NegativeToleranceAsAbsolute", kTrack, -5, {0, 0, 10, 9.8, 20, 0}, kFloatingKinds},
    {"InteriorOnChord", {0, 0, 2, 0, 4, 0, 6, 0, 8, 0}, 1, {0, 0, 8, 0}},
    {"ClosedPolyline", {0, 0, 2, 1, 6, 0, 2, -1, 0, 0}, 2, {0, 0, 6, 0, 0, 0}},
    {"NestedSplits",
     {0, 0, 1, 3, 2, 0, 3, -3, 4, 0, 5, 3, 6, 0, 7, 0.5, 8, 0},
     1,
     {0, 0, 1, 3, 3, -3, 5, 3, 6, 0, 8, 0},
     kFloatingKinds},
};

class DouglasPeuckerClassicTest : public ::testing::TestWithParam<Case> {};

TEST_P(DouglasPeuckerClassicTest, KeepsPointsFartherThanTolFromTheirChord) {
    const Case& c = GetParam();
    const std::vector<Kind> kinds = c.kinds == kFloatArray || c.kinds == kLongLongList
                                        ? std::vector<Kind>{Kind(c.kinds)}
                                        : KindsFor(c.in, {std::isnan(c.tol) ? 1.0 : c.tol}, c.kinds);
    ExpectOnKinds(kinds, c.in, c.out, [&](auto dim, auto first, auto last, auto result) {
        return lomir::SimplifyDouglasPeuckerClassic<decltype(dim)::value>(first, last, As<decltype(first)>(c.tol),
                                                                          result);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, DouglasPeuckerClassicTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// a user's GPS track of structs: the kept indices find each kept fix's time and elevation, and
// the tolerance is the error bound MaxError measures
TEST(DouglasPeuckerClassic, TrackOfFixesKeepsIndicesWithinTol) {
    struct Fix {
        double x, y;
        std::int64_t time;
        float elevation;
    };
    const std::vector<Fix> track = {{0, 0, 0, 1}, {10, 4.9, 1, 2}, {10, 9.8, 2, 3}, {20, 0, 3, 4}};
    const auto xy = lomir::Coordinates<2>(track, [](const Fix& f) { return std::array<double, 2>{f.x, f.y}; });
    std::vector<std::size_t> kept;
    lomir::SimplifyDouglasPeuckerClassic<2>(xy.begin(), xy.end(), 5.0, lomir::Indices(std::back_inserter(kept)));
    EXPECT_EQ(kept, (std::vector<std::size_t>{0, 2, 3}));
    std::vector<double> simplified;
    lomir::SimplifyDouglasPeuckerClassic<2>(xy.begin(), xy.end(), 5.0, std::back_inserter(simplified));
    const double error = lomir::MaxError<2>(xy.begin(), xy.end(), simplified.begin(), simplified.end());
    EXPECT_LE(error, 5.0);
    EXPECT_EQ(track[kept[1]].time, 2);
    // Douglas-Peucker's error on the same track: its radial pass lets it reach 9.8
    std::vector<double> thinned;
    lomir::SimplifyDouglasPeucker<2>(xy.begin(), xy.end(), 5.0, std::back_inserter(thinned));
    EXPECT_EQ(lomir::MaxError<2>(xy.begin(), xy.end(), thinned.begin(), thinned.end()), 9.8);
}

}  // namespace
