// SPDX-License-Identifier: MIT
// SimplifyVisvalingamWhyatt and SimplifyVisvalingamWhyattCount: the smallest triangle goes first,
// of equal ones the lower position, the ends stay; measured in double whatever the input.

#include <lomir/indices.h>
#include <lomir/visvalingam_whyatt.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "visvalingam_whyatt_model.h"

namespace {

using namespace lomir::test;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* name;
    std::vector<double> in;
    bool byCount;  // the count form with `count`, otherwise the area form with `area`
    double area;
    unsigned count;
    std::vector<double> out;
    unsigned kinds = kAllKinds;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Case ByArea(const char* name, std::vector<double> in, double area, std::vector<double> out,
            unsigned kinds = kAllKinds) {
    return {name, std::move(in), false, area, 0, std::move(out), kinds};
}

Case ByCount(const char* name, std::vector<double> in, unsigned count, std::vector<double> out,
             unsigned kinds = kAllKinds) {
    return {name, std::move(in), true, 0.0, count, std::move(out), kinds};
}

// (0, 0), (2, 2), (4, 0): a = (2, 2), b = (4, 0), cross -8, A = 64, the triangle's area 4
const std::vector<double> kTent = {0, 0, 2, 2, 4, 0};
// three sides of a square: (0, 10) and (10, 10) both at A = 10000 (area 50); after the first goes,
// the second's triangle (0, 0), (10, 10), (10, 0) is again 10000
const std::vector<double> kSquare = {0, 0, 0, 10, 10, 10, 10, 0};
// a closed square: every corner at 10000; the last corner's final triangle is flat (A 0), raised
// to 10000 by the corner removed before it
const std::vector<double> kClosedSquare = {0, 0, 0, 10, 10, 10, 10, 0, 0, 0};
// a zig-zag whose three teeth are all at A = 16: (1, 2) goes first, then (2, 0) at 16 again
// (its triangle (0, 0), (2, 0), (3, 2)), and last (3, 2) at 64
const std::vector<double> kZigZag = {0, 0, 1, 2, 2, 0, 3, 2, 4, 0};
// collinear runs: (1, 0), (2, 0) and (3, 3) lie on their chords (A 0), the corner (3, 0) at 9
const std::vector<double> kRuns = {0, 0, 1, 0, 2, 0, 3, 0, 3, 3, 3, 6};
// equal bumps far apart, both at A = 4: the lower position goes first; then (2, 0) lies on its
// chord (0, 0)-(10, 0), its A raised to 4, and goes before the other bump at 4 by its position
const std::vector<double> kBumps = {0, 0, 1, 1, 2, 0, 10, 0, 11, 1, 12, 0};
// the tent 10^15 from the origin: the differences are exact in double, the coordinates' own
// products are not, and float cannot hold the points apart
const std::vector<double> kFarTent = {1e15, 1e15, 1e15 + 2, 1e15 + 2, 1e15 + 4, 1e15};

const Case kCases[] = {
    ByArea("ThreePointsAtTheAreaGoes", kTent, 4.0, {0, 0, 4, 0}),
    ByArea("ThreePointsJustAboveTheAreaStay", kTent, std::nextafter(4.0, 0.0), kTent),
    ByArea("NegativeAreaActsAsMagnitude", kTent, -4.0, {0, 0, 4, 0}),
    ByArea("ZeroAreaCopies", kRuns, 0.0, kRuns),
    ByArea("NaNAreaCopies", kTent, kNaN, kTent),
    ByArea("InfiniteAreaKeepsTheEnds", kZigZag, kInf, {0, 0, 4, 0}),
    ByArea("TwoPointsCopied", {0, 0, 1, 1}, 10.0, {0, 0, 1, 1}),
    ByArea("PartialPointCopied", {0, 0, 2, 2, 4}, 10.0, {0, 0, 2, 2, 4}),
    ByArea("EmptyWritesNothing", {}, 10.0, {}),
    ByArea("SquareBelowItsCorners", kSquare, 49.0, kSquare),
    ByArea("SquareAtItsCorners", kSquare, 50.0, {0, 0, 10, 0}),
    ByArea("ZigZagTiesThenTheRaisedTooth", kZigZag, 2.0, {0, 0, 3, 2, 4, 0}),
    ByArea("CollinearRunsGoAtAnyArea", kRuns, 1e-9, {0, 0, 3, 0, 3, 6}),
    // the corner's A grows from 9 to 81 and to 324 as the runs beside it go
    ByArea("CornerGrownByItsRunsAtItsArea", kRuns, 9.0, {0, 0, 3, 6}),
    ByArea("CornerGrownByItsRunsJustBelow", kRuns, 8.99, {0, 0, 3, 0, 3, 6}),
    ByArea("FarFromTheOriginAtTheArea", kFarTent, 4.0, {1e15, 1e15, 1e15 + 4, 1e15}, kDoubleKinds | kLongLongList),
    ByArea("FarFromTheOriginJustAbove", kFarTent, 3.999, kFarTent, kDoubleKinds | kLongLongList),
    // an infinite coordinate makes its own and its neighbour's triangle infinitely large
    ByArea("InfiniteCoordinateStays", {0, 0, 1, kInf, 2, 0, 3, 1, 4, 0}, 100.0, {0, 0, 1, kInf, 2, 0, 4, 0},
           kFloatingKinds),
    ByCount("CountZeroCopies", kZigZag, 0, kZigZag),
    ByCount("CountOneCopies", kZigZag, 1, kZigZag),
    ByCount("CountAtPointCountCopies", kZigZag, 5, kZigZag),
    ByCount("CountFarAbovePointCountCopies", kZigZag, 4000000000u, kZigZag),
    ByCount("CountPartialPointCopied", {0, 0, 2, 2, 4}, 2, {0, 0, 2, 2, 4}),
    ByCount("CountTwoKeepsTheEnds", kZigZag, 2, {0, 0, 4, 0}),
    ByCount("ThreePointsCountTwo", kTent, 2, {0, 0, 4, 0}),
    ByCount("SquareTieTakesTheLowerCorner", kSquare, 3, {0, 0, 10, 10, 10, 0}),
    ByCount("ClosedSquareFour", kClosedSquare, 4, {0, 0, 10, 10, 10, 0, 0, 0}),
    ByCount("ClosedSquareThree", kClosedSquare, 3, {0, 0, 10, 0, 0, 0}),
    ByCount("ZigZagFour", kZigZag, 4, {0, 0, 2, 0, 3, 2, 4, 0}),
    ByCount("ZigZagThree", kZigZag, 3, {0, 0, 3, 2, 4, 0}),
    ByCount("EqualBumpsLowerFirst", kBumps, 5, {0, 0, 2, 0, 10, 0, 11, 1, 12, 0}),
    ByCount("RaisedPointBeforeTheEqualBump", kBumps, 4, {0, 0, 10, 0, 11, 1, 12, 0}),
    ByCount("CollinearRunsFirst", kRuns, 3, {0, 0, 3, 0, 3, 6}),
    ByCount("FarFromTheOrigin", kFarTent, 2, {1e15, 1e15, 1e15 + 4, 1e15}, kDoubleKinds | kLongLongList),
};

class VisvalingamWhyattTest : public ::testing::TestWithParam<Case> {};

TEST_P(VisvalingamWhyattTest, KeepsTheLargerTriangles) {
    const Case& c = GetParam();
    const auto run = [&](auto dim, auto first, auto last, auto result) {
        constexpr unsigned DIM = decltype(dim)::value;
        return c.byCount ? lomir::SimplifyVisvalingamWhyattCount<DIM>(first, last, c.count, result)
                         : lomir::SimplifyVisvalingamWhyatt<DIM>(first, last, c.area, result);
    };
    const std::vector<Kind> kinds = KindsFor(c.in, {}, c.kinds);
    ExpectOnKinds(kinds, c.in, c.out, run);
    for (Kind kind : kinds) {
        ExpectIndicesName(kind, c.in, 2,
                          [&](auto first, auto last, auto result) { return run(Dim<2>{}, first, last, result); });
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VisvalingamWhyattTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// in one dimension every triangle is flat: the interior points go in input order
TEST(VisvalingamWhyattOneDimension, FlatTrianglesGoInInputOrder) {
    const std::vector<double> in = {0, 5, 3, 9, 7};
    for (Kind kind : kKinds) {
        SCOPED_TRACE(KindName(kind));
        const auto count3 = RunKind(kind, in, [](auto first, auto last, auto result) {
            return lomir::SimplifyVisvalingamWhyattCount<1>(first, last, 3u, result);
        });
        EXPECT_EQ(count3, (std::vector<double>{0, 9, 7}));
        const auto anyArea = RunKind(kind, in, [](auto first, auto last, auto result) {
            return lomir::SimplifyVisvalingamWhyatt<1>(first, last, 1e-300, result);
        });
        EXPECT_EQ(anyArea, (std::vector<double>{0, 7}));
    }
}

// a point with a NaN coordinate splits the polyline (core.h): with a finite area, where its
// triangle and its neighbours' count as infinitely large, it and its neighbours stay; an area
// large enough that its limit is infinite keeps them too; and the count form keeps them, so that
// a count below those four points writes just them
TEST(VisvalingamWhyattNotANumber, SplitsThePolyline) {
    const std::vector<double> in = {0, 0, 1, kNaN, 2, 0, 3, 1, 4, 0, 5, 0};
    for (Kind kind : {kFloatArray, kDoublePointer, kDoubleVector}) {
        SCOPED_TRACE(KindName(kind));
        const auto out = RunKind(kind, in, [](auto first, auto last, auto result) {
            return lomir::SimplifyVisvalingamWhyatt<2>(first, last, 100.0, result);
        });
        ASSERT_EQ(out.size(), 8u);
        EXPECT_TRUE(std::isnan(out[3]));
        EXPECT_EQ(out[4], 2.0);
        EXPECT_EQ(out[6], 5.0);
        const auto huge = RunKind(kind, in, [](auto first, auto last, auto result) {
            return lomir::SimplifyVisvalingamWhyatt<2>(first, last, 1e300, result);
        });
        EXPECT_TRUE(SameValues(huge, {0, 0, 1, kNaN, 2, 0, 5, 0}));
        for (unsigned count = 2; count < 6; ++count) {
            const auto byCount = RunKind(kind, in, [&](auto first, auto last, auto result) {
                return lomir::SimplifyVisvalingamWhyattCount<2>(first, last, count, result);
            });
            EXPECT_EQ(byCount.size(), 2u * std::max(count, 4u));
            if (count <= 4) {
                EXPECT_TRUE(SameValues(byCount, huge)) << "count " << count;
            }
        }
    }
}

// random polylines against the model, on every input kind: the count form for every count, the
// area form at the areas of the measures removed (exactly at them on integer input in two
// dimensions, where A is a square of an integer) and a hair on either side
void ExpectLikeTheModel(const std::vector<double>& in, unsigned dim) {
    const std::size_t n = in.size() / dim;
    for (Kind kind : KindsFor(in, {})) {
        SCOPED_TRACE(KindName(kind));
        const std::vector<double> stored = Stored(kind, in);
        const ModelRun all = ModelVisvalingamWhyatt(stored, dim, kInf, 2);
        for (unsigned count = 2; count < n; ++count) {
            const ModelRun model = ModelVisvalingamWhyatt(stored, dim, kInf, count);
            const auto out = RunKind(kind, in, [&](auto first, auto last, auto result) {
                if (dim == 1) return lomir::SimplifyVisvalingamWhyattCount<1>(first, last, count, result);
                if (dim == 2) return lomir::SimplifyVisvalingamWhyattCount<2>(first, last, count, result);
                return lomir::SimplifyVisvalingamWhyattCount<3>(first, last, count, result);
            });
            ASSERT_EQ(out, Kept(stored, dim, model.kept)) << "count " << count;
        }
        for (std::size_t i : all.removed) {
            const double at = std::sqrt(all.level[i]) / 2;
            for (double area : {at, std::nextafter(at, 0.0), std::nextafter(at, kInf)}) {
                if (!(area > 0)) continue;
                const ModelRun model = ModelVisvalingamWhyatt(stored, dim, 4.0 * (area * area), 2);
                const auto out = RunKind(kind, in, [&](auto first, auto last, auto result) {
                    if (dim == 1) return lomir::SimplifyVisvalingamWhyatt<1>(first, last, area, result);
                    if (dim == 2) return lomir::SimplifyVisvalingamWhyatt<2>(first, last, area, result);
                    return lomir::SimplifyVisvalingamWhyatt<3>(first, last, area, result);
                });
                ASSERT_EQ(out, Kept(stored, dim, model.kept)) << "area " << area;
            }
        }
    }
}

TEST(VisvalingamWhyattModel, SmallIntegerGridsWithManyEqualAreas) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> coordinate(0, 3);
        const unsigned dim = 1 + seed % 3;
        const std::size_t n = 3 + seed % 30;
        std::vector<double> in;
        for (std::size_t i = 0; i < dim * n; ++i) in.push_back(coordinate(rng));
        ExpectLikeTheModel(in, dim);
    }
}

TEST(VisvalingamWhyattModel, RandomWalks) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        const unsigned dim = 2 + seed % 2;
        ExpectLikeTheModel(RandomPolyline(seed, 5 + seed % 45, seed % 3 == 0, dim), dim);
    }
}

