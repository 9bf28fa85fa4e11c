// SPDX-License-Identifier: MIT
// The Douglas-Peucker family on random and long input of every kind: the fast paths (vector
// searches, block bounds for double, float and long long, input searched in place) against the
// point-by-point models, kept indices against the coordinates, the classic form's error bound,
// and a tolerance that is not a number. Built on the three paths (AVX2, SSE2, portable).

#include <lomir/lomir.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <list>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "douglas_peucker_models.h"
#include "test_support.h"

namespace {

using namespace lomir::test;

// the family's three routines behind one call: the radial Douglas-Peucker, the classic form and
// the variant, `parameter` being the tolerance or the count
enum class Family { kDouglasPeucker, kClassic, kVariant };
constexpr Family kFamily[] = {Family::kDouglasPeucker, Family::kClassic, Family::kVariant};

const char* FamilyName(Family f) {
    switch (f) {
        case Family::kDouglasPeucker:
            return "DouglasPeucker";
        case Family::kClassic:
            return "DouglasPeuckerClassic";
        case Family::kVariant:
            return "DouglasPeuckerVariant";
    }
    return "?";
}

template <unsigned DIM, class It, class Out>
Out Call(Family f, It first, It last, double parameter, Out result) {
    switch (f) {
        case Family::kDouglasPeucker:
            return lomir::SimplifyDouglasPeucker<DIM>(first, last, As<It>(parameter), result);
        case Family::kClassic:
            return lomir::SimplifyDouglasPeuckerClassic<DIM>(first, last, As<It>(parameter), result);
        case Family::kVariant:
            break;
    }
    return lomir::SimplifyDouglasPeuckerVariant<DIM>(first, last, static_cast<unsigned>(parameter), result);
}

// the coordinates of the points with the given indices, as the input holds them
template <unsigned DIM>
std::vector<double> AtIndices(Kind kind, const std::vector<double>& in, const std::vector<std::size_t>& indices) {
    const std::vector<double> stored = Stored(kind, in);
    std::vector<double> out;
    for (std::size_t i : indices) {
        for (unsigned d = 0; d < DIM; ++d) out.push_back(stored.at(DIM * i + d));
    }
    return out;
}

// the kept indices of a run, checked to be the points the coordinate output writes (strictly
// increasing, each of them exactly the input point)
template <unsigned DIM>
std::vector<std::size_t> ExpectIndicesMatch(Family f, Kind kind, const std::vector<double>& in, double parameter,
                                            const std::string& what) {
    std::vector<std::size_t> indices;
    std::vector<double> coordinates;
    WithInput(kind, in, [&](auto first, auto last) {
        Call<DIM>(f, first, last, parameter, std::back_inserter(coordinates));
        const auto end = Call<DIM>(f, first, last, parameter, lomir::Indices(std::back_inserter(indices)));
        (void)end.base();
    });
    for (std::size_t i = 1; i < indices.size(); ++i) EXPECT_LT(indices[i - 1], indices[i]) << what;
    if (in.size() % DIM == 0) {
        EXPECT_EQ(AtIndices<DIM>(kind, in, indices), coordinates) << what;
    } else {
        // a partial point is copied, and every coordinate's point is listed
        EXPECT_EQ(coordinates, Stored(kind, in)) << what;
        EXPECT_EQ(indices.size(), (in.size() + DIM - 1) / DIM) << what;
    }
    return indices;
}

// random walks (with repeated points, so thinning and ties occur) of every kind, short and long
// enough for the vector searches, the block bounds and the in-place search: the indices are the
// points written, and the classic form stays within its tolerance
TEST(DouglasPeuckerFamily, IndicesAreThePointsWrittenOnEveryKind) {
    for (std::uint32_t seed = 1; seed <= 36; ++seed) {
        std::mt19937 rng(seed);
        const std::size_t points = seed % 9 == 0 ? seed % 4 : seed % 3 == 0 ? 2000 + seed * 300 : 3 + seed * 17;
        for (Kind kind : kKinds) {
            const bool integral = kind == kLongLongList;
            const std::vector<double> in = RandomPolyline(seed, points, integral);
            const double tol = integral ? std::uniform_int_distribution<int>(1, 40)(rng)
                                        : std::uniform_int_distribution<int>(1, 1280)(rng) / 32.0;
            const auto count = std::uniform_int_distribution<unsigned>(0, static_cast<unsigned>(points) + 1)(rng);
            for (Family f : kFamily) {
                const double parameter = f == Family::kVariant ? count : tol;
                const std::string what = std::string(FamilyName(f)) + " on " + KindName(kind) + ", seed " +
                                         std::to_string(seed) + ", parameter " + std::to_string(parameter);
                const std::vector<std::size_t> kept = ExpectIndicesMatch<2>(f, kind, in, parameter, what);
                ExpectIndicesMatch<3>(f, kind, Lift(in), parameter, what + ", DIM 3");
                ExpectIndicesMatch<1>(f, kind, in, parameter, what + ", DIM 1");
                if (f == Family::kClassic && points >= 3) {
                    const std::vector<double> stored = Stored(kind, in);
                    bool valid = false;
                    WithInput(kind, in, [&](auto first, auto last) {
                        const double error = lomir::MaxErrorOfIndices<2>(first, last, kept.begin(), kept.end(), &valid);
                        EXPECT_TRUE(valid) << what;
                        EXPECT_LE(error, std::fabs(static_cast<double>(As<decltype(first)>(tol)))) << what;
                    });
                    // measured on the coordinates too, where the distances are those of the search
                    if (kind & kDoubleKinds) {
                        const std::vector<double> out = AtIndices<2>(kind, in, kept);
                        EXPECT_LE(lomir::MaxError<2>(stored.begin(), stored.end(), out.begin(), out.end()), tol)
                            << what;
                    }
                }
            }
        }
    }
}

// a track that ends with repeated fixes: the last index is that of the last point, not of the
// first point equal to it, and the radial pass's gaps map back to the input
TEST(DouglasPeuckerFamily, IndicesOfRepeatedAndThinnedPoints) {
    const std::vector<double> in = {0, 0, 0.2, 0.1, 5, 5, 10, 0, 10, 0, 10, 0};
    for (Kind kind : {kFloatArray, kDoublePointer, kDoubleVector}) {
        SCOPED_TRACE(KindName(kind));
        EXPECT_EQ(ExpectIndicesMatch<2>(Family::kDouglasPeucker, kind, in, 1, "radial"),
                  (std::vector<std::size_t>{0, 2, 5}));
        EXPECT_EQ(ExpectIndicesMatch<2>(Family::kClassic, kind, in, 1, "classic"), (std::vector<std::size_t>{0, 2, 5}));
        EXPECT_EQ(ExpectIndicesMatch<2>(Family::kVariant, kind, in, 4, "variant"),
                  (std::vector<std::size_t>{0, 1, 2, 5}));
    }
}

// input that cannot be simplified lists every point; a tolerance that is not a number is such input
TEST(DouglasPeuckerFamily, UnchangedInputListsEveryPoint) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> in = RandomPolyline(3, 40, false);
    for (Kind kind : {kFloatArray, kDoublePointer, kDoubleVector}) {
        for (Family f : {Family::kDouglasPeucker, Family::kClassic}) {
            const std::string what = std::string(FamilyName(f)) + " on " + KindName(kind);
            std::vector<double> out;
            WithInput(kind, in, [&](auto first, auto last) { Call<2>(f, first, last, nan, std::back_inserter(out)); });
            EXPECT_EQ(out, Stored(kind, in)) << what;
            const std::vector<std::size_t> kept = ExpectIndicesMatch<2>(f, kind, in, nan, what);
            EXPECT_EQ(kept.size(), 40u) << what;
            ExpectIndicesMatch<2>(f, kind, in, 0.0, what + ", tol 0");
            ExpectIndicesMatch<2>(f, kind, {0, 0, 1, 1, 2}, 1.0, what + ", a partial point");
        }
    }
}

