// SPDX-License-Identifier: MIT
#pragma once

// The engine of SimplifyPreservingTopology: parts and their boxes, the points they share, the arcs
// between junctions, the index over the arcs' segments, Douglas-Peucker on each arc with the
// chord checks, and the kept points of every part. Works on two-dimensional double coordinates.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "predicates.h"
#include "rotation.h"
#include "scans.h"
#include "segment_index.h"
#include "split.h"

namespace lomir::detail::topology {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// the next vertex of a vertex that a chord has taken out, and of the one vertex of an arc of one
// point (a point, not a segment, that others must keep clear of)
constexpr std::uint32_t kGone = kNone, kPoint = kNone - 1;

enum class PartKind : unsigned char { kLine, kRing, kFixed };

struct Part {
    std::uint32_t begin, end;              // its input points [begin, end)
    std::uint32_t vertexBegin, vertexEnd;  // its vertices, equal neighbours merged, in `vertices` (unless dense)
    // a general part's arcs in order, in `refs`; another's kept points once simplified, in
    // `wholeKept`; a local part's `first`: the positions of its kept vertices, a bit each
    std::uint32_t first, last;
    std::uint32_t candidateBegin, candidateEnd;  // its vertices that may be on other parts, in `candidates`
    PartKind kind;
    bool local;    // simplified on its own, from its own segments (small, and meets no other part)
    bool general;  // shares a vertex with another part or repeats one of its own: cut into arcs at junctions
    bool dense;    // no point repeats the one before: vertex t is point begin + t, and not in `vertices`
    bool checked;  // whether it repeats a vertex is known
};

// a part's use of an arc: which arc, where in the part the use starts (a vertex position) and
// whether the part runs through it against the arc's stored direction
struct ArcRef {
    std::uint32_t arc;
    std::uint32_t position;
    bool reversed;
};

struct Arc {
    std::uint32_t idBegin, count;  // its vertex ids in `arcIds` (for a whole part's arc, its start in the part)
    std::uint32_t base;            // its first vertex in the simplification arrays
    std::uint32_t part;            // the first part that runs through it
    bool fixed;                    // kept as it is (a part too small to simplify, or a degenerate run)
    bool whole;                    // the whole of a part that is not general, from position idBegin
    bool reversed;                 // (whole) run against the part's direction
};

// An array whose elements start uninitialised, for the arrays of a vertex each that the engine
// writes before it reads them: zeroing them first would cost a pass over memory that the system
// must first hand over, page by page. Reset(n) makes room for n elements, old or new, and keeps
// none of them.
template <class T>
class RawArray {
public:
    void Reset(std::size_t n) {
        if (n > capacity) {
            items.reset(new T[n]);
            capacity = n;
        }
        count = n;
    }
    std::size_t size() const { return count; }
    T* data() { return items.get(); }
    const T* data() const { return items.get(); }
    T& operator[](std::size_t i) { return items[i]; }
    const T& operator[](std::size_t i) const { return items[i]; }

private:
    std::unique_ptr<T[]> items;
    std::size_t count = 0, capacity = 0;
};

inline std::uint64_t CoordinateBits(double v) {
    v = v + 0.0;  // -0 becomes +0, so that equal coordinates have equal bits
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 31;
    h *= 0x7fb5d329728ea185ull;
    h ^= h >> 27;
    h *= 0x81dadef4bc2dd44dull;
    h ^= h >> 33;
    return h;
}

inline std::uint64_t HashPoint(const double* p) {
    return Mix(CoordinateBits(p[0]) * 0x9e3779b97f4a7c15ull + CoordinateBits(p[1]));
}

inline int ComparePoint(const double* a, const double* b) {
    if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
    if (a[1] != b[1]) return a[1] < b[1] ? -1 : 1;
    return 0;
}

// the position of (x, y), each in [0, 65535], along a Hilbert curve over the square
inline std::uint32_t HilbertKey(std::uint32_t x, std::uint32_t y) {
    constexpr std::uint32_t side = 1u << 16;
    std::uint32_t key = 0;
    for (std::uint32_t s = side / 2; s > 0; s /= 2) {
        const std::uint32_t rx = (x & s) ? 1u : 0u;
        const std::uint32_t ry = (y & s) ? 1u : 0u;
        key += s * s * ((3u * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                x = side - 1 - x;
                y = side - 1 - y;
            }
            std::swap(x, y);
        }
    }
    return key;
}

// Which points can be shared at all: a grid over the set's box in which each cell counts the
// part boxes that cover it (+1 and -1 at the corners of each box, then summed). A point in a
// cell that only one part's box covers is on no other part, so only points in contested cells
// need looking up across parts.
class ContestedGrid {
public:
    void Build(const std::vector<std::array<double, 4>>& boxes, std::size_t points) {
        loX = loY = std::numeric_limits<double>::infinity();
        double hiX = -loX, hiY = -loX;
        for (const auto& b : boxes) {
            if (b[0] > b[2]) continue;
            loX = std::min(loX, b[0]);
            loY = std::min(loY, b[1]);
            hiX = std::max(hiX, b[2]);
            hiY = std::max(hiY, b[3]);
        }
        side = 1;
        while (side < 2048 && side * side * 2 < points) side *= 2;
        scaleX = hiX > loX ? static_cast<double>(side) / (hiX - loX) : 0.0;
        scaleY = hiY > loY ? static_cast<double>(side) / (hiY - loY) : 0.0;
        const std::size_t stride = side + 1;
        std::vector<std::int32_t> diff(stride * stride, 0);
        for (const auto& b : boxes) {
            if (b[0] > b[2]) continue;
            const std::size_t x0 = CellX(b[0]), y0 = CellY(b[1]), x1 = CellX(b[2]) + 1, y1 = CellY(b[3]) + 1;
            diff[y0 * stride + x0] += 1;
            diff[y0 * stride + x1] -= 1;
            diff[y1 * stride + x0] -= 1;
            diff[y1 * stride + x1] += 1;
        }
        contested.assign(side * side, 0);
        std::vector<std::int32_t> above(side, 0);
        for (std::size_t y = 0; y < side; ++y) {
            std::int32_t row = 0;
            for (std::size_t x = 0; x < side; ++x) {
                row += diff[y * stride + x];
                above[x] += row;
                contested[y * side + x] = above[x] >= 2;
            }
        }
    }

    bool Contested(const double* p) const { return contested[CellY(p[1]) * side + CellX(p[0])] != 0; }

    // Whether the box (minX, minY, maxX, maxY) of one of the parts is known to meet no other
    // part's box: two boxes that meet share a point, and the cell of that point is covered by
    // both, so a box whose cells no other box covers meets none. A box over more than `limit`
    // cells is not looked at (false: unknown).
    bool Alone(const std::array<double, 4>& b, std::size_t limit) const {
        const std::size_t x0 = CellX(b[0]), y0 = CellY(b[1]), x1 = CellX(b[2]), y1 = CellY(b[3]);
        if ((x1 - x0 + 1) * (y1 - y0 + 1) > limit) return false;
        for (std::size_t y = y0; y <= y1; ++y) {
            for (std::size_t x = x0; x <= x1; ++x) {
                if (contested[y * side + x]) return false;
            }
        }
        return true;
    }

private:
    double loX = 0, loY = 0, scaleX = 0, scaleY = 0;
    std::size_t side = 1;
    std::vector<unsigned char> contested;

    std::size_t Cell(double v, double lo, double scale) const {
        const double c = (v - lo) * scale;
        if (!(c > 0.0)) return 0;
        const auto i = static_cast<std::size_t>(c);
        return i < side ? i : side - 1;
    }
    std::size_t CellX(double x) const { return Cell(x, loX, scaleX); }
    std::size_t CellY(double y) const { return Cell(y, loY, scaleY); }
};

// The grid that finds which part boxes meet which, kept for the chord checks: square cells, each
// with the parts whose boxes cover it, but for the huge boxes, which are listed apart.
struct BoxGrid {
    std::size_t columns = 1, rows = 1;
    double loX = 0, loY = 0, scaleX = 0, scaleY = 0;
    std::vector<std::uint32_t> cellStart,
        entries;  // cell c's parts: entries[cellStart[c]] to entries[cellStart[c + 1]]
    std::vector<std::uint32_t> huge;

    std::size_t Column(double x) const {
        const double c = (x - loX) * scaleX;
        const auto i = static_cast<std::size_t>(c > 0.0 ? c : 0.0);
        return i < columns ? i : columns - 1;
    }
    std::size_t Row(double y) const {
        const double c = (y - loY) * scaleY;
        const auto i = static_cast<std::size_t>(c > 0.0 ? c : 0.0);
        return i < rows ? i : rows - 1;
    }
};

// The parts waiting to be simplified of an arc of at most N vertices, on the stack: each part
// taken is split in two at most, so N entries are enough.
template <std::size_t N>
class SmallStack {
public:
    void clear() { top = 0; }
    bool empty() const { return top == 0; }
    void push_back(const std::pair<std::uint32_t, std::uint32_t>& part) { items[top++] = part; }
    const std::pair<std::uint32_t, std::uint32_t>& back() const { return items[top - 1]; }
    void pop_back() { --top; }

private:
    std::pair<std::uint32_t, std::uint32_t> items[N];
    std::size_t top = 0;
};

// The chord from a to b that may replace the vertices between them, each within sqrt(far2) of it
// and inside `bounds` (the box of the chord and those vertices). Only what lies in the strip
// within sqrt(far2) of the chord's line can meet the chord or lie in the region between it and
// the vertices it replaces.
struct ChordGeometry {
    const double* a;
    const double* b;
    const double* bounds;
    double nx, ny, reach;

    ChordGeometry(const double* a, const double* b, const double* bounds, double far2) : a(a), b(b), bounds(bounds) {
        nx = a[1] - b[1];
        ny = b[0] - a[0];
        const double length = std::sqrt(nx * nx + ny * ny);
        const double magnitude =
            std::max(std::max(std::fabs(a[0]), std::fabs(a[1])), std::max(std::fabs(b[0]), std::fabs(b[1])));
        // the strip's half width times the chord's length, with room for every rounding
        reach = (std::sqrt(far2) * (1.0 + 0x1p-20) + 0x1p-40 * (magnitude + length)) * length +
                0x1p-40 * magnitude * length;
    }