// larger than a cache line of links apart: the removal order and the levels of the count and
// the area form agree on a long input
TEST(VisvalingamWhyattModel, LongWalkEveryFifthCount) {
    const std::vector<double> in = RandomPolyline(99, 400, false);
    const ModelRun all = ModelVisvalingamWhyatt(in, 2, kInf, 2);
    for (unsigned count = 2; count < 400; count += 5) {
        std::vector<double> out;
        lomir::SimplifyVisvalingamWhyattCount<2>(in.begin(), in.end(), count, std::back_inserter(out));
        ASSERT_EQ(out, Kept(in, 2, ModelVisvalingamWhyatt(in, 2, kInf, count).kept)) << "count " << count;
    }
    EXPECT_EQ(all.removed.size(), 398u);
}

// The block engine, with blocks of a few points so that ends go, runs join and rests are cut
// off and eliminated again all the time, against the plain engine on inputs full of equal
// measures: the same levels and removal order to the ends, the same points for every count, and
// for areas at, just below and just above every level.
template <unsigned DIM>
void ExpectBlocksLikePlain(const std::vector<double>& in) {
    using lomir::detail::BlockShape;
    const std::size_t n = in.size() / DIM;
    const BlockShape plain{0, 0, 0};
    const EngineRun whole = RunEngine<DIM>(in, kInf, 2, plain);
    std::set<double> levels(whole.level.begin(), whole.level.end());
    for (const BlockShape& shape : TinyShapes()) {
        SCOPED_TRACE("block " + std::to_string(shape.block) + ", whole " + std::to_string(shape.whole) + ", reach " +
                     std::to_string(shape.reach));
        const EngineRun blocks = RunEngine<DIM>(in, kInf, 2, shape);
        ASSERT_EQ(blocks.removal, whole.removal);
        ASSERT_EQ(blocks.level, whole.level);
        for (std::size_t keep = 3; keep < n; ++keep) {
            ASSERT_EQ(RunEngine<DIM>(in, kInf, keep, shape).alive, RunEngine<DIM>(in, kInf, keep, plain).alive)
                << "count " << keep;
        }
        for (double level : levels) {
            for (double limit : {level, std::nextafter(level, -kInf), std::nextafter(level, kInf)}) {
                if (!(limit >= 0)) continue;
                ASSERT_EQ(RunEngine<DIM>(in, limit, 2, shape).alive, RunEngine<DIM>(in, limit, 2, plain).alive)
                    << "limit " << limit;
            }
        }
    }
}

