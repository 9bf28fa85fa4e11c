// SPDX-License-Identifier: MIT
// FindTopologyFaults: each kind of fault where it lies, none on valid sets, the same verdict as
// Boost.Geometry on random sets that may or may not break the rules, and the errors of
// SimplifyPreservingTopology.

#include <lomir/coordinates.h>
#include <lomir/topology.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "boost_polygons.h"
#include "polygon_sets.h"

namespace lomir::test {
namespace {

using Kind = TopologyFaultKind;

TopologyFault Faults(const PolygonSet& set, bool polygons) {
    return polygons ? FindTopologyFaults(set.coords, set.ringOffsets, set.polygonOffsets)
                    : FindTopologyFaults(set.coords, set.ringOffsets);
}

// a set of the given rings (or lines), each its own polygon unless `polygons` groups them
PolygonSet SetOf(const std::vector<std::vector<double>>& parts, const std::vector<std::uint32_t>& polygons = {}) {
    PolygonSet set;
    for (const std::vector<double>& part : parts) {
        set.coords.insert(set.coords.end(), part.begin(), part.end());
        set.ringOffsets.push_back(static_cast<std::uint32_t>(set.Points()));
    }
    set.polygonOffsets = polygons;
    if (polygons.empty()) {
        for (std::size_t r = 0; r <= parts.size(); ++r) set.polygonOffsets.push_back(static_cast<std::uint32_t>(r));
    }
    return set;
}

const std::vector<double> kSquare = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0};

struct Place {
    std::size_t part, from, to;
};

struct Case {
    const char* name;
    std::vector<std::vector<double>> parts;
    std::vector<std::uint32_t> polygons;  // the polygons' ring offsets; empty: one polygon per ring
    bool asPolygons;                      // false: the lines and rings layout
    Kind kind;
    Place first, second;
};

// Where each kind of fault is reported, and sets that break no rule though they come close.
const Case kCases[] = {
    {"bow tie", {{0, 0, 2, 2, 2, 0, 0, 2, 0, 0}}, {}, false, Kind::kSegmentsMeet, {0, 0, 1}, {0, 2, 3}},
    {"lines that cross", {{0, 0, 4, 4}, {0, 4, 1, 3, 4, 0}}, {}, false, Kind::kSegmentsMeet, {0, 0, 1}, {1, 3, 4}},
    {"a line that ends on another", {{0, 0, 4, 0}, {2, 3, 2, 0}}, {}, false, Kind::kSegmentsMeet, {0, 0, 1}, {1, 2, 3}},
    {"borders that overlap without sharing their points",
     {kSquare, {10, 2, 20, 2, 20, 8, 10, 8, 10, 2}},
     {},
     true,
     Kind::kSegmentsMeet,
     {0, 1, 2},
     {1, 5, 6}},
    {"a ring that runs back along its own segment",
     {{0, 0, 4, 0, 4, 4, 6, 4, 4, 4, 0, 4, 0, 0}},
     {},
     true,
     Kind::kSegmentsMeet,
     {0, 2, 3},
     {0, 3, 4}},
    {"a point on a segment", {{0, 0, 4, 0}, {2, 0}}, {}, false, Kind::kSegmentsMeet, {0, 0, 1}, {1, 2, 2}},
    {"rings of two neighbours that cross",
     {kSquare, {9, 5, 15, 0, 15, 10, 9, 5}},
     {},
     true,
     Kind::kSegmentsMeet,
     {0, 1, 2},
     {1, 5, 6}},
    {"a collapsed ring", {kSquare, {20, 0, 21, 1, 20, 0}}, {}, true, Kind::kCollapsedRing, {1, 5, 7}, {1, 5, 7}},
    {"a ring of one point repeated", {{3, 3, 3, 3, 3, 3, 3, 3}}, {}, false, Kind::kCollapsedRing, {0, 0, 3}, {0, 0, 3}},
    {"a hole outside its shell",
     {kSquare, {20, 20, 20, 21, 21, 21, 20, 20}},
     {0, 2},
     true,
     Kind::kHoleNotInShell,
     {1, 5, 5},
     {0, 0, 4}},
    {"a hole that repeats its shell",
     {kSquare, {0, 0, 0, 10, 10, 10, 10, 0, 0, 0}},
     {0, 2},
     true,
     Kind::kHoleNotInShell,
     {1, 5, 5},
     {0, 0, 4}},
    {"a hole inside another hole",
     {kSquare, {1, 1, 1, 9, 9, 9, 9, 1, 1, 1}, {4, 4, 4, 5, 5, 5, 4, 4}},
     {0, 3},
     true,
     Kind::kHoleInHole,
     {2, 10, 10},
     {1, 5, 9}},
    // the second square passes through two corners of the first, half inside it
    {"rings that cross at vertices they share",
     {kSquare, {10, 10, 0, 0, 4, -6, 16, 4, 10, 10}},
     {},
     true,
     Kind::kRingsCross,
     {0, 0, 0},
     {1, 6, 6}},
    {"a ring that crosses itself at a vertex",
     {{0, 0, 2, 2, 4, 4, 4, 0, 2, 2, 0, 4, 0, 0}},
     {},
     true,
     Kind::kRingsCross,
     {0, 1, 1},
     {0, 4, 4}},
    {"a polygon inside another",
     {kSquare, {2, 2, 3, 2, 3, 3, 2, 2}},
     {},
     true,
     Kind::kPolygonInPolygon,
     {1, 5, 5},
     {0, 0, 4}},
    {"a polygon twice", {kSquare, kSquare}, {}, true, Kind::kPolygonInPolygon, {1, 5, 5}, {0, 0, 4}},
    // no fault
    {"neighbours that share a border", {kSquare, {10, 0, 20, 0, 20, 10, 10, 10, 10, 0}}, {}, true, Kind::kNone, {}, {}},
    {"an island in a lake",
     {kSquare, {2, 2, 2, 8, 8, 8, 8, 2, 2, 2}, {2, 2, 8, 2, 8, 8, 2, 8, 2, 2}},
     {0, 2, 3},
     true,
     Kind::kNone,
     {},
     {}},
    {"a hole that touches its shell at a vertex",
     {kSquare, {0, 0, 5, 8, 8, 5, 0, 0}},
     {0, 2},
     true,
     Kind::kNone,
     {},
     {}},
    {"a ring that touches itself at a vertex",
     {{0, 0, 4, 0, 2, 2, 4, 4, 0, 4, 2, 2, 0, 0}},
     {},
     true,
     Kind::kNone,
     {},
     {}},
    {"lines that meet at their ends and at a vertex",
     {{0, 0, 2, 1, 4, 0}, {4, 0, 4, 4}, {2, 1, 2, 4}},
     {},
     false,
     Kind::kNone,
     {},
     {}},
    {"repeated points", {{0, 0, 0, 0, 10, 0, 10, 0, 10, 10, 0, 10, 0, 0}}, {}, true, Kind::kNone, {}, {}},
};

class TopologyFaultTest : public ::testing::TestWithParam<Case> {};

TEST_P(TopologyFaultTest, Table) {
    const Case& c = GetParam();
    const PolygonSet set = SetOf(c.parts, c.polygons);
    const TopologyFault fault = Faults(set, c.asPolygons);
    EXPECT_EQ(static_cast<bool>(fault), c.kind != Kind::kNone) << Describe(fault);
    ASSERT_EQ(fault.kind, c.kind) << Describe(fault);
    if (c.kind != Kind::kNone) {
        EXPECT_EQ(fault.first.part, c.first.part);
        EXPECT_EQ(fault.first.from, c.first.from);
        EXPECT_EQ(fault.first.to, c.first.to);
        EXPECT_EQ(fault.second.part, c.second.part);
        EXPECT_EQ(fault.second.from, c.second.from);
        EXPECT_EQ(fault.second.to, c.second.to);
        const std::size_t polygonOfFirst =
            c.asPolygons ? static_cast<std::size_t>(
                               std::upper_bound(set.polygonOffsets.begin(), set.polygonOffsets.end(), c.first.part) -
                               set.polygonOffsets.begin() - 1)
                         : TopologyPlace::kNoPolygon;
        EXPECT_EQ(fault.first.polygon, polygonOfFirst);
    }
    // Boost.Geometry's verdict on each polygon and on each pair, where it has the same rule
    if (!c.asPolygons) return;
    bool valid = true;
    for (std::size_t j = 0; j < set.Polygons(); ++j) valid = valid && bg::is_valid(PolygonOf(set, j));
    bool apart = true;
    for (std::size_t a = 0; a < set.Polygons(); ++a) {
        for (std::size_t b = a + 1; b < set.Polygons(); ++b) {
            apart = apart && bg::relate(PolygonOf(set, a), PolygonOf(set, b), bg::de9im::mask("F********"));
        }
    }
    if (std::string(c.name) == "a ring that touches itself at a vertex") {
        // Boost.Geometry takes a shell that touches itself for invalid; SimplifyPreservingTopology
        // keeps such a vertex where it is, and it is no fault here
        EXPECT_FALSE(valid);
        return;
    }
    if (std::string(c.name) == "borders that overlap without sharing their points") {
        // valid polygons whose interiors are apart, for Boost.Geometry; the two borders are not
        // one shared border here (their points differ), so that simplified alone each could part
        EXPECT_TRUE(valid && apart);
        return;
    }
    EXPECT_EQ(valid && apart, c.kind == Kind::kNone);
}

INSTANTIATE_TEST_SUITE_P(Faults, TopologyFaultTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(TopologyFaults, NoneOnTheGeneratedSets) {
    for (int trial = 0; trial < 20; ++trial) {
        EXPECT_FALSE(Faults(StarCells(1000 + trial, 4, 3, 4, 40, 0.5), true)) << trial;
        EXPECT_FALSE(Faults(Partition(2000 + trial, 5, 4, 10, 0.3, 0.3), true)) << trial;
        EXPECT_FALSE(Faults(Contours(3000 + trial, 5, 150, 10), false)) << trial;
    }
    const PolygonSet shoreline = Shoreline(4, 10, 150);
    EXPECT_FALSE(Faults(shoreline, true)) << Describe(Faults(shoreline, true));
    // rings of more than a few dozen points take their winding numbers through the index
    EXPECT_FALSE(Faults(StarCells(5, 3, 3, 100, 200, 1.0), true));
}

// Star cells of which a few vertices are thrown about: a shell may cross itself, its hole or a
// neighbour, a hole may leave its shell; a fault is found exactly where Boost.Geometry finds a
// polygon invalid or two polygons that meet (random coordinates never touch exactly).
TEST(TopologyFaultsProperty, AgreesWithBoostGeometry) {
    std::mt19937_64 rng(404);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int faults = 0;
    for (int trial = 0; trial < 300; ++trial) {
        PolygonSet set = StarCells(5000 + trial, 3, 2, 4, 12, 0.5);
        const int moves = trial % 4;
        for (int m = 0; m < moves; ++m) {
            const std::size_t r = static_cast<std::size_t>(unit(rng) * static_cast<double>(set.Rings()));
            const std::uint32_t b = set.ringOffsets[r], e = set.ringOffsets[r + 1];
            const std::uint32_t p = b + static_cast<std::uint32_t>(unit(rng) * (e - 1 - b));
            const double dx = (unit(rng) - 0.5) * 1.2, dy = (unit(rng) - 0.5) * 1.2;
            set.coords[2 * p] += dx;
            set.coords[2 * p + 1] += dy;
            if (p == b) {
                set.coords[2 * (e - 1)] = set.coords[2 * p];
                set.coords[2 * (e - 1) + 1] = set.coords[2 * p + 1];
            }
        }
        bool valid = true;
        std::vector<BPolygon> polygons;
        for (std::size_t j = 0; j < set.Polygons(); ++j) {
            BPolygon polygon = PolygonOf(set, j);
            bg::correct(polygon);
            valid = valid && bg::is_valid(polygon);
            polygons.push_back(polygon);
        }
        for (std::size_t a = 0; a < polygons.size(); ++a) {
            for (std::size_t b = a + 1; b < polygons.size(); ++b)
                valid = valid && !bg::intersects(polygons[a], polygons[b]);
        }
        const TopologyFault fault = Faults(set, true);
        faults += static_cast<bool>(fault);
        ASSERT_EQ(static_cast<bool>(fault), !valid) << "trial " << trial << ": " << Describe(fault);
    }
    EXPECT_GT(faults, 50);
    EXPECT_LT(faults, 250);
}

TEST(TopologyFaults, Forms) {
    const PolygonSet set = SetOf({kSquare, {2, 2, 3, 2, 3, 3, 2, 2}});
    const TopologyFault fault = Faults(set, true);
    ASSERT_EQ(fault.kind, Kind::kPolygonInPolygon);
    EXPECT_EQ(fault.first.polygon, 1u);
    EXPECT_EQ(fault.second.polygon, 0u);
    EXPECT_EQ(Describe(fault),
              "polygon 1 lies inside polygon 0 (inside its shell, ring 0, points 0 to 4, and in none of its holes): "
              "point 5 lies there, or the polygon repeats it");
    // iterators, pointers, offsets of other types, float coordinates, a Coordinates view
    const std::vector<std::int64_t> rings(set.ringOffsets.begin(), set.ringOffsets.end());
    const std::vector<short> polygons(set.polygonOffsets.begin(), set.polygonOffsets.end());
    const std::vector<float> floats(set.coords.begin(), set.coords.end());
    const auto same = [&](const TopologyFault& f) {
        return f.kind == fault.kind && f.first.part == fault.first.part && f.first.from == fault.first.from &&
               f.second.part == fault.second.part;
    };
    EXPECT_TRUE(same(FindTopologyFaults(set.coords.begin(), set.coords.end(), rings, polygons)));
    EXPECT_TRUE(same(FindTopologyFaults(set.coords.data(), set.coords.data() + set.coords.size(), rings.begin(),
                                        rings.end(), polygons.begin(), polygons.end())));
    EXPECT_TRUE(same(FindTopologyFaults(floats, rings.begin(), rings.end(), polygons.begin(), polygons.end())));
    std::vector<std::array<double, 2>> points(set.Points());
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = {set.coords[2 * i], set.coords[2 * i + 1]};
    EXPECT_TRUE(same(FindTopologyFaults(Coordinates<2>(points), rings, polygons)));
    // one level: the inner ring is no polygon there, and rings may nest
    EXPECT_FALSE(FindTopologyFaults(set.coords, rings));
    EXPECT_FALSE(FindTopologyFaults(floats.data(), floats.data() + floats.size(), rings.begin(), rings.end()));
    EXPECT_FALSE(FindTopologyFaults(set.coords.begin(), set.coords.end(), rings.begin(), rings.end()));
    EXPECT_FALSE(FindTopologyFaults(set.coords, rings.begin(), rings.end()));
    // an empty set
    EXPECT_FALSE(FindTopologyFaults(std::vector<double>{}, std::vector<int>{}));
}

// what SimplifyPreservingTopology refuses, FindTopologyFaults refuses with the same words
TEST(TopologyFaults, RefusesWhatTheSimplificationRefuses) {
    struct Bad {
        const char* name;
        std::vector<double> coords;
        std::vector<int> rings, polygons;
    };
    const std::vector<Bad> cases = {
        {"not closed", {0, 0, 1, 0, 1, 1, 0, 1}, {0, 4}, {0, 1}},
        {"not finite", {0, 0, 1, 0, NAN, 1, 0, 0}, {0, 4}, {0, 1}},
        {"far apart in magnitude", {0, 0, 1e300, 0, 1, 1, 0, 0}, {0, 4}, {0, 1}},
        {"decreasing", {0, 0, 1, 0, 1, 1, 0, 0}, {0, 4, 2}, {0, 2}},
        {"past the rings", {0, 0, 1, 0, 1, 1, 0, 0}, {0, 4}, {0, 2}},
    };
    for (const Bad& c : cases) {
        std::string simplifying, finding;
        try {
            std::vector<double> out;
            std::vector<std::size_t> offsets;
            SimplifyPreservingTopology(c.coords, c.rings, c.polygons, 1.0, std::back_inserter(out),
                                       std::back_inserter(offsets));
        } catch (const std::invalid_argument& e) {
            simplifying = e.what();
        }
        try {
            FindTopologyFaults(c.coords, c.rings, c.polygons);
        } catch (const std::invalid_argument& e) {
            finding = e.what();
        }
        const std::string a = "lomir::SimplifyPreservingTopology: ", b = "lomir::FindTopologyFaults: ";
        ASSERT_EQ(simplifying.rfind(a, 0), 0u) << c.name << ": " << simplifying;
        ASSERT_EQ(finding.rfind(b, 0), 0u) << c.name << ": " << finding;
        EXPECT_EQ(simplifying.substr(a.size()), finding.substr(b.size())) << c.name;
    }
}

}  // namespace
}  // namespace lomir::test