    // whether the box of centre (x, y) and half sizes hx, hy meets the strip
    bool InStrip(double x, double y, double hx, double hy) const {
        return std::fabs(nx * (x - a[0]) + ny * (y - a[1])) <= reach + std::fabs(nx) * hx + std::fabs(ny) * hy;
    }

    // whether p lies in the region between the chord and the `count` vertices from a to b (or on
    // its border)
    bool Inside(const double* p, std::uint32_t count) const {
        if (p[0] < bounds[0] || p[0] > bounds[2] || p[1] < bounds[1] || p[1] > bounds[3]) return false;
        if (!InStrip(p[0], p[1], 0.0, 0.0)) return false;
        return WindingNumber(a, count, p) != 0;
    }
};

// The vertex of segment pq that tells on which side of a chord from a to b its chain lies: one
// that is no end of the chord, or none (a segment from end to end).
inline const double* ChainVertex(const double* a, const double* b, const double* p, const double* q) {
    const double* e = SamePoint(p, a) || SamePoint(p, b) ? q : p;
    return SamePoint(e, a) || SamePoint(e, b) ? nullptr : e;
}

// Simplifies a set of parts given as point ranges of one coordinate array and hands over, part by
// part, the input indices of the points to write.
class Simplifier {
public:
    // xy: two doubles per point; begins, ends: the parts' point ranges; ring[i]: whether part i
    // is a ring (closed, four points or more); tol2: the squared tolerance (> 0); write(p) is
    // called with the input index of each kept point, in order, and endPart() after each part
    // boxes: each part's box (from ReadCoordinates)
    template <class Write, class EndPart>
    void Run(const double* xy, const std::vector<std::uint32_t>& begins, const std::vector<std::uint32_t>& ends,
             const std::vector<unsigned char>& ring, std::vector<std::array<double, 4>>&& boxes, double tol2,
             Write&& write, EndPart&& endPart) {
        this->xy = xy;
        this->tol2 = tol2;
        partBoxes = std::move(boxes);
        parts.resize(begins.size());
        std::size_t points = 0;
        for (std::size_t i = 0; i < begins.size(); ++i) {
            parts[i].begin = begins[i];
            parts[i].end = ends[i];
            points += ends[i] - begins[i];
        }
        grid.Build(partBoxes, points);
        FindOverlaps();
        ReadParts(ring);
        FindGeneralParts();
        NumberVertices();
        DemoteDegenerateRings();
        FindJunctions();
        BuildArcs();
        PlaceArcs();
        SimplifyArcs();
        WriteParts(write, endPart);
    }

private:
    // parts of at most this many vertices that meet no other part are checked against their own
    // segments one by one instead of through the index
    static constexpr std::uint32_t kSmallPart = 32;
    // arcs of at least this many vertices are looked over for runs of wide vertices
    static constexpr std::uint32_t kWideRun = 16;

    const double* xy = nullptr;
    double tol2 = 0.0;

    // a part whose box meets more than this many others is looked up whole where it is contested
    static constexpr std::uint32_t kFew = 8;
    // which boxes meet which is found in a grid; for a box over more than kHugeBox of its cells,
    // or in a cell of more than kCrowded boxes, through an index
    static constexpr std::size_t kHugeBox = 256, kCrowded = 32;

    std::vector<Part> parts;
    std::vector<std::array<double, 4>> partBoxes;
    std::array<double, 4> setBox{};                // the box of every part's box
    std::array<double, 2> keyScale{};              // from the set's box to the 65536 steps of the Hilbert curve
    std::vector<unsigned char> alone;              // per part: its box meets no other part's
    std::vector<unsigned char> overlaps;           // per part: how many other boxes meet its box, up to kFew + 1
    std::unique_ptr<std::uint32_t[]> overlapping;  // kFew per part: the first kFew of them
    RawArray<std::uint32_t> vertices;              // input indices of the parts' vertices (not the local ones')
    // the vertices of the parts that may lie on other parts too (in a cell two boxes cover, inside
    // a box that meets the part's), in order, with their parts; per candidate, the first candidate
    // vertex with its point
    struct Candidate {
        std::uint32_t vertex, point, part;  // its place in `vertices`, its input point, its part
    };
    std::vector<Candidate> candidates;
    std::vector<std::uint32_t> firstSame;
    std::vector<std::uint32_t> repeatTable;  // ReadParts's table of a part's points
    RawArray<std::uint32_t> ids;             // the vertex id of each of them (equal points, equal ids)
    std::vector<std::uint32_t> idPoint;      // an input point of each id
    std::vector<unsigned char> junction;     // per id: an arc ends there
    std::vector<unsigned char> seen;         // per id: how often parts pass through it (2 = more than once)
    ContestedGrid grid;
    BoxGrid boxGrid;
    std::vector<std::uint32_t> partStamp;  // per part: the chord check that last looked at it

    std::vector<Arc> arcs;
    std::vector<std::uint32_t> arcIds;
    std::vector<ArcRef> refs;
    std::vector<std::uint32_t> order;  // the arcs in the order they are placed in
    std::uint32_t indexed = 0;         // vertices of the arcs in the index

    // per vertex of the placed arcs: coordinates, and the next vertex still there in its arc
    // (itself for an arc's last vertex, kPoint for an arc of one point, kGone once taken out)
    RawArray<double> arcXY;
    std::vector<std::uint32_t> rankBase;  // per place in `order`: its arc's first vertex, and the total after them
    RawArray<std::uint32_t> nodeRank;     // per kFanout vertices: the place in `order` of the first one's arc
    std::vector<std::pair<std::uint32_t, std::uint32_t>> partLeaves;  // per part: the vertices of its own arcs
    RawArray<std::uint32_t> next;
    SegmentIndex index;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;
    std::vector<std::uint32_t> chainStamp;    // per arc, two chains: the check that last decided it
    std::vector<std::uint32_t> positions;     // the kept positions of the part being written
    std::vector<std::uint32_t> wholeKept;     // the kept points of the parts that are not general
    std::vector<std::uint32_t> reversedRun;   // those of a run through an arc against its direction
    std::vector<std::uint32_t> narrowBefore;  // per position of the arc being simplified (CountNarrow)
    std::uint32_t stamp = 0;

    const double* Point(std::uint32_t input) const { return xy + 2 * static_cast<std::size_t>(input); }
    const double* IdPoint(std::uint32_t id) const { return Point(idPoint[id]); }

    // Each part's vertices, equal neighbours merged (the first point of a part stays its first,
    // elsewhere the last of equal neighbours stands for them, so that a part ends on its last
    // point), and its kind. A part whose box meets no other part's box, of at most kSmallPart
    // vertices none of which repeats (but for a ring's closing one), is one arc that only its own
    // segments can be in the way of: it is local, simplified here on its own with none of the
    // tables the others need. So is a part too small to simplify that meets no other, which is
    // written as it is. Of the others, the vertices that may lie on other parts are noted, and
    // whether the part repeats a vertex.
    void ReadParts(const std::vector<unsigned char>& ring) {
        std::size_t total = 0;
        for (const Part& part : parts) total += part.end - part.begin;
        vertices.Reset(total);
        candidates.clear();
        std::uint32_t cursor = 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            Part& part = parts[i];
            part.vertexBegin = cursor;
            std::uint32_t* v = vertices.data() + cursor;
            part.dense = true;
            for (std::uint32_t p = part.begin + 1; p < part.end && part.dense; ++p)
                part.dense = ComparePoint(Point(p - 1), Point(p)) != 0;
            const std::uint32_t count = part.dense ? part.end - part.begin : MergeVertices(part, v);
            part.vertexEnd = cursor + count;
            if (ring[i]) {
                // a ring's last vertex repeats its first; it needs three others
                part.kind = count >= 4 ? PartKind::kRing : PartKind::kFixed;
            } else {
                part.kind = count >= 2 ? PartKind::kLine : PartKind::kFixed;
            }
            const std::uint32_t n = part.kind == PartKind::kRing ? count - 1 : count;
            part.candidateBegin = part.candidateEnd = static_cast<std::uint32_t>(candidates.size());
            if (alone[i] && (part.kind == PartKind::kFixed || count <= kSmallPart)) {
                if (part.dense) {
                    for (std::uint32_t t = 0; t < count; ++t) v[t] = part.begin + t;
                    part.dense = false;
                }
                part.general = part.kind != PartKind::kFixed && Repeats(v, n);
                part.checked = true;
                part.local = !part.general;
                if (part.local) {
                    // the positions of its kept vertices; its vertices are not kept
                    if (part.kind != PartKind::kFixed) part.first = SimplifyLocalPart(part, v);
                    continue;
                }
            } else {
                part.local = false;
                part.general = false;  // until FindGeneralParts has looked, unless it repeats a vertex
                const auto scan = [&](const auto& at) {
                    if (!alone[i]) NoteCandidates(static_cast<std::uint32_t>(i), at, count, part.vertexBegin);
                    part.candidateEnd = static_cast<std::uint32_t>(candidates.size());
                    // a part that can share no vertex is looked over for its own now, while its
                    // points are at hand
                    part.checked = part.kind == PartKind::kFixed || part.candidateEnd == part.candidateBegin;
                    if (part.checked) part.general = part.kind != PartKind::kFixed && RepeatsAt(at, n);
                };
                if (part.dense) {
                    scan([&](std::uint32_t t) { return part.begin + t; });
                } else {
                    scan([v](std::uint32_t t) { return v[t]; });
                }
            }
            cursor += count;
        }
    }

    // the input indices of a part's vertices, equal neighbours merged, written to v; returns
    // their count
    std::uint32_t MergeVertices(const Part& part, std::uint32_t* v) const {
        std::uint32_t count = 0;
        for (std::uint32_t p = part.begin; p < part.end; ++p) {
            if (count > 0 && ComparePoint(Point(v[count - 1]), Point(p)) == 0) {
                if (count > 1) v[count - 1] = p;
                continue;
            }
            v[count++] = p;
        }
        return count;
    }