TEST(VisvalingamWhyattBlocks, LikeThePlainEngineOnTiedInput) {
    for (std::uint32_t seed = 1; seed <= 48; ++seed) {
        SCOPED_TRACE(seed);
        const unsigned dim = 1 + seed % 3;
        const std::size_t n = 3 + (seed * 7) % 41;
        const std::vector<double> in = TiedInput(seed, seed / 3, n, dim);
        if (dim == 1) {
            ExpectBlocksLikePlain<1>(in);
        } else if (dim == 2) {
            ExpectBlocksLikePlain<2>(in);
        } else {
            ExpectBlocksLikePlain<3>(in);
        }
    }
}

// longer inputs, where runs are cut many times over and ends are chosen among many candidates
TEST(VisvalingamWhyattBlocks, LikeThePlainEngineOnLongerInput) {
    using lomir::detail::BlockShape;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<double> in = TiedInput(seed, seed, 2000 + 300 * seed, 2);
        const EngineRun whole = RunEngine<2>(in, kInf, 2, BlockShape{0, 0, 0});
        for (const BlockShape& shape : {BlockShape{16, 8, 4}, BlockShape{64, 16, 16}, BlockShape{256, 64, 32}}) {
            const EngineRun blocks = RunEngine<2>(in, kInf, 2, shape);
            ASSERT_EQ(blocks.removal, whole.removal) << "block " << shape.block;
            ASSERT_EQ(blocks.level, whole.level) << "block " << shape.block;
        }
    }
}

