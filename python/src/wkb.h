// SPDX-License-Identifier: MIT
#pragma once

// Geometries as flat arrays, the layout lomir.geo works on, and WKB in and out of it.
//
// A geometry owns members (the line of a LineString, each line of a MultiLineString, the polygon
// of a Polygon, each polygon of a MultiPolygon), a member owns parts (its line, or its rings:
// shell first, then holes) and a part owns points. x, y are interleaved; z and m, when any
// geometry has them, are arrays of their own (NaN where a geometry has none). Geometries of other
// kinds (points, collections, curves) own no members: they are passed on as their own WKB.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lomir::python {

/// ISO WKB geometry codes, without the dimension's thousands.
enum WkbKind : std::uint32_t {
    kWkbLineString = 2,
    kWkbPolygon = 3,
    kWkbMultiLineString = 5,
    kWkbMultiPolygon = 6,
};

/// The arrays of a set of geometries, read in place.
struct GeometryArrays {
    const std::uint32_t* types = nullptr;           ///< ISO code (kind + 1000 for Z, 2000 for M, 3000 for ZM); 0: none
    std::size_t count = 0;                          ///< geometries
    const std::int64_t* geometryOffsets = nullptr;  ///< count + 1, into members
    const std::int64_t* memberOffsets = nullptr;    ///< into parts
    const std::int64_t* partOffsets = nullptr;      ///< into points (or into `kept`, when given)
    std::size_t partCount = 0;
    const double* xy = nullptr;
    const double* z = nullptr;           ///< null when no geometry has z
    const double* m = nullptr;           ///< null when no geometry has m
    std::size_t points = 0;              ///< of xy (and z, m)
    const std::int64_t* kept = nullptr;  ///< when not null, part offsets index these point indices
    std::size_t keptCount = 0;
};

/// Whether a WKB kind is one of those laid out as arrays (the others pass through as WKB).
inline bool IsArrayKind(std::uint32_t type) {
    const std::uint32_t kind = type % 1000;
    return type != 0 &&
           (kind == kWkbLineString || kind == kWkbPolygon || kind == kWkbMultiLineString || kind == kWkbMultiPolygon);
}

/// Writes the WKB of every geometry whose type is an array kind into one buffer, little-endian
/// ISO WKB; geometry i's bytes are [offsets[i], offsets[i + 1]) (empty for the others). A
/// polygon whose shell has no points is left out with its holes (a Polygon left without one is
/// written empty), and so is a hole without points. Throws std::invalid_argument for arrays that
/// do not fit together.
void WriteWkb(const GeometryArrays& arrays, std::vector<unsigned char>& bytes, std::vector<std::size_t>& offsets);

/// The arrays of a dict made by from_wkb (or simplified from one), checked against each other.
/// `keep` holds the arrays it reads, for as long as `arrays` is used.
GeometryArrays ReadGeometryArrays(const pybind11::dict& geometries, std::vector<pybind11::object>& keep);

}  // namespace lomir::python
