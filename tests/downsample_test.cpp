// SPDX-License-Identifier: MIT
// The plot-series downsamplers: M4 and MinMax against a rasteriser of line charts, all four
// against plain models (LTTB against Steinarsson's reference algorithm), on every value type and
// container, with gaps, decreasing x, threads and the cases that copy the input.

#include <lomir/lttb.h>
#include <lomir/m4.h>
#include <lomir/min_max.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <list>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "downsample_models.h"
#include "test_support.h"

namespace {

using Indices = std::vector<std::size_t>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

enum class Method { kMinMax, kM4, kLttb, kMinMaxLttb };
constexpr Method kMethods[] = {Method::kMinMax, Method::kM4, Method::kLttb, Method::kMinMaxLttb};
constexpr unsigned kRatio = 4;

const char* NameOf(Method m) {
    switch (m) {
        case Method::kMinMax:
            return "MinMax";
        case Method::kM4:
            return "M4";
        case Method::kLttb:
            return "LTTB";
        case Method::kMinMaxLttb:
            return "MinMaxLTTB";
    }
    return "?";
}

// the library's kept indices of [first, last) by the method, on `threads` threads
template <unsigned DIM, class It>
Indices Kept(Method m, It first, It last, unsigned count, unsigned threads = 1) {
    Indices kept;
    auto out = lomir::Indices(std::back_inserter(kept));
    switch (m) {
        case Method::kMinMax:
            lomir::DownsampleMinMax<DIM>(first, last, count, out, threads);
            break;
        case Method::kM4:
            lomir::DownsampleM4<DIM>(first, last, count, out, threads);
            break;
        case Method::kLttb:
            lomir::DownsampleLttb<DIM>(first, last, count, out, threads);
            break;
        case Method::kMinMaxLttb:
            lomir::DownsampleMinMaxLttb<DIM>(first, last, count, kRatio, out, threads);
            break;
    }
    return kept;
}

// the model's kept indices; LTTB's models take series without gaps
template <unsigned DIM, class T>
Indices Model(Method m, const std::vector<T>& v, unsigned count) {
    switch (m) {
        case Method::kMinMax:
            return lomir::models::Extremes<DIM>(false, v, count);
        case Method::kM4:
            return lomir::models::Extremes<DIM>(true, v, count);
        case Method::kLttb:
            return lomir::models::LttbOf<DIM>(v, count);
        case Method::kMinMaxLttb:
            return lomir::models::MinMaxLttbOf<DIM>(v, count, kRatio);
    }
    return {};
}

template <class T>
std::vector<T> Converted(const std::vector<double>& v) {
    std::vector<T> out;
    for (double d : v) out.push_back(static_cast<T>(d));
    return out;
}

// the coordinates of the points `kept` of `v`
template <unsigned DIM, class T>
std::vector<T> Gathered(const std::vector<T>& v, const Indices& kept) {
    std::vector<T> out;
    for (std::size_t i : kept) out.insert(out.end(), v.begin() + i * DIM, v.begin() + (i + 1) * DIM);
    return out;
}

// Runs the method on `v` held as a std::vector, through a pointer, as a std::list and as a range,
// writing indices and coordinates, and expects the model's indices from each.
template <unsigned DIM, class T>
void ExpectModel(Method m, const std::vector<T>& v, unsigned count, const std::string& what) {
    SCOPED_TRACE(std::string(NameOf(m)) + " on " + what + ", count " + std::to_string(count) + ", DIM " +
                 std::to_string(DIM));
    const Indices expected = Model<DIM>(m, v, count);
    EXPECT_EQ(Kept<DIM>(m, v.begin(), v.end(), count), expected) << "std::vector";
    EXPECT_EQ(Kept<DIM>(m, v.data(), v.data() + v.size(), count), expected) << "pointer";
    const std::list<T> list(v.begin(), v.end());
    EXPECT_EQ(Kept<DIM>(m, list.begin(), list.end(), count), expected) << "std::list";
    std::vector<T> coordinates;
    switch (m) {
        case Method::kMinMax:
            lomir::DownsampleMinMax<DIM>(v, count, std::back_inserter(coordinates));
            break;
        case Method::kM4:
            lomir::DownsampleM4<DIM>(v, count, std::back_inserter(coordinates));
            break;
        case Method::kLttb:
            lomir::DownsampleLttb<DIM>(v, count, std::back_inserter(coordinates));
            break;
        case Method::kMinMaxLttb:
            lomir::DownsampleMinMaxLttb<DIM>(v, count, kRatio, std::back_inserter(coordinates));
            break;
    }
    EXPECT_EQ(coordinates, Gathered<DIM>(v, expected)) << "range form, coordinates";
    if (count >= (m == Method::kM4 ? 4u : 3u) && count < v.size() / DIM) {
        EXPECT_LE(expected.size(), count) << "output above count";
    }
}

// the series the tests draw: y values (DIM 1) of a few shapes
enum class Shape { kRandomWalk, kSpikes, kFlatRuns, kIntegers, kDuplicates };
constexpr Shape kShapes[] = {Shape::kRandomWalk, Shape::kSpikes, Shape::kFlatRuns, Shape::kIntegers,
                             Shape::kDuplicates};

const char* NameOf(Shape s) {
    switch (s) {
        case Shape::kRandomWalk:
            return "random walk";
        case Shape::kSpikes:
            return "spikes";
        case Shape::kFlatRuns:
            return "flat runs";
        case Shape::kIntegers:
            return "integer series";
        case Shape::kDuplicates:
            return "duplicated points";
    }
    return "?";
}

// y values of the shape, whole numbers unless a random walk
std::vector<double> Values(Shape shape, std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<double> y(n);
    double level = 0;
    for (std::size_t i = 0; i < n; ++i) {
        switch (shape) {
            case Shape::kRandomWalk:
                level += std::normal_distribution<double>(0, 1)(rng);
                y[i] = level;
                break;
            case Shape::kSpikes:
                y[i] = (rng() % 97 == 0) ? static_cast<double>(rng() % 2000) - 1000 : static_cast<double>(rng() % 5);
                break;
            case Shape::kFlatRuns:
                if (rng() % 23 == 0) level = static_cast<double>(rng() % 50);
                y[i] = level;
                break;
            case Shape::kIntegers:
                level += static_cast<double>(static_cast<int>(rng() % 21) - 10);
                y[i] = level;
                break;
            case Shape::kDuplicates:
                y[i] = (i > 0 && rng() % 3 == 0) ? y[i - 1] : static_cast<double>(rng() % 7);
                break;
        }
    }
    return y;
}

// (x, y) pairs of the values: x rising by whole steps (0 to 3, so with equal x values) from x0
std::vector<double> Pairs(const std::vector<double>& y, std::uint32_t seed, double x0 = 0) {
    std::mt19937 rng(seed * 7 + 1);
    std::vector<double> xy;
    double x = x0;
    for (double v : y) {
        xy.push_back(x);
        xy.push_back(v);
        x += static_cast<double>(rng() % 4);
    }
    return xy;
}

// every method against its model, on each shape, DIM 1 and 2, float, double, int32 and int64 in
// a vector, a pointer and a list, for counts that copy, that keep a few points and many
TEST(Downsample, MatchesModelsOnEveryInput) {
    const std::size_t sizes[] = {0, 1, 2, 3, 5, 17, 200, 1237, 5000};
    const unsigned counts[] = {0, 2, 3, 4, 5, 8, 9, 13, 40, 101, 333, 5000, 6000};
    std::uint32_t seed = 1;
    for (Shape shape : kShapes) {
        for (std::size_t n : sizes) {
            const std::vector<double> y = Values(shape, n, ++seed);
            const std::vector<double> xy = Pairs(y, seed);
            for (unsigned count : counts) {
                if (count > 2 * n + 8 && count != 6000) continue;
                for (Method m : kMethods) {
                    const std::string what = std::string(NameOf(shape)) + " of " + std::to_string(n);
                    ExpectModel<1>(m, y, count, what + ", double");
                    ExpectModel<2>(m, xy, count, what + ", double");
                    ExpectModel<1>(m, Converted<float>(y), count, what + ", float");
                    ExpectModel<2>(m, Converted<float>(xy), count, what + ", float");
                    if (shape != Shape::kRandomWalk) {
                        ExpectModel<1>(m, Converted<int>(y), count, what + ", int32");
                        ExpectModel<2>(m, Converted<long long>(xy), count, what + ", int64");
                        ExpectModel<1>(m, Converted<long long>(y), count, what + ", int64");
                    }
                }
            }
        }
    }
}

// long series, so that the vector scans run on long buckets with their tails
TEST(Downsample, MatchesModelsOnLongSeries) {
    for (Shape shape : {Shape::kRandomWalk, Shape::kSpikes, Shape::kFlatRuns}) {
        const std::vector<double> y = Values(shape, 100003, 5);
        for (unsigned count : {7u, 64u, 801u}) {
            for (Method m : kMethods) {
                ExpectModel<1>(m, y, count, NameOf(shape));
                ExpectModel<1>(m, Converted<float>(y), count, NameOf(shape));
                ExpectModel<1>(m, Converted<int>(y), count, NameOf(shape));
                ExpectModel<1>(m, Converted<long long>(y), count, NameOf(shape));
                ExpectModel<1>(m, Converted<std::int64_t>(y), count, NameOf(shape));
            }
        }
    }
    // zeros of both signs are equal values: the least is the first zero, in a later block of the
    // vector scans than the bucket's start, whatever its sign
    std::vector<double> zeros(5000, 1.0);
    for (std::size_t i = 701; i < zeros.size(); ++i) zeros[i] = i % 2 == 0 ? 0.0 : -0.0;
    zeros[4000] = 2.0;
    for (unsigned count : {4u, 6u}) {
        for (Method m : kMethods) {
            ExpectModel<1>(m, zeros, count, "signed zeros");
            ExpectModel<1>(m, Converted<float>(zeros), count, "signed zeros");
        }
    }
}

// A line chart w columns wide and h rows high: x maps to columns as the M4 buckets do (DIM 1:
// index i in the column of its bucket; DIM 2: min(w - 1, floor((x - x0) * w / (xLast - x0)))),
// y to rows linearly. Each segment between consecutive points fills, in every column it spans,
// the rows between its heights where it enters and where it leaves that column.
class Raster {
public:
    Raster(std::size_t w, std::size_t h, double x0, double x1, double y0, double y1)
        : w(w), h(h), x0(x0), x1(x1), y0(y0), y1(y1), pixels(w * h, 0) {}

