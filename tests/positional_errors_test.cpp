// SPDX-License-Identifier: MIT
// ComputePositionalErrorStatistics: distances of the source points to their simplification.

#include <lomir/positional_errors.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace lomir::test;

struct Case {
    const char* name;
    std::vector<double> source;
    std::vector<double> simplified;
    bool valid;
    double max, sum, mean, std;
    unsigned kinds = kAllKinds;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::vector<double> kTriangle = {0, 0, 1, 1, 2, 0};
const std::vector<double> kReversedSource = {0, 0, 1, 1, 2, 0, 3, 1};
const std::vector<double> kReversed = {0, 0, 2, 0, 1, 1, 3, 1};
const double kRoot34f = static_cast<double>(std::sqrt(34.0f));
const double kRoot2f = static_cast<double>(std::sqrt(2.0f));
// population standard deviation of the given errors
double Std(std::vector<double> errors) {
    double mean = 0;
    for (double e : errors) mean += e;
    mean /= static_cast<double>(errors.size());
    double squares = 0;
    for (double e : errors) squares += (e - mean) * (e - mean);
    return std::sqrt(squares / static_cast<double>(errors.size()));
}

const Case kCases[] = {
    // errors 0, 1, 0
    {"Triangle", kTriangle, {0, 0, 2, 0}, true, 1, 1, 1.0 / 3, std::sqrt(2.0 / 9)},
    {"IdenticalAllZero", {0, 0, 1, 1, 2, 0, 3, 5}, {0, 0, 1, 1, 2, 0, 3, 5}, true, 0, 0, 0, 0},
    // errors 0, 5 (clamped to the first end), 1, 5 (clamped to the last end), 0
    {"EndsOnlyClampedToNearerEnd", {0, 0, -3, 4, 2, 1, 7, 4, 4, 0}, {0, 0, 4, 0}, true, 5, 11, 2.2, std::sqrt(5.36)},
    // the walk stops at (2, 0): the source point behind it is not counted
    {"EndsAtInteriorSourcePoint", {0, 0, 1, 1, 2, 0, 3, 3}, {0, 0, 2, 0}, true, 1, 1, 1.0 / 3, std::sqrt(2.0 / 9)},
    {"StopsAtFirstMatchOfLastPoint", {0, 0, 2, 0, 1, 1, 2, 0}, {0, 0, 2, 0}, true, 0, 0, 0, 0},
    // the repeated (1, 0) moves the segment on twice at the same source point; errors 0, 0,
    // sqrt(34) ((5, 5) against (1, 0)-(2, 0), clamped to (2, 0)), 0, 0
    {"RepeatedSimplifiedPoint",
     {0, 0, 1, 0, 5, 5, 1, 0, 2, 0},
     {0, 0, 1, 0, 1, 0, 2, 0},
     true,
     std::sqrt(34.0),
     std::sqrt(34.0),
     std::sqrt(34.0) / 5,
     Std({0, 0, std::sqrt(34.0), 0, 0}),
     kDoubleKinds},
    // the errors are kept in the source's type: a float square root for float
    {"RepeatedSimplifiedPointFloat",
     {0, 0, 1, 0, 5, 5, 1, 0, 2, 0},
     {0, 0, 1, 0, 1, 0, 2, 0},
     true,
     kRoot34f,
     kRoot34f,
     kRoot34f / 5,
     Std({0, 0, kRoot34f, 0, 0}),
     kFloatArray},
    // (1, 1) occurs only before (2, 0): the source runs out; errors 0, 1, 0, sqrt(2)
    {"OrderReversed", kReversedSource, kReversed, false, std::sqrt(2.0), 1 + std::sqrt(2.0), (1 + std::sqrt(2.0)) / 4,
     Std({0, 1, 0, std::sqrt(2.0)}), kDoubleKinds},
    {"OrderReversedFloat", kReversedSource, kReversed, false, kRoot2f, 1 + kRoot2f, (1 + kRoot2f) / 4,
     Std({0, 1, 0, kRoot2f}), kFloatArray},
    // and sqrt(2) becomes 1 for long long
    {"OrderReversedInteger", kReversedSource, kReversed, false, 1, 2, 0.5, 0.5, kLongLongList},
    {"MoreSimplifiedThanSourceRejected", kTriangle, {0, 0, 1, 1, 1, 1, 2, 0}, false, 0, 0, 0, 0},
    {"SimplifiedOnePointRejected", kTriangle, {0, 0}, false, 0, 0, 0, 0},
    {"SimplifiedOddCoordinatesRejected", kTriangle, {0, 0, 2}, false, 0, 0, 0, 0},
    {"SourceOnePointRejected", {0, 0}, {0, 0, 0, 0}, false, 0, 0, 0, 0},
    {"SourceOddCoordinatesRejected", {0, 0, 1, 1, 2}, {0, 0, 2, 0}, false, 0, 0, 0, 0},
    {"FirstPointsDifferInYRejected", kTriangle, {0, 1, 2, 0}, false, 0, 0, 0, 0},
    // a non-finite point kept where it stands (core.h) counts 0, and the run after it is measured
    // against its own kept point (5, 0); one left out makes the measure invalid
    {"NaNFirstPointKept", {kNaN, 0, 5, 3, 5, 3, 5, 0}, {kNaN, 0, 5, 0}, true, 3, 6, 1.5, 1.5, kFloatingKinds},
    {"NaNPointLost", {0, 0, kNaN, 1, 2, 0}, {0, 0, 2, 0}, false, 0, 0, 0, 0, kFloatingKinds},
};

class PositionalErrorsTest : public ::testing::TestWithParam<Case> {};

template <unsigned DIM>
void Check(Kind kind, const Case& c, const std::vector<double>& source, const std::vector<double>& simplified) {
    WithInput(kind, source, [&](auto first, auto last) {
        WithInput(kind, simplified, [&](auto simplifiedFirst, auto simplifiedLast) {
            bool valid = !c.valid;
            const lomir::PositionalErrorStatistics s =
                lomir::ComputePositionalErrorStatistics<DIM>(first, last, simplifiedFirst, simplifiedLast, &valid);
            EXPECT_EQ(valid, c.valid) << "DIM " << DIM;
            EXPECT_DOUBLE_EQ(s.max, c.max) << "DIM " << DIM;
            EXPECT_DOUBLE_EQ(s.sum, c.sum) << "DIM " << DIM;
            EXPECT_DOUBLE_EQ(s.mean, c.mean) << "DIM " << DIM;
            EXPECT_DOUBLE_EQ(s.std, c.std) << "DIM " << DIM;
            // a null flag is never written, and the statistics stay the same
            const lomir::PositionalErrorStatistics t =
                lomir::ComputePositionalErrorStatistics<DIM>(first, last, simplifiedFirst, simplifiedLast, nullptr);
            EXPECT_EQ(t.max, s.max);
            EXPECT_EQ(t.std, s.std);
        });
    });
}

TEST_P(PositionalErrorsTest, Statistics) {
    const Case& c = GetParam();
    std::vector<double> both(c.source);
    both.insert(both.end(), c.simplified.begin(), c.simplified.end());
    for (Kind kind : KindsFor(both, {}, c.kinds)) {
        SCOPED_TRACE(KindName(kind));
        Check<2>(kind, c, c.source, c.simplified);
        if (c.source.size() % 2 == 0 && c.simplified.size() % 2 == 0) {
            Check<3>(kind, c, Lift(c.source), Lift(c.simplified));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PositionalErrorsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// a coordinate that went through float does not occur in the double source
TEST(PositionalErrorsRounded, PointNotInSourceIsInvalid) {
    const std::vector<double> source = {0, 0, 0.1, 1, 2, 0};
    const std::vector<double> simplified = {0, 0, static_cast<double>(0.1f), 1, 2, 0};
    bool valid = true;
    lomir::ComputePositionalErrorStatistics<2>(source.data(), source.data() + source.size(), simplified.data(),
                                               simplified.data() + simplified.size(), &valid);
    EXPECT_FALSE(valid);
}

}  // namespace