    // whether two of the n vertices with input indices v (an array, or at(t) the t-th) are the
    // same point
    bool Repeats(const std::uint32_t* v, std::uint32_t n) {
        return RepeatsAt([v](std::uint32_t t) { return v[t]; }, n);
    }
    template <class At>
    bool RepeatsAt(const At& at, std::uint32_t n) {
        if (n <= 8) {
            for (std::uint32_t t = 1; t < n; ++t) {
                for (std::uint32_t u = 0; u < t; ++u) {
                    if (ComparePoint(Point(at(t)), Point(at(u))) == 0) return true;
                }
            }
            return false;
        }
        std::size_t size = 16;
        while (size < 2 * static_cast<std::size_t>(n)) size *= 2;
        repeatTable.assign(size, kNone);
        const std::size_t mask = size - 1;
        for (std::uint32_t t = 0; t < n; ++t) {
            const double* p = Point(at(t));
            std::size_t slot = static_cast<std::size_t>(HashPoint(p)) & mask;
            while (repeatTable[slot] != kNone) {
                if (ComparePoint(Point(repeatTable[slot]), p) == 0) return true;
                slot = (slot + 1) & mask;
            }
            repeatTable[slot] = at(t);
        }
        return false;
    }

    // notes the vertices of part i (count of them, input indices at(t), the first at `first` in
    // `vertices`) that may lie on another part: a point can be on another part only inside that
    // part's box, so only in a cell that two boxes cover
    template <class At>
    void NoteCandidates(std::uint32_t i, const At& at, std::uint32_t count, std::uint32_t first) {
        for (std::uint32_t t = 0; t < count; ++t) {
            const double* p = Point(at(t));
            bool candidate = grid.Contested(p);
            if (candidate && overlaps[i] <= kFew) {
                candidate = false;
                for (std::uint32_t o = 0; o < overlaps[i] && !candidate; ++o) {
                    const auto& b = partBoxes[overlapping[kFew * i + o]];
                    candidate = p[0] >= b[0] && p[0] <= b[2] && p[1] >= b[1] && p[1] <= b[3];
                }
            }
            if (candidate) candidates.push_back({first + t, at(t), i});
        }
    }

    // A part is general when one of its candidate vertices is a point of another part too, or
    // when it repeats a vertex: only such parts need vertex ids and junctions. firstSame of each
    // candidate is the first candidate vertex with its point. The candidates are sorted into the
    // cells of a coarse grid first, about a thousand a cell, and each cell's are looked up in a
    // small table of its own, which stays in the cache.
    void FindGeneralParts() {
        const std::size_t count = candidates.size();
        firstSame.resize(count);
        constexpr double inf = std::numeric_limits<double>::infinity();
        double loX = inf, loY = inf, hiX = -inf, hiY = -inf;
        for (const Candidate& c : candidates) {
            const double* p = Point(c.point);
            loX = std::min(loX, p[0]);
            loY = std::min(loY, p[1]);
            hiX = std::max(hiX, p[0]);
            hiY = std::max(hiY, p[1]);
        }
        // a grid of side x side cells over the candidates' box
        std::size_t side = 1;
        while (side * side * 1024 < count) side *= 2;
        const double scaleX = hiX > loX ? static_cast<double>(side) / (hiX - loX) : 0.0;
        const double scaleY = hiY > loY ? static_cast<double>(side) / (hiY - loY) : 0.0;
        const auto cellOf = [&](const double* p) {
            const auto x = std::min(static_cast<std::size_t>((p[0] - loX) * scaleX), side - 1);
            const auto y = std::min(static_cast<std::size_t>((p[1] - loY) * scaleY), side - 1);
            return y * side + x;
        };
        std::vector<std::uint32_t> start(side * side + 1, 0);
        for (const Candidate& c : candidates) ++start[cellOf(Point(c.point)) + 1];
        for (std::size_t k = 0; k + 1 < start.size(); ++k) start[k + 1] += start[k];
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted(count);  // (candidate, input point)
        {
            std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
            for (std::size_t c = 0; c < count; ++c) {
                const std::uint32_t point = candidates[c].point;
                sorted[fill[cellOf(Point(point))]++] = {static_cast<std::uint32_t>(c), point};
            }
        }
        std::vector<std::uint32_t> table;  // places in `sorted`
        for (std::size_t k = 0; k + 1 < start.size(); ++k) {
            const std::uint32_t first = start[k], last = start[k + 1];
            std::size_t size = 16;
            while (size < 2 * static_cast<std::size_t>(last - first)) size *= 2;
            table.assign(size, kNone);
            const std::size_t mask = size - 1;
            for (std::uint32_t e = first; e < last; ++e) {
                const auto [c, point] = sorted[e];
                const double* p = Point(point);
                std::size_t slot = static_cast<std::size_t>(HashPoint(p)) & mask;
                while (true) {
                    const std::uint32_t other = table[slot];
                    if (other == kNone) {
                        table[slot] = e;
                        firstSame[c] = candidates[c].vertex;
                        break;
                    }
                    if (ComparePoint(Point(sorted[other].second), p) == 0) {
                        // the part shares the point with another (whether a part repeats a
                        // vertex of its own is looked at below: a ring's closing vertex repeats
                        // its first)
                        const std::uint32_t same = sorted[other].first;
                        firstSame[c] = candidates[same].vertex;
                        const std::uint32_t a = candidates[same].part, b = candidates[c].part;
                        if (a != b) parts[a].general = parts[b].general = true;
                        break;
                    }
                    slot = (slot + 1) & mask;
                }
            }
        }
        for (Part& part : parts) {
            if (part.local) continue;
            const std::uint32_t count = part.vertexEnd - part.vertexBegin;
            const std::uint32_t n = part.kind == PartKind::kRing ? count - 1 : count;
            if (!part.checked && !part.general) {
                part.general = part.dense ? RepeatsAt([&](std::uint32_t t) { return part.begin + t; }, n)
                                          : Repeats(vertices.data() + part.vertexBegin, n);
            }
            if (part.general && part.dense) {
                // the vertex ids need the vertices written out
                for (std::uint32_t t = 0; t < count; ++t) vertices[part.vertexBegin + t] = part.begin + t;
                part.dense = false;
            }
        }
    }

    // the input index of vertex t of a part that is not local
    std::uint32_t VertexAt(const Part& part, std::uint32_t t) const {
        return part.dense ? part.begin + t : vertices[part.vertexBegin + t];
    }

    static bool BoxesMeet(const std::array<double, 4>& a, const std::array<double, 4>& b) {
        return !(b[0] > a[2] || b[2] < a[0] || b[1] > a[3] || b[3] < a[1]);
    }

    // notes that part j's box meets part i's: counted up to kFew + 1, the first kFew kept
    void NoteOverlap(std::uint32_t i, std::uint32_t j) {
        if (overlaps[i] > kFew) return;
        if (overlaps[i] < kFew) overlapping[kFew * i + overlaps[i]] = j;
        ++overlaps[i];
    }

    // the place of part i's box centre along a Hilbert curve over the set's box
    std::uint32_t PartKey(std::size_t i) const {
        const auto& b = partBoxes[i];
        const auto cell = [](double v, double lo, double scale) {
            const double c = (v - lo) * scale;
            return static_cast<std::uint32_t>(c > 0.0 ? (c < 65535.0 ? c : 65535.0) : 0.0);
        };
        return HilbertKey(cell(0.5 * (b[0] + b[2]), setBox[0], keyScale[0]),
                          cell(0.5 * (b[1] + b[3]), setBox[1], keyScale[1]));
    }

    // Which part boxes meet which (closed boxes, compared in double): for each part, how many
    // others meet its box, up to kFew + 1, and the first kFew of them. The boxes go into a grid
    // of about one cell per part, each into every cell it covers. Two boxes that meet share the
    // cell of their common box's lower left corner, where that pair is tested, once. A box over
    // more than kHugeBox cells, and every box in a cell of more than kCrowded, looks for the
    // boxes it meets in an index over all of them instead, until it has found kFew + 1, so that
    // no crowd costs quadratic time; the others look for the huge boxes in an index of those.
    void FindOverlaps() {
        const std::size_t count = parts.size();
        constexpr double inf = std::numeric_limits<double>::infinity();
        setBox = {inf, inf, -inf, -inf};
        std::size_t filled = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (parts[i].end == parts[i].begin) continue;
            ++filled;
            setBox = {std::min(setBox[0], partBoxes[i][0]), std::min(setBox[1], partBoxes[i][1]),
                      std::max(setBox[2], partBoxes[i][2]), std::max(setBox[3], partBoxes[i][3])};
        }
        const double width = setBox[2] - setBox[0], height = setBox[3] - setBox[1];
        keyScale = {width > 0.0 ? 65535.0 / width : 0.0, height > 0.0 ? 65535.0 / height : 0.0};
        overlaps.assign(count, 0);
        overlapping.reset(new std::uint32_t[count * kFew]);
        alone.assign(count, 1);
        if (filled == 0) return;