    void Draw(const std::vector<double>& x, const std::vector<double>& y) {
        if (x.size() == 1) Fill(Column(x[0]), y[0], y[0]);
        for (std::size_t i = 0; i + 1 < x.size(); ++i) Segment(x[i], y[i], x[i + 1], y[i + 1]);
    }

    bool operator==(const Raster& other) const { return pixels == other.pixels; }

    std::size_t Column(double x) const {
        const double q = (x - x0) * static_cast<double>(w) / (x1 - x0);
        return q >= static_cast<double>(w) ? w - 1 : static_cast<std::size_t>(q);
    }

private:
    std::size_t Row(double y) const {
        return static_cast<std::size_t>(std::floor((y - y0) / (y1 - y0) * static_cast<double>(h - 1)));
    }
    void Fill(std::size_t c, double ya, double yb) {
        const std::size_t lo = Row(std::min(ya, yb)), hi = Row(std::max(ya, yb));
        for (std::size_t r = lo; r <= hi; ++r) pixels[c * h + r] = 1;
    }
    // the height of the segment at x
    static double At(double xa, double ya, double xb, double yb, double x) {
        return xa == xb ? ya : ya + (yb - ya) * ((x - xa) / (xb - xa));
    }
    void Segment(double xa, double ya, double xb, double yb) {
        const std::size_t ca = Column(xa), cb = Column(xb);
        if (ca == cb) {
            Fill(ca, ya, yb);
            return;
        }
        for (std::size_t c = ca; c <= cb; ++c) {
            const double left = x0 + static_cast<double>(c) * (x1 - x0) / static_cast<double>(w);
            const double right = x0 + static_cast<double>(c + 1) * (x1 - x0) / static_cast<double>(w);
            const double enter = c == ca ? ya : At(xa, ya, xb, yb, left);
            const double leave = c == cb ? yb : At(xa, ya, xb, yb, right);
            Fill(c, enter, leave);
        }
    }

