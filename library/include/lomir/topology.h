// SPDX-License-Identifier: MIT
#pragma once

/// \file topology.h
/// `lomir::SimplifyPreservingTopology`: Douglas-Peucker over a whole set of lines and polygon
/// rings that never makes an output segment cross or touch another, never collapses a ring and
/// writes every border that neighbours share once, identically in both.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core.h"
#include "detail/offsets.h"
#include "detail/topology.h"

namespace lomir {

/// Where `SimplifyPreservingTopology` left its two outputs.
template <class OutputIterator, class OffsetIterator>
struct TopologyOutput {
    OutputIterator result;   ///< advanced past the last kept point (coordinates or index) written
    OffsetIterator offsets;  ///< advanced past the last offset written
};

namespace detail::topology {

inline const std::string kWhere = "lomir::SimplifyPreservingTopology: ";

template <class ContiguousIterator, class OutputIterator, class OffsetIterator>
TopologyOutput<OutputIterator, OffsetIterator> Simplify(ContiguousIterator first, ContiguousIterator last,
                                                        const std::vector<std::uint32_t>& partOffsets,
                                                        const std::vector<unsigned char>* polygonRings,
                                                        ValueType<ContiguousIterator> tol, OutputIterator result,
                                                        OffsetIterator offsetsOut) {
    using T = ValueType<ContiguousIterator>;
    const std::size_t coordinateCount = static_cast<std::size_t>(last - first);
    const std::size_t pointCount = coordinateCount / 2;
    const T* data = coordinateCount > 0 ? ContiguousData(first) : nullptr;
    const std::size_t partCount = partOffsets.empty() ? 0 : partOffsets.size() - 1;
    std::vector<std::uint32_t> begins(partCount), ends(partCount);
    std::vector<unsigned char> ring(partCount, 0);
    for (std::size_t i = 0; i < partCount; ++i) {
        begins[i] = partOffsets[i];
        ends[i] = partOffsets[i + 1];
        const std::size_t count = ends[i] - begins[i];
        const bool closed = count >= 2 && SameInputPoint(data, begins[i], ends[i] - 1);
        if (polygonRings != nullptr && (*polygonRings)[i] && count >= 2 && !closed) {
            throw std::invalid_argument(kWhere + "ring " + std::to_string(i) + " (points " + std::to_string(begins[i]) +
                                        " to " + std::to_string(ends[i] - 1) +
                                        ") is not closed: its first point differs from its last");
        }
        ring[i] = closed && count >= 4;
    }
    std::vector<double> copy;
    const Coordinates coordinates = ReadCoordinates(data, pointCount, begins, ends, copy);

    // the tolerance in the scale of the coordinates; one that is not 0 stays so
    const double t = std::ldexp(static_cast<double>(tol), coordinates.shift);
    const double tol2 = t != 0.0 ? std::max(t * t, std::numeric_limits<double>::denorm_min()) : 0.0;
    Simplifier simplifier;
    if (tol2 > 0.0) {
        simplifier.Run(coordinates.xy, begins, ends, ring, tol2);
    } else {
        // a tolerance of 0 (or NaN) keeps every point
        simplifier.keptOffsets.assign(1, 0);
        for (std::size_t i = 0; i < partCount; ++i) {
            for (std::uint32_t p = begins[i]; p < ends[i]; ++p) simplifier.kept.push_back(p);
            simplifier.keptOffsets.push_back(simplifier.kept.size());
        }
    }

    *offsetsOut = std::size_t{0};
    ++offsetsOut;
    for (std::size_t i = 0; i < partCount; ++i) {
        for (std::size_t q = simplifier.keptOffsets[i]; q < simplifier.keptOffsets[i + 1]; ++q) {
            const std::uint32_t p = simplifier.kept[q];
            result = WriteKept<2>(data + 2 * static_cast<std::size_t>(p), p, result);
        }
        *offsetsOut = simplifier.keptOffsets[i + 1];
        ++offsetsOut;
    }
    return {result, offsetsOut};
}

template <class ContiguousIterator>
void CheckInput() {
    static_assert(IsContiguous<ContiguousIterator>,
                  "lomir: SimplifyPreservingTopology reads contiguous coordinates (a pointer or a vector iterator)");
    static_assert(std::is_floating_point_v<ValueType<ContiguousIterator>>,
                  "lomir: SimplifyPreservingTopology works on float or double coordinates");
}

template <class OffsetIterator>
void CheckOffsetType() {
    static_assert(IsOffsetIterator<OffsetIterator>::value,
                  "lomir::SimplifyPreservingTopology: offsets are random-access iterators over integers");
}

inline std::size_t PointLimit(std::ptrdiff_t coordinateCount) {
    if (coordinateCount < 0) throw std::invalid_argument(kWhere + "the coordinate range ends before it begins");
    const std::size_t points = static_cast<std::size_t>(coordinateCount) / 2;
    if (points >= kNone) throw std::length_error(kWhere + "it takes fewer than 2^32 - 1 points");
    return points;
}

// the offsets checked as SimplifyEach checks them, then as 32-bit indices
template <class OffsetIterator>
std::vector<std::uint32_t> ReadOffsets(OffsetIterator first, OffsetIterator last, std::size_t limit,
                                       const std::string& name, const std::string& unit, const std::string& past) {
    CheckOffsetType<OffsetIterator>();
    CheckOffsetRange(first, last, limit, kWhere, name, unit, past);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(last - first));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint32_t>(first[static_cast<std::ptrdiff_t>(i)]);
    return out;
}

inline std::string PointsHeld(std::size_t points) {
    return "the coordinates, which hold " + std::to_string(points) + " points of 2 coordinates";
}

template <class ContiguousIterator, class OffsetIterator, class OutputIterator, class OffsetOutput>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyLines(ContiguousIterator first, ContiguousIterator last,
                                                           OffsetIterator offsetsFirst, OffsetIterator offsetsLast,
                                                           ValueType<ContiguousIterator> tol, OutputIterator result,
                                                           OffsetOutput offsetsOut) {
    CheckInput<ContiguousIterator>();
    const std::size_t points = PointLimit(last - first);
    const std::vector<std::uint32_t> parts =
        ReadOffsets(offsetsFirst, offsetsLast, points, "offsets", "points", PointsHeld(points));
    return Simplify(first, last, parts, nullptr, tol, result, offsetsOut);
}

template <class ContiguousIterator, class RingIterator, class PolygonIterator, class OutputIterator, class OffsetOutput>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPolygons(ContiguousIterator first, ContiguousIterator last,
                                                              RingIterator ringsFirst, RingIterator ringsLast,
                                                              PolygonIterator polygonsFirst,
                                                              PolygonIterator polygonsLast,
                                                              ValueType<ContiguousIterator> tol, OutputIterator result,
                                                              OffsetOutput offsetsOut) {
    CheckInput<ContiguousIterator>();
    const std::size_t points = PointLimit(last - first);
    const std::vector<std::uint32_t> rings =
        ReadOffsets(ringsFirst, ringsLast, points, "ringOffsets", "points", PointsHeld(points));
    const std::size_t ringCount = rings.empty() ? 0 : rings.size() - 1;
    const std::vector<std::uint32_t> polygons =
        ReadOffsets(polygonsFirst, polygonsLast, ringCount, "polygonOffsets", "rings",
                    "the ringOffsets, which hold " + std::to_string(ringCount) + " rings");
    std::vector<unsigned char> inPolygon(ringCount, 0);
    for (std::size_t j = 0; j + 1 < polygons.size(); ++j) {
        for (std::uint32_t r = polygons[j]; r < polygons[j + 1]; ++r) inPolygon[r] = 1;
    }
    return Simplify(first, last, rings, &inPolygon, tol, result, offsetsOut);
}

// a container of offsets (anything std::begin and std::end take) rather than an iterator
template <class T>
using IfContainer = std::enable_if_t<!IsOffsetIterator<T>::value, int>;
template <class T>
using IfIterator = std::enable_if_t<IsOffsetIterator<T>::value, int>;

}  // namespace detail::topology

