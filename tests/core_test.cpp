// SPDX-License-Identifier: MIT
// The shared conventions and geometry primitives of core.h.

#include <lomir/core.h>

#include <array>
#include <climits>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace lomir;
using namespace lomir::test;

// the three squared distances of p from the segment, line and ray through s1 and s2, as double or
// float and as long long (whose projections are truncated toward zero)
struct Case {
    const char* name;
    std::array<double, 2> s1, s2, p;
    double segment, line, ray;
    double segmentInt, lineInt, rayInt;
};

// names the row in failure messages instead of dumping its bytes
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"DegenerateSegment", {1, 1}, {1, 1}, {4, 5}, 25, 25, 25, 25, 25, 25},
    {"BeyondSecondEnd", {0, 0}, {10, 0}, {15, 3}, 34, 9, 9, 34, 9, 9},
    {"BehindFirstEnd", {0, 0}, {10, 0}, {-2, 1}, 5, 1, 5, 5, 1, 5},
    {"OnTheChord", {0, 0}, {10, 0}, {4, 0}, 0, 0, 0, 0, 0, 0},
    {"AtFirstEnd", {2, 3}, {7, 3}, {2, 3}, 0, 0, 0, 0, 0, 0},
    // cw = 12, cv = 32, t = 0.375: the projection is (1.5, 1.5), or (1, 1) on the integer grid
    {"ProjectionTruncated", {0, 0}, {4, 4}, {1, 2}, 0.5, 0.5, 0.5, 1, 1, 1},
    // the same mirrored: truncation toward zero gives (-1, -1), not (-2, -2)
    {"ProjectionTruncatedTowardZero", {0, 0}, {-4, -4}, {-1, -2}, 0.5, 0.5, 0.5, 1, 1, 1},
    {"PerpendicularFoot", {0, 0}, {4, 0}, {1, 3}, 9, 9, 9, 9, 9, 9},
};

class CoreTest : public ::testing::TestWithParam<Case> {};

template <class T>
void CheckValueType(const Case& c, double segment, double line, double ray) {
    SCOPED_TRACE(std::string("value type ") + (std::is_same_v<T, float>    ? "float"
                                               : std::is_same_v<T, double> ? "double"
                                                                           : "long long"));
    const T s1[] = {static_cast<T>(c.s1[0]), static_cast<T>(c.s1[1])};
    const T s2[] = {static_cast<T>(c.s2[0]), static_cast<T>(c.s2[1])};
    const T p[] = {static_cast<T>(c.p[0]), static_cast<T>(c.p[1])};
    EXPECT_EQ(static_cast<double>(SquaredSegmentDistance<2>(s1, s2, p)), segment);
    EXPECT_EQ(static_cast<double>(SquaredLineDistance<2>(s1, s2, p)), line);
    EXPECT_EQ(static_cast<double>(SquaredRayDistance<2>(s1, s2, p)), ray);

    // DIM 3 through list iterators, with the plane's second coordinate moved to the third place
    const std::list<T> lifted = {static_cast<T>(c.s1[0]), T(9), static_cast<T>(c.s1[1]),
                                 static_cast<T>(c.s2[0]), T(9), static_cast<T>(c.s2[1]),
                                 static_cast<T>(c.p[0]),  T(9), static_cast<T>(c.p[1])};
    const auto a = lifted.begin();
    const auto b = std::next(a, 3);
    const auto q = std::next(a, 6);
    EXPECT_EQ(static_cast<double>(SquaredSegmentDistance<3>(a, b, q)), segment) << "DIM 3";
    EXPECT_EQ(static_cast<double>(SquaredLineDistance<3>(a, b, q)), line) << "DIM 3";
    EXPECT_EQ(static_cast<double>(SquaredRayDistance<3>(a, b, q)), ray) << "DIM 3";
}

TEST_P(CoreTest, SquaredDistancesToSegmentLineAndRay) {
    const Case& c = GetParam();
    CheckValueType<float>(c, c.segment, c.line, c.ray);
    CheckValueType<double>(c, c.segment, c.line, c.ray);
    CheckValueType<long long>(c, c.segmentInt, c.lineInt, c.rayInt);
}

INSTANTIATE_TEST_SUITE_P(Table, CoreTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CoreDot, AccumulatesInCoordinateOrder) {
    const double a[] = {1, 2, 3};
    const double b[] = {4, -5, 6};
    EXPECT_EQ(Dot<3>(a, b), 12.0);
    EXPECT_EQ(Dot<1>(a, b), 4.0);
    const std::list<long long> l = {3, 4, 0, 0};
    EXPECT_EQ(SquaredDistance<2>(l.begin(), std::next(l.begin(), 2)), 25);
}

// squares and dot products of long long wrap around modulo 2^64 (and stay defined behaviour, so
// the sanitizer build is silent)
TEST(CoreWrap, LongLongSquaresAndDotProductsWrap) {
    const long long zero[] = {0, 0};
    const long long big[] = {1LL << 32, 0};
    EXPECT_EQ(SquaredDistance<1>(zero, big), 0);  // 2^64 wraps to 0
    const long long a[] = {1LL << 62, 1};
    const long long b[] = {4, 5};
    EXPECT_EQ(Dot<2>(a, b), 5);  // 2^64 + 5
    const long long lo[] = {LLONG_MIN};
    const long long one[] = {1};
    // the difference wraps to LLONG_MAX, whose square is 1 modulo 2^64
    EXPECT_EQ(SquaredDistance<1>(lo, one), 1);
    const long long s1[] = {LLONG_MIN, LLONG_MAX};
    const long long s2[] = {LLONG_MAX, LLONG_MIN};
    const long long p[] = {0, 0};
    // no particular value, only defined arithmetic and no crash
    (void)SquaredSegmentDistance<2>(s1, s2, p);
    (void)SquaredLineDistance<2>(s1, s2, p);
    (void)SquaredRayDistance<2>(s1, s2, p);
}