    std::size_t w, h;
    double x0, x1, y0, y1;
    std::vector<char> pixels;
};

// the chart of the points `kept` (all when empty) of DIM 2 pairs `xy`, its x from the first
// point's to `right` (the last point's when NaN)
Raster Chart(const std::vector<double>& xy, const Indices& kept, std::size_t w, double right = kNaN) {
    std::vector<double> x, y;
    for (std::size_t i = 0; i < xy.size() / 2; ++i) {
        x.push_back(xy[2 * i]);
        y.push_back(xy[2 * i + 1]);
    }
    const auto [lo, hi] = std::minmax_element(y.begin(), y.end());
    Raster raster(w, 64, x.front(), std::isnan(right) ? x.back() : right, *lo, *hi == *lo ? *lo + 1 : *hi);
    std::vector<double> kx, ky;
    for (std::size_t i : kept) {
        kx.push_back(x[i]);
        ky.push_back(y[i]);
    }
    raster.Draw(kept.empty() ? x : kx, kept.empty() ? y : ky);
    return raster;
}

// per column, the least and the greatest y of the points `kept` (all when empty) in it
std::vector<std::pair<double, double>> Extents(const std::vector<double>& xy, const Indices& kept, std::size_t w) {
    const Raster raster = Chart(xy, {}, w);
    std::vector<std::pair<double, double>> extents(w, {kInf, -kInf});
    const auto add = [&](std::size_t i) {
        auto& e = extents[raster.Column(xy[2 * i])];
        e.first = std::min(e.first, xy[2 * i + 1]);
        e.second = std::max(e.second, xy[2 * i + 1]);
    };
    if (kept.empty()) {
        for (std::size_t i = 0; i < xy.size() / 2; ++i) add(i);
    } else {
        for (std::size_t i : kept) add(i);
    }
    return extents;
}

// M4 with w buckets draws exactly the pixels of the full series; MinMax keeps each column's extent
TEST(Downsample, M4DrawsThePixelsOfTheFullSeries) {
    std::uint32_t seed = 100;
    for (Shape shape : kShapes) {
        for (std::size_t n : {50u, 999u, 20000u}) {
            const std::vector<double> y = Values(shape, n, ++seed);
            for (std::size_t w : {3u, 40u, 200u}) {
                SCOPED_TRACE(std::string(NameOf(shape)) + " of " + std::to_string(n) + ", " + std::to_string(w) +
                             " columns");
                // DIM 2 with the pairs' own x, and DIM 1 as pairs of (index, y)
                const std::vector<double> xy = Pairs(y, seed, 1000);
                Indices kept;
                lomir::DownsampleM4<2>(xy, static_cast<unsigned>(4 * w), lomir::Indices(std::back_inserter(kept)));
                EXPECT_TRUE(Chart(xy, kept, w) == Chart(xy, {}, w)) << "DIM 2";
                Indices extremes;
                lomir::DownsampleMinMax<2>(xy, static_cast<unsigned>(2 * w + 2),
                                           lomir::Indices(std::back_inserter(extremes)));
                EXPECT_EQ(Extents(xy, extremes, w), Extents(xy, {}, w)) << "DIM 2";

                const std::vector<int> ints = Converted<int>(y);
                // x of index i inside column b, its bucket, on a chart from 0 to w: b + 1/4 to
                // b + 3/4 from the bucket's first point to its last
                std::vector<double> byIndex;
                for (std::size_t i = 0, b = 0; i < n; ++i) {
                    while ((b + 1) * n / w <= i) ++b;
                    const std::size_t start = b * n / w, end = (b + 1) * n / w;
                    byIndex.push_back(static_cast<double>(b) + 0.25 +
                                      0.5 * static_cast<double>(i - start) / static_cast<double>(end - start));
                    byIndex.push_back(shape == Shape::kRandomWalk ? y[i] : static_cast<double>(ints[i]));
                }
                Indices kept1;
                if (shape == Shape::kRandomWalk) {
                    lomir::DownsampleM4<1>(y, static_cast<unsigned>(4 * w), lomir::Indices(std::back_inserter(kept1)));
                } else {
                    lomir::DownsampleM4<1>(ints, static_cast<unsigned>(4 * w),
                                           lomir::Indices(std::back_inserter(kept1)));
                }
                const auto right = static_cast<double>(w);
                EXPECT_TRUE(Chart(byIndex, kept1, w, right) == Chart(byIndex, {}, w, right)) << "DIM 1";
            }
        }
    }
}

// The rules at the edges, each on a small series: the kept indices
struct Case {
    const char* name;
    Method method;
    unsigned dim;
    std::vector<double> in;
    unsigned count;
    Indices kept;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // ties take the lowest index; a point that is both least and first is written once
    {"MinMaxTiesTakeTheLowestIndex", Method::kMinMax, 1, {5, 1, 1, 3, 3, 0, 9, 9, 2, 2}, 6, {0, 1, 5, 6, 9}},
    {"M4BucketOfOnePointValue", Method::kM4, 1, {1, 1, 1, 1, 1, 1, 1, 1}, 4, {0, 7}},
    {"M4TwoBuckets", Method::kM4, 1, {0, 5, -5, 1, 2, 8, -8, 3, 4}, 8, {0, 1, 2, 3, 4, 5, 6, 8}},
    // count 3: no bucket, the first and the last point
    {"MinMaxCountThree", Method::kMinMax, 1, {4, 9, 0, 2}, 3, {0, 3}},
    {"CountBelowThreeCopies", Method::kMinMax, 1, {4, 9, 0, 2}, 2, {0, 1, 2, 3}},
    {"M4CountBelowFourCopies", Method::kM4, 1, {4, 9, 0, 2, 7}, 3, {0, 1, 2, 3, 4}},
    {"LttbCountAtPointsCopies", Method::kLttb, 1, {4, 9, 0, 2}, 4, {0, 1, 2, 3}},
    // a run of non-finite values writes its first and last sample; the runs on either side keep
    // their ends, and the bucket the gap cuts writes the extremes of both parts
    {"MinMaxGap", Method::kMinMax, 1, {0, 5, 1, kNaN, kNaN, kNaN, 2, 7, 3, 4, 1, 0}, 6, {0, 1, 2, 3, 5, 6, 7, 11}},
    {"M4Gap", Method::kM4, 1, {0, 5, 1, kNaN, kNaN, kNaN, 2, 7, 3, 4, 1, 0}, 8, {0, 1, 2, 3, 5, 6, 7, 11}},
    {"M4InfinityIsAGap", Method::kM4, 1, {0, 5, 1, kInf, 2, 7, 3, -kInf, 1, 0}, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"LttbGap", Method::kLttb, 1, {0, 5, 1, 6, kNaN, kNaN, kNaN, 2, 7, 3, 4, 0}, 5, {0, 1, 3, 4, 6, 7, 8, 11}},
    {"LttbAllGaps", Method::kLttb, 1, {kNaN, kNaN, kNaN, kNaN, kNaN}, 3, {0, 4}},
    {"MinMaxLeadingAndTrailingGaps", Method::kMinMax, 1, {kNaN, kNaN, 1, 2, 3, 4, 5, kNaN}, 4, {0, 1, 2, 6, 7}},
    // DIM 2: x decreasing at (1, 9): buckets follow the running maximum, so it stays with x = 5
    {"M4DecreasingX", Method::kM4, 2, {0, 0, 5, 1, 1, 9, 6, 2, 2, 7, 7, 3, 8, 0, 9, 5, 10, 3}, 8, {0, 1, 2, 6, 8}},
    {"MinMaxDecreasingX", Method::kMinMax, 2, {0, 0, 1, 5, 9, 1, 2, 9, 3, 4, 9.5, 2, 10, 3}, 6, {0, 1, 2, 3, 6}},
    // every x equal: one bucket (the last)
    {"M4EqualX", Method::kM4, 2, {3, 1, 3, 5, 3, 0, 3, 2, 3, 2}, 4, {0, 1, 2, 4}},
    // a NaN x is a gap too
    {"M4NaNX", Method::kM4, 2, {0, 0, 1, 5, kNaN, 1, 2, 9, 3, 4, 10, 0}, 4, {0, 1, 2, 3, 5}},
};

class DownsampleCases : public ::testing::TestWithParam<Case> {};

TEST_P(DownsampleCases, KeepsThesePoints) {
    const Case& c = GetParam();
    if (c.dim == 1) {
        EXPECT_EQ(Kept<1>(c.method, c.in.begin(), c.in.end(), c.count), c.kept);
        const std::vector<float> f = Converted<float>(c.in);
        EXPECT_EQ(Kept<1>(c.method, f.begin(), f.end(), c.count), c.kept) << "float";
    } else {
        EXPECT_EQ(Kept<2>(c.method, c.in.begin(), c.in.end(), c.count), c.kept);
        const std::vector<float> f = Converted<float>(c.in);
        EXPECT_EQ(Kept<2>(c.method, f.begin(), f.end(), c.count), c.kept) << "float";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DownsampleCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Series with gaps: every gap's ends kept and its inside dropped, each finite run's ends kept, the
// output in order, at most count + 6 per gap (5 for LTTB), and MinMax and M4 as their models
TEST(Downsample, GapsFollowTheRules) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        std::vector<double> y = Values(Shape::kRandomWalk, 3000 + seed * 17, seed);
        std::size_t gaps = 0;
        for (std::size_t i = 0; i < y.size(); ++i) {
            if (rng() % 300 == 0) {
                const std::size_t length = 1 + rng() % (seed % 3 == 0 ? 200 : 4);
                for (std::size_t j = i; j < std::min(y.size(), i + length); ++j) y[j] = rng() % 2 ? kNaN : -kInf;
                i += length;
                ++gaps;
            }
        }
        const std::vector<double> xy = Pairs(y, seed);
        const unsigned count = 20 + seed * 13;
        for (Method m : kMethods) {
            SCOPED_TRACE(std::string(NameOf(m)) + ", seed " + std::to_string(seed));
            const Indices kept = Kept<1>(m, y.begin(), y.end(), count);
            EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
            EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end());
            const std::set<std::size_t> set(kept.begin(), kept.end());
            std::size_t finiteRunStarts = 0;
            for (std::size_t i = 0; i < y.size(); ++i) {
                const bool finite = std::isfinite(y[i]);
                const bool before = i > 0 && std::isfinite(y[i - 1]) == finite;
                const bool after = i + 1 < y.size() && std::isfinite(y[i + 1]) == finite;
                if (finite && !before) ++finiteRunStarts;
                if (m == Method::kMinMaxLttb) continue;  // its second step may drop a run's ends
                if (!before || !after) {
                    EXPECT_TRUE(set.count(i)) << "end of a run at " << i;
                } else if (!finite) {
                    EXPECT_FALSE(set.count(i)) << "inside of a gap at " << i;
                }
            }
            (void)finiteRunStarts;
            EXPECT_LE(kept.size(), count + (m == Method::kLttb ? 5 : 6) * gaps + 6);
            if (m == Method::kMinMax || m == Method::kM4) {
                EXPECT_EQ(kept, Model<1>(m, y, count)) << "DIM 1";
                EXPECT_EQ(Kept<2>(m, xy.begin(), xy.end(), count), Model<2>(m, xy, count)) << "DIM 2";
            }
            if (m == Method::kLttb) {
                // DIM 1 takes its own steps between gaps; DIM 2 with the index as x walks every point
                std::vector<double> indexed;
                for (std::size_t i = 0; i < y.size(); ++i) {
                    indexed.push_back(static_cast<double>(i));
                    indexed.push_back(y[i]);
                }
                EXPECT_EQ(kept, Kept<2>(m, indexed.begin(), indexed.end(), count)) << "DIM 2 with the index as x";
                const std::vector<float> f = Converted<float>(y), indexedFloats = Converted<float>(indexed);
                EXPECT_EQ(Kept<1>(m, f.begin(), f.end(), count),
                          Kept<2>(m, indexedFloats.begin(), indexedFloats.end(), count))
                    << "float";
            }
        }
    }
}