// and the model itself, removal by removal, on short tied input
TEST(VisvalingamWhyattBlocks, LikeTheModel) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<double> in = TiedInput(seed, seed, 5 + seed, 2);
        const ModelRun model = ModelVisvalingamWhyatt(in, 2, kInf, 2);
        for (const lomir::detail::BlockShape& shape : TinyShapes()) {
            const EngineRun blocks = RunEngine<2>(in, kInf, 2, shape);
            for (std::size_t k = 0; k < model.removed.size(); ++k) {
                const std::size_t i = model.removed[k];
                ASSERT_EQ(blocks.removal[i - 1], k) << "point " << i << ", block " << shape.block;
                ASSERT_EQ(blocks.level[i - 1], model.level[i]) << "point " << i << ", block " << shape.block;
            }
        }
    }
}

// the block engine's output on every input kind and as kept indices: the plain engine's
TEST(VisvalingamWhyattBlocks, EveryKindAndKeptIndices) {
    const lomir::detail::BlockShape shape{3, 2, 2};
    const std::vector<double> in = TiedInput(5, 0, 40, 2);
    for (Kind kind : KindsFor(in, {})) {
        SCOPED_TRACE(KindName(kind));
        for (unsigned keep : {3u, 10u, 25u}) {
            const auto run = [&](auto first, auto last, auto result, const lomir::detail::BlockShape& s) {
                return lomir::detail::VisvalingamWhyattLine<2>(first, lomir::detail::CoordinateCount(first, last), kInf,
                                                               keep, s, result);
            };
            const auto plain = RunKind(kind, in, [&](auto f, auto l, auto r) { return run(f, l, r, {0, 0, 0}); });
            EXPECT_EQ(RunKind(kind, in, [&](auto f, auto l, auto r) { return run(f, l, r, shape); }), plain)
                << "count " << keep;
            ExpectIndicesName(kind, in, 2, [&](auto f, auto l, auto r) { return run(f, l, r, shape); });
        }
    }
}

