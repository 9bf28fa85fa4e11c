// SPDX-License-Identifier: MIT
// SimplifyPreservingTopology: no crossings or touches, no collapsed ring, holes inside shells,
// shared borders written once, no privileged start, the tolerance bound, errors for bad offsets;
// validity checked with Boost.Geometry as an independent predicate.

#include <lomir/coordinates.h>
#include <lomir/douglas_peucker.h>
#include <lomir/simplify_each.h>
#include <lomir/topology.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "boost_polygons.h"
#include "polygon_sets.h"
#include "polygon_support.h"

namespace lomir::test {
namespace {

// the set simplified, as polygons (rings grouped by the set's polygon offsets)
PolygonSet Simplified(const PolygonSet& in, double tol) {
    PolygonSet out;
    out.ringOffsets.clear();
    out.polygonOffsets = in.polygonOffsets;
    out.width = in.width;
    out.height = in.height;
    SimplifyPreservingTopology(in.coords.begin(), in.coords.end(), in.ringOffsets, in.polygonOffsets, tol,
                               std::back_inserter(out.coords), std::back_inserter(out.ringOffsets));
    return out;
}

// the set simplified as lines and rings (one offsets level)
PolygonSet SimplifiedParts(const PolygonSet& in, double tol) {
    PolygonSet out;
    out.ringOffsets.clear();
    SimplifyPreservingTopology(in.coords.begin(), in.coords.end(), in.ringOffsets, tol, std::back_inserter(out.coords),
                               std::back_inserter(out.ringOffsets));
    return out;
}

std::string Describe(const std::vector<double>& ring) {
    std::string s;
    for (std::size_t i = 0; i < ring.size(); i += 2)
        s += "(" + std::to_string(ring[i]) + "," + std::to_string(ring[i + 1]) + ")";
    return s;
}

// Per ring: closed, four points or more, three distinct, the input's orientation, a selection of
// the input's points with every dropped point within tol of its segment. Per polygon: valid for
// Boost.Geometry (simple rings, holes inside the shell and apart from each other).
void ExpectValidPolygons(const PolygonSet& in, const PolygonSet& out, double tol) {
    ASSERT_EQ(out.Rings(), in.Rings());
    for (std::size_t j = 0; j < in.Polygons(); ++j) {
        std::string why;
        ASSERT_TRUE(bg::is_valid(PolygonOf(in, j), why)) << "input polygon " << j << ": " << why;
    }
    for (std::size_t r = 0; r < in.Rings(); ++r) {
        const std::vector<double> a = RingOf(in, r), b = RingOf(out, r);
        SCOPED_TRACE(::testing::Message() << "ring " << r << ": " << Describe(b));
        ASSERT_GE(b.size(), 8u);
        EXPECT_EQ(b[0], b[b.size() - 2]);
        EXPECT_EQ(b[1], b[b.size() - 1]);
        EXPECT_GE(DistinctPoints(b), 3u);
        EXPECT_GT(Area2(a) * Area2(b), 0.0) << "orientation changed or area vanished";
        EXPECT_LE(SelectionError(a, b, true), tol * (1 + 1e-12));
    }
    for (std::size_t j = 0; j < in.Polygons(); ++j) {
        std::string why;
        const BPolygon polygon = PolygonOf(out, j);
        EXPECT_TRUE(bg::is_valid(polygon, why)) << "polygon " << j << ": " << why;
    }
}

// every two polygons whose inputs are apart stay apart (a set without shared borders)
void ExpectApart(const PolygonSet& out) {
    std::vector<BPolygon> polygons;
    std::vector<bg::model::box<BPoint>> boxes;
    for (std::size_t j = 0; j < out.Polygons(); ++j) {
        polygons.push_back(PolygonOf(out, j));
        boxes.push_back(bg::return_envelope<bg::model::box<BPoint>>(polygons.back()));
    }
    for (std::size_t a = 0; a < polygons.size(); ++a) {
        for (std::size_t b = a + 1; b < polygons.size(); ++b) {
            if (bg::disjoint(boxes[a], boxes[b])) continue;
            EXPECT_TRUE(bg::disjoint(polygons[a], polygons[b])) << "polygons " << a << " and " << b << " meet";
        }
    }
}

// A partition stays one. Every output segment replaces a run of input segments; when the run is
// a border that another ring shares (each of its segments run the other way there), that ring
// must have the output segment run the other way as well, so shared borders are written
// identically and nothing opens between neighbours; a run that is partly shared and partly not
// means a vertex where borders meet was dropped. And no two polygons share interior points.
void ExpectPartition(const PolygonSet& in, const PolygonSet& out) {
    using Point = std::pair<double, double>;
    std::map<std::pair<Point, Point>, std::size_t> inputRing, outputRing;
    for (std::size_t r = 0; r < in.Rings(); ++r) {
        const std::vector<double> ring = RingOf(in, r);
        for (std::size_t i = 0; i + 3 < ring.size(); i += 2)
            inputRing[{{ring[i], ring[i + 1]}, {ring[i + 2], ring[i + 3]}}] = r;
    }
    for (std::size_t r = 0; r < out.Rings(); ++r) {
        const std::vector<double> ring = RingOf(out, r);
        for (std::size_t i = 0; i + 3 < ring.size(); i += 2) {
            const bool fresh = outputRing.insert({{{ring[i], ring[i + 1]}, {ring[i + 2], ring[i + 3]}}, r}).second;
            EXPECT_TRUE(fresh) << "a segment of ring " << r << " is run the same way twice";
        }
    }
    for (std::size_t r = 0; r < in.Rings(); ++r) {
        const std::vector<double> a = RingOf(in, r), b = RingOf(out, r);
        const std::size_t n = a.size() / 2 - 1;
        const auto point = [](const std::vector<double>& v, std::size_t i) { return Point{v[2 * i], v[2 * i + 1]}; };
        std::size_t p = 0;
        while (p < n && point(a, p) != point(b, 0)) ++p;
        ASSERT_LT(p, n) << "ring " << r << " does not start at an input point";
        for (std::size_t j = 0; j + 1 < b.size() / 2; ++j) {
            // the input segments from point p round to the next output point
            std::size_t shared = 0, total = 0, neighbour = in.Rings();
            bool sameNeighbour = true;
            std::size_t steps = 0;
            do {
                const std::size_t q = (p + 1) % n;
                const auto twin = inputRing.find({point(a, q), point(a, p)});
                ++steps;
                if (point(a, q) == point(a, p)) {
                    // a repeated point: no segment
                } else if (++total, twin != inputRing.end()) {
                    ++shared;
                    if (neighbour != in.Rings() && neighbour != twin->second) sameNeighbour = false;
                    neighbour = twin->second;
                }
                p = q;
            } while (point(a, p) != point(b, j + 1) && steps <= n);
            ASSERT_LE(steps, n) << "ring " << r << " is no selection of its input";
            SCOPED_TRACE(::testing::Message() << "ring " << r << ", output segment " << j);
            EXPECT_TRUE(shared == 0 || (shared == total && sameNeighbour)) << "a vertex where borders meet was dropped";
            if (shared == total) {
                const auto twin = outputRing.find({point(b, j + 1), point(b, j)});
                EXPECT_TRUE(twin != outputRing.end() && twin->second == neighbour)
                    << "the border shared with ring " << neighbour << " is written differently there";
            }
        }
    }
    std::vector<BPolygon> polygons;
    for (std::size_t j = 0; j < out.Polygons(); ++j) polygons.push_back(PolygonOf(out, j));
    for (std::size_t a = 0; a < polygons.size(); ++a) {
        for (std::size_t b = a + 1; b < polygons.size(); ++b) {
            EXPECT_TRUE(bg::relate(polygons[a], polygons[b], bg::de9im::mask("F********")))
                << "polygons " << a << " and " << b << " overlap";
        }
    }
}

// the number of pairs of segments of a and b that meet
std::size_t Meetings(const BLine& a, const BLine& b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        for (std::size_t j = 0; j + 1 < b.size(); ++j) {
            count +=
                bg::intersects(bg::model::segment<BPoint>(a[i], a[i + 1]), bg::model::segment<BPoint>(b[j], b[j + 1]));
        }
    }
    return count;
}

// whether a line has no two segments that meet other than neighbours at their common point
bool Simple(const BLine& line) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const bg::model::segment<BPoint> s(line[i], line[i + 1]);
        for (std::size_t j = i + 1; j + 1 < line.size(); ++j) {
            const bg::model::segment<BPoint> t(line[j], line[j + 1]);
            if (j == i + 1) {
                std::vector<BPoint> common;
                bg::intersection(s, t, common);
                if (common.size() != 1) return false;
            } else if (bg::intersects(s, t)) {
                return false;
            }
        }
    }
    return true;
}