// the same kept points on every thread count, on series long enough to be cut into pieces, with
// gaps and (DIM 2) with x that decreases here and there
TEST(Downsample, SameOutputOnEveryThreadCount) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        std::mt19937 rng(seed);
        std::vector<double> y = Values(seed == 2 ? Shape::kIntegers : Shape::kRandomWalk, 1500000, seed);
        for (std::size_t i = 0; i < y.size(); i += 1 + rng() % 200000) {
            for (std::size_t j = i; j < std::min(y.size(), i + rng() % 3); ++j) y[j] = kNaN;
        }
        std::vector<double> xy = Pairs(y, seed);
        if (seed == 3) {
            for (std::size_t i = 1000; i < y.size(); i += 300001) xy[2 * i] -= 50;
        }
        for (Method m : kMethods) {
            for (unsigned count : {5u, 800u, 30001u}) {
                SCOPED_TRACE(std::string(NameOf(m)) + ", seed " + std::to_string(seed) + ", count " +
                             std::to_string(count));
                const Indices one = Kept<1>(m, y.begin(), y.end(), count, 1);
                const Indices pairs = Kept<2>(m, xy.begin(), xy.end(), count, 1);
                for (unsigned threads : {2u, 3u, 8u, 0u}) {
                    EXPECT_EQ(Kept<1>(m, y.begin(), y.end(), count, threads), one) << threads << " threads";
                    EXPECT_EQ(Kept<2>(m, xy.begin(), xy.end(), count, threads), pairs) << threads << " threads, DIM 2";
                }
                const std::vector<float> f = Converted<float>(y);
                EXPECT_EQ(Kept<1>(m, f.begin(), f.end(), count, 5), Kept<1>(m, f.begin(), f.end(), count, 1))
                    << "float";
            }
        }
    }
}

