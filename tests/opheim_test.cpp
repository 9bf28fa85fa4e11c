// SPDX-License-Identifier: MIT
// SimplifyOpheim: a ray from each key, bounded by a minimum and a maximum distance.

#include <lomir/opheim.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace lomir::test;

struct Case {
    const char* name;
    std::vector<double> in;
    double minTol, maxTol;
    std::vector<double> out;
    unsigned kinds = kAllKinds;
};

const std::vector<double> kLine = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0};

// names the row in failure messages instead of dumping its bytes
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"RayHoldsAllPoints", kLine, 0.5, 10, {0, 0, 4, 0}},
    {"RayHoldsAllPointsInteger", kLine, 1, 10, {0, 0, 4, 0}},
    // (3, 0) is 9 from the key, beyond max2 = 6.25: (2, 0) becomes the key
    {"MaximumDistanceEndsRay", kLine, 0.5, 2.5, {0, 0, 2, 0, 4, 0}},
    // max2 = 9 exactly: (3, 0) ends the ray as well
    {"MaximumDistanceExactlyEndsRay", kLine, 1, 3, {0, 0, 2, 0, 4, 0}},
    // (0.2, 0) is skipped inside the radius; (3, 0) fixes the ray through (0.2, 0)
    {"PointBeforeFirstOutsideFixesRay", {0, 0, 0.1, 0, 0.2, 0, 3, 0, 3, 3}, 0.5, 100, {0, 0, 3, 0, 3, 3}},
    // the second point is never tested against the radius
    {"SecondPointFixesRay", {0, 0, 0.1, 0, 5, 0}, 0.5, 10, {0, 0, 5, 0}},
    // nor against the maximum: (100, 0), 100 from the key, fixes the ray and is dropped with
    // (10, 0.5), which lies within both tolerances
    {"SecondPointFixesRayBeyondMaximum", {0, 0, 100, 0, 10, 0.5, 200, 50}, 2, 20, {0, 0, 10, 0.5, 200, 50}},
    // (0, 1) at exactly the minimum distance ends the skipping and fixes the degenerate ray
    // through the repeated first point; the ray test then fails, so the repeat is written
    {"PointAtMinimumDistanceFixesRay", {0, 0, 0, 0, 0, 1, 5, 5}, 1, 100, {0, 0, 0, 0, 0, 1, 5, 5}},
    // a half-line: (-2, 0.1) lies behind the key and is measured to it, not to the line
    {"PointBehindKeyMeasuredToKey", {0, 0, 1, 0, -2, 0.1, -3, 0.1}, 1, 10, {0, 0, 1, 0, -3, 0.1}},
    // (2, 1) at exactly the minimum distance from the ray ends it; (3, 1) then lies at 0.5 from
    // the ray through (1, 0) and (2, 1), or at 1 where the projection truncates to (2, 1)
    {"RayDistanceExactlyEndsRay", {0, 0, 1, 0, 2, 1, 3, 1}, 1, 100, {0, 0, 1, 0, 3, 1}, kFloatingKinds},
    {"RayDistanceExactlyEndsRayInteger", {0, 0, 1, 0, 2, 1, 3, 1}, 1, 100, {0, 0, 1, 0, 2, 1, 3, 1}, kLongLongList},
    // max_tol below min_tol: every point that leaves the radius also fails the maximum
    {"MaximumBelowMinimum", {0, 0, 0.5, 0, 2, 0, 2.5, 0, 4, 0}, 1, 0.5, {0, 0, 0.5, 0, 2, 0, 2.5, 0, 4, 0}},
    {"ZeroMinimumCopies", kLine, 0, 10, kLine},
    {"ZeroMaximumCopies", kLine, 1, 0, kLine},
    {"NegativeTolerancesAsAbsolute", kLine, -0.5, -2.5, {0, 0, 2, 0, 4, 0}},
    {"TwoPointsCopied", {0, 0, 1, 0}, 1, 10, {0, 0, 1, 0}},
    {"OddCoordinateCountCopied", {0, 0, 1, 0, 2}, 1, 10, {0, 0, 1, 0, 2}},
    {"EmptyWritesNothing", {}, 1, 10, {}},
};

class OpheimTest : public ::testing::TestWithParam<Case> {};

TEST_P(OpheimTest, KeepsWherePolylineLeavesTheCorridor) {
    const Case& c = GetParam();
    ExpectOnKinds(
        KindsFor(c.in, {c.minTol, c.maxTol}, c.kinds), c.in, c.out, [&](auto dim, auto first, auto last, auto result) {
            using It = decltype(first);
            return lomir::SimplifyOpheim<decltype(dim)::value>(first, last, As<It>(c.minTol), As<It>(c.maxTol), result);
        });
}

INSTANTIATE_TEST_SUITE_P(Table, OpheimTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
