// SPDX-License-Identifier: MIT
// MaxError and MaxErrorOfIndices: the statistics' maximum in one pass without allocating, the
// kept-index form that measures by position, and what neither can measure.

#include <lomir/lomir.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <list>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "routines.h"
#include "test_support.h"

// This executable counts its heap allocations, so that a test can see that a call makes none.
namespace {
std::size_t allocations = 0;
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace lomir;
using namespace lomir::test;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kSqrt2 = std::sqrt(2.0);

// two NaNs of other bits, in bits that float keeps too
double NaNWithBits(std::uint64_t payload) {
    const std::uint64_t bits = 0x7ff8000000000000u | payload << 40;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
const double kNaNOne = NaNWithBits(1);
const double kNaNTwo = NaNWithBits(2);

bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// a source, a simplification of it and its kept indices, with the largest error of each form in
// double and float (`max`) and in long long (`maxInt`, the root truncated); +infinity where the
// form cannot measure the simplification
struct Case {
    const char* name;
    std::vector<double> in;
    std::vector<double> out;
    std::vector<long long> kept;
    double max, maxInt;
    double maxOfIndices, maxOfIndicesInt;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"OneSpannedPoint", {0, 0, 1, 1, 2, 0}, {0, 0, 2, 0}, {0, 2}, 1, 1, 1, 1},
    {"Identical", {0, 0, 3, 4, 6, 0}, {0, 0, 3, 4, 6, 0}, {0, 1, 2}, 0, 0, 0, 0},
    // the points beyond either end are measured to that end
    {"ClampedToTheEnds", {0, 0, -3, 4, 5, 1, 13, 4, 10, 0}, {0, 0, 10, 0}, {0, 4}, 5, 5, 5, 5},
    // Douglas-Peucker at tol 5 drops (10, 4.9) radially and then (10, 9.8), 9.8 from its chord
    {"TwiceTheTolerance", {0, 0, 10, 4.9, 10, 9.8, 20, 0}, {0, 0, 20, 0}, {0, 3}, 9.8, 9, 9.8, 9},
    // a point with a non-finite coordinate must be kept where it is (core.h): one left out cannot
    // be measured
    {"NaNPointDropped", {0, 0, 1, kNaN, 2, 0}, {0, 0, 2, 0}, {0, 2}, kInf, kInf, kInf, kInf},
    {"NaNOfOtherBits", {0, 0, 1, kNaNOne, 2, 0}, {0, 0, 1, kNaNTwo, 2, 0}, {0, 1, 2}, kInf, kInf, 0, 0},
    // kept, it splits the polyline, and each run is measured against its own kept points: (1, 1)
    // and (5, 1) lie 1 from theirs
    {"NaNKeptInPlace",
     {0, 0, 1, 1, 2, 0, kNaN, kNaN, 4, 0, 5, 1, 6, 0},
     {0, 0, 2, 0, kNaN, kNaN, 4, 0, 6, 0},
     {0, 2, 3, 4, 6},
     1,
     1,
     1,
     1},
    // a run whose end was left out is measured against its last kept point: (2, 0) is sqrt 2 from
    // (1, 1); an infinite first point kept, (1, 1) against the run's kept (2, 0)
    {"RunEndLeftOut",
     {0, 0, 1, 1, 2, 0, kNaN, 0, 4, 0},
     {0, 0, 1, 1, kNaN, 0, 4, 0},
     {0, 1, 3, 4},
     kSqrt2,
     1,
     kSqrt2,
     1},
    {"InfiniteStartKept", {kInf, 0, 1, 1, 2, 0}, {kInf, 0, 2, 0}, {0, 2}, kSqrt2, 1, kSqrt2, 1},
    // the squares wrap around for long long, whose roots are then 0 in the statistics
    {"SquaresWrapAround", {0, 0, 3e9, 3e9, 6e9, 0}, {0, 0, 6e9, 0}, {0, 2}, 3e9, 0, 3e9, 0},
    // (10, 0) occurs twice; the coordinates match the first, which sends (10, 50) to the next
    // segment, on which it lies; by position it is 50 from the segment it belongs to
    {"PassesTheSamePointTwice", {0, 0, 10, 0, 10, 50, 10, 0, 10, 100}, {0, 0, 10, 0, 10, 100}, {0, 3, 4}, 0, 0, 50, 50},
    // the walk ends at the first occurrence of the last point, so the detour before the last
    // fix is never measured by the coordinates
    {"EndsWithARepeatedFix", {0, 0, 10, 0, 10, 30, 10, 0}, {0, 0, 10, 0}, {0, 3}, 0, 0, 30, 30},
    // a simplification that ends at an interior point: the points after it are not measured,
    // and as kept indices it does not end at the last point
    {"EndsAtAnInteriorPoint", {0, 0, 1, 1, 2, 0, 3, 5}, {0, 0, 2, 0}, {0, 2}, 1, 1, kInf, kInf},
    {"OnePointCopied", {3, 4}, {3, 4}, {0}, 0, 0, 0, 0},
    {"NoPoints", {}, {}, {}, 0, 0, 0, 0},
    {"OnePointDiffers", {3, 4}, {3, 5}, {}, kInf, kInf, kInf, kInf},
    {"OnePointOfTwo", {0, 0, 1, 1}, {0, 0}, {0}, kInf, kInf, kInf, kInf},
    {"EmptySimplification", {0, 0, 1, 1}, {}, {}, kInf, kInf, kInf, kInf},
    {"PointNotInSource", {0, 0, 1, 1, 2, 0}, {0, 0, 1.5, 1, 2, 0}, {0, 2}, kInf, kInf, 1, 1},
    {"OrderReversed", {0, 0, 1, 1, 2, 2, 3, 0}, {0, 0, 2, 2, 1, 1, 3, 0}, {0, 2, 1, 3}, kInf, kInf, kInf, kInf},
    {"MoreSimplifiedThanSource", {0, 0, 1, 0}, {0, 0, 1, 0, 1, 0}, {0, 1, 1}, kInf, kInf, kInf, kInf},
    {"FirstPointDiffersInY", {0, 0, 1, 1, 2, 0}, {0, 1, 2, 0}, {1, 2}, kInf, kInf, kInf, kInf},
    {"PartialSimplifiedPoint", {0, 0, 1, 1, 2, 0}, {0, 0, 2}, {0, 2}, kInf, kInf, 1, 1},
    {"PartialSourcePoint", {0, 0, 1, 1, 2, 0, 5}, {0, 0, 2, 0}, {0, 2}, kInf, kInf, kInf, kInf},
};

// the largest error as the input of `kind` holds and measures it
double ForKind(Kind kind, double dbl, double integer) {
    if (kind == kLongLongList) return integer;
    if (kind == kFloatArray) return static_cast<double>(ToFloat(dbl));
    return dbl;
}

class MaxErrorTest : public ::testing::TestWithParam<Case> {};

template <unsigned DIM>
void CheckCase(const Case& c, const std::vector<double>& in, const std::vector<double>& out) {
    for (Kind kind : KindsFor(in, out)) {
        SCOPED_TRACE(std::string(KindName(kind)) + ", DIM " + std::to_string(DIM));
        WithInput(kind, in, [&](auto first, auto last) {
            WithInput(kind, out, [&](auto simplifiedFirst, auto simplifiedLast) {
                bool valid = true;
                const double max = MaxError<DIM>(first, last, simplifiedFirst, simplifiedLast, &valid);
                const double expected = ForKind(kind, c.max, c.maxInt);
                EXPECT_TRUE(Same(max, expected)) << max << " instead of " << expected;
                EXPECT_EQ(valid, max != kInf);
                EXPECT_TRUE(Same(MaxError<DIM>(first, last, simplifiedFirst, simplifiedLast), max)) << "no flag";
                // where the statistics are valid, their maximum is the same
                bool statsValid = false;
                const auto stats =
                    ComputePositionalErrorStatistics<DIM>(first, last, simplifiedFirst, simplifiedLast, &statsValid);
                if (statsValid) {
                    EXPECT_TRUE(Same(stats.max, max)) << "statistics " << stats.max;
                }
            });
            bool valid = true;
            const double ofIndices = MaxErrorOfIndices<DIM>(first, last, c.kept.begin(), c.kept.end(), &valid);
            const double expected = ForKind(kind, c.maxOfIndices, c.maxOfIndicesInt);
            EXPECT_TRUE(Same(ofIndices, expected)) << ofIndices << " instead of " << expected << " of indices";
            EXPECT_EQ(valid, ofIndices != kInf) << "of indices";
        });
    }
}

TEST_P(MaxErrorTest, LargestDistance) {
    const Case& c = GetParam();
    CheckCase<2>(c, c.in, c.out);
    // (x, y) lifted to (x, 5, y): the same distances in DIM 3
    if (c.in.size() % 2 == 0 && c.out.size() % 2 == 0) CheckCase<3>(c, Lift(c.in), Lift(c.out));
}

INSTANTIATE_TEST_SUITE_P(Table, MaxErrorTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// kept indices that cannot be measured, of the integer types a user may hold them in
struct BadIndices {
    const char* name;
    std::vector<long long> kept;
};

void PrintTo(const BadIndices& c, std::ostream* os) { *os << c.name; }

const BadIndices kBadIndices[] = {
    {"Empty", {}},
    {"NotStartingAtZero", {1, 3, 4}},
    {"NotEndingAtTheLast", {0, 2, 3}},
    {"Repeated", {0, 2, 2, 4}},
    {"Decreasing", {0, 3, 2, 4}},
    {"BeyondTheLast", {0, 2, 5}},
    {"FarBeyondTheLast", {0, 2, 1000000000000LL, 4}},
    {"Negative", {0, -1, 4}},
    {"NegativeFirst", {-5, 0, 4}},
};

class MaxErrorBadIndicesTest : public ::testing::TestWithParam<BadIndices> {};

template <class Index>
void ExpectUnmeasured(const std::vector<long long>& kept) {
    const std::vector<double> in = {0, 0, 1, 1, 2, 0, 3, 1, 4, 0};
    std::vector<Index> indices;
    for (long long k : kept) indices.push_back(static_cast<Index>(k));
    for (Kind kind : kKinds) {
        WithInput(kind, in, [&](auto first, auto last) {
            bool valid = true;
            EXPECT_EQ(MaxErrorOfIndices<2>(first, last, indices.begin(), indices.end(), &valid), kInf)
                << KindName(kind);
            EXPECT_FALSE(valid) << KindName(kind);
        });
    }
}

TEST_P(MaxErrorBadIndicesTest, CannotBeMeasured) {
    const BadIndices& c = GetParam();
    ExpectUnmeasured<long long>(c.kept);
    ExpectUnmeasured<int>(c.kept);
    // unsigned: -1 becomes the largest value, beyond the last point
    ExpectUnmeasured<std::size_t>(c.kept);
}

INSTANTIATE_TEST_SUITE_P(Table, MaxErrorBadIndicesTest, ::testing::ValuesIn(kBadIndices),
                         [](const auto& info) { return std::string(info.param.name); });

// the indices are read once, in order, so a stream of them will do
// a simplification that keeps every non-finite point but none of a run between two of them: that
// run is not represented at all, and lies +infinity from it, a measurement (valid); the
// statistics say the same, and count the kept non-finite points' errors as 0
TEST(MaxError, ARunLeftOutIsInfinitelyFar) {
    const std::vector<double> in = {0, 0, kNaN, 0, 1, 1, 2, 2, kNaN, 0, 3, 0};
    const std::vector<double> out = {0, 0, kNaN, 0, kNaN, 0, 3, 0};
    const std::vector<std::size_t> kept = {0, 1, 4, 5};
    bool valid = false;
    EXPECT_EQ(MaxError<2>(in, out, &valid), kInf);
    EXPECT_TRUE(valid);
    valid = false;
    EXPECT_EQ(MaxErrorOfIndices<2>(in, kept, &valid), kInf);
    EXPECT_TRUE(valid);
    const PositionalErrorStatistics stats = ComputePositionalErrorStatistics<2>(in, out, &valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(stats.max, kInf);
    // and every point kept: every error 0
    const PositionalErrorStatistics all = ComputePositionalErrorStatistics<2>(in, in, &valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(all.max, 0.0);
    EXPECT_EQ(all.sum, 0.0);
}

// the output of every routine of the table on input with non-finite points is measured (valid),
// by its coordinates and by its indices alike, the same as the statistics' maximum
TEST(MaxError, MeasuresEveryRoutineOnNonFiniteInput) {
    // no point repeats, where the two forms differ
    std::vector<double> curve;
    for (int i = 0; i < 60; ++i) curve.insert(curve.end(), {0.5 * i, 4 * std::sin(0.7 * i) + (i % 5) * 0.3});
    for (unsigned shape = 0; shape < 10; ++shape) {
        const std::vector<double> in = WithNonFinite(curve, shape);
        lomir::routines::ForEachRoutine([&](const auto& r) {
            // the downsamplers of plot series keep only the ends of a run of non-finite points
            if constexpr (!lomir::routines::ReadsSeries<decltype(r)>) {
                const lomir::routines::Arguments<double> a{2.5, 20.0, 6.0, 12};
                std::vector<double> out;
                r.call(lomir::routines::Dim<2>{}, in.begin(), in.end(), a, std::back_inserter(out));
                bool valid = false;
                const double byPoints = MaxError<2>(in, out, &valid);
                EXPECT_TRUE(valid) << r.name << ", shape " << shape;
                const PositionalErrorStatistics stats = ComputePositionalErrorStatistics<2>(in, out, &valid);
                EXPECT_TRUE(valid) << r.name << ", shape " << shape;
                EXPECT_TRUE(Same(stats.max, byPoints)) << r.name << ", shape " << shape;
                if constexpr (lomir::routines::TakesIndices<decltype(r)>) {
                    std::vector<std::size_t> kept;
                    r.call(lomir::routines::Dim<2>{}, in.begin(), in.end(), a, Indices(std::back_inserter(kept)));
                    EXPECT_TRUE(Same(MaxErrorOfIndices<2>(in, kept, &valid), byPoints))
                        << r.name << ", shape " << shape;
                    EXPECT_TRUE(valid) << r.name << ", shape " << shape;
                }
            }
        });
    }
}

TEST(MaxErrorOfIndices, ReadsTheIndicesOnce) {
    const std::vector<double> in = {0, 0, 1, 1, 2, 0, 3, 4, 4, 0};
    std::istringstream text("0 2 4");
    const double max = MaxErrorOfIndices<2>(in.begin(), in.end(), std::istream_iterator<unsigned>(text),
                                            std::istream_iterator<unsigned>());
    EXPECT_EQ(max, 4);
}

// routine r on [first, last) through `result`, with a tolerance drawn for the kind (a quarter of
// the second one) and a count up to a little above the point count
template <unsigned DIM, class Routine, class It, class Out>
Out RunRandom(const Routine& r, std::mt19937& rng, std::size_t points, It first, It last, Out result) {
    const bool integral = std::is_integral_v<ValueOf<It>>;
    const double tol = integral ? std::uniform_int_distribution<int>(1, 30)(rng)
                                : std::uniform_int_distribution<int>(1, 640)(rng) / 32.0;
    const auto count = std::uniform_int_distribution<unsigned>(0, static_cast<unsigned>(points) + 2)(rng);
    const lomir::routines::Arguments<ValueOf<It>> a{As<It>(tol), As<It>(4 * tol), 0.0, count};
    return r.call(Dim<DIM>{}, first, last, a, result);
}

// the output of the routine r on `in`: MaxError is the statistics' maximum wherever those are valid
template <unsigned DIM, class Routine>
void CheckOutput(const Routine& r, std::mt19937& rng, Kind kind, std::uint32_t seed, std::size_t points,
                 const std::vector<double>& in) {
    SCOPED_TRACE(std::string(r.name) + " on " + KindName(kind) + ", seed " + std::to_string(seed) + ", DIM " +
                 std::to_string(DIM));
    WithInput(kind, in, [&](auto first, auto last) {
        std::vector<ValueOf<decltype(first)>> out;
        RunRandom<DIM>(r, rng, points, first, last, std::back_inserter(out));
        bool valid = false, statsValid = false;
        const double max = MaxError<DIM>(first, last, out.begin(), out.end(), &valid);
        const auto stats = ComputePositionalErrorStatistics<DIM>(first, last, out.begin(), out.end(), &statsValid);
        if (statsValid) {
            EXPECT_TRUE(valid);
            EXPECT_EQ(max, stats.max);
        } else {
            // only the unchanged copy of fewer than two points is measured beyond them
            EXPECT_EQ(valid, points < 2);
            EXPECT_EQ(max, valid ? 0.0 : kInf);
        }
    });
}

// the output of every routine on random polylines of every kind, in DIM 1, 2 and 3 (the
// downsamplers of plot series in DIM 1 and 2)
template <unsigned DIM>
void CheckRoutineOutputs() {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        const std::size_t points = seed % 8 == 0 ? seed % 3 : 3 + (seed * 37) % 250;
        for (Kind kind : kKinds) {
            const bool integral = kind == kLongLongList;
            const std::vector<double> in = RandomPolyline(seed, points, integral, DIM);
            lomir::routines::ForEachRoutine([&](const auto& r) {
                if constexpr (lomir::routines::TakesDim<decltype(r), DIM>)
                    CheckOutput<DIM>(r, rng, kind, seed, points, in);
            });
        }
    }
}

TEST(MaxError, IsTheStatisticsMaximumOnEveryRoutinesOutput) {
    CheckRoutineOutputs<2>();
    CheckRoutineOutputs<3>();
    CheckRoutineOutputs<1>();
}

// a random walk whose x always grows, so that no point occurs twice, and a random selection of
// its points that keeps the ends: both forms and the statistics agree on every kind
TEST(MaxError, BothFormsAgreeWhereNoPointRepeats) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        const std::size_t points = 2 + seed * 7 % 120;
        std::vector<double> in;
        double x = 0, y = 0;
        for (std::size_t i = 0; i < points; ++i) {
            x += std::uniform_int_distribution<int>(1, 20)(rng);
            y += std::uniform_int_distribution<int>(-30, 30)(rng);
            in.push_back(x);
            in.push_back(y);
        }
        std::vector<std::size_t> kept;
        std::vector<double> out;
        for (std::size_t i = 0; i < points; ++i) {
            if (i == 0 || i + 1 == points || std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
                kept.push_back(i);
                out.push_back(in[2 * i]);
                out.push_back(in[2 * i + 1]);
            }
        }
        for (Kind kind : kKinds) {
            SCOPED_TRACE(std::string(KindName(kind)) + ", seed " + std::to_string(seed));
            WithInput(kind, in, [&](auto first, auto last) {
                WithInput(kind, out, [&](auto simplifiedFirst, auto simplifiedLast) {
                    bool valid = false, validOfIndices = false, statsValid = false;
                    const double max = MaxError<2>(first, last, simplifiedFirst, simplifiedLast, &valid);
                    const double ofIndices =
                        MaxErrorOfIndices<2>(first, last, kept.begin(), kept.end(), &validOfIndices);
                    const auto stats =
                        ComputePositionalErrorStatistics<2>(first, last, simplifiedFirst, simplifiedLast, &statsValid);
                    EXPECT_TRUE(valid && validOfIndices && statsValid);
                    EXPECT_EQ(max, stats.max);
                    EXPECT_EQ(ofIndices, max);
                });
            });
        }
    }
}

// Every routine on a random walk whose x always grows, so that no point occurs twice: the largest
// error of its kept indices (through lomir::Indices) is that of its coordinate output, on every
// kind, for simplifications and unchanged copies alike. The Douglas-Peucker family is skipped
// while its calls take no indices (see routines.h).
TEST(MaxError, OfTheKeptIndicesEqualsOfTheOutputWhereNoPointRepeats) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        const std::size_t points = seed % 10 == 0 ? seed % 3 : 3 + seed * 13 % 300;
        std::mt19937 walk(seed);
        std::vector<double> in;
        double x = 0, y = 0;
        for (std::size_t i = 0; i < points; ++i) {
            x += std::uniform_int_distribution<int>(1, 20)(walk);
            y += std::uniform_int_distribution<int>(-30, 30)(walk);
            in.push_back(x);
            in.push_back(y);
        }
        for (Kind kind : kKinds) {
            lomir::routines::ForEachRoutine([&](const auto& r) {
                if constexpr (lomir::routines::TakesIndices<decltype(r)>) {
                    SCOPED_TRACE(std::string(r.name) + " on " + KindName(kind) + ", seed " + std::to_string(seed));
                    WithInput(kind, in, [&](auto first, auto last) {
                        // the same arguments for both runs
                        std::mt19937 rng(seed), same(seed);
                        std::vector<ValueOf<decltype(first)>> out;
                        std::vector<std::size_t> kept;
                        RunRandom<2>(r, rng, points, first, last, std::back_inserter(out));
                        RunRandom<2>(r, same, points, first, last, Indices(std::back_inserter(kept)));
                        bool valid = false, validOfIndices = false;
                        const double max = MaxError<2>(first, last, out.begin(), out.end(), &valid);
                        const double ofIndices =
                            MaxErrorOfIndices<2>(first, last, kept.begin(), kept.end(), &validOfIndices);
                        EXPECT_TRUE(valid);
                        EXPECT_TRUE(validOfIndices);
                        EXPECT_EQ(ofIndices, max);
                    });
                }
            });
        }
    }
}