/// Douglas-Peucker over a set of two-dimensional lines and rings that keeps their topology.
/// The set is one array of interleaved coordinates x0, y0, x1, y1, ... and n + 1 point offsets
/// [offsetsFirst, offsetsLast) of any integer type, as `SimplifyEach` takes them (the GeoArrow
/// and Arrow list layout): part i is the points offsets[i] to offsets[i + 1] - 1. A part whose
/// first point equals its last and that has four points or more is a ring; the others are lines.
///
/// Each part is simplified as Douglas-Peucker does at `tol` (the farthest point from a chord is
/// kept while it lies farther than `tol`, measured to the segment, with no radial pass, so every
/// dropped point lies within `tol` of the segment that replaces it), with these rules:
///  - No output segment meets another output segment of the set (of the same part or another)
///    other than at an endpoint both share, and no part moves across another part's points: a
///    chord that would is not taken; its part is split at its farthest point instead, as
///    Douglas-Peucker splits, until the rules hold (an input segment always may stay).
///  - Runs of identical vertices that several parts share (borders of neighbouring polygons, in
///    either direction) are simplified once and written identically in each part; vertices where
///    parts meet or lines end are kept.
///  - A ring keeps at least three distinct vertices and never collapses; it has no privileged
///    start: it is written from its kept vertex that comes first in the input, round to it again.
///
/// Consecutive equal points are written once. Parts too small to simplify (lines of one distinct
/// point, rings of fewer than three) are written unchanged and kept clear of. A `tol` of 0 (or
/// NaN) writes every point. Orientation and intersection tests are exact (see
/// detail/predicates.h); coordinates must be finite, and 0 or between 2^-400 and 2^400 in
/// magnitude.
/// \param first, last                contiguous float or double coordinates (a pointer or a vector iterator)
/// \param offsetsFirst, offsetsLast  the n + 1 point offsets: random-access iterators over integers
/// \param tol                        the distance tolerance
/// \param result                     where the kept points are written: their coordinates, or their
///                                   indices (point indices into the whole coordinate array) with
///                                   `lomir::Indices`
/// \param offsetsOut                 where the n + 1 output offsets are written, from 0 (std::size_t values)
/// \return                           both outputs, advanced
/// \throws std::invalid_argument before any work, as `SimplifyEach` does, for offsets that are
///         negative, decrease or end past the last whole point (an empty range is no parts and
///         gets one output offset), and for coordinates that are not finite or out of range
template <class ContiguousIterator, class OffsetIterator, class OutputIterator, class OffsetOutput,
          detail::topology::IfIterator<OffsetIterator> = 0>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPreservingTopology(
    ContiguousIterator first, ContiguousIterator last, OffsetIterator offsetsFirst, OffsetIterator offsetsLast,
    detail::ValueType<ContiguousIterator> tol, OutputIterator result, OffsetOutput offsetsOut) {
    return detail::topology::SimplifyLines(first, last, offsetsFirst, offsetsLast, tol, result, offsetsOut);
}