        // the grid: square cells, about as many as there are boxes
        double size = std::sqrt(width * height / static_cast<double>(filled));
        if (!(size > 0.0)) size = std::max(width, height) / static_cast<double>(filled);
        std::size_t columns = 1, rows = 1;
        if (size > 0.0) {
            columns = static_cast<std::size_t>(std::min(width / size, 4.0 * static_cast<double>(filled))) + 1;
            rows = static_cast<std::size_t>(std::min(height / size, 4.0 * static_cast<double>(filled))) + 1;
            while (columns * rows > 4 * filled + 16) {
                columns = (columns + 1) / 2;
                rows = (rows + 1) / 2;
            }
        }
        boxGrid.columns = columns;
        boxGrid.rows = rows;
        boxGrid.loX = setBox[0];
        boxGrid.loY = setBox[1];
        boxGrid.scaleX = width > 0.0 ? static_cast<double>(columns) / width : 0.0;
        boxGrid.scaleY = height > 0.0 ? static_cast<double>(rows) / height : 0.0;
        const auto column = [&](double x) { return boxGrid.Column(x); };
        const auto row = [&](double y) { return boxGrid.Row(y); };
        std::vector<std::uint32_t>& cellStart = boxGrid.cellStart;
        std::vector<std::uint32_t>& entries = boxGrid.entries;
        boxGrid.huge.clear();
        // per part: 0 finds what meets it in the grid, 1 in the index over all boxes (it is in a
        // crowded cell), 2 likewise, being huge
        std::vector<unsigned char> how(count, 0);
        cellStart.assign(columns * rows + 1, 0);
        bool anyHuge = false, anyIndexed = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (parts[i].end == parts[i].begin) continue;
            const auto& b = partBoxes[i];
            const std::size_t x0 = column(b[0]), x1 = column(b[2]), y0 = row(b[1]), y1 = row(b[3]);
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > kHugeBox) {
                how[i] = 2;
                boxGrid.huge.push_back(static_cast<std::uint32_t>(i));
                anyHuge = anyIndexed = true;
                continue;
            }
            for (std::size_t y = y0; y <= y1; ++y) {
                for (std::size_t x = x0; x <= x1; ++x) ++cellStart[y * columns + x + 1];
            }
        }
        for (std::size_t c = 0; c < columns * rows; ++c) cellStart[c + 1] += cellStart[c];
        entries.resize(cellStart.back());
        {
            std::vector<std::uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
            for (std::size_t i = 0; i < count; ++i) {
                if (parts[i].end == parts[i].begin || how[i] == 2) continue;
                const auto& b = partBoxes[i];
                const std::size_t x0 = column(b[0]), x1 = column(b[2]), y0 = row(b[1]), y1 = row(b[3]);
                for (std::size_t y = y0; y <= y1; ++y) {
                    for (std::size_t x = x0; x <= x1; ++x)
                        entries[fill[y * columns + x]++] = static_cast<std::uint32_t>(i);
                }
            }
        }
        for (std::size_t c = 0; c < columns * rows; ++c) {
            if (cellStart[c + 1] - cellStart[c] <= kCrowded) continue;
            for (std::uint32_t e = cellStart[c]; e < cellStart[c + 1]; ++e) how[entries[e]] = 1;
            anyIndexed = true;
        }
        // the pairs in the cells that are not crowded, each in the cell of its common corner,
        // noted on the sides that do not look in the index
        for (std::size_t c = 0; c < columns * rows; ++c) {
            const std::uint32_t first = cellStart[c], last = cellStart[c + 1];
            if (last - first < 2 || last - first > kCrowded) continue;
            for (std::uint32_t e = first; e < last; ++e) {
                const std::uint32_t i = entries[e];
                const auto& a = partBoxes[i];
                for (std::uint32_t f = e + 1; f < last; ++f) {
                    const std::uint32_t j = entries[f];
                    if (how[i] != 0 && how[j] != 0) continue;
                    const auto& b = partBoxes[j];
                    if (!BoxesMeet(a, b)) continue;
                    if (row(std::max(a[1], b[1])) * columns + column(std::max(a[0], b[0])) != c) continue;
                    if (how[i] == 0) NoteOverlap(i, j);
                    if (how[j] == 0) NoteOverlap(j, i);
                }
            }
        }
        // an index over the boxes of the parts with how[i] >= least, in the order of their keys;
        // query(index, i) notes what of them meets part i, until it has found kFew + 1
        struct PartIndex {
            std::vector<std::uint32_t> members;
            SegmentIndex index;
        };
        const auto build = [&](PartIndex& index, unsigned char least) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed;
            for (std::size_t i = 0; i < count; ++i) {
                if (how[i] >= least && parts[i].end > parts[i].begin)
                    keyed.push_back({PartKey(i), static_cast<std::uint32_t>(i)});
            }
            std::sort(keyed.begin(), keyed.end());
            std::vector<Box> boxes(keyed.size());
            for (std::size_t r = 0; r < keyed.size(); ++r) {
                const auto& b = partBoxes[keyed[r].second];
                boxes[r] = {FloatDown(b[0]), FloatDown(b[1]), FloatUp(b[2]), FloatUp(b[3])};
                index.members.push_back(keyed[r].second);
            }
            index.index.Build(std::move(boxes));
        };
        const auto query = [&](const PartIndex& index, std::uint32_t i) {
            const auto& a = partBoxes[i];
            const Box box{FloatDown(a[0]), FloatDown(a[1]), FloatUp(a[2]), FloatUp(a[3])};
            index.index.Query(
                box, [](const Box&) { return true; },
                [&](std::size_t leaf) {
                    const std::uint32_t j = index.members[leaf];
                    if (j != i && BoxesMeet(a, partBoxes[j])) NoteOverlap(i, j);
                    return overlaps[i] <= kFew;
                });
        };
        if (anyHuge) {
            PartIndex huge;
            build(huge, 2);
            for (std::size_t i = 0; i < count; ++i) {
                if (how[i] == 0 && parts[i].end > parts[i].begin && overlaps[i] <= kFew)
                    query(huge, static_cast<std::uint32_t>(i));
            }
        }
        if (anyIndexed) {
            PartIndex all;
            build(all, 0);
            for (std::size_t i = 0; i < count; ++i) {
                if (how[i] != 0) query(all, static_cast<std::uint32_t>(i));
            }
        }
        for (std::size_t i = 0; i < count; ++i) alone[i] = overlaps[i] == 0;
    }

    std::uint32_t NewId(std::uint32_t point) {
        idPoint.push_back(point);
        return static_cast<std::uint32_t>(idPoint.size() - 1);
    }

    // Equal points get equal ids, for the vertices of the general parts. A candidate vertex takes
    // the id of the first candidate with its point; any other vertex can only repeat a point of
    // its own part, which a small table of the part's own (or a plain comparison, for a short
    // part) finds.
    void NumberVertices() {
        ids.Reset(vertices.size());
        idPoint.clear();
        // the part's table: slots of (part stamp, id), reused from part to part
        std::vector<std::pair<std::uint32_t, std::uint32_t>> local;
        std::uint32_t partStamp = 0;
        for (const Part& part : parts) {
            if (!part.general) continue;
            ++partStamp;
            const std::uint32_t length = part.vertexEnd - part.vertexBegin;
            std::size_t localMask = 0;
            if (length > 16) {
                std::size_t size = 16;
                while (size < 2 * static_cast<std::size_t>(length)) size *= 2;
                if (local.size() < size) local.resize(size, {0, 0});
                localMask = size - 1;
            }
            std::uint32_t c = part.candidateBegin;
            for (std::uint32_t v = part.vertexBegin; v < part.vertexEnd; ++v) {
                const double* p = Point(vertices[v]);
                if (c < part.candidateEnd && candidates[c].vertex == v) {
                    const std::uint32_t first = firstSame[c++];
                    ids[v] = first == v ? NewId(vertices[v]) : ids[first];
                } else if (length <= 16) {
                    std::uint32_t id = kNone;
                    for (std::uint32_t w = part.vertexBegin; w < v && id == kNone; ++w) {
                        if (ComparePoint(Point(vertices[w]), p) == 0) id = ids[w];
                    }
                    ids[v] = id != kNone ? id : NewId(vertices[v]);
                } else {
                    std::size_t slot = static_cast<std::size_t>(HashPoint(p)) & localMask;
                    while (true) {
                        auto& entry = local[slot];
                        if (entry.first != partStamp) {
                            entry = {partStamp, NewId(vertices[v])};
                            ids[v] = entry.second;
                            break;
                        }
                        if (ComparePoint(IdPoint(entry.second), p) == 0) {
                            ids[v] = entry.second;
                            break;
                        }
                        slot = (slot + 1) & localMask;
                    }
                }
            }
        }
    }

    // a ring of fewer than three distinct points (A B A B A) is written as it is
    void DemoteDegenerateRings() {
        for (Part& part : parts) {
            if (part.kind != PartKind::kRing || !part.general) continue;
            const std::uint32_t* v = ids.data() + part.vertexBegin;
            const std::uint32_t n = part.vertexEnd - part.vertexBegin - 1;
            std::uint32_t other = kNone;
            bool third = false;
            for (std::uint32_t t = 1; t < n && !third; ++t) {
                if (v[t] == v[0]) continue;
                if (other == kNone) {
                    other = v[t];
                } else if (v[t] != other) {
                    third = true;
                }
            }
            if (!third) part.kind = PartKind::kFixed;
        }
    }

    // A vertex is a junction where an arc must end: at the ends of a line, at every vertex of a
    // fixed part, and where the parts that pass through a point do not all have the same two
    // neighbours there (a shared run begins or ends, or lines cross at a vertex).
    void FindJunctions() {
        const std::size_t idCount = idPoint.size();
        junction.assign(idCount, 0);
        seen.assign(idCount, 0);
        RawArray<std::uint64_t> neighbours;  // per id seen: the ids of its neighbours on the first part through it
        neighbours.Reset(idCount);
        const auto visit = [&](std::uint32_t id, std::uint32_t a, std::uint32_t b) {
            if (a > b) std::swap(a, b);
            const std::uint64_t pair = (static_cast<std::uint64_t>(a) << 32) | b;
            if (seen[id] == 0) {
                neighbours[id] = pair;
                seen[id] = 1;
            } else {
                seen[id] = 2;
                if (neighbours[id] != pair) junction[id] = 1;
            }
        };
        for (const Part& part : parts) {
            if (!part.general) continue;
            const std::uint32_t* v = ids.data() + part.vertexBegin;
            const std::uint32_t count = part.vertexEnd - part.vertexBegin;
            switch (part.kind) {
                case PartKind::kFixed:
                    for (std::uint32_t t = 0; t < count; ++t) {
                        junction[v[t]] = 1;
                        seen[v[t]] = 2;
                    }
                    break;
                case PartKind::kLine:
                    for (std::uint32_t t = 1; t + 1 < count; ++t) visit(v[t], v[t - 1], v[t + 1]);
                    for (std::uint32_t t : {0u, count - 1}) {
                        junction[v[t]] = 1;
                        seen[v[t]] = 2;
                    }
                    break;
                case PartKind::kRing: {
                    const std::uint32_t n = count - 1;
                    for (std::uint32_t t = 0; t < n; ++t)
                        visit(v[t], v[t == 0 ? n - 1 : t - 1], v[t + 1 == n ? 0 : t + 1]);
                    break;
                }
            }
        }
    }

    // whether a sequence of `size` points (pointAt(t) the t-th) reads the same way forward as an
    // arc's stored direction: the end with the lexicographically smaller point first, looking
    // further inwards on a tie
    template <class PointAt>
    static bool ForwardBy(std::size_t size, PointAt pointAt) {
        for (std::size_t t = 0, u = size - 1; t < u; ++t, --u) {
            const int order = ComparePoint(pointAt(t), pointAt(u));
            if (order != 0) return order < 0;
        }
        return true;
    }

    bool Forward(const std::vector<std::uint32_t>& s) const {
        return ForwardBy(s.size(), [&](std::size_t t) { return IdPoint(s[t]); });
    }

    // Simplifies a local part (not one too small to simplify) as the one arc it is, on the stack:
    // the arc runs from the part's first vertex, or a ring's from the start of its least rotation,
    // in the stored direction of arcs. Its vertices are distinct (but for a ring's closing one), so
    // a ring's least rotation starts at its least vertex, and a ring of three keeps them all: each
    // chord would run back along the ring's third segment. Returns the positions of the kept
    // vertices in the part, a bit each (a line's last one left out: it is always kept).
    std::uint32_t SimplifyLocalPart(const Part& part, const std::uint32_t* v) {
        const std::uint32_t count = part.vertexEnd - part.vertexBegin;
        const bool isRing = part.kind == PartKind::kRing;
        if (isRing && count == 4) return 7;
        const std::uint32_t n = isRing ? count - 1 : count;
        const std::uint32_t start = isRing ? LeastVertex([v](std::uint32_t t) { return v[t]; }, n) : 0;
        const auto at = [&](std::uint32_t t) { return v[start + t < n ? start + t : start + t - n]; };
        const bool forward = ForwardBy(count, [&](std::size_t t) { return Point(at(static_cast<std::uint32_t>(t))); });
        double local[2 * kSmallPart];
        std::uint32_t links[kSmallPart];
        for (std::uint32_t t = 0; t < count; ++t) {
            const double* p = Point(at(forward ? t : count - 1 - t));
            local[2 * t] = p[0];
            local[2 * t + 1] = p[1];
            links[t] = t + 1 < count ? t + 1 : t;
        }
        SmallStack<kSmallPart> waiting;
        if (isRing && StrictlyConvex(local, n)) {
            // Every chord of a strictly convex ring (and of what it becomes) leaves the replaced
            // vertices strictly on one side of its line and the others strictly on the other: it
            // meets no other segment, and no vertex lies between it and what it replaces, but when
            // the others are just the one segment that runs back along it.
            std::uint32_t present = n;
            SplitArc(
                local, links, 0, count, waiting,
                [&](std::uint32_t i, std::uint32_t j, const double*, double) { return present - (j - i - 1) >= 3; },
                [&](std::uint32_t i, const double*, const double*) { present -= links[i] - i - 1; });
        } else {
            SplitArc(
                local, links, 0, count, waiting,
                [&](std::uint32_t i, std::uint32_t j, const double* bounds, double far2) {
                    return OwnChordFits(local, links, count, i, j, bounds, far2);
                },
                [](std::uint32_t, const double*, const double*) {});
        }
        // the kept positions: vertex t of the arc is vertex start + t of the part (start +
        // count - 1 - t against its direction), round a ring's n
        std::uint32_t kept = 0;
        for (std::uint32_t t = 0;; t = links[t]) {
            std::uint32_t position = forward ? start + t : start + count - 1 - t;
            if (position >= n) position -= n;
            kept |= 1u << position;
            if (t == count - 1) break;
        }
        if (!isRing) kept &= ~(1u << (n - 1));
        return kept;
    }

    // writes a local part's kept vertices (v: the input indices of its vertices) from the mask
    // of their positions, in the order of the part; a ring closes on its first
    template <class Write>
    static void WriteLocalPart(const Part& part, const std::uint32_t* v, std::uint32_t kept, Write& write) {
        for (std::uint32_t mask = kept; mask != 0; mask &= mask - 1) write(v[FirstSetBit(mask)]);
        const std::uint32_t count = part.vertexEnd - part.vertexBegin;
        if (part.kind == PartKind::kRing) {
            write((kept & 1u) != 0 ? part.end - 1 : v[FirstSetBit(kept)]);
        } else {
            write(v[count - 1]);
        }
    }

    std::uint32_t NewArc(const std::vector<std::uint32_t>& s, bool fixed, std::uint32_t part) {
        const auto a = static_cast<std::uint32_t>(arcs.size());
        arcs.push_back({static_cast<std::uint32_t>(arcIds.size()), static_cast<std::uint32_t>(s.size()), 0, part, fixed,
                        false, false});
        arcIds.insert(arcIds.end(), s.begin(), s.end());
        return a;
    }

    // the arc with this id sequence (stored direction), made on first sight
    std::uint32_t FindArc(const std::vector<std::uint32_t>& s, std::uint32_t part,
                          std::vector<std::uint32_t>& firstWithHash, std::vector<std::uint32_t>& sameHash) {
        std::uint64_t h = s.size();
        for (std::uint32_t id : s) h = Mix(h * 0x9e3779b97f4a7c15ull + id);
        const std::size_t slot = static_cast<std::size_t>(h) & (firstWithHash.size() - 1);
        for (std::uint32_t a = firstWithHash[slot]; a != kNone; a = sameHash[a]) {
            const Arc& arc = arcs[a];
            if (arc.count != s.size()) continue;
            if (std::equal(s.begin(), s.end(), arcIds.begin() + arc.idBegin)) return a;
        }
        const std::uint32_t a = NewArc(s, false, part);
        if (sameHash.size() < arcs.size()) sameHash.resize(arcs.size(), kNone);
        sameHash[a] = firstWithHash[slot];
        firstWithHash[slot] = a;
        return a;
    }

    // splits every part into arcs between junctions; arcs with the same vertices (either way
    // round) are one arc, looked up only when one of their vertices is on another part too
    void BuildArcs() {
        arcs.clear();
        arcIds.clear();
        refs.clear();
        std::size_t general = 0;
        for (const Part& part : parts) general += part.general ? 1 : 0;
        std::size_t capacity = 16;
        while (capacity < 2 * general) capacity *= 2;
        std::vector<std::uint32_t> firstWithHash(capacity, kNone);
        std::vector<std::uint32_t> sameHash;
        std::vector<std::uint32_t> s;
        std::vector<std::uint32_t> stops;
        std::vector<std::uint32_t> lastPart;  // per arc: the last part that ran through it
        for (Part& part : parts) {
            const auto partIndex = static_cast<std::uint32_t>(&part - parts.data());
            if (part.local) continue;
            part.first = part.last = static_cast<std::uint32_t>(refs.size());
            if (!part.general) {
                AddWholeArc(part, partIndex);
                continue;
            }
            const auto add = [&](std::uint32_t position) {
                // only an arc whose inner vertices are on other parts too can be another's
                bool shared = false;
                for (std::uint32_t id : s) shared = shared || (!junction[id] && seen[id] > 1);
                const bool forward = Forward(s);
                if (!forward) std::reverse(s.begin(), s.end());
                const std::uint32_t a =
                    shared ? FindArc(s, partIndex, firstWithHash, sameHash) : NewArc(s, false, partIndex);
                refs.push_back({a, position, !forward});
            };
            part.first = static_cast<std::uint32_t>(refs.size());
            const std::uint32_t* v = ids.data() + part.vertexBegin;
            const std::uint32_t count = part.vertexEnd - part.vertexBegin;
            if (count == 0) {
                // an empty part: nothing to write, nothing to keep clear of
            } else if (part.kind == PartKind::kFixed) {
                s.assign(v, v + count);
                refs.push_back({NewArc(s, true, partIndex), 0, false});
            } else if (part.kind == PartKind::kLine) {
                std::uint32_t from = 0;
                for (std::uint32_t t = 1; t < count; ++t) {
                    if (!junction[v[t]]) continue;
                    s.assign(v + from, v + t + 1);
                    add(from);
                    from = t;
                }
            } else {
                const std::uint32_t n = count - 1;
                stops.clear();
                for (std::uint32_t t = 0; t < n; ++t) {
                    if (junction[v[t]]) stops.push_back(t);
                }
                if (stops.empty()) {
                    // no junction: the ring is one closed arc from the start of its least
                    // rotation, so that every part with the same ring finds the same arc
                    stops.push_back(LeastRotation(v, n));
                }
                for (std::size_t q = 0; q < stops.size(); ++q) {
                    const std::uint32_t from = stops[q];
                    const std::uint32_t to = q + 1 < stops.size() ? stops[q + 1] : stops[0] + n;
                    s.clear();
                    for (std::uint32_t t = from; t <= to; ++t) s.push_back(v[t < n ? t : t - n]);
                    add(from);
                }
            }
            part.last = static_cast<std::uint32_t>(refs.size());
            // a part that runs through an arc twice (out along a path and back, or round twice)
            // is degenerate there: the arc stays as it is, or the part could fold onto itself
            for (std::uint32_t r = part.first; r < part.last; ++r) {
                const std::uint32_t a = refs[r].arc;
                if (lastPart.size() <= a) lastPart.resize(arcs.size(), kNone);
                if (lastPart[a] == partIndex) arcs[a].fixed = true;
                lastPart[a] = partIndex;
            }
        }
    }

    // The one arc of a part that is not general (it repeats no vertex, and no other part has any):
    // a line's from its first vertex, a ring's from the start of its least rotation (its least
    // vertex, all being distinct), in the stored direction of arcs, as for a local part; a part
    // too small to simplify is kept as it is.
    void AddWholeArc(Part& part, std::uint32_t partIndex) {
        const std::uint32_t count = part.vertexEnd - part.vertexBegin;
        if (count == 0) return;
        bool forward = true;
        std::uint32_t start = 0;
        if (part.kind != PartKind::kFixed) {
            const auto at = [&](std::uint32_t t) { return VertexAt(part, t); };
            start = part.kind == PartKind::kRing ? LeastVertex(at, count - 1) : 0;
            forward = ForwardBy(count, [&](std::size_t t) { return Point(at(WholePosition(part, start, t))); });
        }
        arcs.push_back({start, count, 0, partIndex, part.kind == PartKind::kFixed, true, !forward});
    }

    // the position in its part of vertex t of the part's whole arc from `start`, forward
    static std::uint32_t WholePosition(const Part& part, std::uint32_t start, std::size_t t) {
        const std::uint32_t n = part.kind == PartKind::kRing ? part.vertexEnd - part.vertexBegin - 1 : ~0u;
        const auto position = static_cast<std::uint32_t>(start + t);
        return position < n ? position : position - n;
    }

    // Whether the ring of the n distinct points at xy (two coordinates each) is strictly convex:
    // it turns the same way, never straight on, at every vertex, and turns round once, which the
    // direction of its edges along x changing twice tells (a ring that turns one way round k
    // times changes it 2k times).
    static bool StrictlyConvex(const double* xy, std::uint32_t n) {
        const auto at = [&](std::uint32_t t) { return xy + 2 * static_cast<std::size_t>(t < n ? t : t - n); };
        const int turn = Orientation(at(n - 1), at(0), at(1));
        if (turn == 0) return false;
        int changes = 0, last = 0;
        for (std::uint32_t t = 0; t < n; ++t) {
            if (t > 0 && Orientation(at(t - 1), at(t), at(t + 1)) != turn) return false;
            const double dx = at(t + 1)[0] - at(t)[0];
            const int direction = dx > 0.0 ? 1 : dx < 0.0 ? -1 : 0;
            if (direction == 0) continue;
            if (last != 0 && direction != last) ++changes;
            last = direction;
        }
        // the change from the last edge with a direction to the first one
        for (std::uint32_t t = 0; t < n; ++t) {
            const double dx = at(t + 1)[0] - at(t)[0];
            if (dx != 0.0) {
                if ((dx > 0.0 ? 1 : -1) != last) ++changes;
                break;
            }
        }
        return changes == 2;
    }

    // the position of the least of the n distinct vertices with input indices at(t)
    template <class At>
    std::uint32_t LeastVertex(const At& at, std::uint32_t n) const {
        std::uint32_t least = 0;
        for (std::uint32_t t = 1; t < n; ++t) {
            if (ComparePoint(Point(at(t)), Point(at(least))) < 0) least = t;
        }
        return least;
    }

    // the start of the lexicographically least rotation of the n vertices with ids v
    std::uint32_t LeastRotation(const std::uint32_t* v, std::uint32_t n) const {
        return LeastRotationBy(
            n, [this, v](std::uint32_t a, std::uint32_t b) { return ComparePoint(IdPoint(v[a]), IdPoint(v[b])); });
    }

    // Orders the arcs by their parts' places along a Hilbert curve (so that the index's nodes
    // hold neighbours, and a part's arcs stay together), gathers their coordinates in that order
    // and indexes their segments.
    void PlaceArcs() {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
        keys.reserve(arcs.size());
        for (std::size_t a = 0; a < arcs.size(); ++a)
            keys.push_back({PartKey(arcs[a].part), static_cast<std::uint32_t>(a)});
        std::sort(keys.begin(), keys.end());
        order.clear();
        for (const auto& key : keys) order.push_back(key.second);
        std::size_t total = 0;
        for (std::uint32_t a : order) {
            arcs[a].base = static_cast<std::uint32_t>(total);
            total += arcs[a].count;
        }
        indexed = static_cast<std::uint32_t>(total);
        arcXY.Reset(2 * total);
        next.Reset(total);
        rankBase.resize(order.size() + 1);
        constexpr std::size_t fanout = SegmentIndex::kFanout;
        nodeRank.Reset((total + fanout - 1) / fanout);
        for (std::size_t r = 0; r < order.size(); ++r) {
            const Arc& arc = arcs[order[r]];
            rankBase[r] = arc.base;
            // the nodes whose first vertex is in this arc
            for (std::size_t node = (arc.base + fanout - 1) / fanout; node * fanout < arc.base + arc.count; ++node)
                nodeRank[node] = static_cast<std::uint32_t>(r);
            double* out = &arcXY[2 * static_cast<std::size_t>(arc.base)];
            if (arc.whole) {
                const Part& part = parts[arc.part];
                const std::uint32_t n = part.kind == PartKind::kRing ? arc.count - 1 : arc.count;
                const auto copy = [&](const auto& at) {
                    std::uint32_t position = WholePosition(part, arc.idBegin, arc.reversed ? arc.count - 1 : 0);
                    for (std::uint32_t t = 0; t < arc.count; ++t) {
                        const double* p = Point(at(position));
                        out[2 * t] = p[0];
                        out[2 * t + 1] = p[1];
                        if (arc.reversed) {
                            position = position == 0 ? n - 1 : position - 1;
                        } else {
                            position = position + 1 == n ? 0 : position + 1;
                        }
                    }
                };
                if (part.dense) {
                    copy([&](std::uint32_t t) { return part.begin + t; });
                } else {
                    const std::uint32_t* v = vertices.data() + part.vertexBegin;
                    copy([v](std::uint32_t t) { return v[t]; });
                }
            } else {
                for (std::uint32_t t = 0; t < arc.count; ++t) {
                    const double* p = IdPoint(arcIds[arc.idBegin + t]);
                    out[2 * t] = p[0];
                    out[2 * t + 1] = p[1];
                }
            }
            for (std::uint32_t t = 0; t + 1 < arc.count; ++t) next[arc.base + t] = arc.base + t + 1;
            const std::uint32_t last = arc.base + arc.count - 1;
            next[last] = arc.count > 1 ? last : kPoint;
        }
        rankBase[order.size()] = static_cast<std::uint32_t>(total);
        // The index keeps no box per segment: a leaf is tested from its two points (see
        // ChordFits), and the nodes above hold the boxes of runs of kFanout segments. A leaf is
        // the segment from its vertex to the next; an arc's last vertex starts none, but an arc of
        // one point is a point that others must keep clear of.
        std::vector<Box> nodes((indexed + fanout - 1) / fanout, Box::Empty());
        constexpr double inf = std::numeric_limits<double>::infinity();
        for (std::size_t node = 0; node < nodes.size(); ++node) {
            double loX = inf, loY = inf, hiX = -inf, hiY = -inf;
            const std::size_t end = std::min<std::size_t>((node + 1) * fanout, indexed);
            for (std::size_t k = node * fanout; k < end; ++k) {
                const double* p = &arcXY[2 * k];
                const double* q = SegmentEnd(static_cast<std::uint32_t>(k));
                if (q == nullptr) continue;
                loX = std::min(loX, std::min(p[0], q[0]));
                loY = std::min(loY, std::min(p[1], q[1]));
                hiX = std::max(hiX, std::max(p[0], q[0]));
                hiY = std::max(hiY, std::max(p[1], q[1]));
            }
            if (loX <= hiX) nodes[node] = {FloatDown(loX), FloatDown(loY), FloatUp(hiX), FloatUp(hiY)};
        }
        index.BuildOverLeaves(indexed, std::move(nodes));
        // the vertices of the arcs a part owns (that it ran through first) are consecutive: they
        // were made one after the other and share the part's key
        partLeaves.assign(parts.size(), {kNone, 0});
        for (std::uint32_t a : order) {
            auto& range = partLeaves[arcs[a].part];
            range.first = std::min(range.first, arcs[a].base);
            range.second = std::max(range.second, arcs[a].base + arcs[a].count);
        }
        chainStamp.assign(2 * arcs.size(), 0);
        stamp = 0;
    }

    // the far end of the segment that placed vertex k starts (k itself for a point), or none
    const double* SegmentEnd(std::uint32_t k) const {
        const std::uint32_t to = next[k];
        if (to == k || to == kGone) return nullptr;
        return &arcXY[2 * static_cast<std::size_t>(to == kPoint ? k : to)];
    }

    // the place in `order` of the arc that placed vertex k belongs to
    std::uint32_t RankOf(std::uint32_t k) const {
        std::uint32_t r = nodeRank[k / SegmentIndex::kFanout];
        while (rankBase[r + 1] <= k) ++r;
        return r;
    }

    // Whether the chord from vertex i to vertex j of one arc (j > i + 1; every vertex between
    // them within sqrt(far2) of it, inside `bounds`) may replace the vertices between them: it
    // meets no segment there is now other than at an endpoint both share, and the region between
    // the chord and the vertices it replaces holds no other vertex.
    //
    // Only what lies in the strip within sqrt(far2) of the chord's line can meet the chord or lie
    // in that region, so the search keeps to it. And since the chord is checked against every
    // segment there, and segments never cross the part being replaced, every connected chain of
    // segments (another arc, or this arc before i or after j) lies wholly inside the region or
    // wholly outside it: one vertex of each chain decides, with one winding number.
    bool ChordFits(std::uint32_t arc, std::uint32_t i, std::uint32_t j, const double* bounds, double far2) {
        const ChordGeometry chord(&arcXY[2 * static_cast<std::size_t>(i)], &arcXY[2 * static_cast<std::size_t>(j)],
                                  bounds, far2);
        const double* a = chord.a;
        const double* b = chord.b;
        const std::uint32_t own = arcs[arc].base, ownEnd = own + arcs[arc].count, rank = RankOf(own);
        ++stamp;
        if (stamp == 0) {
            std::fill(chainStamp.begin(), chainStamp.end(), 0);
            std::fill(partStamp.begin(), partStamp.end(), 0);
            stamp = 1;
        }
        // the side of the chord's line that the last segment's end lies on, for a segment from there
        std::uint32_t known = kNone;
        int side = 0;
        // (the segments being replaced, from i to j, are passed over by the searches)
        const auto visit = [&](std::uint32_t k) {
            const double* p = &arcXY[2 * static_cast<std::size_t>(k)];
            const double* q = SegmentEnd(k);
            const int sideP = known == k ? side : Orientation(a, b, p);
            side = Orientation(a, b, q);
            known = next[k];
            if (MeetBeyondSharedEndpointGiven(a, b, p, q, sideP, side)) return false;
            // the chains: this arc before i, this arc from j on, and every other arc
            const std::uint32_t chain = k >= own && k < ownEnd ? 2 * rank + (k > i ? 1 : 0) : 2 * RankOf(k);
            if (chainStamp[chain] == stamp) return true;
            const double* e = ChainVertex(a, b, p, q);
            if (e == nullptr) return true;  // a segment from end to end: met above
            chainStamp[chain] = stamp;
            return !chord.Inside(e, j - i + 1);
        };
        const Box query{FloatDown(bounds[0]), FloatDown(bounds[1]), FloatUp(bounds[2]), FloatUp(bounds[3])};
        const auto keep = [&](const Box& box) {
            const double hx = 0.5 * (static_cast<double>(box.maxX) - static_cast<double>(box.minX));
            const double hy = 0.5 * (static_cast<double>(box.maxY) - static_cast<double>(box.minY));
            return chord.InStrip(static_cast<double>(box.minX) + hx, static_cast<double>(box.minY) + hy, hx, hy);
        };
        // a segment, tested from its points: its box meets the chord's bounds (everything that
        // can meet the chord or lie in the region it closes lies within them) and the strip
        const auto leafTest = [&](std::size_t leaf) {
            const double* p = &arcXY[2 * leaf];
            const double* q = SegmentEnd(static_cast<std::uint32_t>(leaf));
            if (q == nullptr) return false;
            const double loX = std::min(p[0], q[0]), hiX = std::max(p[0], q[0]);
            const double loY = std::min(p[1], q[1]), hiY = std::max(p[1], q[1]);
            if (loX > bounds[2] || hiX < bounds[0] || loY > bounds[3] || hiY < bounds[1]) return false;
            const double hx = 0.5 * (hiX - loX), hy = 0.5 * (hiY - loY);
            return chord.InStrip(loX + hx, loY + hy, hx, hy);
        };
        const auto leafVisit = [&](std::size_t leaf) { return visit(static_cast<std::uint32_t>(leaf)); };
        const std::uint32_t part = arcs[arc].part;
        // the segments being replaced are passed over (visit would take them), in every range
        if (overlaps[part] > kFew) return CrowdedChordFits(part, i, j, bounds, query, keep, leafTest, leafVisit);
        // The chord and the part it replaces lie in the box of the arc's first part, so only the
        // parts whose boxes meet that box can be in the way: the part itself and its few
        // neighbours, each of whose own arcs are one range of the index. (An arc that the part
        // shares belongs to a neighbour, which shares a point and so a box with it.)
        const auto range = [&](std::uint32_t q) {
            const auto& leaves = partLeaves[q];
            return leaves.first >= leaves.second ||
                   index.QueryLeavesInRange(leaves.first, std::min(leaves.second, indexed), query, keep, leafTest,
                                            leafVisit, i, j);
        };
        if (!range(part)) return false;
        for (std::uint32_t o = 0; o < overlaps[part]; ++o) {
            if (!range(overlapping[kFew * part + o])) return false;
        }
        return true;
    }

    // ChordFits for a part that meets no other: its own segments (the `count` vertices at xy, linked
    // by next) are all there is, looked at in their order
    bool OwnChordFits(const double* xy, const std::uint32_t* next, std::uint32_t count, std::uint32_t i,
                      std::uint32_t j, const double* bounds, double far2) const {
        const ChordGeometry chord(xy + 2 * static_cast<std::size_t>(i), xy + 2 * static_cast<std::size_t>(j), bounds,
                                  far2);
        bool decided[2] = {false, false};  // the chain before i, and the one from j on
        // the side of the chord's line that a segment's end lies on, for the next one's start
        std::uint32_t known = kNone;
        int side = 0;
        for (std::uint32_t k = 0; k + 1 < count; k = next[k]) {
            if (k >= i && k < j) continue;  // the segments being replaced
            const double* p = xy + 2 * static_cast<std::size_t>(k);
            const double* q = xy + 2 * static_cast<std::size_t>(next[k]);
            const int sideP = known == k ? side : Orientation(chord.a, chord.b, p);
            side = Orientation(chord.a, chord.b, q);
            known = next[k];
            if (MeetBeyondSharedEndpointGiven(chord.a, chord.b, p, q, sideP, side)) return false;
            bool& chain = decided[k > i ? 1 : 0];
            if (chain) continue;
            const double* e = ChainVertex(chord.a, chord.b, p, q);
            if (e == nullptr) continue;
            chain = true;
            if (chord.Inside(e, j - i + 1)) return false;
        }
        return true;
    }

    // ChordFits for a part whose box meets many others: the parts that can be in the way are
    // those whose boxes meet the chord's bounds, which the cells of the grid that the bounds cover
    // (and the huge boxes) hold; each of their arcs is one range of the index. Where the bounds
    // cover more than a few cells, a crowded one, or the huge boxes are many, the whole index.
    template <class Keep, class LeafTest, class Visit>
    bool CrowdedChordFits(std::uint32_t part, std::uint32_t i, std::uint32_t j, const double* bounds, const Box& query,
                          const Keep& keep, const LeafTest& leafTest, const Visit& visit) {
        const std::size_t x0 = boxGrid.Column(bounds[0]), x1 = boxGrid.Column(bounds[2]);
        const std::size_t y0 = boxGrid.Row(bounds[1]), y1 = boxGrid.Row(bounds[3]);
        bool few = (x1 - x0 + 1) * (y1 - y0 + 1) <= 4 && boxGrid.huge.size() <= kFew;
        for (std::size_t y = y0; y <= y1 && few; ++y) {
            for (std::size_t x = x0; x <= x1 && few; ++x) {
                const std::size_t c = y * boxGrid.columns + x;
                few = boxGrid.cellStart[c + 1] - boxGrid.cellStart[c] <= kCrowded;
            }
        }
        if (!few) return index.QueryLeaves(query, keep, leafTest, visit, i, j);
        if (partStamp.size() != parts.size()) partStamp.assign(parts.size(), 0);
        const std::uint32_t mark = stamp;  // this check's own, ChordFits has just taken it
        const auto range = [&](std::uint32_t q) {
            if (partStamp[q] == mark) return true;
            partStamp[q] = mark;
            const auto& b = partBoxes[q];
            if (b[0] > bounds[2] || b[2] < bounds[0] || b[1] > bounds[3] || b[3] < bounds[1]) return true;
            const auto& leaves = partLeaves[q];
            return leaves.first >= leaves.second ||
                   index.QueryLeavesInRange(leaves.first, std::min(leaves.second, indexed), query, keep, leafTest,
                                            visit, i, j);
        };
        if (!range(part)) return false;
        for (std::size_t y = y0; y <= y1; ++y) {
            for (std::size_t x = x0; x <= x1; ++x) {
                const std::size_t c = y * boxGrid.columns + x;
                for (std::uint32_t e = boxGrid.cellStart[c]; e < boxGrid.cellStart[c + 1]; ++e) {
                    if (!range(boxGrid.entries[e])) return false;
                }
            }
        }
        for (std::uint32_t q : boxGrid.huge) {
            if (!range(q)) return false;
        }
        return true;
    }

    // Whether the wide vertices of an arc can be told, and if so their count along it:
    // narrowBefore[t] is how many of the arc's inner vertices before position t are not wide. A
    // vertex is wide when its triangle with its two neighbours is more than 2 tol high over each
    // of its sides, with room for every rounding. A chord can only take out vertices that lie
    // within tol of it, with their neighbours, so each one's triangle lies in a strip 2 tol wide:
    // within a part whose inner vertices are all wide, every part Douglas-Peucker makes is
    // split, down to single segments, and keeps every vertex, without a chord to check. (So a
    // zig-zag wider than the tolerance costs one pass, not a split per vertex; the later one of
    // equal distances would peel it one vertex at a time.) The rounding of the distances is
    // bounded relative to the tolerance only while the arc spans less than 2^30 tol, and wide
    // vertices are told only then.
    bool CountNarrow(const double* p, std::uint32_t count) {
        double loX = p[0], loY = p[1], hiX = p[0], hiY = p[1];
        for (std::uint32_t t = 1; t < count; ++t) {
            loX = std::min(loX, p[2 * t]);
            hiX = std::max(hiX, p[2 * t]);
            loY = std::min(loY, p[2 * t + 1]);
            hiY = std::max(hiY, p[2 * t + 1]);
        }
        const double w = hiX - loX, h = hiY - loY;
        if (!(w * w + h * h <= 0x1p60 * tol2)) return false;
        narrowBefore.resize(count + 1);
        narrowBefore[0] = narrowBefore[1] = 0;
        const double limit = 4.0 * tol2 * (1.0 + 0x1p-16);
        for (std::uint32_t t = 1; t + 1 < count; ++t) {
            const double* u = p + 2 * (t - 1);
            const double* v = p + 2 * t;
            const double* q = p + 2 * (t + 1);
            const double ax = v[0] - u[0], ay = v[1] - u[1], bx = q[0] - u[0], by = q[1] - u[1];
            const double cx = q[0] - v[0], cy = q[1] - v[1];
            const double left = ax * by, right = ay * bx;
            // twice the area, less a bound on its rounding
            const double area = std::fabs(left - right) - 0x1p-40 * (std::fabs(left) + std::fabs(right));
            const double longest2 = std::max(std::max(ax * ax + ay * ay, bx * bx + by * by), cx * cx + cy * cy);
            const bool wide = area > 0.0 && area * area > limit * longest2;
            narrowBefore[t + 1] = narrowBefore[t] + (wide ? 0 : 1);
        }
        return true;
    }

    // every arc in the order of their places, and the kept points of the parts that are not
    // general as soon as their arcs are done
    void SimplifyArcs() {
        wholeKept.clear();
        for (std::uint32_t a : order) {
            SimplifyArc(a);
            if (arcs[a].whole && !arcs[a].fixed) KeepWhole(arcs[a]);
        }
    }

    // Douglas-Peucker on one placed arc, its chords checked through the index
    void SimplifyArc(std::uint32_t a) {
        const Arc& arc = arcs[a];
        if (arc.fixed || arc.count < 3) return;
        SplitArc(
            arcXY.data(), next.data(), arc.base, arc.count, pending,
            [&](std::uint32_t i, std::uint32_t j, const double* bounds, double far2) {
                return ChordFits(a, i, j, bounds, far2);
            },
            [&](std::uint32_t i, const double* pa, const double* pb) { index.Replace(i, BoxOf(pa, pb)); });
    }

    // Douglas-Peucker on the arc of `count` vertices from `base` (coordinates at xy, two a vertex,
    // and links to the next vertex still there at next): a part whose farthest point lies beyond
    // the tolerance is split there; a part within it is replaced by its chord when
    // fits(i, j, bounds, far2) says the chord fits, and split at its farthest point otherwise.
    // replaced(i, pa, pb) is told of each chord taken, after next[i] has become its end.
    // (`pending` holds the parts waiting; a local part's search is the portable one, which the
    // vector kernels match, for its few points)
    template <class Pending, class Fits, class Replaced>
    void SplitArc(const double* xy, std::uint32_t* next, std::uint32_t base, std::uint32_t count, Pending& pending,
                  Fits&& fits, Replaced&& replaced) {
        constexpr bool small = !std::is_same_v<Pending, std::vector<std::pair<std::uint32_t, std::uint32_t>>>;
        // whether the wide vertices are counted (see CountNarrow): not until parts split at their
        // first or last inner vertex (as a zig-zag is at every split) have cost twice the arc's
        // length, which pays for the count
        enum { kUncounted, kCounted, kUncountable } wide = count >= kWideRun ? kUncounted : kUncountable;
        std::size_t peeled = 0;
        pending.clear();
        pending.push_back({base, base + count - 1});
        while (!pending.empty()) {
            const auto [i, j] = pending.back();
            pending.pop_back();
            if (j - i < 2) continue;
            // a part all of whose inner vertices are wide keeps every vertex (see CountNarrow)
            if (wide == kCounted && narrowBefore[j - base] == narrowBefore[i + 1 - base]) continue;
            const double* pa = xy + 2 * static_cast<std::size_t>(i);
            const double* pb = xy + 2 * static_cast<std::size_t>(j);
            double bounds[4] = {std::min(pa[0], pb[0]), std::min(pa[1], pb[1]), std::max(pa[0], pb[0]),
                                std::max(pa[1], pb[1])};
            // the farthest point from the segment, the later one of equal distances; distances
            // are compared times the chord's squared length, which saves a division per point
            const double vx = pb[0] - pa[0], vy = pb[1] - pa[1];
            const double length2 = vx * vx + vy * vy;
            const double scale = length2 > 0.0 ? length2 : 1.0;
            double best = -1.0;
            std::uint32_t key = i + 1;
            if constexpr (small) {
                SegmentFarthest(xy, i + 1, j, pa, pb, best, key, bounds);
            } else {
                FarthestFromSegment(xy, i + 1, j, pa, pb, best, key, bounds);
            }
            best /= scale;
            // a part whose ends coincide (a closed arc, or a spike out and back) has no chord to
            // offer: it is split at its farthest point, so that no segment of length 0 is written
            if (best > tol2 || SamePoint(pa, pb) || !fits(i, j, bounds, best)) {
                // A part that lies on its chord and may not be replaced by it meets another
                // segment (input that breaks the rules): every point ties at distance 0, and
                // the later one would peel the part one vertex a time, each time searching it
                // whole. It is split in the middle instead.
                if (best == 0.0) key = i + (j - i) / 2;
                if (wide == kUncounted && best > tol2 && (key == i + 1 || key == j - 1) &&
                    (peeled += j - i) >= 2 * static_cast<std::size_t>(count)) {
                    wide = CountNarrow(xy + 2 * static_cast<std::size_t>(base), count) ? kCounted : kUncountable;
                }
                pending.push_back({key, j});
                pending.push_back({i, key});
                continue;
            }
            for (std::uint32_t k = i + 1; k < j; ++k) next[k] = kGone;
            next[i] = j;
            replaced(i, pa, pb);
        }
    }

    // the kept input indices of the part that is not general and runs through the whole arc,
    // just simplified, while its links are at hand: in `wholeKept`, from the part's `first` to
    // its `last`
    void KeepWhole(const Arc& arc) {
        Part& part = parts[arc.part];
        const std::uint32_t count = part.vertexEnd - part.vertexBegin;
        const bool isRing = part.kind == PartKind::kRing;
        positions.clear();
        AddPositions(next.data(), arc.base, arc.count, arc.idBegin, arc.reversed, isRing, isRing ? count - 1 : count);
        part.first = static_cast<std::uint32_t>(wholeKept.size());
        const auto keep = [&](std::uint32_t p) { wholeKept.push_back(p); };
        WritePositions(
            part, [&](std::uint32_t t) { return VertexAt(part, t); }, keep);
        part.last = static_cast<std::uint32_t>(wholeKept.size());
    }

    // the kept input indices of every part, in the part's order; a ring starts at its kept
    // vertex that comes first in the input and closes on it
    template <class Write, class EndPart>
    void WriteParts(Write& write, EndPart& endPart) {
        for (const Part& part : parts) {
            if (part.kind == PartKind::kFixed) {
                for (std::uint32_t p = part.begin; p < part.end; ++p) write(p);
            } else if (part.local) {
                // its vertices again: its points, unless some repeat their neighbours
                std::uint32_t v[kSmallPart];
                const std::uint32_t count = part.vertexEnd - part.vertexBegin;
                if (count == part.end - part.begin) {
                    for (std::uint32_t t = 0; t < count; ++t) v[t] = part.begin + t;
                } else {
                    MergeVertices(part, v);
                }
                WriteLocalPart(part, v, part.first, write);
            } else if (!part.general) {
                for (std::uint32_t q = part.first; q < part.last; ++q) write(wholeKept[q]);
            } else {
                positions.clear();
                const std::uint32_t count = part.vertexEnd - part.vertexBegin;
                const bool isRing = part.kind == PartKind::kRing;
                for (std::uint32_t r = part.first; r < part.last; ++r) {
                    const Arc& arc = arcs[refs[r].arc];
                    AddPositions(next.data(), arc.base, arc.count, refs[r].position, refs[r].reversed, isRing,
                                 isRing ? count - 1 : count);
                }
                WritePositions(
                    part, [v = vertices.data() + part.vertexBegin](std::uint32_t t) { return v[t]; }, write);
            }
            endPart();
        }
    }

    // Adds to `positions` the positions in its part of the vertices still there of an arc (of
    // `count` vertices from `base`, linked by next) that the part runs through from position
    // `from`, forward or against the arc's direction, its last vertex left to the next arc; a
    // ring's positions wrap round its n vertices.
    void AddPositions(const std::uint32_t* next, std::uint32_t base, std::uint32_t count, std::uint32_t from,
                      bool reversed, bool isRing, std::uint32_t n) {
        if (count < 2) return;
        const std::uint32_t last = base + count - 1;
        const auto add = [&](std::uint32_t t) {
            const std::uint32_t position = from + t;
            positions.push_back(isRing && position >= n ? position - n : position);
        };
        if (!reversed) {
            for (std::uint32_t k = base; k != last; k = next[k]) add(k - base);
            return;
        }
        reversedRun.clear();
        for (std::uint32_t k = next[base]; k != last; k = next[k]) reversedRun.push_back(last - k);
        add(0);
        for (std::size_t q = reversedRun.size(); q-- > 0;) add(reversedRun[q]);
    }

    // writes the part's vertices at `positions` (at(t): the input index of its vertex t)
    template <class At, class Write>
    void WritePositions(const Part& part, const At& v, Write& write) const {
        if (part.kind != PartKind::kRing) {
            for (std::uint32_t position : positions) write(v(position));
            write(v(part.vertexEnd - part.vertexBegin - 1));
            return;
        }
        // the positions run round the ring from its first arc; start at the smallest
        const std::size_t start =
            static_cast<std::size_t>(std::min_element(positions.begin(), positions.end()) - positions.begin());
        for (std::size_t q = 0; q < positions.size(); ++q) {
            const std::size_t at = start + q < positions.size() ? start + q : start + q - positions.size();
            write(v(positions[at]));
        }
        write(positions[start] == 0 ? part.end - 1 : v(positions[start]));
    }
};