PolygonSet OnePolygon(std::initializer_list<std::vector<double>> rings) {
    PolygonSet set;
    for (const std::vector<double>& ring : rings) {
        set.coords.insert(set.coords.end(), ring.begin(), ring.end());
        set.ringOffsets.push_back(static_cast<std::uint32_t>(set.Points()));
    }
    set.EndPolygon();
    return set;
}

TEST(Topology, SliverStaysARing) {
    const PolygonSet in = OnePolygon({{0, 0, 50, 1, 100, 0, 50, -1, 0, 0}});
    const PolygonSet out = Simplified(in, 2.0);
    EXPECT_EQ(out.Points(), 4u);
    ExpectValidPolygons(in, out, 2.0);
}

TEST(Topology, RingThatDouglasPeuckerMakesSelfIntersecting) {
    const std::vector<double> ring = {8.2, 0, 1.4, 1.7, -0.5, 2.2, -1.7, 0.8, -8.7, -4.2, -0.2, -1, 4.9, -6.2, 8.2, 0};
    // Douglas-Peucker alone makes it cross itself
    PolygonSet plain = OnePolygon({{}});
    plain.ringOffsets = {0};
    SimplifyDouglasPeucker<2>(ring.begin(), ring.end(), 3.37, std::back_inserter(plain.coords));
    plain.ringOffsets.push_back(static_cast<std::uint32_t>(plain.Points()));
    EXPECT_FALSE(bg::is_valid(PolygonOf(plain, 0)));

    const PolygonSet in = OnePolygon({ring});
    const PolygonSet out = Simplified(in, 3.37);
    ExpectValidPolygons(in, out, 3.37);
    EXPECT_LT(out.Points(), in.Points());
}

