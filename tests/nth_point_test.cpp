// SPDX-License-Identifier: MIT
// SimplifyNthPoint: the first point, every n-th point after it and the last point.

#include <lomir/nth_point.h>

#include <climits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace lomir::test;

// Each row pairs flat input coordinates and a step n with the exact coordinates expected back. The
// parameterized test runs every row through SimplifyNthPoint on the kinds KindsFor picks, while a
// separate sweep checks the output size against a formula.
struct Case {
    const char* name;
    std::vector<double> in;
    unsigned n;
    std::vector<double> out;
};

// Must stay above kCases: its rows copy these vectors during dynamic initialization, which follows
// definition order within a file.
const std::vector<double> kTen = Numbered(10);
const std::vector<double> kEleven = Numbered(11);

// names the row in failure messages instead of dumping its bytes
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// With eleven points and n = 3 the steps reach 0, 3, 6, 9, and the last point follows after a step
// of one. With UINT_MAX, unsigned index + n would wrap from index 1 on.
const Case kCases[] = {
    {"TenPointsEveryThird", kTen, 3, Select(kTen, {0, 3, 6, 9})},
    {"ElevenPointsLastStepShortened", kEleven, 3, Select(kEleven, {0, 3, 6, 9, 10})},
    {"FourPointsEverySecond", Numbered(4), 2, Select(Numbered(4), {0, 2, 3})},
    {"ThreePointsEverySecond", Numbered(3), 2, Select(Numbered(3), {0, 2})},
    {"NIsPointCountMinusOne", kTen, 9, Select(kTen, {0, 9})},
    {"NIsPointCount", kTen, 10, Select(kTen, {0, 9})},
    {"NFarAbovePointCount", kTen, 1000, Select(kTen, {0, 9})},
    {"NLargestUnsigned", kTen, UINT_MAX, Select(kTen, {0, 9})},
    {"NIsOneCopies", kTen, 1, kTen},
    {"NIsZeroCopies", kTen, 0, kTen},
    {"TwoPointsCopied", Numbered(2), 3, Numbered(2)},
    {"OnePointCopied", Numbered(1), 3, Numbered(1)},
    {"OddCoordinateCountCopied", {0, 1, 2, 3, 4}, 2, {0, 1, 2, 3, 4}},
    {"EmptyWritesNothing", {}, 3, {}},
};

class NthPointTest : public ::testing::TestWithParam<Case> {};

TEST_P(NthPointTest, KeepsEveryNthPoint) {
    const Case& c = GetParam();
    // The dimension arrives as a type carrying a constant, so decltype(dim)::value can be a
    // template argument.
    ExpectOnKinds(KindsFor(c.in, {}), c.in, c.out, [&](auto dim, auto first, auto last, auto result) {
        return lomir::SimplifyNthPoint<decltype(dim)::value>(first, last, c.n, result);
    });
}

// Row names become test name suffixes, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Table, NthPointTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// the count is 1 + ceil((point count - 1) / n), for every n from 2 up to past the point count
TEST(NthPointCount, OnePlusCeilingOfTheRest) {
    for (std::size_t points = 3; points < 30; ++points) {
        const std::vector<double> in = Numbered(points);
        for (unsigned n = 2; n < points + 3; ++n) {
            std::vector<double> out;
            lomir::SimplifyNthPoint<2>(in.begin(), in.end(), n, std::back_inserter(out));
            // Adding n - 1 before the integer division rounds up: 11 points with n = 3 give 1 + 12
            // / 3 = 5.
            EXPECT_EQ(out.size() / 2, 1 + (points - 1 + n - 1) / n) << points << " points, n = " << n;
            // A matching count does not show which points were kept, so the contents are checked
            // too.
            EXPECT_TRUE(KeepsEnds(in, out, 2));
            EXPECT_TRUE(IsSelection(in, out, 2));
        }
    }
}

}  // namespace