/// `SimplifyPreservingTopology` with the offsets given as a container (a std::vector, an array).
/// \param first, last  contiguous float or double coordinates
/// \param offsets      n + 1 point offsets, a container of integers with random-access iterators
/// \param tol          the distance tolerance
/// \param result       where the kept points (or indices) are written
/// \param offsetsOut   where the n + 1 output offsets are written, from 0
/// \return             both outputs, advanced
/// \throws std::invalid_argument as the form with iterators does
template <class ContiguousIterator, class Offsets, class OutputIterator, class OffsetOutput,
          detail::topology::IfContainer<Offsets> = 0>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPreservingTopology(ContiguousIterator first,
                                                                        ContiguousIterator last, const Offsets& offsets,
                                                                        detail::ValueType<ContiguousIterator> tol,
                                                                        OutputIterator result,
                                                                        OffsetOutput offsetsOut) {
    return detail::topology::SimplifyLines(first, last, std::begin(offsets), std::end(offsets), tol, result,
                                           offsetsOut);
}

/// `SimplifyPreservingTopology` over polygons in the GeoArrow layout: ring offsets (n + 1 point
/// offsets, one ring per entry but the last) and polygon offsets (m + 1 ring offsets: polygon j is
/// the rings polygonOffsets[j] to polygonOffsets[j + 1] - 1, its shell first, then its holes),
/// both of any integer type and checked as the point offsets are. Every ring must be closed. The
/// rules hold between every two rings of the set, so a hole stays inside its shell and polygons
/// that share borders keep sharing them; no ring is dropped, so the polygon offsets describe the
/// output as well.
/// \param first, last                          contiguous float or double coordinates
/// \param ringOffsetsFirst, ringOffsetsLast    n + 1 point offsets of the rings
/// \param polygonOffsetsFirst, polygonOffsetsLast  m + 1 ring offsets of the polygons
/// \param tol                                  the distance tolerance
/// \param result                               where the kept points (or indices) are written
/// \param offsetsOut                           where the n + 1 output ring offsets are written, from 0
/// \return                                     both outputs, advanced
/// \throws std::invalid_argument for bad offsets of either level, rings that are not closed and
///         coordinates that are not finite or out of range
template <class ContiguousIterator, class RingIterator, class PolygonIterator, class OutputIterator, class OffsetOutput>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPreservingTopology(
    ContiguousIterator first, ContiguousIterator last, RingIterator ringOffsetsFirst, RingIterator ringOffsetsLast,
    PolygonIterator polygonOffsetsFirst, PolygonIterator polygonOffsetsLast, detail::ValueType<ContiguousIterator> tol,
    OutputIterator result, OffsetOutput offsetsOut) {
    return detail::topology::SimplifyPolygons(first, last, ringOffsetsFirst, ringOffsetsLast, polygonOffsetsFirst,
                                              polygonOffsetsLast, tol, result, offsetsOut);
}

/// `SimplifyPreservingTopology` over polygons with both offset levels given as containers.
/// \param first, last      contiguous float or double coordinates
/// \param ringOffsets      n + 1 point offsets of the rings
/// \param polygonOffsets   m + 1 ring offsets of the polygons
/// \param tol              the distance tolerance
/// \param result           where the kept points (or indices) are written
/// \param offsetsOut       where the n + 1 output ring offsets are written, from 0
/// \return                 both outputs, advanced
/// \throws std::invalid_argument as the form with iterators does
template <class ContiguousIterator, class RingOffsets, class PolygonOffsets, class OutputIterator, class OffsetOutput,
          detail::topology::IfContainer<RingOffsets> = 0>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPreservingTopology(
    ContiguousIterator first, ContiguousIterator last, const RingOffsets& ringOffsets,
    const PolygonOffsets& polygonOffsets, detail::ValueType<ContiguousIterator> tol, OutputIterator result,
    OffsetOutput offsetsOut) {
    return detail::topology::SimplifyPolygons(first, last, std::begin(ringOffsets), std::end(ringOffsets),
                                              std::begin(polygonOffsets), std::end(polygonOffsets), tol, result,
                                              offsetsOut);
}

}  // namespace lomir
