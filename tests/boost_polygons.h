// SPDX-License-Identifier: MIT
#pragma once

// The topology tests' view of a polygon set through Boost.Geometry, their independent judge:
// rings, polygons and lines of a set as Boost.Geometry's models.

#include <boost/geometry.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "polygon_sets.h"
#include "polygon_support.h"

namespace lomir::test {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, true>;  // counter-clockwise shells, closed
using BLine = bg::model::linestring<BPoint>;

inline std::vector<double> RingOf(const PolygonSet& set, std::size_t ring) {
    return std::vector<double>(set.coords.begin() + 2 * set.ringOffsets[ring],
                               set.coords.begin() + 2 * set.ringOffsets[ring + 1]);
}

// polygon j of the set for Boost.Geometry, turned round if its shell runs clockwise (the tests
// check orientation on their own)
inline BPolygon PolygonOf(const PolygonSet& set, std::size_t j) {
    BPolygon polygon;
    for (std::uint32_t r = set.polygonOffsets[j]; r < set.polygonOffsets[j + 1]; ++r) {
        const std::vector<double> ring = RingOf(set, r);
        auto& target =
            r == set.polygonOffsets[j] ? polygon.outer() : (polygon.inners().emplace_back(), polygon.inners().back());
        for (std::size_t i = 0; i < ring.size(); i += 2) target.push_back(BPoint(ring[i], ring[i + 1]));
    }
    if (set.polygonOffsets[j] < set.polygonOffsets[j + 1] && Area2(RingOf(set, set.polygonOffsets[j])) < 0) {
        bg::reverse(polygon);
    }
    return polygon;
}

inline BLine LineOf(const PolygonSet& set, std::size_t part) {
    BLine line;
    const std::vector<double> coords = RingOf(set, part);
    for (std::size_t i = 0; i < coords.size(); i += 2) line.push_back(BPoint(coords[i], coords[i + 1]));
    return line;
}

}  // namespace lomir::test
