// SPDX-License-Identifier: MIT
// SimplifyPerpendicularDistance: the single pass over consecutive triples, and the repeated form
// that runs passes through its two buffers.

#include <lomir/perpendicular_distance.h>

#include <climits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace lomir::test;

constexpr int kSinglePass = -1;  // the form without a repeat count

struct Case {
    const char* name;
    std::vector<double> in;
    double tol;
    int repeat;
    std::vector<double> out;
    unsigned kinds = kAllKinds;
};

const std::vector<double> kFive = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
const std::vector<double> kSix = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
const std::vector<double> kNine = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0};
const std::vector<double> kZigzag = {0, 0, 1, 5, 2, 0, 3, 5, 4, 0};
// 16777217 is no float: buffers of float would round it
const std::vector<double> kWide = {0, 16777217, 1, 16777217, 2, 16777217, 3, 16777217, 4, 16777217};
// (1, 2) is never tested in the first pass, which removes the repeated (0, 0); the second pass
// measures it against (0, 0)-(4, 4): 0.5 in floating point, 1 with the integer projection (1, 1)
const std::vector<double> kTruncated = {0, 0, 0, 0, 1, 2, 4, 4};

// names the row in failure messages instead of dumping its bytes
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"CollinearOnePass", kFive, 0.5, kSinglePass, {0, 0, 2, 0, 4, 0}},
    {"CollinearRepeatOne", kFive, 0.5, 1, {0, 0, 2, 0, 4, 0}},
    {"CollinearTwoPasses", kFive, 0.5, 2, {0, 0, 4, 0}},
    // the third pass finds two points and removes nothing
    {"CollinearTenPassesStopEarly", kFive, 0.5, 10, {0, 0, 4, 0}},
    {"CollinearLargestRepeat", kFive, 0.5, INT_MAX, {0, 0, 4, 0}},
    {"CollinearIntegerTolerance", kFive, 1, kSinglePass, {0, 0, 2, 0, 4, 0}},
    {"CollinearIntegerToleranceRepeated", kFive, 1, 3, {0, 0, 4, 0}},
    // after (3, 0) goes, the last point is the only one after (4, 0) and is written
    {"LastPointAfterRemoval", kSix, 0.5, kSinglePass, {0, 0, 2, 0, 4, 0, 5, 0}},
    // pass by pass: 5 points, 3, 2; with 4 and 5 passes the later passes remove nothing
    {"NineRepeatOne", kNine, 1, 1, {0, 0, 2, 0, 4, 0, 6, 0, 8, 0}},
    {"NineRepeatTwo", kNine, 1, 2, {0, 0, 4, 0, 8, 0}},
    {"NineRepeatThree", kNine, 1, 3, {0, 0, 8, 0}},
    {"NineRepeatFour", kNine, 1, 4, {0, 0, 8, 0}},
    {"NineRepeatFive", kNine, 1, 5, {0, 0, 8, 0}},
    // squared distance 1 equals tol2: kept
    {"DistanceEqualToToleranceKept", {0, 0, 1, 1, 2, 0}, 1, kSinglePass, {0, 0, 1, 1, 2, 0}},
    {"DistanceEqualToToleranceKeptRepeated", {0, 0, 1, 1, 2, 0}, 1, 4, {0, 0, 1, 1, 2, 0}},
    {"NeverTwoNeighboursInOnePass", {0, 0, 1, 0.1, 2, 0, 3, 0.1, 4, 0}, 1, kSinglePass, {0, 0, 2, 0, 4, 0}},
    {"FirstPassRemovesNothing", kZigzag, 1, 5, kZigzag},
    {"RepeatZeroCopies", kFive, 0.5, 0, kFive},
    {"ZeroToleranceCopies", kFive, 0, kSinglePass, kFive},
    {"ZeroToleranceCopiesRepeated", kFive, 0, 3, kFive},
    {"TwoPointsCopied", {0, 0, 1, 0}, 1, 3, {0, 0, 1, 0}},
    {"TwoPointsCopiedOnePass", {0, 0, 1, 0}, 1, kSinglePass, {0, 0, 1, 0}},
    {"OddCoordinateCountCopied", {0, 0, 1, 0, 2}, 1, 3, {0, 0, 1, 0, 2}},
    {"OddCoordinateCountCopiedOnePass", {0, 0, 1, 0, 2}, 1, kSinglePass, {0, 0, 1, 0, 2}},
    {"EmptyWritesNothing", {}, 1, 3, {}},
    {"EmptyWritesNothingOnePass", {}, 1, kSinglePass, {}},
    // the buffers hold the input's value type
    {"BuffersKeepDoublePrecision", kWide, 0.5, 3, {0, 16777217, 4, 16777217}},
    {"BuffersOfLongLongTruncate", kTruncated, 1, 2, {0, 0, 1, 2, 4, 4}, kLongLongList},
    {"BuffersOfLongLongTruncateIntermediate", kTruncated, 1, 3, {0, 0, 1, 2, 4, 4}, kLongLongList},
    {"BuffersOfFloatingPoint", kTruncated, 1, 2, {0, 0, 4, 4}, kFloatingKinds},
    {"BuffersOfFloatingPointIntermediate", kTruncated, 1, 3, {0, 0, 4, 4}, kFloatingKinds},
    {"SecondPointUntestedAfterRemoval", kTruncated, 1, kSinglePass, {0, 0, 1, 2, 4, 4}},
};

class PerpendicularDistanceTest : public ::testing::TestWithParam<Case> {};

TEST_P(PerpendicularDistanceTest, RemovesPointsCloseToTheirNeighboursSegment) {
    const Case& c = GetParam();
    ExpectOnKinds(KindsFor(c.in, {c.tol}, c.kinds), c.in, c.out, [&](auto dim, auto first, auto last, auto result) {
        constexpr unsigned DIM = decltype(dim)::value;
        const auto tol = As<decltype(first)>(c.tol);
        if (c.repeat == kSinglePass) return lomir::SimplifyPerpendicularDistance<DIM>(first, last, tol, result);
        return lomir::SimplifyPerpendicularDistance<DIM>(first, last, tol, static_cast<unsigned>(c.repeat), result);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, PerpendicularDistanceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