TEST(Topology, NoPrivilegedStart) {
    // the square with its edge midpoints: whichever vertex it starts at, the four corners remain
    const std::vector<double> square = {5, 0, 10, 0, 10, 5, 10, 10, 5, 10, 0, 10, 0, 5, 0, 0, 5, 0};
    for (std::size_t r = 0; r < 8; ++r) {
        const PolygonSet out = Simplified(OnePolygon({Rotate(square, r)}), 1.0);
        EXPECT_TRUE(SameCycle(out.coords, {10, 0, 10, 10, 0, 10, 0, 0, 10, 0})) << r << ": " << Describe(out.coords);
    }
    // random rings, and a ring beside a neighbour that crowds it
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 100; ++trial) {
        const std::vector<double> ring = StarRing(rng, 5 + trial % 30, 0, 0, 0.3, 1.0);
        const std::vector<double> neighbour = StarRing(rng, 12, 2.05, 0, 0.7, 1.04);
        const double tol = 0.05 + 0.01 * trial;
        const PolygonSet first = Simplified(OnePolygon({ring}), tol);
        PolygonSet pair = OnePolygon({ring});
        pair.AddRing(std::vector<double>(neighbour.begin(), neighbour.end() - 2));
        pair.EndPolygon();
        const PolygonSet pairOut = Simplified(pair, tol);
        for (std::size_t r = 1; r + 1 < ring.size() / 2; ++r) {
            const std::vector<double> rotated = Rotate(ring, r);
            ASSERT_TRUE(SameCycle(Simplified(OnePolygon({rotated}), tol).coords, first.coords)) << trial << "/" << r;
            PolygonSet turned = OnePolygon({rotated});
            turned.AddRing(std::vector<double>(neighbour.begin(), neighbour.end() - 2));
            turned.EndPolygon();
            ASSERT_TRUE(SameCycle(RingOf(Simplified(turned, tol), 0), RingOf(pairOut, 0))) << trial << "/" << r;
        }
    }
}

TEST(Topology, TwoNeighboursShareTheirBorder) {
    // two unit squares side by side; their common border wiggles by less than tol and is written
    // once, so both keep the same straight border and nothing opens between them
    PolygonSet set;
    set.width = 2;
    set.height = 1;
    set.AddRing({0, 0, 1, 0, 1.02, 0.3, 0.98, 0.6, 1, 1, 0, 1});
    set.EndPolygon();
    set.AddRing({1, 0, 2, 0, 2, 1, 1, 1, 0.98, 0.6, 1.02, 0.3});
    set.EndPolygon();
    const PolygonSet out = Simplified(set, 0.05);
    ExpectValidPolygons(set, out, 0.05);
    ExpectPartition(set, out);
    EXPECT_EQ(RingOf(out, 0), (std::vector<double>{0, 0, 1, 0, 1, 1, 0, 1, 0, 0}));
    EXPECT_EQ(RingOf(out, 1), (std::vector<double>{1, 0, 2, 0, 2, 1, 1, 1, 1, 0}));
}

TEST(Topology, ThreeNeighboursMeetAtAKeptNode) {
    // [0,2] x [0,1]: the left half, and the right half cut in two at y = 0.5; the node (1, 0.5)
    // where the three meet is kept although it lies on the chord of the left cell's border
    PolygonSet set;
    set.width = 2;
    set.height = 1;
    set.AddRing({0, 0, 1, 0, 1.01, 0.25, 1, 0.5, 0.99, 0.75, 1, 1, 0, 1});
    set.EndPolygon();
    set.AddRing({1, 0, 2, 0, 2, 0.5, 1.5, 0.52, 1, 0.5, 1.01, 0.25});
    set.EndPolygon();
    set.AddRing({1, 0.5, 1.5, 0.52, 2, 0.5, 2, 1, 1, 1, 0.99, 0.75});
    set.EndPolygon();
    const PolygonSet out = Simplified(set, 0.1);
    ExpectValidPolygons(set, out, 0.1);
    ExpectPartition(set, out);
    EXPECT_EQ(RingOf(out, 0), (std::vector<double>{0, 0, 1, 0, 1, 0.5, 1, 1, 0, 1, 0, 0}));
    EXPECT_EQ(RingOf(out, 1), (std::vector<double>{1, 0, 2, 0, 2, 0.5, 1, 0.5, 1, 0}));
    EXPECT_EQ(RingOf(out, 2), (std::vector<double>{1, 0.5, 2, 0.5, 2, 1, 1, 1, 1, 0.5}));
}

TEST(Topology, HoleNearItsShellStaysInside) {
    // the shell's top bulges up to (5, 10.8); the hole sits in the bulge. Douglas-Peucker alone
    // flattens the bulge at tol 1 and leaves the hole outside its shell
    const std::vector<double> shell = {0, 0, 10, 0, 10, 10, 5, 10.8, 0, 10, 0, 0};
    const std::vector<double> hole = {4, 10.2, 5, 10.5, 6, 10.2, 4, 10.2};
    PolygonSet plain = OnePolygon({{}, hole});
    plain.coords.clear();
    plain.ringOffsets = {0};
    SimplifyDouglasPeucker<2>(shell.begin(), shell.end(), 1.0, std::back_inserter(plain.coords));
    plain.ringOffsets.push_back(static_cast<std::uint32_t>(plain.Points()));
    plain.coords.insert(plain.coords.end(), hole.begin(), hole.end());
    plain.ringOffsets.push_back(static_cast<std::uint32_t>(plain.Points()));
    EXPECT_FALSE(bg::is_valid(PolygonOf(plain, 0)));

    const PolygonSet in = OnePolygon({shell, hole});
    const PolygonSet out = Simplified(in, 1.0);
    ExpectValidPolygons(in, out, 1.0);
    EXPECT_EQ(RingOf(out, 0), shell);

    // the hole's top dips to (5, 9.3) below a dent of the shell's top at (5, 9.6): on its own,
    // either would drop its dip at tol 1, but not both, or the hole would cross the shell
    const PolygonSet close =
        OnePolygon({{0, 0, 10, 0, 10, 10, 5, 9.6, 0, 10, 0, 0}, {1, 1, 1, 9.7, 5, 9.3, 9, 9.7, 9, 1, 1, 1}});
    ExpectValidPolygons(close, Simplified(close, 1.0), 1.0);
}