// the shapes of the long input: smooth, noisy, nearly straight, far from the origin (so that
// differences cancel digits), and whole numbers with runs of repeated points and a closed end
std::vector<double> LongShape(int shape, std::size_t points, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<double> c;
    switch (shape) {
        case 0: {  // the demo's curve, with noise on odd seeds
            std::uniform_real_distribution<double> noise(-2.0, 2.0);
            for (std::size_t i = 0; i < points; ++i) {
                const double t = static_cast<double>(i) * (6.283185307179586 / static_cast<double>(points));
                const double y = std::cos(t) / 3 + std::sin(3 * t) / 5 + std::sin(5 * t) / 10;
                c.insert(c.end(), {static_cast<double>(i),
                                   y * 0.4 * static_cast<double>(points) + (seed % 2 ? noise(rng) : 0.0)});
            }
            break;
        }
        case 1: {  // a random walk with smooth turns, far from the origin
            std::normal_distribution<double> turn(0.0, 0.05);
            double x = 3e6, y = -1e6, heading = 0;
            for (std::size_t i = 0; i < points; ++i) {
                c.insert(c.end(), {x, y});
                heading += turn(rng);
                x += 2 * std::cos(heading);
                y += 2 * std::sin(heading);
            }
            break;
        }
        case 2: {  // nearly straight
            std::uniform_real_distribution<double> noise(-0.4, 0.4);
            for (std::size_t i = 0; i < points; ++i) c.insert(c.end(), {3.0 * i, 1.5 * i + noise(rng)});
            break;
        }
        default: {  // a grid loop
            std::uniform_int_distribution<int> step(-3, 3), hold(0, 3);
            double x = 0, y = 0;
            for (std::size_t i = 0; i + 1 < points; ++i) {
                c.insert(c.end(), {x, y});
                if (hold(rng) != 0) x += step(rng), y += step(rng);
            }
            c.insert(c.end(), {0.0, 0.0});
            break;
        }
    }
    return c;
}