// past the plain engine's length, the public routines run the block engine
TEST(VisvalingamWhyattBlocks, LongLineThroughThePublicRoutines) {
    const std::vector<double> in = RandomPolyline(3, 90000, true);
    const lomir::detail::BlockShape plain{0, 0, 0};
    const auto viaPlain = [&](double limit, unsigned keep) {
        std::vector<double> out;
        lomir::detail::VisvalingamWhyattLine<2>(in.begin(), static_cast<std::ptrdiff_t>(in.size()), limit, keep, plain,
                                                std::back_inserter(out));
        return out;
    };
    for (unsigned count : {3u, 900u, 45000u, 89999u}) {
        std::vector<double> out;
        lomir::SimplifyVisvalingamWhyattCount<2>(in.begin(), in.end(), count, std::back_inserter(out));
        EXPECT_EQ(out, viaPlain(kInf, count)) << "count " << count;
    }
    for (double area : {0.5, 40.0, 2000.0}) {
        std::vector<double> out;
        lomir::SimplifyVisvalingamWhyatt<2>(in.begin(), in.end(), area, std::back_inserter(out));
        EXPECT_EQ(out, viaPlain(4.0 * (area * area), 2)) << "area " << area;
    }
}

// A ring, as the ring driver runs it: every point queued, its neighbours around the ring, any
// number of runs, and what each point tells afterwards, against the ring model.
TEST(VisvalingamWhyattRing, LikeTheRingModel) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        const std::size_t n = 3 + seed % 20;
        const std::vector<double> in = TiedInput(seed, seed, n, 2);
        const ModelRun all = ModelRing(in, 2, kInf, 3);
        std::vector<double> limits = {0.0, kInf};
        for (std::size_t i : all.removed) limits.push_back(all.level[i]);
        for (double limit : limits) {
            for (std::size_t keep : {std::size_t{3}, n / 2 + 1}) {
                if (keep < 3) continue;
                const ModelRun model = ModelRing(in, 2, limit, keep);
                lomir::detail::Elimination<2, std::uint32_t> ring(in.begin(), n, true);
                // a run resumed with the same bounds removes nothing more
                const std::size_t alive = ring.Run(limit, keep);
                ASSERT_EQ(ring.Run(limit, keep), alive);
                ASSERT_EQ(alive, n - model.removed.size());
                for (std::size_t k = 0; k < model.removed.size(); ++k) {
                    const auto i = static_cast<std::uint32_t>(model.removed[k]);
                    ASSERT_FALSE(ring.Alive(i));
                    ASSERT_EQ(ring.Removal(i), k);
                    ASSERT_EQ(ring.Level(i), model.level[i]);
                }
                // the survivors walked around the ring from any of them
                std::uint32_t start = 0;
                while (!model.kept[start]) ++start;
                std::uint32_t at = start;
                std::size_t walked = 0;
                do {
                    ASSERT_TRUE(model.kept[at]);
                    ASSERT_TRUE(ring.Alive(at));
                    at = ring.Next(at);
                    ++walked;
                } while (at != start && walked <= n);
                ASSERT_EQ(walked, alive);
            }
        }
    }
}

}  // namespace
