// SPDX-License-Identifier: MIT
// SimplifyReumannWitkam: keeps the points where the polyline leaves a strip around a line.

#include <lomir/reumann_witkam.h>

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

// names the row in failure messages instead of dumping its bytes
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // the second point only fixes the strip and is never tested: a spike there is lost, so the
    // tolerance bounds no error of the result
    {"SpikeThatFixesTheStripIsLost", {0, 0, 0.01, 100, 0.02, 0, 0.03, 0, 0.04, 0}, 1, {0, 0, 0.04, 0}},
    {"CollinearKeepsEnds", {0, 0, 1, 0, 2, 0, 3, 0, 4, 0}, 0.5, {0, 0, 4, 0}},
    {"CollinearKeepsEndsInteger", {0, 0, 1, 0, 2, 0, 3, 0, 4, 0}, 1, {0, 0, 4, 0}},
    // (3, 1) leaves the first strip: (2, 0) is written and the strip turns through (3, 1)
    {"StripTurnsWherePointLeaves", {0, 0, 1, 0, 2, 0, 3, 1, 4, 2}, 0.5, {0, 0, 2, 0, 4, 2}},
    {"StripTurnsWherePointLeavesInteger", {0, 0, 1, 0, 2, 0, 3, 1, 4, 2}, 1, {0, 0, 2, 0, 4, 2}},
    {"LastPointLeavesTheStrip", {0, 0, 1, 0, 1, 5}, 1, {0, 0, 1, 0, 1, 5}},
    {"LastPointInTheStrip", {0, 0, 1, 0, 2, 0.5}, 1, {0, 0, 2, 0.5}},
    // squared distance 1 equals tol2: the point leaves the strip
    {"DistanceEqualToToleranceLeaves", {0, 0, 1, 0, 1, 1}, 1, {0, 0, 1, 0, 1, 1}},
    // the strip is unbounded: far beyond the direction point and behind the key
    {"StripUnboundedAlongTheLine", {0, 0, 1, 0, 100, 0.5, -50, -0.5, 7, 0}, 1, {0, 0, 7, 0}},
    // the second point only fixes the direction and may be dropped, however far from the first
    {"SecondPointOnlyFixesDirection", {0, 0, 10, 10, 20, 20, 30, 30.5, 40, 40}, 1, {0, 0, 40, 40}},
    // key equal to the direction point: the distance is the one to the key
    {"DegenerateStripMeasuresToKey", {0, 0, 0, 0, 0.5, 0.5, 3, 0, 4, 0}, 1, {0, 0, 0.5, 0.5, 4, 0}},
    // after a turn, the next tested point is the one after the new direction point
    {"NoPointWrittenTwice", {0, 0, 1, 0, 1, 3, 1, 6, 4, 6}, 1, {0, 0, 1, 0, 1, 6, 4, 6}},
    // two turns in a row: the point written at the second turn is the direction point, not the key
    {"ConsecutiveTurns", {0, 0, 1, 0, 1, 3, 5, 3}, 1, {0, 0, 1, 0, 1, 3, 5, 3}},
    {"ZeroToleranceCopies", {0, 0, 1, 0, 2, 0, 3, 0}, 0, {0, 0, 1, 0, 2, 0, 3, 0}},
    {"TwoPointsCopied", {0, 0, 1, 0}, 1, {0, 0, 1, 0}},
    {"OddCoordinateCountCopied", {0, 0, 1, 0, 2}, 1, {0, 0, 1, 0, 2}},
    {"EmptyWritesNothing", {}, 1, {}},
    // (1, 2) against the line through (0, 0) and (4, 4): 0.5 in floating point, 1 on the
    // integer grid, where the projection (1.5, 1.5) truncates to (1, 1)
    {"ProjectionFloating", {0, 0, 4, 4, 1, 2, 8, 8}, 0.75, {0, 0, 8, 8}, kFloatingKinds},
    {"ProjectionTruncatedForIntegers", {0, 0, 4, 4, 1, 2, 8, 8}, 1, {0, 0, 4, 4, 1, 2, 8, 8}, kLongLongList},
};

class ReumannWitkamTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReumannWitkamTest, KeepsWherePolylineLeavesTheStrip) {
    const Case& c = GetParam();
    ExpectOnKinds(KindsFor(c.in, {c.tol}, c.kinds), c.in, c.out, [&](auto dim, auto first, auto last, auto result) {
        return lomir::SimplifyReumannWitkam<decltype(dim)::value>(first, last, As<decltype(first)>(c.tol), result);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, ReumannWitkamTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