// the routine on T values against its model: every kind of T (the pointer, the vector and the list
// of the same values), DIM 2
template <class T>
void ExpectLongInputMatchesModel(const std::vector<double>& shape, const std::vector<double>& tolerances,
                                 const std::vector<unsigned>& counts, const std::string& what) {
    const std::vector<T> values(shape.begin(), shape.end());
    const std::list<T> list(values.begin(), values.end());
    const auto expect = [&](Family f, double parameter, const std::vector<std::size_t>& model) {
        const std::vector<double> expected = SelectPoints<2>(values, model);
        const std::string run = what + ", " + FamilyName(f) + " " + std::to_string(parameter);
        std::vector<double> fromPointer, fromVector, fromList;
        Call<2>(f, values.data(), values.data() + values.size(), parameter, std::back_inserter(fromPointer));
        Call<2>(f, values.begin(), values.end(), parameter, std::back_inserter(fromVector));
        Call<2>(f, list.begin(), list.end(), parameter, std::back_inserter(fromList));
        ASSERT_TRUE(SameValues(fromPointer, expected)) << run << ", pointer";
        ASSERT_TRUE(SameValues(fromVector, expected)) << run << ", vector";
        ASSERT_TRUE(SameValues(fromList, expected)) << run << ", list";
        std::vector<std::size_t> indices;
        Call<2>(f, values.data(), values.data() + values.size(), parameter,
                lomir::Indices(std::back_inserter(indices)));
        ASSERT_EQ(indices, model) << run << ", indices";
    };
    for (double tol : tolerances) {
        const T t = static_cast<T>(tol);
        const T tol2 = lomir::detail::Mul(t, t);
        expect(Family::kDouglasPeucker, tol, ModelDouglasPeucker<2>(values, tol2, true));
        expect(Family::kClassic, tol, ModelDouglasPeucker<2>(values, tol2, false));
    }
    for (unsigned count : counts) expect(Family::kVariant, count, ModelVariant<2>(values, count));
}

TEST(DouglasPeuckerFamily, LongInputMatchesTheModels) {
    const char* names[] = {"curve", "walk", "near line", "grid loop"};
    for (int shape = 0; shape < 4; ++shape) {
        for (std::size_t points : {1500, 24000}) {
            for (std::uint64_t seed = 1; seed <= 2; ++seed) {
                const std::vector<double> in = LongShape(shape, points, seed);
                const std::string what =
                    std::string(names[shape]) + ", " + std::to_string(points) + " points, seed " + std::to_string(seed);
                const std::vector<unsigned> counts = {3, 40, static_cast<unsigned>(points / 7)};
                ExpectLongInputMatchesModel<double>(in, {0.01, 0.7, 4, 60}, counts, what + ", double");
                ExpectLongInputMatchesModel<float>(in, {0.01, 0.7, 4, 60}, counts, what + ", float");
                ExpectLongInputMatchesModel<long long>(in, {1, 3, 60}, counts, what + ", long long");
            }
        }
    }
}