TEST(Topology, RingsOfFourAndFivePoints) {
    // a triangle cannot lose a vertex, however large tol; a quadrilateral loses the vertex within
    // tol of the chord through its neighbours, and keeps all four when none is
    PolygonSet set;
    set.AddRing({0, 0, 4, 0, 2, 3});
    set.EndPolygon();
    set.AddRing({10, 0, 14, 0, 14, 4, 13.6, 4.2});
    set.EndPolygon();
    set.AddRing({20, 0, 24, 0, 24, 4, 20, 4});
    set.EndPolygon();
    const PolygonSet out = Simplified(set, 1.0);
    ExpectValidPolygons(set, out, 1.0);
    ExpectApart(out);
    EXPECT_EQ(RingOf(out, 0), RingOf(set, 0));
    EXPECT_EQ(RingOf(out, 1), (std::vector<double>{10, 0, 14, 0, 14, 4, 10, 0}));
    EXPECT_EQ(RingOf(out, 2), RingOf(set, 2));
    EXPECT_EQ(RingOf(Simplified(set, 1e9), 0), RingOf(set, 0));
}

TEST(Topology, QuadrilateralKeepsTheVertexThatShieldsANeighbour) {
    // dropping (5, 5) would make the chord from (10, 0) to (0, 0) enclose the small triangle
    PolygonSet set;
    set.AddRing({0, 0, 5, 0.5, 10, 0, 5, 5});
    set.EndPolygon();
    set.AddRing({4.9, 0.2, 5.1, 0.2, 5, 0.3});
    set.EndPolygon();
    const PolygonSet out = Simplified(set, 1.0);
    ExpectValidPolygons(set, out, 1.0);
    ExpectApart(out);
    EXPECT_EQ(RingOf(out, 0), RingOf(set, 0));
}

TEST(Topology, DuplicateConsecutiveVertices) {
    // repeated points are written once; a border repeated in one neighbour only is still shared
    PolygonSet set;
    set.width = 2;
    set.height = 1;
    set.AddRing({0, 0, 0, 0, 1, 0, 1.02, 0.5, 1.02, 0.5, 1, 1, 0, 1, 0, 1});
    set.EndPolygon();
    set.AddRing({1, 0, 2, 0, 2, 1, 1, 1, 1, 1, 1.02, 0.5});
    set.EndPolygon();
    const PolygonSet out = Simplified(set, 0.05);
    ExpectValidPolygons(set, out, 0.05);
    ExpectPartition(set, out);
    EXPECT_EQ(RingOf(out, 0), (std::vector<double>{0, 0, 1, 0, 1, 1, 0, 1, 0, 0}));
}

TEST(Topology, LinesCloseTogetherNeverMeet) {
    // at a tolerance as large as their spacing, Douglas-Peucker alone makes them cross
    const PolygonSet in = Contours(11, 6, 400, 40);
    const double tol = 1.0;
    bool plainCrosses = false;
    std::vector<BLine> plain;
    for (std::size_t i = 0; i < in.Rings(); ++i) {
        const std::vector<double> line = RingOf(in, i);
        std::vector<double> simplified;
        SimplifyDouglasPeucker<2>(line.begin(), line.end(), tol, std::back_inserter(simplified));
        PolygonSet one;
        one.coords = simplified;
        one.ringOffsets.push_back(static_cast<std::uint32_t>(one.Points()));
        plain.push_back(LineOf(one, 0));
    }
    for (std::size_t a = 0; a + 1 < plain.size(); ++a)
        plainCrosses = plainCrosses || bg::intersects(plain[a], plain[a + 1]);
    EXPECT_TRUE(plainCrosses);

    const PolygonSet out = SimplifiedParts(in, tol);
    ASSERT_EQ(out.Rings(), in.Rings());
    for (std::size_t a = 0; a < out.Rings(); ++a) {
        EXPECT_TRUE(Simple(LineOf(out, a))) << a;
        EXPECT_LE(SelectionError(RingOf(in, a), RingOf(out, a), false), tol);
        for (std::size_t b = a + 1; b < out.Rings(); ++b)
            EXPECT_FALSE(bg::intersects(LineOf(out, a), LineOf(out, b))) << a << " " << b;
    }
    EXPECT_LT(out.Points(), in.Points() / 4);
}

TEST(Topology, CrossingLinesKeepTheirOneCrossing) {
    // input segments that cross may stay crossed; chords are not allowed to cross anything, so
    // each line keeps the input segment that crosses the other
    PolygonSet set;
    set.coords = {0, 0, 2, 0.1, 4, -0.1, 6, 0.05, 8, 0, 10, 0};
    set.ringOffsets.push_back(6);
    set.coords.insert(set.coords.end(), {5, -5, 5.1, -2, 4.9, 2, 5, 5});
    set.ringOffsets.push_back(10);
    const PolygonSet out = SimplifiedParts(set, 0.5);
    EXPECT_EQ(Meetings(LineOf(out, 0), LineOf(out, 1)), 1u);
    EXPECT_EQ(RingOf(out, 0), (std::vector<double>{0, 0, 4, -0.1, 6, 0.05, 10, 0}));
    EXPECT_LE(SelectionError(RingOf(set, 0), RingOf(out, 0), false), 0.5);
    EXPECT_LE(SelectionError(RingOf(set, 1), RingOf(out, 1), false), 0.5);
}

