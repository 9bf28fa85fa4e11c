// SPDX-License-Identifier: MIT
// SimplifyLang: windows of up to look_ahead points, shortened from their end until accepted.

#include <lomir/lang.h>

#include <limits>
#include <list>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace lomir::test;

struct Case {
    const char* name;
    std::vector<double> in;
    double tol;
    unsigned lookAhead;
    std::vector<double> out;
    unsigned kinds = kAllKinds;
};

const std::vector<double> kNine = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0};
const std::vector<double> kPeak = {0, 0, 1, 0, 2, 2, 3, 0, 4, 0};
const std::vector<double> kTen = {0, 0, 1, 0, 2, 0, 3, 0, 4, 3, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0};
// (5, 0) lies at about 0.69 from the segment (4, 3)-(6, 0); on the integer grid its projection
// truncates to (5, 1), at 1, and the window to (6, 0) is rejected
const std::vector<double> kTenKept = {0, 0, 3, 0, 4, 3, 6, 0, 9, 0};
const std::vector<double> kTenKeptInteger = {0, 0, 3, 0, 4, 3, 5, 0, 9, 0};

// names the row in failure messages instead of dumping its bytes
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"CollinearWindowsAcceptedAtOnce", kNine, 0.5, 4, {0, 0, 4, 0, 8, 0}},
    {"CollinearWindowsAcceptedAtOnceInteger", kNine, 1, 4, {0, 0, 4, 0, 8, 0}},
    // the windows to (4, 0) and (3, 0) are rejected for (2, 2); the window to (2, 2) is
    // accepted, (1, 0) lying at 0.5 from its segment
    {"WindowShortenedUntilAccepted", kPeak, 1, 4, {0, 0, 2, 2, 4, 0}, kFloatingKinds},
    {"ShortWindows", kPeak, 1, 2, {0, 0, 2, 2, 4, 0}, kFloatingKinds},
    // on the integer grid (1, 0) projects to (0, 0) and lies at 1: every point is an end
    {"WindowShortenedInteger", kPeak, 1, 4, kPeak, kLongLongList},
    {"ShortWindowsInteger", kPeak, 1, 2, kPeak, kLongLongList},
    // squared distance 1 equals tol2: the window is rejected
    {"DistanceEqualToToleranceRejects", {0, 0, 1, 1, 2, 0}, 1, 2, {0, 0, 1, 1, 2, 0}},
    // after a shortened window the next one again has up to look_ahead points
    {"FullWindowAfterShortenedOne", kTen, 1, 4, kTenKept, kFloatingKinds},
    {"FullWindowAfterShortenedOneInteger", kTen, 1, 4, kTenKeptInteger, kLongLongList},
    {"WholePolylineWindow", kTen, 1, 9, kTenKept, kFloatingKinds},
    {"LookAheadFarAbovePointCount", kTen, 1, 1000, kTenKept, kFloatingKinds},
    {"LookAheadFarAbovePointCountInteger", kTen, 1, 1000, kTenKeptInteger, kLongLongList},
    {"LookAheadLargestUnsigned", kTen, 1, std::numeric_limits<unsigned>::max(), kTenKept, kFloatingKinds},
    {"LookAheadOneCopies", kNine, 1, 1, kNine},
    {"LookAheadZeroCopies", kNine, 1, 0, kNine},
    {"ZeroToleranceCopies", kNine, 0, 4, kNine},
    {"NegativeToleranceAsAbsolute", kPeak, -1, 4, {0, 0, 2, 2, 4, 0}, kFloatingKinds},
    {"TwoPointsCopied", {0, 0, 1, 0}, 1, 4, {0, 0, 1, 0}},
    {"OddCoordinateCountCopied", {0, 0, 1, 0, 2}, 1, 4, {0, 0, 1, 0, 2}},
    {"EmptyWritesNothing", {}, 1, 4, {}},
};

class LangTest : public ::testing::TestWithParam<Case> {};

TEST_P(LangTest, KeepsTheEndsOfAcceptedWindows) {
    const Case& c = GetParam();
    ExpectOnKinds(KindsFor(c.in, {c.tol}, c.kinds), c.in, c.out, [&](auto dim, auto first, auto last, auto result) {
        return lomir::SimplifyLang<decltype(dim)::value>(first, last, As<decltype(first)>(c.tol), c.lookAhead, result);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, LangTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// no window would ever be accepted with a squared tolerance that is not a positive number, so the
// input is copied unchanged instead of the window's end running back past the key
TEST(LangTolerance, SquaredToleranceNotPositiveCopies) {
    const std::vector<double> in = kPeak;
    std::vector<double> out;
    lomir::SimplifyLang<2>(in.begin(), in.end(), std::numeric_limits<double>::quiet_NaN(), 4, std::back_inserter(out));
    EXPECT_EQ(out, in);

    out.clear();
    std::vector<float> f(in.begin(), in.end());
    lomir::SimplifyLang<2>(f.begin(), f.end(), std::numeric_limits<float>::quiet_NaN(), 4, std::back_inserter(out));
    EXPECT_EQ(out, in);

    const std::list<long long> l(in.begin(), in.end());
    // 3037000500 squared wraps to a negative number, 2^32 squared to 0
    for (long long tol : {3037000500LL, 1LL << 32, -(1LL << 32)}) {
        out.clear();
        lomir::SimplifyLang<2>(l.begin(), l.end(), tol, 4, std::back_inserter(out));
        EXPECT_EQ(out, in) << tol;
    }

    // an infinite squared tolerance is positive: every window is accepted
    out.clear();
    lomir::SimplifyLang<2>(f.begin(), f.end(), 1e30f, 4, std::back_inserter(out));
    EXPECT_EQ(out, (std::vector<double>{0, 0, 4, 0}));
}

}  // namespace
