// SPDX-License-Identifier: MIT
#pragma once

// The checks of FindTopologyFaults: whether a set of lines and rings (or polygons) already breaks
// the rules SimplifyPreservingTopology keeps, and where first. In turn: rings of fewer than three
// distinct points; segments that meet other than at an endpoint both share (an index over every
// segment, one query per segment in input order); holes outside their shells or inside another
// hole of their polygon; polygons inside other polygons. Works on the same two-dimensional double
// coordinates as the engine, with the same exact predicates.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "predicates.h"
#include "segment_index.h"
#include "topology.h"

namespace lomir::detail::topology {

enum class FaultKind {
    kNone,
    kCollapsedRing,
    kSegmentsMeet,
    kHoleNotInShell,
    kHoleInHole,
    kPolygonInPolygon,
    kRingsCross
};

// a place of a fault: a part, and its points from `from` to `to` (input indices)
struct FaultPlace {
    std::uint32_t part, from, to;
};

struct Fault {
    FaultKind kind = FaultKind::kNone;
    FaultPlace first{}, second{};
};

class FaultFinder {
public:
    // xy: two doubles per point; begins, ends: the parts' point ranges; ring[i]: whether part i
    // is a ring; polygons: for the polygon layout, the polygons' ring offsets (else empty)
    Fault Find(const double* xy, const std::vector<std::uint32_t>& begins, const std::vector<std::uint32_t>& ends,
               const std::vector<unsigned char>& ring, const std::vector<std::uint32_t>& polygons) {
        this->xy = xy;
        ReadParts(begins, ends);
        Fault fault = CollapsedRing(ring);
        if (fault.kind != FaultKind::kNone) return fault;
        fault = MeetingSegments();
        if (fault.kind != FaultKind::kNone || polygons.size() < 2) return fault;
        fault = CrossingAtVertices(ring);
        if (fault.kind != FaultKind::kNone) return fault;
        fault = MisplacedHole(polygons);
        if (fault.kind != FaultKind::kNone) return fault;
        return NestedPolygon(polygons);
    }

private:
    // rings of at most this many points are walked whole for a winding number; larger ones
    // through the index of segments
    static constexpr std::uint32_t kDirect = 64;

    const double* xy = nullptr;
    std::vector<std::uint32_t> partBegin, partEnd;  // the parts' input points
    std::vector<std::uint32_t> vertexStart;         // per part: its first vertex in `vertices`
    std::vector<std::uint32_t> vertices;            // input points, equal neighbours merged
    std::vector<std::array<double, 4>> boxes;       // per part
    // the segments: per part, from each of its vertices to the next (a part of one vertex has
    // one segment from it to itself); segmentStart per part, and for each its part
    std::vector<std::uint32_t> segmentStart, segmentPart;
    SegmentIndex index;
    std::vector<std::uint32_t> leafSegment;  // per leaf of the index: its segment

    const double* Point(std::uint32_t input) const { return xy + 2 * static_cast<std::size_t>(input); }

    std::uint32_t VertexCount(std::size_t part) const { return vertexStart[part + 1] - vertexStart[part]; }

    // the segment's two input points
    std::pair<std::uint32_t, std::uint32_t> Ends(std::uint32_t segment) const {
        const std::uint32_t part = segmentPart[segment];
        const std::uint32_t t = segment - segmentStart[part];
        const std::uint32_t* v = vertices.data() + vertexStart[part];
        return VertexCount(part) == 1 ? std::make_pair(v[0], v[0]) : std::make_pair(v[t], v[t + 1]);
    }

    FaultPlace Whole(std::uint32_t part) const {
        return {part, partBegin[part], partEnd[part] > partBegin[part] ? partEnd[part] - 1 : partBegin[part]};
    }

    FaultPlace At(std::uint32_t part, std::uint32_t point) const { return {part, point, point}; }