TEST(Topology, IslandInALakeIsOneRingTwice) {
    // the lake's ring is the island's run the other way, with no vertex shared with anything
    // else: both are written identically whatever vertex either starts at
    const PolygonSet in = Partition(5, 1, 1, 6, 0.0, 1.0);
    ASSERT_EQ(in.Polygons(), 2u);
    const PolygonSet out = Simplified(in, 0.05);
    ExpectValidPolygons(in, out, 0.05);
    ExpectPartition(in, out);
    std::vector<double> lake = RingOf(out, 1), island = RingOf(out, 2);
    std::vector<double> reversed;
    for (std::size_t i = island.size() / 2; i-- > 0;) {
        reversed.push_back(island[2 * i]);
        reversed.push_back(island[2 * i + 1]);
    }
    EXPECT_TRUE(SameCycle(lake, reversed));
}

TEST(Topology, Outputs) {
    const PolygonSet in = OnePolygon({{5, 0, 10, 0, 10, 5, 10, 10, 5, 10, 0, 10, 0, 5, 0, 0, 5, 0}});
    // indices into the whole coordinate array, with offsets of other integer types
    std::vector<std::size_t> kept;
    std::vector<long long> offsets;
    const std::vector<std::int16_t> small = {0, 9};
    SimplifyPreservingTopology(in.coords.data(), in.coords.data() + in.coords.size(), small, 1.0,
                               Indices(std::back_inserter(kept)), std::back_inserter(offsets));
    EXPECT_EQ(kept, (std::vector<std::size_t>{1, 3, 5, 7, 1}));
    EXPECT_EQ(offsets, (std::vector<long long>{0, 5}));
    // the offsets as SimplifyEach takes them, a range of iterators (here into a GeoArrow-like
    // buffer of 64-bit offsets), one level or two
    const std::int64_t buffer[] = {0, 9}, polygons[] = {0, 1};
    std::vector<std::size_t> again;
    offsets.clear();
    SimplifyPreservingTopology(in.coords.data(), in.coords.data() + in.coords.size(), buffer, buffer + 2, 1.0,
                               Indices(std::back_inserter(again)), std::back_inserter(offsets));
    EXPECT_EQ(again, kept);
    EXPECT_EQ(offsets, (std::vector<long long>{0, 5}));
    again.clear();
    SimplifyPreservingTopology(in.coords.begin(), in.coords.end(), std::begin(buffer), std::end(buffer),
                               std::begin(polygons), std::end(polygons), 1.0, Indices(std::back_inserter(again)),
                               std::back_inserter(offsets));
    EXPECT_EQ(again, kept);
    // float coordinates, written as floats; a plain array of offsets
    const std::vector<float> floats(in.coords.begin(), in.coords.end());
    const unsigned array[] = {0, 9};
    std::vector<float> coords;
    std::vector<unsigned> out;
    SimplifyPreservingTopology(floats.begin(), floats.end(), array, 1.0f, std::back_inserter(coords),
                               std::back_inserter(out));
    EXPECT_EQ(coords, (std::vector<float>{10, 0, 10, 10, 0, 10, 0, 0, 10, 0}));
    EXPECT_EQ(out, (std::vector<unsigned>{0, 5}));
    // tol 0 writes everything; an empty set writes its one offset
    coords.clear();
    out.clear();
    SimplifyPreservingTopology(floats.begin(), floats.end(), array, 0.0f, std::back_inserter(coords),
                               std::back_inserter(out));
    EXPECT_EQ(coords, floats);
    out.clear();
    const std::vector<int> none;
    SimplifyPreservingTopology(floats.begin(), floats.begin(), none, 1.0f, std::back_inserter(coords),
                               std::back_inserter(out));
    EXPECT_EQ(out, (std::vector<unsigned>{0}));
}

TEST(Topology, SmallPartsAreWrittenAsTheyAre) {
    // a point, a line of one repeated point and a ring of two distinct points: written
    // unchanged, and kept clear of
    PolygonSet set;
    set.coords = {5, 0.5, 1, 1, 1, 1, 3, 3, 4, 4, 3, 3, 0, 0, 10, 0, 10, 1, 0, 1, 0, 0};
    set.ringOffsets = {0, 1, 3, 6, 11};
    const PolygonSet out = SimplifiedParts(set, 1.0);
    EXPECT_EQ(out.ringOffsets, (std::vector<std::uint32_t>{0, 1, 3, 6, 11}));
    EXPECT_EQ(out.coords, set.coords);
}

// Offsets are checked as SimplifyEach checks them, so that one set in the coordinates + offsets
// layout is accepted or refused alike by both, with the same words after each routine's name,
// before anything is written, whatever the offset type
template <class Offset>
void ExpectRefusedAsSimplifyEachRefuses(const std::vector<double>& coords, const std::vector<long long>& given,
                                        const char* name) {
    const std::vector<Offset> offsets(given.begin(), given.end());
    std::string each, topology;
    try {
        std::vector<double> out;
        std::vector<std::size_t> ends;
        SimplifyEach<2>(
            coords.begin(), coords.end(), offsets.begin(), offsets.end(),
            [](auto first, auto last, auto result) { SimplifyDouglasPeucker<2>(first, last, 1.0, result); }, 1, out,
            ends);
    } catch (const std::invalid_argument& e) {
        each = e.what();
    }
    std::vector<double> out;
    std::vector<std::size_t> ends;
    try {
        SimplifyPreservingTopology(coords.begin(), coords.end(), offsets.begin(), offsets.end(), 1.0,
                                   std::back_inserter(out), std::back_inserter(ends));
    } catch (const std::invalid_argument& e) {
        topology = e.what();
    }
    const std::string eachName = "lomir::SimplifyEach: ", topologyName = "lomir::SimplifyPreservingTopology: ";
    ASSERT_EQ(each.rfind(eachName, 0), 0u) << name << ": " << each;
    ASSERT_EQ(topology.rfind(topologyName, 0), 0u) << name << ": " << topology;
    EXPECT_EQ(topology.substr(topologyName.size()), each.substr(eachName.size())) << name;
    EXPECT_TRUE(out.empty() && ends.empty()) << name << ": written before the error";
}