// Polylines of 3 to 70 points and of about 128 and 256, on both sides of the small path's limits
// (64 points in one word of kept bits, 256 in four): the smooth,
// noisy, straight and grid shapes, closed rings (whose first chord has length 0), whole numbers
// full of ties, and coordinates whose distances overflow, at tolerances that keep almost every
// point down to the ends alone. Every kind of T, coordinates and indices, against the models.
TEST(DouglasPeuckerFamily, SmallInputMatchesTheModels) {
    const char* names[] = {"curve", "walk", "near line", "grid loop"};
    std::vector<std::size_t> sizes;
    for (std::size_t points = 3; points <= 70; ++points) sizes.push_back(points);
    sizes.insert(sizes.end(), {127, 128, 129, 191, 255, 256, 257, 300});
    for (std::size_t points : sizes) {
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
            const std::string what = std::to_string(points) + " points, seed " + std::to_string(seed);
            std::vector<unsigned> counts;
            for (unsigned count : {2u, 3u, static_cast<unsigned>(points / 2)}) {
                if (count >= 2 && count < points) counts.push_back(count);
            }
            for (int shape = 0; shape < 4; ++shape) {
                const std::vector<double> in = LongShape(shape, points, seed);
                const std::string run = std::string(names[shape]) + ", " + what;
                const std::vector<double> tolerances = {0.01, 0.7, 4, 60};
                ExpectLongInputMatchesModel<double>(in, tolerances, counts, run + ", double");
                ExpectLongInputMatchesModel<float>(in, tolerances, counts, run + ", float");
                ExpectLongInputMatchesModel<long long>(in, {1, 3, 60}, counts, run + ", long long");
            }
            // a ring: the last point repeats the first
            std::mt19937_64 rng(seed * 100 + points);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            std::vector<double> ring;
            for (std::size_t i = 0; i + 1 < points; ++i) {
                const double a =
                    6.283185307179586 * (static_cast<double>(i) + 0.4 * unit(rng)) / static_cast<double>(points);
                const double r = 0.01 * (1 + 0.3 * unit(rng));
                ring.insert(ring.end(), {-5.2 + r * std::cos(a), 51.7 + r * std::sin(a)});
            }
            ring.insert(ring.end(), {ring[0], ring[1]});
            ExpectLongInputMatchesModel<double>(ring, {0.0001, 0.001, 0.004, 0.1}, counts,
                                                "ring, " + what + ", double");
            ExpectLongInputMatchesModel<float>(ring, {0.0001, 0.001, 0.004, 0.1}, counts, "ring, " + what + ", float");
            // ties: whole numbers on a small grid
            std::uniform_int_distribution<int> coordinate(0, 3);
            std::vector<double> grid;
            for (std::size_t i = 0; i < 2 * points; ++i) grid.push_back(coordinate(rng));
            ExpectLongInputMatchesModel<double>(grid, {0.5, 1, 1.5}, counts, "grid, " + what + ", double");
            ExpectLongInputMatchesModel<long long>(grid, {1, 2}, counts, "grid, " + what + ", long long");
            // distances that overflow to infinity, and squares that wrap around for long long
            std::vector<double> huge = LongShape(1, points, seed);
            for (double& v : huge) v *= 1e300 / 3e6;
            ExpectLongInputMatchesModel<double>(huge, {1e290, 1e299}, counts, "huge, " + what + ", double");
            std::vector<double> wide = LongShape(1, points, seed);
            for (double& v : wide) v = std::trunc(v * 1e12);
            ExpectLongInputMatchesModel<long long>(wide, {1e12, 3e17}, counts, "wide, " + what + ", long long");
        }
    }
}

// ties everywhere: whole numbers on a small grid, long enough for the bounds, for every kind of T;
// the variant's queue discipline decides among the equal distances
TEST(DouglasPeuckerFamily, LongGridsOfTiesMatchTheModels) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        std::mt19937_64 rng(seed);
        std::uniform_int_distribution<int> coordinate(0, 6);
        std::vector<double> in;
        for (std::size_t i = 0; i < 2 * 3000; ++i) in.push_back(coordinate(rng) + (i % 2 == 0 ? i / 2 : 0));
        const std::string what = "grid, seed " + std::to_string(seed);
        ExpectLongInputMatchesModel<double>(in, {1, 2.5}, {3, 64, 700}, what + ", double");
        ExpectLongInputMatchesModel<float>(in, {1, 2.5}, {3, 64, 700}, what + ", float");
        ExpectLongInputMatchesModel<long long>(in, {1, 2}, {3, 64, 700}, what + ", long long");
    }
}