    // each part's vertices, equal neighbours merged as the engine merges them (the first point of
    // a part stays its first, elsewhere the last of equal neighbours stands for them), its box
    // and its segments
    void ReadParts(const std::vector<std::uint32_t>& begins, const std::vector<std::uint32_t>& ends) {
        partBegin = begins;
        partEnd = ends;
        const std::size_t count = begins.size();
        vertexStart.assign(1, 0);
        vertices.clear();
        boxes.resize(count);
        segmentStart.assign(1, 0);
        segmentPart.clear();
        constexpr double inf = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t first = vertices.size();
            std::array<double, 4> box = {inf, inf, -inf, -inf};
            for (std::uint32_t p = begins[i]; p < ends[i]; ++p) {
                const double* q = Point(p);
                box = {std::min(box[0], q[0]), std::min(box[1], q[1]), std::max(box[2], q[0]), std::max(box[3], q[1])};
                if (p > begins[i] && SamePoint(Point(vertices.back()), q)) {
                    if (vertices.size() - first > 1) vertices.back() = p;
                    continue;
                }
                vertices.push_back(p);
            }
            vertexStart.push_back(static_cast<std::uint32_t>(vertices.size()));
            boxes[i] = box;
            const std::size_t n = vertices.size() - first;
            const std::size_t segments = n == 0 ? 0 : n == 1 ? 1 : n - 1;
            segmentPart.insert(segmentPart.end(), segments, static_cast<std::uint32_t>(i));
            segmentStart.push_back(static_cast<std::uint32_t>(segmentPart.size()));
        }
    }

    // the first ring of fewer than three distinct points
    Fault CollapsedRing(const std::vector<unsigned char>& ring) const {
        for (std::uint32_t i = 0; i < partBegin.size(); ++i) {
            if (!ring[i]) continue;
            const std::uint32_t* v = vertices.data() + vertexStart[i];
            const std::uint32_t n = VertexCount(i);
            std::uint32_t other = std::numeric_limits<std::uint32_t>::max();
            bool third = false;
            for (std::uint32_t t = 1; t < n && !third; ++t) {
                if (SamePoint(Point(v[t]), Point(v[0]))) continue;
                if (other == std::numeric_limits<std::uint32_t>::max()) {
                    other = v[t];
                } else if (!SamePoint(Point(v[t]), Point(other))) {
                    third = true;
                }
            }
            if (!third) return {FaultKind::kCollapsedRing, Whole(i), Whole(i)};
        }
        return {};
    }

    // Every segment, in input order, looks in the index for a segment it meets other than at an
    // endpoint both share. Two segments with the same two points are a border that two parts
    // share, and no fault; within one part they are (the part runs back along itself). The first
    // segment that meets another is the fault, with the first it meets: a segment met by an
    // earlier one has that earlier one as its fault already.
    Fault MeetingSegments() {
        const std::uint32_t segmentCount = static_cast<std::uint32_t>(segmentPart.size());
        if (segmentCount == 0) return {};
        // the segments in the order of their parts' places along a Hilbert curve, so that the
        // index's nodes hold neighbours
        constexpr double inf = std::numeric_limits<double>::infinity();
        std::array<double, 4> all = {inf, inf, -inf, -inf};
        for (const auto& b : boxes) {
            if (b[0] > b[2]) continue;
            all = {std::min(all[0], b[0]), std::min(all[1], b[1]), std::max(all[2], b[2]), std::max(all[3], b[3])};
        }
        const double scaleX = all[2] > all[0] ? 65535.0 / (all[2] - all[0]) : 0.0;
        const double scaleY = all[3] > all[1] ? 65535.0 / (all[3] - all[1]) : 0.0;
        const auto cell = [](double v, double lo, double scale) {
            const double c = (v - lo) * scale;
            return static_cast<std::uint32_t>(c > 0.0 ? (c < 65535.0 ? c : 65535.0) : 0.0);
        };
        std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed;
        for (std::uint32_t i = 0; i < partBegin.size(); ++i) {
            if (segmentStart[i] == segmentStart[i + 1]) continue;
            const auto& b = boxes[i];
            keyed.push_back(
                {HilbertKey(cell(0.5 * (b[0] + b[2]), all[0], scaleX), cell(0.5 * (b[1] + b[3]), all[1], scaleY)), i});
        }
        std::sort(keyed.begin(), keyed.end());
        leafSegment.clear();
        leafSegment.reserve(segmentCount);
        std::vector<Box> leaves;
        leaves.reserve(segmentCount);
        for (const auto& k : keyed) {
            for (std::uint32_t s = segmentStart[k.second]; s < segmentStart[k.second + 1]; ++s) {
                const auto [p, q] = Ends(s);
                leafSegment.push_back(s);
                leaves.push_back(BoxOf(Point(p), Point(q)));
            }
        }
        index.Build(std::move(leaves));
        for (std::uint32_t s = 0; s < segmentCount; ++s) {
            const auto [p, q] = Ends(s);
            const double* a = Point(p);
            const double* b = Point(q);
            std::uint32_t partner = segmentCount;
            index.Query(
                BoxOf(a, b), [](const Box&) { return true; },
                [&](std::size_t leaf) {
                    const std::uint32_t other = leafSegment[leaf];
                    if (other == s || other > partner) return true;
                    const auto [r, t] = Ends(other);
                    const double* c = Point(r);
                    const double* d = Point(t);
                    const bool same = (SamePoint(a, c) && SamePoint(b, d)) || (SamePoint(a, d) && SamePoint(b, c));
                    if (same ? segmentPart[other] == segmentPart[s] : MeetBeyondSharedEndpoint(a, b, c, d)) {
                        partner = other;
                    }
                    return true;
                });
            if (partner < segmentCount) {
                const auto [r, t] = Ends(partner);
                return {FaultKind::kSegmentsMeet, {segmentPart[s], p, q}, {segmentPart[partner], r, t}};
            }
        }
        return {};
    }