TEST(Topology, BadInputIsAClearError) {
    const std::vector<double> coords = {0, 0, 10, 0, 10, 10, 0, 0, 20, 20, 30, 20};
    struct Case {
        const char* name;
        std::vector<long long> offsets;
        std::vector<double> coords;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"decreasing", {0, 4, 3, 6}, coords, "offsets[2] = 3 is below offsets[1] = 4; offsets must not decrease"},
        {"past the end",
         {0, 4, 7},
         coords,
         "offsets[2] = 7 points is past the end of the coordinates, which hold 6 points of 2 coordinates"},
        // 11 coordinates hold 5 whole points
        {"into a partial point",
         {0, 6},
         std::vector<double>(coords.begin(), coords.end() - 1),
         "offsets[1] = 6 points is past the end of the coordinates, which hold 5 points of 2 coordinates"},
        {"negative", {-1, 4}, coords, "offsets[0] = -1 is negative"},
        {"negative later", {0, 4, -2}, coords, "offsets[2] = -2 is negative"},
    };
    for (const Case& c : cases) {
        std::vector<double> out;
        std::vector<std::size_t> offsets;
        try {
            SimplifyPreservingTopology(c.coords.begin(), c.coords.end(), c.offsets, 1.0, std::back_inserter(out),
                                       std::back_inserter(offsets));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "lomir::SimplifyPreservingTopology: " + c.message) << c.name;
        }
        EXPECT_TRUE(out.empty() && offsets.empty()) << c.name << ": written before the error";
        ExpectRefusedAsSimplifyEachRefuses<long long>(c.coords, c.offsets, c.name);
        ExpectRefusedAsSimplifyEachRefuses<int>(c.coords, c.offsets, c.name);
        if (c.offsets[0] >= 0 && c.offsets.back() >= 0) {
            ExpectRefusedAsSimplifyEachRefuses<std::uint8_t>(c.coords, c.offsets, c.name);
        }
    }
    // the second level is checked the same way, against the rings there are
    const std::vector<int> oneRing = {0, 4};
    const std::vector<std::int64_t> twoPolygons = {0, 1, 3};
    try {
        std::vector<double> out;
        std::vector<std::size_t> offsets;
        SimplifyPreservingTopology(coords.data(), coords.data() + coords.size(), oneRing.data(),
                                   oneRing.data() + oneRing.size(), twoPolygons.data(),
                                   twoPolygons.data() + twoPolygons.size(), 1.0, std::back_inserter(out),
                                   std::back_inserter(offsets));
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  "lomir::SimplifyPreservingTopology: polygonOffsets[2] = 3 rings is past the "
                  "end of the ringOffsets, which hold 1 rings");
    }
    std::vector<double> out;
    std::vector<std::size_t> offsets;
    const std::vector<int> rings = {0, 4, 6}, polygons = {0, 2};
    EXPECT_THROW(SimplifyPreservingTopology(coords.begin(), coords.end(), rings, polygons, 1.0, std::back_inserter(out),
                                            std::back_inserter(offsets)),
                 std::invalid_argument);  // ring 1 is not closed
    const std::vector<int> tooMany = {0, 3};
    EXPECT_THROW(SimplifyPreservingTopology(coords.begin(), coords.end(), std::vector<int>{0, 4}, tooMany, 1.0,
                                            std::back_inserter(out), std::back_inserter(offsets)),
                 std::invalid_argument);  // 3 rings past the one there is
    std::vector<double> bad = coords;
    bad[5] = NAN;
    EXPECT_THROW(SimplifyPreservingTopology(bad.begin(), bad.end(), std::vector<int>{0, 4}, 1.0,
                                            std::back_inserter(out), std::back_inserter(offsets)),
                 std::invalid_argument);
    bad[5] = 1e300;
    EXPECT_THROW(SimplifyPreservingTopology(bad.begin(), bad.end(), std::vector<int>{0, 4}, 1.0,
                                            std::back_inserter(out), std::back_inserter(offsets)),
                 std::invalid_argument);
    EXPECT_TRUE(out.empty() && offsets.empty());
}

// the kept input indices and output offsets of a set at tol, polygons or lines and rings
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> KeptIndices(const std::vector<double>& coords,
                                                                          const PolygonSet& layout, double tol,
                                                                          bool polygons) {
    std::vector<std::size_t> kept, offsets;
    if (polygons) {
        SimplifyPreservingTopology(coords.begin(), coords.end(), layout.ringOffsets, layout.polygonOffsets, tol,
                                   Indices(std::back_inserter(kept)), std::back_inserter(offsets));
    } else {
        SimplifyPreservingTopology(coords.begin(), coords.end(), layout.ringOffsets, tol,
                                   Indices(std::back_inserter(kept)), std::back_inserter(offsets));
    }
    return {kept, offsets};
}