// LTTB's kept indices of the DIM values `v` walked in `pieces` pieces on `threads` threads
template <unsigned DIM>
Indices LttbInPieces(const std::vector<double>& v, unsigned count, std::size_t pieces, unsigned threads) {
    Indices kept;
    lomir::detail::KeptCollector collector{&kept};
    const lomir::detail::LargestTriangles<DIM, double> lttb({v.data(), v.size() / DIM}, count);
    lomir::detail::TrianglesInPieces(lttb, std::min(pieces, lttb.Buckets()), threads, collector);
    return kept;
}

// y values on which two LTTB walks from different points never meet: `buckets` buckets of
// `width` points (count = buckets + 2), each holding a high and a low spike, and a bucket whose
// point a is high keeps its low spike, one whose point a is low its high spike
std::vector<double> Alternating(std::size_t buckets, std::size_t width) {
    std::vector<double> y(2 + buckets * width, 0.0);
    for (std::size_t k = 0; k < buckets; ++k) {
        y[1 + k * width + width / 3] = 100.0;
        y[1 + k * width + 2 * width / 3] = -100.0;
    }
    return y;
}

// LTTB in pieces, each walked from a guessed point and looked at again from the true one, keeps
// the points of one walk: where the looks settle within a bucket or two (random walks), where
// they never do and every piece is walked again in order (alternating spikes), with pieces of one
// bucket, and where runs between gaps start afresh
TEST(Downsample, LttbPiecesKeepThePointsOfOneWalk) {
    struct Case {
        const char* name;
        std::vector<double> y;
        unsigned count;
    };
    std::vector<double> gaps = Values(Shape::kRandomWalk, 20000, 4);
    for (std::size_t i = 500; i < gaps.size(); i += 1733) gaps[i] = i % 2 ? kNaN : kInf;
    const Case cases[] = {
        {"random walk", Values(Shape::kRandomWalk, 20000, 3), 400},
        {"random walk, buckets of two points", Values(Shape::kRandomWalk, 3000, 5), 1500},
        {"spikes", Values(Shape::kSpikes, 20000, 6), 300},
        {"alternating spikes", Alternating(60, 9), 62},
        {"gaps", gaps, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Indices one = Kept<1>(Method::kLttb, c.y.begin(), c.y.end(), c.count);
        const std::vector<double> xy = Pairs(c.y, 9);
        const Indices pairs = Kept<2>(Method::kLttb, xy.begin(), xy.end(), c.count);
        if (c.name != std::string("gaps")) {
            EXPECT_EQ(one, lomir::models::LttbOf<1>(c.y, c.count));
        }
        for (std::size_t pieces : {2u, 3u, 7u, 40u, 5000u}) {
            for (unsigned threads : {1u, 4u}) {
                EXPECT_EQ(LttbInPieces<1>(c.y, c.count, pieces, threads), one) << pieces << " pieces";
                EXPECT_EQ(LttbInPieces<2>(xy, c.count, pieces, threads), pairs) << pieces << " pieces, DIM 2";
            }
        }
    }
}

// int64 nanosecond times: the columns are found from exact differences, without overflow
TEST(Downsample, NanosecondTimes) {
    const long long start = 1700000000000000000LL;
    std::vector<long long> xy;
    for (long long i = 0; i < 1000; ++i) {
        xy.push_back(start + i * 1000000LL);
        xy.push_back((i * 37) % 101);
    }
    const std::vector<long long> shifted = [&] {
        std::vector<long long> s = xy;
        for (std::size_t i = 0; i < s.size(); i += 2) s[i] -= start;
        return s;
    }();
    for (Method m : {Method::kMinMax, Method::kM4}) {
        EXPECT_EQ(Kept<2>(m, xy.begin(), xy.end(), 40), Kept<2>(m, shifted.begin(), shifted.end(), 40)) << NameOf(m);
        EXPECT_EQ(Kept<2>(m, xy.begin(), xy.end(), 40), Model<2>(m, xy, 40)) << NameOf(m);
    }
}

}  // namespace