// proj_d = s1_d + (t * v_d converted to the value type)
TEST(CoreProjectPoint, ConvertsTheProductToTheValueType) {
    const double d1[] = {0, 0}, d2[] = {4, 4};
    EXPECT_EQ((ProjectPoint<2>(d1, d2, 0.375)), (std::array<double, 2>{1.5, 1.5}));
    const long long l1[] = {0, 0}, l2[] = {4, 4}, l3[] = {-4, -4};
    EXPECT_EQ((ProjectPoint<2>(l1, l2, 0.375)), (std::array<long long, 2>{1, 1}));
    EXPECT_EQ((ProjectPoint<2>(l1, l3, 0.375)), (std::array<long long, 2>{-1, -1}));  // toward zero
    const long long l4[] = {10, -10}, l5[] = {13, -13};
    EXPECT_EQ((ProjectPoint<2>(l4, l5, 0.5)), (std::array<long long, 2>{11, -11}));

    // float: the product is formed in double, rounded to float, then added in float
    const double t = 44.0 / 350.0;
    const float f1[] = {-1.0f}, f2[] = {4.5f};
    const float settled = -1.0f + static_cast<float>(t * 5.5);
    EXPECT_EQ((ProjectPoint<1>(f1, f2, t))[0], settled);
    // the case tells the rule apart from the two near alternatives
    EXPECT_NE(settled, static_cast<float>(-1.0 + t * 5.5));
    EXPECT_NE(settled, -1.0f + static_cast<float>(t) * 5.5f);
}

// t = float(cw) / float(cv), with the two floats divided in double precision
TEST(CoreFraction, DotProductsRoundedToFloatQuotientInDouble) {
    // 100000001 and its square are not floats: cw becomes 100000000 and cv 10000000272564224
    EXPECT_EQ(static_cast<double>(static_cast<float>(100000001.0)), 100000000.0);
    EXPECT_EQ(static_cast<double>(static_cast<float>(100000001.0 * 100000001.0)), 10000000272564224.0);
    const double t = 100000000.0 / 10000000272564224.0;
    const double proj = t * 100000001.0;
    const double s1[] = {0, 0}, s2[] = {100000001, 0}, p[] = {1, 1}, q[] = {1, 0};
    EXPECT_EQ(SquaredSegmentDistance<2>(s1, s2, p), (1 - proj) * (1 - proj) + 1);
    EXPECT_NE(SquaredSegmentDistance<2>(s1, s2, p), 1.0);  // what exact arithmetic would give
    EXPECT_EQ(SquaredLineDistance<2>(s1, s2, q), (1 - proj) * (1 - proj));
    EXPECT_GT(SquaredLineDistance<2>(s1, s2, q), 0.0);  // a point on the line is not at distance 0
    EXPECT_EQ(SquaredRayDistance<2>(s1, s2, q), (1 - proj) * (1 - proj));

    // long long: the same t, and the product 0.99999998... truncates to 0
    const long long l1[] = {0, 0}, l2[] = {100000001, 0}, lp[] = {1, 1}, lq[] = {1, 0};
    EXPECT_EQ(SquaredSegmentDistance<2>(l1, l2, lp), 2);
    EXPECT_EQ(SquaredLineDistance<2>(l1, l2, lq), 1);

    // the quotient is not rounded to float: with t = 1/3 in double the foot is exactly (1, 0)
    const double a[] = {0, 0}, b[] = {3, 0}, c[] = {1, 1};
    EXPECT_EQ(SquaredLineDistance<2>(a, b, c), 1.0);
    EXPECT_EQ(SquaredSegmentDistance<2>(a, b, c), 1.0);
}

TEST(CoreCopyUnchanged, WritesEveryCoordinateConverted) {
    const std::list<long long> in = {7, -3, 5, 0, 1};
    std::vector<double> out;
    CopyUnchanged(in.begin(), in.end(), std::back_inserter(out));
    EXPECT_EQ(out, (std::vector<double>{7.0, -3.0, 5.0, 0.0, 1.0}));

    double buffer[4] = {};
    const double* none = nullptr;
    EXPECT_EQ(CopyUnchanged(none, none, buffer), buffer);  // an empty range writes nothing
    const float f[] = {0.1f, 2.5f};
    EXPECT_EQ(CopyUnchanged(f, f + 2, buffer), buffer + 2);
    EXPECT_EQ(buffer[0], static_cast<double>(0.1f));  // widened exactly
}

TEST(CoreWritePoint, WritesDimCoordinatesOfOnePoint) {
    const std::list<long long> in = {1, 2, 3, 4, 5, 6};
    double buffer[4] = {};
    EXPECT_EQ(WritePoint<3>(std::next(in.begin(), 3), buffer), buffer + 3);
    EXPECT_EQ(buffer[0], 4.0);
    EXPECT_EQ(buffer[1], 5.0);
    EXPECT_EQ(buffer[2], 6.0);
    EXPECT_EQ(buffer[3], 0.0);
}

}  // namespace