TEST(Topology, RangeForms) {
    const PolygonSet in = StarCells(77, 3, 2, 6, 30, 0.5);
    const double tol = 0.05;
    const auto expected = KeptIndices(in.coords, in, tol, true);
    const auto expectedParts = KeptIndices(in.coords, in, tol, false);
    std::vector<std::array<double, 2>> points(in.Points());
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = {in.coords[2 * i], in.coords[2 * i + 1]};
    const std::vector<long> rings(in.ringOffsets.begin(), in.ringOffsets.end());
    const std::vector<int> polygons(in.polygonOffsets.begin(), in.polygonOffsets.end());
    const auto run = [&](auto call) {
        std::vector<std::size_t> kept, offsets;
        call(Indices(std::back_inserter(kept)), std::back_inserter(offsets));
        return std::make_pair(kept, offsets);
    };
    EXPECT_EQ(run([&](auto r, auto o) { SimplifyPreservingTopology(in.coords, rings, polygons, tol, r, o); }),
              expected);
    EXPECT_EQ(run([&](auto r, auto o) {
                  SimplifyPreservingTopology(in.coords, rings.begin(), rings.end(), polygons.begin(), polygons.end(),
                                             tol, r, o);
              }),
              expected);
    EXPECT_EQ(
        run([&](auto r, auto o) { SimplifyPreservingTopology(Coordinates<2>(points), rings, polygons, tol, r, o); }),
        expected);
    EXPECT_EQ(run([&](auto r, auto o) { SimplifyPreservingTopology(in.coords, rings, tol, r, o); }), expectedParts);
    EXPECT_EQ(
        run([&](auto r, auto o) { SimplifyPreservingTopology(in.coords, rings.begin(), rings.end(), tol, r, o); }),
        expectedParts);
    // float coordinates through the range form write floats
    const std::vector<float> floats(in.coords.begin(), in.coords.end());
    std::vector<float> out;
    std::vector<std::size_t> offsets;
    SimplifyPreservingTopology(floats, rings, polygons, 0.05f, std::back_inserter(out), std::back_inserter(offsets));
    EXPECT_EQ(offsets.size(), in.Rings() + 1);
    EXPECT_EQ(out.size(), 2 * offsets.back());
}

// Coordinates whose squares overflow, or that are subnormal, are worked on scaled by a power of
// two, which is exact: the same points stay as for the set at a moderate scale, at the
// tolerance scaled alike (a power of two itself, so that it scales exactly too).
TEST(Topology, ScaledCoordinatesKeepTheSamePoints) {
    const PolygonSet in = StarCells(88, 4, 3, 4, 40, 0.5);
    for (double tol : {0.125, 0.03125, 0.0078125}) {
        const auto expected = KeptIndices(in.coords, in, tol, true);
        for (int shift : {600, 300, 150, -150, -600, -1050}) {
            std::vector<double> scaled = in.coords;
            for (double& v : scaled) v = std::ldexp(v, shift);
            EXPECT_EQ(KeptIndices(scaled, in, std::ldexp(tol, shift), true), expected) << tol << " at 2^" << shift;
        }
    }
    // coordinates 2^400 times the smallest apart cannot all be exact: an error names the smallest
    std::vector<double> far = in.coords;
    far[2] = 0x1p500;
    try {
        KeptIndices(far, in, 0.1, true);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("less than 2^-400 times the largest"), std::string::npos) << e.what();
    }
}

// The classes of input that drive Douglas-Peucker to its worst, as rings of polygons: each is
// simplified, every ring a selection of its input within tol, and where the input keeps the rules
// (FindTopologyFaults finds nothing), the output keeps them too.
TEST(Topology, HostileRings) {
    struct Hostile {
        const char* name;
        std::vector<double> ring;  // closed
        double tol;
        std::size_t kept;  // points written for the ring (its closing point included); 0: not checked
    };
    const auto closed = [](std::vector<double> v) {
        v.push_back(v[0]);
        v.push_back(v[1]);
        return v;
    };
    std::vector<double> crenellated, repeated, straight, alternating, equal, folded;
    // battlements wider than the tolerance: every vertex stays
    for (int i = 0; i < 2000; ++i) {
        crenellated.insert(crenellated.end(), {double(i), i % 2 == 0 ? 10.0 : 11.0});
    }
    crenellated.insert(crenellated.end(), {1999, 0, 0, 0});
    // a square whose corners repeat, along sides of exactly collinear points
    for (int side = 0; side < 4; ++side) {
        for (int k = 0; k < 500; ++k) {
            const double t = k;
            const double x = side == 0 ? t : side == 1 ? 500 : side == 2 ? 500 - t : 0;
            const double y = side == 0 ? 0 : side == 1 ? t : side == 2 ? 500 : 500 - t;
            straight.insert(straight.end(), {x, y});
            for (int r = 0; r < (k == 0 ? 40 : 1); ++r) repeated.insert(repeated.end(), {x, y});
        }
    }
    for (int i = 0; i < 1000; ++i) {
        alternating.insert(alternating.end(), {i % 2 == 0 ? 0.0 : 1.0, 0.0});
        equal.insert(equal.end(), {3.0, 4.0});
    }
    // a line folded back over itself along one line: it crosses itself, so no rule holds
    for (int i = 0; i < 3000; ++i) folded.insert(folded.end(), {double(i < 1500 ? i : 3000 - i) + 0.5 * (i % 7), 0.0});
    const std::vector<Hostile> cases = {
        {"crenellated", closed(crenellated), 0.4, 2003},
        {"crenellated, coarse", closed(crenellated), 3.0, 0},
        {"repeated corners", closed(repeated), 1.0, 5},
        {"collinear sides", closed(straight), 1.0, 5},
        {"alternating", closed(alternating), 1.0, 1001},
        {"all equal", closed(equal), 1.0, 1001},
        {"folded", closed(folded), 1.0, 0},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        PolygonSet in = OnePolygon({c.ring});
        const bool valid = !FindTopologyFaults(in.coords, in.ringOffsets, in.polygonOffsets);
        const PolygonSet out = Simplified(in, c.tol);
        ASSERT_EQ(out.Rings(), 1u);
        if (c.kept != 0) {
            EXPECT_EQ(out.Points(), c.kept);
        }
        if (DistinctPoints(c.ring) >= 3) {
            EXPECT_LE(SelectionError(c.ring, RingOf(out, 0), true), c.tol * (1 + 1e-12));
        }
        if (valid) {
            EXPECT_FALSE(FindTopologyFaults(out.coords, out.ringOffsets, out.polygonOffsets));
        }
    }
}

