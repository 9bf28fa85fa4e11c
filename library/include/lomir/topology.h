// SPDX-License-Identifier: MIT
#pragma once

/// \file topology.h
/// `lomir::SimplifyPreservingTopology`: Douglas-Peucker over a whole set of lines and polygon
/// rings that never makes an output segment cross or touch another, never collapses a ring and
/// writes every border that neighbours share once, identically in both; and
/// `lomir::FindTopologyFaults`, which tells whether a set already breaks those rules, and where.

#include <algorithm>
#include <array>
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
#include "detail/ranges.h"
#include "detail/topology.h"
#include "detail/topology_faults.h"

namespace lomir {

/// Where `SimplifyPreservingTopology` left its two outputs.
template <class OutputIterator, class OffsetIterator>
struct TopologyOutput {
    OutputIterator result;   ///< advanced past the last kept point (coordinates or index) written
    OffsetIterator offsets;  ///< advanced past the last offset written
};

/// What `FindTopologyFaults` found wrong with a set, if anything.
enum class TopologyFaultKind {
    kNone,              ///< nothing: the set keeps the rules
    kCollapsedRing,     ///< a ring of fewer than three distinct points
    kSegmentsMeet,      ///< two segments meet other than at an endpoint both share: they cross, one ends
                        ///< on the other, they overlap, or a part runs back along its own segment
    kHoleNotInShell,    ///< a hole (a ring of a polygon after its first) does not lie inside its shell
    kHoleInHole,        ///< a hole lies inside another hole of its polygon
    kPolygonInPolygon,  ///< a polygon lies inside another (inside its shell and in none of its holes),
                        ///< or repeats it
    kRingsCross,        ///< two rings of polygons cross at a vertex both pass through, so that their
                        ///< polygons overlap (or a ring crosses itself at a vertex it passes twice)
};

/// One side of a fault: a part, and the points of it that the fault concerns.
struct TopologyPlace {
    /// `polygon` of a part of a set of lines and rings, which has no polygon
    static constexpr std::size_t kNoPolygon = std::numeric_limits<std::size_t>::max();
    std::size_t part = 0;  ///< the part (a line, a ring): its points are offsets[part] to offsets[part + 1] - 1
    std::size_t polygon = kNoPolygon;  ///< the polygon the part is a ring of, for polygons
    /// Indices into the whole coordinate array: for meeting segments, the segment from point
    /// `from` to point `to` (equal for a part of one distinct point); for a hole or polygon in
    /// the wrong place, its first side has from == to, a vertex of it that lies where it must not,
    /// and its second side is the ring it lies inside or outside of, from its first point to its
    /// last; for a collapsed ring, the ring's first and last point, on both sides.
    std::size_t from = 0;
    std::size_t to = 0;  ///< the last point of the place: see `from`
};

/// The first fault of a set, as `FindTopologyFaults` reports it.
struct TopologyFault {
    TopologyFaultKind kind = TopologyFaultKind::kNone;  ///< what is wrong, kNone for a set without faults
    TopologyPlace first;                                ///< where it lies
    TopologyPlace second;                               ///< what it meets, or lies inside or outside of
    /// whether there is a fault
    explicit operator bool() const { return kind != TopologyFaultKind::kNone; }
};

/// A plain sentence that says what the fault is and where, such as "segment from point 12 to
/// point 13 of part 3 meets segment from point 40 to point 41 of part 7 other than at an endpoint
/// both share".
inline std::string Describe(const TopologyFault& fault) {
    const auto part = [](const TopologyPlace& p) {
        return p.polygon != TopologyPlace::kNoPolygon
                   ? "ring " + std::to_string(p.part) + " of polygon " + std::to_string(p.polygon)
                   : "part " + std::to_string(p.part);
    };
    const auto points = [](const TopologyPlace& p) {
        return "points " + std::to_string(p.from) + " to " + std::to_string(p.to);
    };
    const auto segment = [&](const TopologyPlace& p) {
        return (p.from == p.to ? "point " + std::to_string(p.from) + " (all there is)"
                               : "segment from point " + std::to_string(p.from) + " to point " + std::to_string(p.to)) +
               " of " + part(p);
    };
    const std::string point = "point " + std::to_string(fault.first.from);
    const std::string other = "ring " + std::to_string(fault.second.part) + ", " + points(fault.second);
    switch (fault.kind) {
        case TopologyFaultKind::kNone:
            return "no fault";
        case TopologyFaultKind::kCollapsedRing:
            return part(fault.first) + " (" + points(fault.first) + ") has fewer than three distinct points";
        case TopologyFaultKind::kSegmentsMeet:
            return segment(fault.first) + " meets " + segment(fault.second) + " other than at an endpoint both share";
        case TopologyFaultKind::kHoleNotInShell:
            return "hole " + part(fault.first) + " does not lie inside its shell (" + other + "): " + point +
                   " lies outside it, or the hole repeats the shell";
        case TopologyFaultKind::kHoleInHole:
            return "hole " + part(fault.first) + " lies inside another hole of its polygon (" + other + "): " + point +
                   " lies inside it, or the two repeat each other";
        case TopologyFaultKind::kRingsCross:
            return part(fault.first) + " and " + part(fault.second) + " cross at point " +
                   std::to_string(fault.first.from) +
                   (fault.first.from != fault.second.from ? " (point " + std::to_string(fault.second.from) + ")"
                                                          : std::string()) +
                   ", a vertex both pass through";
        case TopologyFaultKind::kPolygonInPolygon:
            return "polygon " + std::to_string(fault.first.polygon) + " lies inside polygon " +
                   std::to_string(fault.second.polygon) + " (inside its shell, " + other +
                   ", and in none of its holes): " + point + " lies there, or the polygon repeats it";
    }
    return "";
}

namespace detail::topology {

inline const std::string kWhere = "lomir::SimplifyPreservingTopology: ";
inline const std::string kFaultsWhere = "lomir::FindTopologyFaults: ";

// a set as the engine and the checks read it: the parts' point ranges, which parts are rings,
// and for polygons their ring offsets and each ring's polygon
struct PartSet {
    std::vector<std::uint32_t> begins, ends;
    std::vector<unsigned char> ring;       // closed, four points or more: simplified as a ring
    std::vector<std::uint32_t> polygons;   // the polygons' ring offsets (empty: lines and rings)
    std::vector<std::uint32_t> polygonOf;  // per ring of a polygon: its polygon
};

// the parts of the offsets; every ring of a polygon must be closed
template <class T>
PartSet ReadPartSet(const T* data, const std::vector<std::uint32_t>& partOffsets,
                    const std::vector<std::uint32_t>* polygons, const std::string& where) {
    PartSet set;
    const std::size_t partCount = partOffsets.empty() ? 0 : partOffsets.size() - 1;
    set.begins.resize(partCount);
    set.ends.resize(partCount);
    set.ring.assign(partCount, 0);
    if (polygons != nullptr) {
        set.polygons = *polygons;
        set.polygonOf.assign(partCount, kNone);
        for (std::size_t j = 0; j + 1 < polygons->size(); ++j) {
            for (std::uint32_t r = (*polygons)[j]; r < (*polygons)[j + 1]; ++r)
                set.polygonOf[r] = static_cast<std::uint32_t>(j);
        }
    }
    for (std::size_t i = 0; i < partCount; ++i) {
        set.begins[i] = partOffsets[i];
        set.ends[i] = partOffsets[i + 1];
        const std::size_t count = set.ends[i] - set.begins[i];
        const bool closed = count >= 2 && SameInputPoint(data, set.begins[i], set.ends[i] - 1);
        if (polygons != nullptr && set.polygonOf[i] != kNone && count >= 2 && !closed) {
            throw std::invalid_argument(where + "ring " + std::to_string(i) + " (points " +
                                        std::to_string(set.begins[i]) + " to " + std::to_string(set.ends[i] - 1) +
                                        ") is not closed: its first point differs from its last");
        }
        set.ring[i] = closed && count >= 4;
    }
    return set;
}

template <class ContiguousIterator, class OutputIterator, class OffsetIterator>
TopologyOutput<OutputIterator, OffsetIterator> Simplify(ContiguousIterator first, ContiguousIterator last,
                                                        const std::vector<std::uint32_t>& partOffsets,
                                                        const std::vector<std::uint32_t>* polygons,
                                                        ValueType<ContiguousIterator> tol, OutputIterator result,
                                                        OffsetIterator offsetsOut) {
    const std::size_t pointCount = static_cast<std::size_t>(last - first) / 2;
    const auto* data = last > first ? ContiguousData(first) : nullptr;
    const PartSet set = ReadPartSet(data, partOffsets, polygons, kWhere);
    const std::size_t partCount = set.begins.size();
    std::vector<double> copy;
    std::vector<std::array<double, 4>> boxes;
    const Coordinates coordinates = ReadCoordinates(data, pointCount, set.begins, set.ends, copy, kWhere, &boxes);

    // the tolerance in the scale of the coordinates; one that is not 0 stays so
    const double t = std::ldexp(static_cast<double>(tol), coordinates.shift);
    const double tol2 = t != 0.0 ? std::max(t * t, std::numeric_limits<double>::denorm_min()) : 0.0;
    *offsetsOut = std::size_t{0};
    ++offsetsOut;
    std::size_t written = 0;
    const auto write = [&](std::uint32_t p) {
        result = WriteKept<2>(data + 2 * static_cast<std::size_t>(p), p, result);
        ++written;
    };
    const auto endPart = [&]() {
        *offsetsOut = written;
        ++offsetsOut;
    };
    if (tol2 > 0.0) {
        Simplifier simplifier;
        simplifier.Run(coordinates.xy, set.begins, set.ends, set.ring, std::move(boxes), tol2, write, endPart);
    } else {
        // a tolerance of 0 (or NaN) keeps every point
        for (std::size_t i = 0; i < partCount; ++i) {
            for (std::uint32_t p = set.begins[i]; p < set.ends[i]; ++p) write(p);
            endPart();
        }
    }
    return {result, offsetsOut};
}

template <class ContiguousIterator>
TopologyFault FindFaults(ContiguousIterator first, ContiguousIterator last,
                         const std::vector<std::uint32_t>& partOffsets, const std::vector<std::uint32_t>* polygons) {
    const std::size_t pointCount = static_cast<std::size_t>(last - first) / 2;
    const auto* data = last > first ? ContiguousData(first) : nullptr;
    PartSet set = ReadPartSet(data, partOffsets, polygons, kFaultsWhere);
    std::vector<double> copy;
    const Coordinates coordinates = ReadCoordinates(data, pointCount, set.begins, set.ends, copy, kFaultsWhere);
    // every ring of a polygon is a ring here, however small
    for (std::size_t i = 0; i < set.polygonOf.size(); ++i) set.ring[i] = set.ring[i] || set.polygonOf[i] != kNone;
    FaultFinder finder;
    const Fault found = finder.Find(coordinates.xy, set.begins, set.ends, set.ring, set.polygons);
    const auto place = [&](const FaultPlace& p) {
        TopologyPlace out;
        out.part = p.part;
        if (!set.polygonOf.empty() && set.polygonOf[p.part] != kNone) out.polygon = set.polygonOf[p.part];
        out.from = p.from;
        out.to = p.to;
        return out;
    };
    TopologyFault fault;
    fault.kind = static_cast<TopologyFaultKind>(found.kind);
    if (fault) {
        fault.first = place(found.first);
        fault.second = place(found.second);
    }
    return fault;
}

template <class ContiguousIterator>
void CheckInput() {
    static_assert(IsContiguous<ContiguousIterator>,
                  "lomir: SimplifyPreservingTopology and FindTopologyFaults read contiguous coordinates (a pointer "
                  "or a vector iterator)");
    static_assert(std::is_floating_point_v<ValueType<ContiguousIterator>>,
                  "lomir: SimplifyPreservingTopology and FindTopologyFaults work on float or double coordinates");
}

template <class OffsetIterator>
void CheckOffsetType() {
    static_assert(IsOffsetIterator<OffsetIterator>::value,
                  "lomir: the offsets of SimplifyPreservingTopology and FindTopologyFaults are random-access "
                  "iterators over integers");
}

inline std::size_t PointLimit(std::ptrdiff_t coordinateCount, const std::string& where) {
    if (coordinateCount < 0) throw std::invalid_argument(where + "the coordinate range ends before it begins");
    const std::size_t points = static_cast<std::size_t>(coordinateCount) / 2;
    if (points >= kNone) throw std::length_error(where + "it takes fewer than 2^32 - 1 points");
    return points;
}

// the offsets checked as SimplifyEach checks them, then as 32-bit indices
template <class OffsetIterator>
std::vector<std::uint32_t> ReadOffsets(OffsetIterator first, OffsetIterator last, std::size_t limit,
                                       const std::string& where, const std::string& name, const std::string& unit,
                                       const std::string& past) {
    CheckOffsetType<OffsetIterator>();
    CheckOffsetRange(first, last, limit, where, name, unit, past);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(last - first));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint32_t>(first[static_cast<std::ptrdiff_t>(i)]);
    return out;
}

inline std::string PointsHeld(std::size_t points) {
    return "the coordinates, which hold " + std::to_string(points) + " points of 2 coordinates";
}

// the parts of a set of lines and rings, checked; `run` then works on them
template <class ContiguousIterator, class OffsetIterator, class Run>
auto WithLines(ContiguousIterator first, ContiguousIterator last, OffsetIterator offsetsFirst,
               OffsetIterator offsetsLast, const std::string& where, Run run) {
    CheckInput<ContiguousIterator>();
    const std::size_t points = PointLimit(last - first, where);
    const std::vector<std::uint32_t> parts =
        ReadOffsets(offsetsFirst, offsetsLast, points, where, "offsets", "points", PointsHeld(points));
    return run(parts, nullptr);
}

// the rings and polygons of a set of polygons, checked; `run` then works on them
template <class ContiguousIterator, class RingIterator, class PolygonIterator, class Run>
auto WithPolygons(ContiguousIterator first, ContiguousIterator last, RingIterator ringsFirst, RingIterator ringsLast,
                  PolygonIterator polygonsFirst, PolygonIterator polygonsLast, const std::string& where, Run run) {
    CheckInput<ContiguousIterator>();
    const std::size_t points = PointLimit(last - first, where);
    const std::vector<std::uint32_t> rings =
        ReadOffsets(ringsFirst, ringsLast, points, where, "ringOffsets", "points", PointsHeld(points));
    const std::size_t ringCount = rings.empty() ? 0 : rings.size() - 1;
    const std::vector<std::uint32_t> polygons =
        ReadOffsets(polygonsFirst, polygonsLast, ringCount, where, "polygonOffsets", "rings",
                    "the ringOffsets, which hold " + std::to_string(ringCount) + " rings");
    return run(rings, &polygons);
}

// a container of offsets (anything std::begin and std::end take) rather than an iterator
template <class T>
using IfContainer = std::enable_if_t<!IsOffsetIterator<T>::value, int>;
template <class T>
using IfIterator = std::enable_if_t<IsOffsetIterator<T>::value, int>;
// coordinates given as an iterator, not as a range (whose forms come last)
template <class T>
using IfNotRange = std::enable_if_t<!IsRange<T>, int>;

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
/// Precondition: the input keeps these rules itself: its segments meet only at endpoints they
/// share (a border two parts share, the same two points in either order, is no meeting), and for
/// polygons every hole lies inside its shell and outside its polygon's other holes, and no
/// polygon lies inside another. Input that breaks them is simplified as far as the rules allow
/// and nothing is reported (a chord is never taken across a segment, but segments that already
/// cross stay crossed, and where a ring or line already runs through another the rules cannot
/// say which side is which); `FindTopologyFaults` tells whether a set breaks them, and where.
///
/// Consecutive equal points are written once. Parts too small to simplify (lines of one distinct
/// point, rings of fewer than three) are written unchanged and kept clear of. A `tol` of 0 (or
/// NaN) writes every point; a negative `tol` acts as its magnitude. Orientation and intersection
/// tests are exact (see detail/predicates.h); coordinates must be finite, and the coordinates
/// other than 0 must lie within a factor 2^400 of the largest in magnitude (a set whose largest
/// magnitude lies beyond 2^200 or below 2^-200 is worked on scaled by a power of two, exactly).
/// Takes time near n log n in the n points, also on runs of equal points, straight runs,
/// zig-zags and coordinates whose squares overflow or underflow.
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
          detail::topology::IfNotRange<ContiguousIterator> = 0, detail::topology::IfIterator<OffsetIterator> = 0>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPreservingTopology(
    ContiguousIterator first, ContiguousIterator last, OffsetIterator offsetsFirst, OffsetIterator offsetsLast,
    detail::ValueType<ContiguousIterator> tol, OutputIterator result, OffsetOutput offsetsOut) {
    return detail::topology::WithLines(
        first, last, offsetsFirst, offsetsLast, detail::topology::kWhere,
        [&](const std::vector<std::uint32_t>& parts, const std::vector<std::uint32_t>* polygons) {
            return detail::topology::Simplify(first, last, parts, polygons, tol, result, offsetsOut);
        });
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
          detail::topology::IfNotRange<ContiguousIterator> = 0, detail::topology::IfContainer<Offsets> = 0>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPreservingTopology(ContiguousIterator first,
                                                                        ContiguousIterator last, const Offsets& offsets,
                                                                        detail::ValueType<ContiguousIterator> tol,
                                                                        OutputIterator result,
                                                                        OffsetOutput offsetsOut) {
    return SimplifyPreservingTopology(first, last, std::begin(offsets), std::end(offsets), tol, result, offsetsOut);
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
template <class ContiguousIterator, class RingIterator, class PolygonIterator, class OutputIterator, class OffsetOutput,
          detail::topology::IfNotRange<ContiguousIterator> = 0>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPreservingTopology(
    ContiguousIterator first, ContiguousIterator last, RingIterator ringOffsetsFirst, RingIterator ringOffsetsLast,
    PolygonIterator polygonOffsetsFirst, PolygonIterator polygonOffsetsLast, detail::ValueType<ContiguousIterator> tol,
    OutputIterator result, OffsetOutput offsetsOut) {
    return detail::topology::WithPolygons(
        first, last, ringOffsetsFirst, ringOffsetsLast, polygonOffsetsFirst, polygonOffsetsLast,
        detail::topology::kWhere,
        [&](const std::vector<std::uint32_t>& rings, const std::vector<std::uint32_t>* polygons) {
            return detail::topology::Simplify(first, last, rings, polygons, tol, result, offsetsOut);
        });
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
          detail::topology::IfNotRange<ContiguousIterator> = 0, detail::topology::IfContainer<RingOffsets> = 0>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPreservingTopology(
    ContiguousIterator first, ContiguousIterator last, const RingOffsets& ringOffsets,
    const PolygonOffsets& polygonOffsets, detail::ValueType<ContiguousIterator> tol, OutputIterator result,
    OffsetOutput offsetsOut) {
    return SimplifyPreservingTopology(first, last, std::begin(ringOffsets), std::end(ringOffsets),
                                      std::begin(polygonOffsets), std::end(polygonOffsets), tol, result, offsetsOut);
}

/// `SimplifyPreservingTopology` on a range of coordinates: `points` is anything with begin() and
/// end() over contiguous float or double coordinates (a std::vector, a built-in array, a
/// lomir::Coordinates view of two-dimensional points), with the point offsets as a container.
template <class Range, class Offsets, class OutputIterator, class OffsetOutput, detail::EnableIfRange<Range> = 0,
          detail::topology::IfContainer<Offsets> = 0>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPreservingTopology(
    const Range& points, const Offsets& offsets, detail::ValueType<detail::RangeIterator<Range>> tol,
    OutputIterator result, OffsetOutput offsetsOut) {
    static_assert(detail::CheckRangeDim<2, Range>());
    return SimplifyPreservingTopology(std::begin(points), std::end(points), std::begin(offsets), std::end(offsets), tol,
                                      result, offsetsOut);
}

/// `SimplifyPreservingTopology` on a range of coordinates with the point offsets as iterators.
template <class Range, class OffsetIterator, class OutputIterator, class OffsetOutput, detail::EnableIfRange<Range> = 0,
          detail::topology::IfIterator<OffsetIterator> = 0>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPreservingTopology(
    const Range& points, OffsetIterator offsetsFirst, OffsetIterator offsetsLast,
    detail::ValueType<detail::RangeIterator<Range>> tol, OutputIterator result, OffsetOutput offsetsOut) {
    static_assert(detail::CheckRangeDim<2, Range>());
    return SimplifyPreservingTopology(std::begin(points), std::end(points), offsetsFirst, offsetsLast, tol, result,
                                      offsetsOut);
}

/// `SimplifyPreservingTopology` over polygons on a range of coordinates, with both offset levels
/// as containers.
template <class Range, class RingOffsets, class PolygonOffsets, class OutputIterator, class OffsetOutput,
          detail::EnableIfRange<Range> = 0, detail::topology::IfContainer<RingOffsets> = 0>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPreservingTopology(
    const Range& points, const RingOffsets& ringOffsets, const PolygonOffsets& polygonOffsets,
    detail::ValueType<detail::RangeIterator<Range>> tol, OutputIterator result, OffsetOutput offsetsOut) {
    static_assert(detail::CheckRangeDim<2, Range>());
    return SimplifyPreservingTopology(std::begin(points), std::end(points), std::begin(ringOffsets),
                                      std::end(ringOffsets), std::begin(polygonOffsets), std::end(polygonOffsets), tol,
                                      result, offsetsOut);
}

/// `SimplifyPreservingTopology` over polygons on a range of coordinates, with both offset levels
/// as iterators.
template <class Range, class RingIterator, class PolygonIterator, class OutputIterator, class OffsetOutput,
          detail::EnableIfRange<Range> = 0, detail::topology::IfIterator<RingIterator> = 0>
TopologyOutput<OutputIterator, OffsetOutput> SimplifyPreservingTopology(
    const Range& points, RingIterator ringOffsetsFirst, RingIterator ringOffsetsLast,
    PolygonIterator polygonOffsetsFirst, PolygonIterator polygonOffsetsLast,
    detail::ValueType<detail::RangeIterator<Range>> tol, OutputIterator result, OffsetOutput offsetsOut) {
    static_assert(detail::CheckRangeDim<2, Range>());
    return SimplifyPreservingTopology(std::begin(points), std::end(points), ringOffsetsFirst, ringOffsetsLast,
                                      polygonOffsetsFirst, polygonOffsetsLast, tol, result, offsetsOut);
}

/// Whether a set of two-dimensional lines and rings already breaks the rules that
/// `SimplifyPreservingTopology` keeps (its precondition), and where first, so that a fault of
/// the data can be told from one of the simplification. The set is given as
/// `SimplifyPreservingTopology` takes it and checked in this order:
///  1. rings (parts that `SimplifyPreservingTopology` takes for rings: closed, four points or
///     more) of fewer than three distinct points, the first in part order;
///  2. segments that meet other than at an endpoint both share (they cross, one ends on the
///     other, they overlap, or a part runs back along its own segment; a border two parts
///     share, the same two points in either order, is no fault), the earliest segment in input
///     order with the earliest it meets. Consecutive equal points are one point; a part of one
///     distinct point is a point that no segment may pass through.
/// A part may touch itself or another at a vertex both have. Near n log n in the points.
/// \param first, last                contiguous float or double coordinates
/// \param offsetsFirst, offsetsLast  the n + 1 point offsets: random-access iterators over integers
/// \return                           the first fault, or a TopologyFault of kind kNone (false)
/// \throws std::invalid_argument as `SimplifyPreservingTopology` does, for bad offsets and
///         coordinates
template <class ContiguousIterator, class OffsetIterator, detail::topology::IfNotRange<ContiguousIterator> = 0,
          detail::topology::IfIterator<OffsetIterator> = 0>
TopologyFault FindTopologyFaults(ContiguousIterator first, ContiguousIterator last, OffsetIterator offsetsFirst,
                                 OffsetIterator offsetsLast) {
    return detail::topology::WithLines(
        first, last, offsetsFirst, offsetsLast, detail::topology::kFaultsWhere,
        [&](const std::vector<std::uint32_t>& parts, const std::vector<std::uint32_t>* polygons) {
            return detail::topology::FindFaults(first, last, parts, polygons);
        });
}

/// `FindTopologyFaults` with the offsets given as a container.
template <class ContiguousIterator, class Offsets, detail::topology::IfNotRange<ContiguousIterator> = 0,
          detail::topology::IfContainer<Offsets> = 0>
TopologyFault FindTopologyFaults(ContiguousIterator first, ContiguousIterator last, const Offsets& offsets) {
    return FindTopologyFaults(first, last, std::begin(offsets), std::end(offsets));
}

/// `FindTopologyFaults` over polygons in the GeoArrow layout, as `SimplifyPreservingTopology`
/// takes them. After the checks of lines and rings (every ring of a polygon is a ring here, and
/// must be closed), in turn:
///  3. rings that cross at a vertex both pass through (their polygons overlap there), or a ring
///     that crosses itself at a vertex it passes twice, the first vertex in input order;
///  4. holes that do not lie inside their shell (or repeat it), or lie inside another hole of
///     their polygon, the first in ring order;
///  5. polygons that lie inside another polygon (inside its shell and in none of its holes, or
///     repeating it; an island in a lake is inside the lake, a hole, and no fault), the first in
///     polygon order.
/// A hole may touch its shell, and a polygon another (or a ring itself), at a vertex both have,
/// without crossing there.
/// \param first, last                          contiguous float or double coordinates
/// \param ringOffsetsFirst, ringOffsetsLast    n + 1 point offsets of the rings
/// \param polygonOffsetsFirst, polygonOffsetsLast  m + 1 ring offsets of the polygons
/// \return                                     the first fault, or a TopologyFault of kind kNone
/// \throws std::invalid_argument as `SimplifyPreservingTopology` does
template <class ContiguousIterator, class RingIterator, class PolygonIterator,
          detail::topology::IfNotRange<ContiguousIterator> = 0>
TopologyFault FindTopologyFaults(ContiguousIterator first, ContiguousIterator last, RingIterator ringOffsetsFirst,
                                 RingIterator ringOffsetsLast, PolygonIterator polygonOffsetsFirst,
                                 PolygonIterator polygonOffsetsLast) {
    return detail::topology::WithPolygons(
        first, last, ringOffsetsFirst, ringOffsetsLast, polygonOffsetsFirst, polygonOffsetsLast,
        detail::topology::kFaultsWhere,
        [&](const std::vector<std::uint32_t>& rings, const std::vector<std::uint32_t>* polygons) {
            return detail::topology::FindFaults(first, last, rings, polygons);
        });
}

/// `FindTopologyFaults` over polygons with both offset levels given as containers.
template <class ContiguousIterator, class RingOffsets, class PolygonOffsets,
          detail::topology::IfNotRange<ContiguousIterator> = 0, detail::topology::IfContainer<RingOffsets> = 0>
TopologyFault FindTopologyFaults(ContiguousIterator first, ContiguousIterator last, const RingOffsets& ringOffsets,
                                 const PolygonOffsets& polygonOffsets) {
    return FindTopologyFaults(first, last, std::begin(ringOffsets), std::end(ringOffsets), std::begin(polygonOffsets),
                              std::end(polygonOffsets));
}

/// `FindTopologyFaults` on a range of coordinates (a std::vector, a built-in array, a
/// lomir::Coordinates view of two-dimensional points), with the point offsets as a container.
template <class Range, class Offsets, detail::EnableIfRange<Range> = 0, detail::topology::IfContainer<Offsets> = 0>
TopologyFault FindTopologyFaults(const Range& points, const Offsets& offsets) {
    static_assert(detail::CheckRangeDim<2, Range>());
    return FindTopologyFaults(std::begin(points), std::end(points), std::begin(offsets), std::end(offsets));
}

/// `FindTopologyFaults` on a range of coordinates with the point offsets as iterators.
template <class Range, class OffsetIterator, detail::EnableIfRange<Range> = 0,
          detail::topology::IfIterator<OffsetIterator> = 0>
TopologyFault FindTopologyFaults(const Range& points, OffsetIterator offsetsFirst, OffsetIterator offsetsLast) {
    static_assert(detail::CheckRangeDim<2, Range>());
    return FindTopologyFaults(std::begin(points), std::end(points), offsetsFirst, offsetsLast);
}

/// `FindTopologyFaults` over polygons on a range of coordinates, both offset levels as containers.
template <class Range, class RingOffsets, class PolygonOffsets, detail::EnableIfRange<Range> = 0,
          detail::topology::IfContainer<RingOffsets> = 0>
TopologyFault FindTopologyFaults(const Range& points, const RingOffsets& ringOffsets,
                                 const PolygonOffsets& polygonOffsets) {
    static_assert(detail::CheckRangeDim<2, Range>());
    return FindTopologyFaults(std::begin(points), std::end(points), std::begin(ringOffsets), std::end(ringOffsets),
                              std::begin(polygonOffsets), std::end(polygonOffsets));
}

/// `FindTopologyFaults` over polygons on a range of coordinates, both offset levels as iterators.
template <class Range, class RingIterator, class PolygonIterator, detail::EnableIfRange<Range> = 0,
          detail::topology::IfIterator<RingIterator> = 0>
TopologyFault FindTopologyFaults(const Range& points, RingIterator ringOffsetsFirst, RingIterator ringOffsetsLast,
                                 PolygonIterator polygonOffsetsFirst, PolygonIterator polygonOffsetsLast) {
    static_assert(detail::CheckRangeDim<2, Range>());
    return FindTopologyFaults(std::begin(points), std::end(points), ringOffsetsFirst, ringOffsetsLast,
                              polygonOffsetsFirst, polygonOffsetsLast);
}

}  // namespace lomir