// Points that all lie at about the same distance from their chords, far from the origin: the
// distances the search computes differ only by their roundings (for long long, by the truncated
// projection), so the key point of a part is decided by those roundings. A block bound that left
// them out would skip blocks holding the key point.
template <class T>
std::vector<double> Parallel(std::mt19937_64& rng, double origin, double offset, std::size_t points) {
    std::uniform_int_distribution<int> wiggle(-3, 3);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    const double heading = angle(rng), ux = std::cos(heading), uy = std::sin(heading);
    std::vector<double> c;
    for (std::size_t i = 0; i < points; ++i) {
        const double along = static_cast<double>(i) * 1.75;
        // the ends on the line, the others on a parallel beside it, so that a block's capsule is thin
        const double across = i == 0 || i + 1 == points ? 0.0 : offset;
        double x = origin + along * ux - across * uy, y = origin / 3 + along * uy + across * ux;
        if constexpr (std::is_integral_v<T>) {
            x = std::round(x) + wiggle(rng), y = std::round(y) + wiggle(rng);
        } else {
            const T fx = static_cast<T>(x), fy = static_cast<T>(y);
            x = static_cast<double>(fx), y = static_cast<double>(fy);
        }
        c.insert(c.end(), {x, y});
    }
    return c;
}

TEST(DouglasPeuckerFamily, DistancesDecidedByRoundingMatchTheModels) {
    std::mt19937_64 rng(11);
    for (double origin : {0.0, 1000.0, 0x1p23, 3e6}) {
        for (double offset : {0.5, 40.0}) {
            const std::string what = "origin " + std::to_string(origin) + ", offset " + std::to_string(offset);
            const std::vector<double> tolerances = {offset * 0.999, offset * 1.001, offset / 2};
            ExpectLongInputMatchesModel<double>(Parallel<double>(rng, origin, offset, 6000), tolerances, {3, 50, 900},
                                                what + ", double");
            ExpectLongInputMatchesModel<float>(Parallel<float>(rng, origin, offset, 6000), tolerances, {3, 50, 900},
                                               what + ", float");
            ExpectLongInputMatchesModel<long long>(Parallel<long long>(rng, origin * 4, offset * 8, 6000),
                                                   {offset * 4, offset * 8, offset * 12}, {3, 50, 900},
                                                   what + ", long long");
        }
    }
}

// coordinates where the bounds must give up (too large for their error terms, or not numbers)
// or barely hold: the search then runs without them, with the same result
TEST(DouglasPeuckerFamily, CoordinatesBeyondTheBoundsMatchTheModels) {
    const std::vector<double> base = LongShape(1, 5000, 4);
    for (double scale : {1e-30, 1e9, 1e14, 3e15}) {
        std::vector<double> in = base;
        for (double& v : in) v *= scale / 3e6;
        const std::string what = "scale " + std::to_string(scale);
        ExpectLongInputMatchesModel<double>(in, {scale * 1e-6, scale * 1e-4}, {3, 200}, what + ", double");
        ExpectLongInputMatchesModel<float>(in, {scale * 1e-6, scale * 1e-4}, {3, 200}, what + ", float");
    }
    for (double largest : {0x1p28, 0x1p29 - 1, 0x1p29 + 1, 0x1p40}) {
        std::vector<double> in = base;
        for (double& v : in) v = std::trunc(v / 3e6 * largest / 2);
        ExpectLongInputMatchesModel<long long>(in, {largest * 1e-5}, {3, 200},
                                               "long long up to " + std::to_string(largest));
    }
    std::vector<double> in = base;
    in[2 * 4321 + 1] = std::numeric_limits<double>::infinity();
    ExpectLongInputMatchesModel<double>(in, {1, 30}, {3, 200}, "an infinite coordinate");
}

// long input with points that are not finite (core.h): each run of finite points is simplified on
// its own, through the bounds where a run is long enough, and the variant takes the points every
// run keeps and then the one queue of all runs; a count below the points every run keeps writes
// just those
TEST(DouglasPeuckerFamily, NonFinitePointsSplitLongInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> base = LongShape(0, 5000, 3);
    const std::vector<std::vector<std::size_t>> places = {{0}, {1}, {2500}, {4998}, {4999}, {1200, 1201, 1202, 3800}};
    for (const std::vector<std::size_t>& at : places) {
        for (double value : {nan, inf, -inf}) {
            std::vector<double> in = base;
            for (std::size_t i : at) in[2 * i + (value == inf ? 1 : 0)] = value;
            const std::string what = "a non-finite point at " + std::to_string(at[0]) + " of " +
                                     std::to_string(at.size()) + ", " + std::to_string(value);
            ExpectLongInputMatchesModel<double>(in, {0.5, 30}, {3, 5, 40, 900}, what + ", double");
            ExpectLongInputMatchesModel<float>(in, {0.5, 30}, {3, 5, 40, 900}, what + ", float");
        }
    }
}

}  // namespace