// Many parts whose boxes crowd one cell of the grid that finds which boxes meet, a spread of
// small rings and lines across the whole set (whose boxes cover most of it): the output keeps
// the rules as the input does.
TEST(Topology, CrowdsAndLongLines) {
    std::mt19937_64 rng(55);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    PolygonSet in;
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            in.AddRing(StarVertices(rng, 3 + (i + j) % 6, 0.01 * (i + 0.5), 0.01 * (j + 0.5), 0.002, 0.0049, false));
            in.EndPolygon();
        }
    }
    std::vector<int> cells(100 * 90);
    for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = static_cast<int>(c);
    std::shuffle(cells.begin(), cells.end(), rng);
    for (int k = 0; k < 600; ++k) {
        const double cx = cells[k] % 100 + 0.5, cy = 10 + cells[k] / 100 + 0.5;
        in.AddRing(StarVertices(rng, 12, cx, cy, 0.1, 0.45, false));
        in.EndPolygon();
    }
    // a staircase along the cells' edges, whose box covers most of the set, and lines beside it
    for (int k = 0; k < 90; ++k) {
        in.coords.insert(in.coords.end(), {double(k), 10.0 + k, k + 1.0, 10.0 + k});
    }
    in.ringOffsets.push_back(static_cast<std::uint32_t>(in.Points()));
    for (int line = 0; line < 3; ++line) {
        for (int t = 0; t <= 100; ++t) {
            in.coords.push_back(Snap(0.25 * t));
            in.coords.push_back(Snap(40.0 + 10 * line + 0.04 * unit(rng) * (t % 2 == 0 ? 1 : -1)));
        }
        in.ringOffsets.push_back(static_cast<std::uint32_t>(in.Points()));
    }
    ASSERT_FALSE(FindTopologyFaults(in.coords, in.ringOffsets))
        << Describe(FindTopologyFaults(in.coords, in.ringOffsets));
    for (double tol : {0.001, 0.01, 0.2, 2.0}) {
        SCOPED_TRACE(tol);
        const PolygonSet out = SimplifiedParts(in, tol);
        ASSERT_EQ(out.Rings(), in.Rings());
        EXPECT_FALSE(FindTopologyFaults(out.coords, out.ringOffsets))
            << Describe(FindTopologyFaults(out.coords, out.ringOffsets));
        for (std::size_t r = 0; r < in.Rings(); ++r) {
            const bool ring = r + 4 < in.Rings();
            EXPECT_LE(SelectionError(RingOf(in, r), RingOf(out, r), ring), tol * (1 + 1e-12)) << r;
        }
    }
}

double LogUniform(std::mt19937_64& rng, double lo, double hi) {
    return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng));
}

// Random sets checked with Boost.Geometry: star-shaped polygons crowding each other, with holes
// near their shells; partitions with shared borders, merged cells and islands; contour lines
TEST(TopologyProperty, StarCellsStayValidAndApart) {
    std::mt19937_64 rng(101);
    for (int trial = 0; trial < 60; ++trial) {
        const PolygonSet in = StarCells(1000 + trial, 4, 3, 4, 40, 0.5);
        const double tol = LogUniform(rng, 0.002, 0.6);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", tol " << tol);
        const PolygonSet out = Simplified(in, tol);
        ExpectValidPolygons(in, out, tol);
        ExpectApart(out);
        EXPECT_FALSE(FindTopologyFaults(out.coords, out.ringOffsets, out.polygonOffsets));
        if (HasFailure()) return;
    }
}

TEST(TopologyProperty, PartitionsStayPartitions) {
    std::mt19937_64 rng(202);
    for (int trial = 0; trial < 40; ++trial) {
        const PolygonSet in = Partition(2000 + trial, 5, 4, 10, 0.3, 0.3);
        const double tol = LogUniform(rng, 0.002, 0.8);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", tol " << tol);
        const PolygonSet out = Simplified(in, tol);
        ExpectValidPolygons(in, out, tol);
        ExpectPartition(in, out);
        EXPECT_FALSE(FindTopologyFaults(out.coords, out.ringOffsets, out.polygonOffsets));
        if (HasFailure()) return;
    }
}

TEST(TopologyProperty, ContoursStayApart) {
    std::mt19937_64 rng(303);
    for (int trial = 0; trial < 30; ++trial) {
        const PolygonSet in = Contours(3000 + trial, 5, 150, 10);
        const double tol = LogUniform(rng, 0.01, 5);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", tol " << tol);
        const PolygonSet out = SimplifiedParts(in, tol);
        EXPECT_FALSE(FindTopologyFaults(out.coords, out.ringOffsets));
        for (std::size_t a = 0; a < out.Rings(); ++a) {
            EXPECT_TRUE(Simple(LineOf(out, a)));
            EXPECT_LE(SelectionError(RingOf(in, a), RingOf(out, a), false), tol * (1 + 1e-12));
            for (std::size_t b = a + 1; b < out.Rings(); ++b)
                EXPECT_FALSE(bg::intersects(LineOf(out, a), LineOf(out, b)));
        }
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace lomir::test