// The coordinates as doubles, after checking that every point the parts use is finite: the
// input itself when it is double and of moderate magnitude. Coordinates whose largest magnitude
// lies beyond 2^200 or below 2^-200 (whose squares or their products would overflow or underflow)
// are copied times the power of two that brings the largest to between 1 and 2, which is exact
// and changes no comparison; the tolerance is then scaled alike. The predicates are exact while
// every coordinate that is not 0 lies within 2^-400 to 2^400 after that, so the coordinates must
// lie within a factor 2^400 of the largest, or be 0.
struct Coordinates {
    const double* xy;
    int shift;  // the coordinates are the input's times 2^shift
};

// Each part's box (minX, minY, maxX, maxY, in the coordinates returned; inverted for an empty
// part) goes to `boxes` when it is given.
template <class T>
Coordinates ReadCoordinates(const T* data, std::size_t pointCount, const std::vector<std::uint32_t>& begins,
                            const std::vector<std::uint32_t>& ends, std::vector<double>& copy, const std::string& where,
                            std::vector<std::array<double, 4>>* boxes = nullptr) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double largest = 0.0, smallest = inf;
    if (boxes != nullptr) boxes->resize(begins.size());
    for (std::size_t part = 0; part < begins.size(); ++part) {
        double loX = inf, loY = inf, hiX = -inf, hiY = -inf;
        for (std::size_t p = begins[part]; p < ends[part]; ++p) {
            const double x = static_cast<double>(data[2 * p]), y = static_cast<double>(data[2 * p + 1]);
            const double mx = std::fabs(x), my = std::fabs(y);
            if (!(mx <= std::numeric_limits<double>::max()) || !(my <= std::numeric_limits<double>::max())) {
                throw std::invalid_argument(where + "point " + std::to_string(p) +
                                            " has a coordinate that is not finite");
            }
            largest = std::max(largest, std::max(mx, my));
            smallest = std::min(smallest, std::min(mx != 0.0 ? mx : inf, my != 0.0 ? my : inf));
            loX = std::min(loX, x);
            loY = std::min(loY, y);
            hiX = std::max(hiX, x);
            hiY = std::max(hiY, y);
        }
        if (boxes != nullptr) (*boxes)[part] = {loX, loY, hiX, hiY};
    }
    int shift = 0;
    if (largest > 0x1p200 || (largest > 0.0 && largest < 0x1p-200)) {
        std::frexp(largest, &shift);
        shift = 1 - shift;
    }
    if (std::ldexp(smallest, shift) < 0x1p-400) {
        // the first point with a coordinate of that magnitude
        std::size_t smallestPoint = 0;
        for (std::size_t part = 0; part < begins.size() && smallestPoint == 0; ++part) {
            for (std::size_t p = begins[part]; p < ends[part]; ++p) {
                if (std::fabs(static_cast<double>(data[2 * p])) == smallest ||
                    std::fabs(static_cast<double>(data[2 * p + 1])) == smallest) {
                    smallestPoint = p + 1;
                    break;
                }
            }
        }
        throw std::invalid_argument(where + "point " + std::to_string(smallestPoint - 1) +
                                    " has a coordinate less than 2^-400 times the largest in magnitude, and not 0");
    }
    if (boxes != nullptr && shift != 0) {
        for (auto& box : *boxes) {
            for (double& v : box) v = std::ldexp(v, shift);
        }
    }
    if constexpr (std::is_same_v<T, double>) {
        if (shift == 0) return {data, 0};
    }
    copy.resize(2 * pointCount);
    for (std::size_t i = 0; i < 2 * pointCount; ++i) copy[i] = std::ldexp(static_cast<double>(data[i]), shift);
    return {copy.data(), shift};
}

template <class T>
bool SameInputPoint(const T* data, std::size_t p, std::size_t q) {
    return data[2 * p] == data[2 * q] && data[2 * p + 1] == data[2 * q + 1];
}

}  // namespace lomir::detail::topology