    // Rings that cross at a vertex they both pass through (or a ring that crosses itself at a
    // vertex it passes twice), which no segment test sees: around the vertex, each pass is a chord
    // between the directions of its two edges, and two passes cross when their chords interleave.
    // The directions are sorted by angle, exactly (equal ones share a place, as passes that share
    // an edge touch there), and the chords checked for interleaving with a stack. The first vertex
    // in input order at which passes cross is the fault.
    Fault CrossingAtVertices(const std::vector<unsigned char>& ring) const {
        // every pass of a ring through a vertex, grouped by the vertex's point
        struct Pass {
            std::uint32_t part, point, previous, next;
        };
        std::vector<Pass> passes;
        for (std::uint32_t i = 0; i < partBegin.size(); ++i) {
            const std::uint32_t n = VertexCount(i);
            if (!ring[i] || n < 4) continue;
            const std::uint32_t* v = vertices.data() + vertexStart[i];
            for (std::uint32_t t = 0; t + 1 < n; ++t) passes.push_back({i, v[t], v[t == 0 ? n - 2 : t - 1], v[t + 1]});
        }
        std::vector<std::uint32_t> order(passes.size());
        for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const double* p = Point(passes[a].point);
            const double* q = Point(passes[b].point);
            if (p[0] != q[0]) return p[0] < q[0];
            if (p[1] != q[1]) return p[1] < q[1];
            return passes[a].point < passes[b].point;
        });
        Fault first;
        std::vector<std::uint32_t> group;
        for (std::size_t g = 0; g < order.size();) {
            std::size_t e = g + 1;
            while (e < order.size() && SamePoint(Point(passes[order[e]].point), Point(passes[order[g]].point))) ++e;
            if (e - g >= 2) {
                group.assign(order.begin() + static_cast<std::ptrdiff_t>(g),
                             order.begin() + static_cast<std::ptrdiff_t>(e));
                const Fault fault = CrossingAt(passes, group);
                if (fault.kind != FaultKind::kNone &&
                    (first.kind == FaultKind::kNone || fault.first.from < first.first.from))
                    first = fault;
            }
            g = e;
        }
        return first;
    }

    // whether the passes through one point cross there (see CrossingAtVertices)
    template <class Passes>
    Fault CrossingAt(const Passes& passes, const std::vector<std::uint32_t>& group) const {
        const double* p = Point(passes[group[0]].point);
        // the directions of the edges: 2 per pass, by angle from the positive x axis
        std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // (pass in group, the point the edge runs to)
        for (std::uint32_t k = 0; k < group.size(); ++k) {
            edges.push_back({k, passes[group[k]].previous});
            edges.push_back({k, passes[group[k]].next});
        }
        const auto upper = [&](const double* q) { return q[1] > p[1] || (q[1] == p[1] && q[0] > p[0]); };
        const auto before = [&](std::uint32_t a, std::uint32_t b) {
            const double* qa = Point(a);
            const double* qb = Point(b);
            const bool ua = upper(qa), ub = upper(qb);
            if (ua != ub) return ua;
            return Orientation(qa, qb, p) > 0;
        };
        std::sort(edges.begin(), edges.end(), [&](const auto& x, const auto& y) { return before(x.second, y.second); });
        // each pass's two places, equal directions sharing one
        std::vector<std::array<std::uint32_t, 2>> places(group.size(), {0, 0});
        std::vector<unsigned char> seen(group.size(), 0);
        std::uint32_t place = 0;
        for (std::size_t k = 0; k < edges.size(); ++k) {
            if (k > 0 && before(edges[k - 1].second, edges[k].second)) ++place;
            places[edges[k].first][seen[edges[k].first]++] = place;
        }
        // chords [a, b] with a < b; a spike (both edges one way) is no chord
        std::vector<std::array<std::uint32_t, 3>> chords;  // (a, b, pass in group)
        for (std::uint32_t k = 0; k < group.size(); ++k) {
            const std::uint32_t a = std::min(places[k][0], places[k][1]), b = std::max(places[k][0], places[k][1]);
            if (a != b) chords.push_back({a, b, k});
        }
        // by start, the longer first, so that of chords from one place the shorter closes first
        std::sort(chords.begin(), chords.end(),
                  [](const auto& x, const auto& y) { return x[0] < y[0] || (x[0] == y[0] && x[1] > y[1]); });
        std::vector<std::uint32_t> open;                  // chords open, innermost last
        std::vector<std::uint32_t> ending(place + 1, 0);  // per place: the open chords that end there
        std::size_t next = 0;
        for (std::uint32_t at = 0; at <= place; ++at) {
            // chords that end here close, innermost first; one that ends here while a chord that
            // started inside it is still open crosses that one
            while (!open.empty() && chords[open.back()][1] == at) {
                --ending[at];
                open.pop_back();
            }
            if (ending[at] > 0) {
                std::uint32_t c = 0;
                for (std::uint32_t o : open) {
                    if (chords[o][1] == at) c = o;
                }
                const auto& x = passes[group[chords[c][2]]];
                const auto& y = passes[group[chords[open.back()][2]]];
                const bool xFirst = x.part < y.part || (x.part == y.part && x.point < y.point);
                const auto& a = xFirst ? x : y;
                const auto& b = xFirst ? y : x;
                return {FaultKind::kRingsCross, {a.part, a.point, a.point}, {b.part, b.point, b.point}};
            }
            while (next < chords.size() && chords[next][0] == at) {
                ++ending[chords[next][1]];
                open.push_back(static_cast<std::uint32_t>(next++));
            }
        }
        return {};
    }

    // The winding number of ring `part` around p, or kOnBoundary: a small ring walked whole, a
    // larger one from those of its segments that meet p's rightward ray, which the index finds
    // (no other segment can cross that ray or pass through p).
    int Winding(std::uint32_t part, const double* p) const {
        const std::uint32_t* v = vertices.data() + vertexStart[part];
        const std::uint32_t n = VertexCount(part);
        int winding = 0;
        if (n <= kDirect) {
            for (std::uint32_t t = 0; t + 1 < n; ++t) {
                if (OnWindingEdge(Point(v[t]), Point(v[t + 1]), p, winding)) return kOnBoundary;
            }
            return winding;
        }
        const Box ray{FloatDown(p[0]), FloatDown(p[1]), std::numeric_limits<float>::infinity(), FloatUp(p[1])};
        bool boundary = false;
        index.Query(
            ray, [](const Box&) { return true; },
            [&](std::size_t leaf) {
                const std::uint32_t s = leafSegment[leaf];
                if (segmentPart[s] != part) return true;
                const auto [a, b] = Ends(s);
                boundary = OnWindingEdge(Point(a), Point(b), p, winding);
                return !boundary;
            });
        return boundary ? kOnBoundary : winding;
    }

    static bool Contains(const std::array<double, 4>& outer, const std::array<double, 4>& inner) {
        return outer[0] <= inner[0] && outer[1] <= inner[1] && inner[2] <= outer[2] && inner[3] <= outer[3];
    }

    // Whether ring `inner` lies inside ring `outer` (which no segment of it crosses): the first
    // vertex of `inner` that is not on `outer` decides; `point` is set to it. When every vertex is
    // on `outer`, the midpoint of a segment that is not one of `outer`'s decides, and when there
    // is none, the two are one ring, which counts as `same`.
    bool Inside(std::uint32_t inner, std::uint32_t outer, std::uint32_t& point, bool same = true) const {
        const std::uint32_t* v = vertices.data() + vertexStart[inner];
        const std::uint32_t n = VertexCount(inner);
        for (std::uint32_t t = 0; t < n; ++t) {
            const int w = Winding(outer, Point(v[t]));
            if (w == kOnBoundary) continue;
            point = v[t];
            return w != 0;
        }
        point = n > 0 ? v[0] : partBegin[inner];
        for (std::uint32_t t = 0; t + 1 < n; ++t) {
            const double* a = Point(v[t]);
            const double* b = Point(v[t + 1]);
            const double middle[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
            const int w = Winding(outer, middle);
            if (w != kOnBoundary) return w != 0;
        }
        return same;
    }

    // whether `inner` lies inside `outer`, where two that are one ring count once: as the later
    // one inside the earlier
    bool InsideOnce(std::uint32_t inner, std::uint32_t outer, std::uint32_t& point) const {
        if (!Inside(inner, outer, point)) return false;
        if (inner > outer || !Contains(boxes[inner], boxes[outer])) return true;
        std::uint32_t back = 0;
        return !Inside(outer, inner, back);
    }

    // the first hole outside its shell, or inside another hole of its polygon
    Fault MisplacedHole(const std::vector<std::uint32_t>& polygons) const {
        std::vector<std::uint32_t> holes;
        for (std::size_t j = 0; j + 1 < polygons.size(); ++j) {
            if (polygons[j + 1] - polygons[j] < 2) continue;
            const std::uint32_t shell = polygons[j];
            for (std::uint32_t h = shell + 1; h < polygons[j + 1]; ++h) {
                std::uint32_t point = 0;
                if (!Contains(boxes[shell], boxes[h]) || !Inside(h, shell, point, false)) {
                    if (!Contains(boxes[shell], boxes[h])) point = OutsideBox(h, boxes[shell]);
                    return {FaultKind::kHoleNotInShell, At(h, point), Whole(shell)};
                }
            }
            // holes whose boxes hold one another's, by the smaller box's left edge
            holes.assign(polygons[j + 1] - shell - 1, 0);
            for (std::uint32_t h = shell + 1; h < polygons[j + 1]; ++h) holes[h - shell - 1] = h;
            std::sort(holes.begin(), holes.end(), [&](std::uint32_t a, std::uint32_t b) {
                return boxes[a][0] < boxes[b][0] || (boxes[a][0] == boxes[b][0] && a < b);
            });
            for (std::uint32_t h : holes) {
                for (std::uint32_t other : holes) {
                    if (boxes[other][0] > boxes[h][0]) break;
                    std::uint32_t point = 0;
                    if (other != h && Contains(boxes[other], boxes[h]) && InsideOnce(h, other, point)) {
                        return {FaultKind::kHoleInHole, At(h, point), Whole(other)};
                    }
                }
            }
        }
        return {};
    }

    // a vertex of part `inner` outside the box
    std::uint32_t OutsideBox(std::uint32_t inner, const std::array<double, 4>& box) const {
        for (std::uint32_t t = vertexStart[inner]; t < vertexStart[inner + 1]; ++t) {
            const double* p = Point(vertices[t]);
            if (p[0] < box[0] || p[0] > box[2] || p[1] < box[1] || p[1] > box[3]) return vertices[t];
        }
        return partBegin[inner];
    }

    // The first polygon inside another: inside its shell and in none of its holes. The shells
    // whose boxes hold a shell's box are found in an index over the shells' boxes.
    Fault NestedPolygon(const std::vector<std::uint32_t>& polygons) const {
        const std::size_t count = polygons.size() - 1;
        std::vector<Box> shellBoxes(count, Box::Empty());
        for (std::size_t j = 0; j < count; ++j) {
            if (polygons[j + 1] == polygons[j]) continue;
            const auto& b = boxes[polygons[j]];
            if (b[0] <= b[2]) shellBoxes[j] = {FloatDown(b[0]), FloatDown(b[1]), FloatUp(b[2]), FloatUp(b[3])};
        }
        SegmentIndex shells;
        shells.Build(shellBoxes);
        for (std::size_t j = 0; j < count; ++j) {
            if (polygons[j + 1] == polygons[j]) continue;
            const std::uint32_t shell = polygons[j];
            const auto& b = boxes[shell];
            if (b[0] > b[2]) continue;
            Fault fault;
            shells.Query(
                shellBoxes[j], [](const Box&) { return true; },
                [&](std::size_t k) {
                    const std::uint32_t outer = polygons[k];
                    if (k == j || !Contains(boxes[outer], b)) return true;
                    std::uint32_t point = 0;
                    if (!InsideOnce(shell, outer, point)) return true;
                    for (std::uint32_t h = outer + 1; h < polygons[k + 1]; ++h) {
                        std::uint32_t at = 0;
                        if (Contains(boxes[h], b) && Inside(shell, h, at)) return true;
                    }
                    fault = {FaultKind::kPolygonInPolygon, At(shell, point), Whole(outer)};
                    return false;
                });
            if (fault.kind != FaultKind::kNone) return fault;
        }
        return {};
    }
};

}  // namespace lomir::detail::topology
