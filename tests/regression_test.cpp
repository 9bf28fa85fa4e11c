// SPDX-License-Identifier: MIT
// Faults the fuzzers found, each kept as the smallest input that showed it.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <list>
#include <vector>

#include <lomir/lomir.h>

namespace {

struct MixedCase {
    const char* name;
    std::vector<long long> source;
    std::vector<double> simplified;
    bool valid;
};

// a std::list<long long> source against a simplification held as doubles, as every routine writes
// it: the simplified coordinates used to be converted to long long before the comparison, so 0.5
// matched a source 0, and a NaN or a value beyond the range of long long was undefined behaviour
const MixedCase kMixedCases[] = {
    {"HalfIsNotZero", {0, 0, 1, 1, 2, 0}, {0, 0, 0.5, 0, 2, 0}, false},
    {"NaNMatchesNothing", {0, 0, 1, 1, 2, 0}, {0, 0, std::nan(""), 0, 2, 0}, false},
    {"BeyondTheRange", {0, 0, 1, 1, 2, 0}, {0, 0, 1e19, 0, 2, 0}, false},
    {"LargestValuesWrittenAsDoubles",
     {0, 0, std::numeric_limits<long long>::max(), 1, std::numeric_limits<long long>::min() + 1, 0},
     {0, 0, 9223372036854775808.0, 1, -9223372036854775808.0, 0},
     true},
};

class PositionalErrorsMixedTypes : public ::testing::TestWithParam<MixedCase> {};

TEST_P(PositionalErrorsMixedTypes, ComparesInTheSimplifiedType) {
    const MixedCase& c = GetParam();
    const std::list<long long> source(c.source.begin(), c.source.end());
    bool valid = !c.valid;
    lomir::ComputePositionalErrorStatistics<2>(source.begin(), source.end(), c.simplified.begin(), c.simplified.end(),
                                               &valid);
    EXPECT_EQ(valid, c.valid);
}

INSTANTIATE_TEST_SUITE_P(Table, PositionalErrorsMixedTypes, ::testing::ValuesIn(kMixedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// the routine's own output, written as doubles, describes its long long input
TEST(PositionalErrorsMixedTypes, RoutineOutputOfLongLongInputIsValid) {
    const std::list<long long> source = {0, 0, 3, 1, 6, 0, 9, -4, 12, 0};
    std::vector<double> kept;
    lomir::SimplifyDouglasPeucker<2>(source.begin(), source.end(), 2LL, std::back_inserter(kept));
    bool valid = false;
    const lomir::PositionalErrorStatistics e =
        lomir::ComputePositionalErrorStatistics<2>(source.begin(), source.end(), kept.begin(), kept.end(), &valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(e.max, 1.0);  // (3, 1) against the chord (0, 0)-(6, 0), in whole numbers
}

// a float source against doubles: 0.1 as a double is not the float 0.1f
TEST(PositionalErrorsMixedTypes, FloatRoundedPointIsNotASourcePoint) {
    const float source[] = {0.0f, 0.0f, 0.1f, 1.0f, 2.0f, 0.0f};
    const std::vector<double> simplified = {0.0, 0.0, 0.1, 1.0, 2.0, 0.0};
    bool valid = true;
    lomir::ComputePositionalErrorStatistics<2>(std::begin(source), std::end(source), simplified.begin(),
                                               simplified.end(), &valid);
    EXPECT_FALSE(valid);
}

}  // namespace