// the statistics allocate one value per point; the largest error needs nothing
TEST(MaxError, AllocatesNothing) {
    const std::vector<double> in = RandomPolyline(3, 2000, true);
    std::vector<double> out;
    SimplifyDouglasPeucker<2>(in.begin(), in.end(), 10.0, std::back_inserter(out));
    std::vector<std::size_t> kept;
    for (std::size_t i = 0, o = 0; i < in.size() / 2 && o < out.size(); ++i) {
        if (in[2 * i] == out[o] && in[2 * i + 1] == out[o + 1]) {
            kept.push_back(i);
            o += 2;
        }
    }
    const std::list<long long> listed(in.begin(), in.end());
    const std::list<long long> listedOut(out.begin(), out.end());
    const std::size_t before = allocations;
    const double max = MaxError<2>(in.begin(), in.end(), out.begin(), out.end());
    const double ofIndices = MaxErrorOfIndices<2>(in.begin(), in.end(), kept.begin(), kept.end());
    const double ofList = MaxError<2>(listed.begin(), listed.end(), listedOut.begin(), listedOut.end());
    const double ofListIndices = MaxErrorOfIndices<2>(listed.begin(), listed.end(), kept.begin(), kept.end());
    EXPECT_EQ(allocations, before);
    EXPECT_GT(max, 0.0);
    EXPECT_LE(max, 10.0 * 2);
    EXPECT_GT(ofIndices, 0.0);
    EXPECT_GT(ofList, 0.0);
    EXPECT_GT(ofListIndices, 0.0);
}

}  // namespace
