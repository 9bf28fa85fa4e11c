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

namespace lomir::detail::topology {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

enum class PartKind : unsigned char { kLine, kRing, kFixed };

struct Part {
    std::uint32_t begin, end;              // its input points [begin, end)
    std::uint32_t vertexBegin, vertexEnd;  // its vertices, equal neighbours merged, in `vertices`
    std::uint32_t refBegin, refEnd;        // its arcs in order, in `refs`
    PartKind kind;
    bool local;  // simplified on its own, from its own segments (small, and meets no other part)
};

// a part's use of an arc: which arc, where in the part the use starts (a vertex position) and
// whether the part runs through it against the arc's stored direction
struct ArcRef {
    std::uint32_t arc;
    std::uint32_t position;
    bool reversed;
};

struct Arc {
    std::uint32_t idBegin, count;  // its vertex ids in `arcIds`
    std::uint32_t base;            // its first vertex in the simplification arrays
    std::uint32_t part;            // the first part that runs through it
    bool fixed;                    // kept as it is (a part too small to simplify, or a degenerate run)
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

// Simplifies a set of parts given as point ranges of one coordinate array; `kept` then holds,
// part by part, the input indices of the points to write.
class Simplifier {
public:
    // xy: two doubles per point; begins, ends: the parts' point ranges; ring[i]: whether part i
    // is a ring (closed, four points or more); tol2: the squared tolerance (> 0)
    void Run(const double* xy, const std::vector<std::uint32_t>& begins, const std::vector<std::uint32_t>& ends,
             const std::vector<unsigned char>& ring, double tol2) {
        this->xy = xy;
        this->tol2 = tol2;
        ReadParts(begins, ends, ring);
        FindOverlaps();
        MarkLocalParts();
        NumberVertices();
        DemoteDegenerateRings();
        FindJunctions();
        BuildArcs();
        PlaceArcs();
        for (std::uint32_t a : order) SimplifyArc(a);
        WriteParts();
    }

    // the kept input indices of part i: kept[keptOffsets[i]] to kept[keptOffsets[i + 1]]
    std::vector<std::uint32_t> kept;
    std::vector<std::size_t> keptOffsets;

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
    std::vector<std::uint32_t> vertices;           // input indices of the parts' vertices
    RawArray<std::uint32_t> ids;                   // the vertex id of each of them (equal points, equal ids)
    std::vector<std::uint32_t> idPoint;            // an input point of each id
    std::vector<unsigned char> junction;           // per id: an arc ends there
    std::vector<unsigned char> seen;               // per id: how often parts pass through it (2 = more than once)
    ContestedGrid grid;
    BoxGrid boxGrid;
    std::vector<std::uint32_t> partStamp;  // per part: the chord check that last looked at it

    std::vector<Arc> arcs;
    std::vector<std::uint32_t> arcIds;
    std::vector<ArcRef> refs;
    std::vector<std::uint32_t> order;  // the arcs in the order they are placed in
    std::uint32_t indexed = 0;         // vertices of the arcs in the index: the first `indexed`
    std::uint32_t scratchArc = 0;      // the arc that local parts are simplified in, one at a time

    // per vertex of the placed arcs: coordinates, its arc, whether it is still there, and the
    // next vertex still there in its arc (itself for an arc's last vertex)
    RawArray<double> arcXY;
    RawArray<std::uint32_t> arcOf;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> partLeaves;  // per part: the vertices of its own arcs
    std::vector<unsigned char> present;
    RawArray<std::uint32_t> next;
    SegmentIndex index;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;
    std::vector<std::uint32_t> chainStamp;    // per arc, two chains: the check that last decided it
    std::vector<std::uint32_t> positions;     // the kept positions of the part being written
    std::vector<std::uint32_t> narrowBefore;  // per position of the arc being simplified (CountNarrow)
    std::uint32_t stamp = 0;

    const double* Point(std::uint32_t input) const { return xy + 2 * static_cast<std::size_t>(input); }
    const double* IdPoint(std::uint32_t id) const { return Point(idPoint[id]); }

    // each part's vertices, equal neighbours merged (the first point of a part stays its first,
    // elsewhere the last of equal neighbours stands for them, so that a part ends on its last
    // point), and each part's box
    void ReadParts(const std::vector<std::uint32_t>& begins, const std::vector<std::uint32_t>& ends,
                   const std::vector<unsigned char>& ring) {
        parts.resize(begins.size());
        partBoxes.resize(begins.size());
        std::size_t total = 0;
        for (std::size_t i = 0; i < begins.size(); ++i) total += ends[i] - begins[i];
        vertices.clear();
        vertices.reserve(total);
        for (std::size_t i = 0; i < begins.size(); ++i) {
            Part& part = parts[i];
            part.begin = begins[i];
            part.end = ends[i];
            part.vertexBegin = static_cast<std::uint32_t>(vertices.size());
            constexpr double inf = std::numeric_limits<double>::infinity();
            std::array<double, 4> box = {inf, inf, -inf, -inf};
            for (std::uint32_t p = part.begin; p < part.end; ++p) {
                const double* q = Point(p);
                box = {std::min(box[0], q[0]), std::min(box[1], q[1]), std::max(box[2], q[0]), std::max(box[3], q[1])};
                if (p > part.begin && ComparePoint(Point(vertices.back()), q) == 0) {
                    if (vertices.size() - part.vertexBegin > 1) vertices.back() = p;
                    continue;
                }
                vertices.push_back(p);
            }
            partBoxes[i] = box;
            part.vertexEnd = static_cast<std::uint32_t>(vertices.size());
            const std::uint32_t count = part.vertexEnd - part.vertexBegin;
            if (ring[i]) {
                // a ring's last vertex repeats its first; it needs three others
                part.kind = count >= 4 ? PartKind::kRing : PartKind::kFixed;
            } else {
                part.kind = count >= 2 ? PartKind::kLine : PartKind::kFixed;
            }
        }
        grid.Build(partBoxes, total);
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
            if (parts[i].vertexEnd == parts[i].vertexBegin) continue;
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
            if (parts[i].vertexEnd == parts[i].vertexBegin) continue;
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
                if (parts[i].vertexEnd == parts[i].vertexBegin || how[i] == 2) continue;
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
                if (how[i] >= least && parts[i].vertexEnd > parts[i].vertexBegin)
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
                if (how[i] == 0 && parts[i].vertexEnd > parts[i].vertexBegin && overlaps[i] <= kFew)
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

    // Equal points get equal ids. A point in a contested cell is looked up in one table for the
    // whole set; any other point can only repeat a point of its own part, which a small table of
    // the part's own (or a plain comparison, for a short part) finds.
    void NumberVertices() {
        const std::size_t count = vertices.size();
        ids.Reset(count);
        idPoint.clear();
        idPoint.reserve(count);
        RawArray<unsigned char> shared;
        shared.Reset(count);
        std::size_t sharedCount = 0;
        for (const Part& part : parts) {
            const std::size_t i = static_cast<std::size_t>(&part - parts.data());
            if (part.local) continue;
            if (alone[i]) {
                std::fill(shared.data() + part.vertexBegin, shared.data() + part.vertexEnd, 0);
                continue;
            }
            // a point can be on another part only inside that part's box
            for (std::uint32_t v = part.vertexBegin; v < part.vertexEnd; ++v) {
                const double* p = Point(vertices[v]);
                bool candidate = grid.Contested(p);
                if (candidate && overlaps[i] <= kFew) {
                    candidate = false;
                    for (std::uint32_t o = 0; o < overlaps[i] && !candidate; ++o) {
                        const auto& b = partBoxes[overlapping[kFew * i + o]];
                        candidate = p[0] >= b[0] && p[0] <= b[2] && p[1] >= b[1] && p[1] <= b[3];
                    }
                }
                shared[v] = candidate;
                sharedCount += candidate;
            }
        }
        std::size_t capacity = 16;
        while (capacity < 2 * sharedCount) capacity *= 2;
        std::vector<std::uint32_t> table(capacity, kNone);
        // the part's table: slots of (part stamp, id), reused from part to part
        std::vector<std::pair<std::uint32_t, std::uint32_t>> local;
        std::uint32_t partStamp = 0;
        for (const Part& part : parts) {
            if (part.local) continue;
            ++partStamp;
            const std::uint32_t length = part.vertexEnd - part.vertexBegin;
            std::size_t localMask = 0;
            if (length > 16) {
                std::size_t size = 16;
                while (size < 2 * static_cast<std::size_t>(length)) size *= 2;
                if (local.size() < size) local.resize(size, {0, 0});
                localMask = size - 1;
            }
            for (std::uint32_t v = part.vertexBegin; v < part.vertexEnd; ++v) {
                const double* p = Point(vertices[v]);
                if (shared[v]) {
                    ids[v] = Find(table, capacity - 1, p, vertices[v]);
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

    // the id of point p (input index `point`) in the shared table, made on first sight
    std::uint32_t Find(std::vector<std::uint32_t>& table, std::size_t mask, const double* p, std::uint32_t point) {
        std::size_t slot = static_cast<std::size_t>(HashPoint(p)) & mask;
        while (true) {
            const std::uint32_t id = table[slot];
            if (id == kNone) return table[slot] = NewId(point);
            if (ComparePoint(IdPoint(id), p) == 0) return id;
            slot = (slot + 1) & mask;
        }
    }

    // a ring of fewer than three distinct points (A B A B A) is written as it is
    void DemoteDegenerateRings() {
        for (Part& part : parts) {
            if (part.kind != PartKind::kRing || part.local) continue;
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
            if (part.local) continue;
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

    // A part whose box meets no other part's box, of at most kSmallPart vertices none of which
    // repeats (but for a ring's closing one), is one arc that only its own segments can be in
    // the way of: it is simplified on its own when it is written, with none of the tables the
    // parts that meet others need. So is a part too small to simplify that meets no other, which
    // is written as it is.
    void MarkLocalParts() {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            Part& part = parts[i];
            part.local = false;
            if (!alone[i]) continue;
            if (part.kind == PartKind::kFixed) {
                part.local = true;
                continue;
            }
            const std::uint32_t count = part.vertexEnd - part.vertexBegin;
            if (count > kSmallPart) continue;
            const std::uint32_t n = part.kind == PartKind::kRing ? count - 1 : count;
            const std::uint32_t* v = vertices.data() + part.vertexBegin;
            bool repeated = false;
            for (std::uint32_t t = 1; t < n && !repeated; ++t) {
                for (std::uint32_t u = 0; u < t && !repeated; ++u)
                    repeated = ComparePoint(Point(v[t]), Point(v[u])) == 0;
            }
            part.local = !repeated;
        }
    }

    // Simplifies a local part (not one too small to simplify) as the one arc it is, in the spare
    // room after the placed arcs, and writes it: the arc runs from the part's first vertex, or a
    // ring's from the start of its least rotation, in the stored direction of arcs.
    void SimplifyLocalPart(const Part& part) {
        const std::uint32_t* v = vertices.data() + part.vertexBegin;
        const std::uint32_t count = part.vertexEnd - part.vertexBegin;
        const bool isRing = part.kind == PartKind::kRing;
        const std::uint32_t n = isRing ? count - 1 : count;
        const std::uint32_t start =
            isRing ? LeastRotationBy(
                         n, [&](std::uint32_t a, std::uint32_t b) { return ComparePoint(Point(v[a]), Point(v[b])); })
                   : 0;
        const auto at = [&](std::uint32_t t) { return v[start + t < n ? start + t : start + t - n]; };
        const bool forward = ForwardBy(count, [&](std::size_t t) { return Point(at(static_cast<std::uint32_t>(t))); });
        Arc& arc = arcs[scratchArc];
        arc.count = count;
        arc.part = static_cast<std::uint32_t>(&part - parts.data());
        for (std::uint32_t t = 0; t < count; ++t) {
            const std::uint32_t k = arc.base + t;
            const double* p = Point(at(forward ? t : count - 1 - t));
            arcXY[2 * k] = p[0];
            arcXY[2 * k + 1] = p[1];
            next[k] = t + 1 < count ? k + 1 : k;
            present[k] = 1;
        }
        SimplifyArc(scratchArc);
        const ArcRef ref{scratchArc, start, !forward};
        WritePart(part, &ref, &ref + 1);
    }

    std::uint32_t NewArc(const std::vector<std::uint32_t>& s, bool fixed, std::uint32_t part) {
        const auto a = static_cast<std::uint32_t>(arcs.size());
        arcs.push_back(
            {static_cast<std::uint32_t>(arcIds.size()), static_cast<std::uint32_t>(s.size()), 0, part, fixed});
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
        arcIds.reserve(vertices.size());
        refs.clear();
        std::size_t general = 0;
        for (const Part& part : parts) general += part.local ? 0 : 1;
        std::size_t capacity = 16;
        while (capacity < 2 * general) capacity *= 2;
        std::vector<std::uint32_t> firstWithHash(capacity, kNone);
        std::vector<std::uint32_t> sameHash;
        std::vector<std::uint32_t> s;
        std::vector<std::uint32_t> stops;
        std::vector<std::uint32_t> lastPart;  // per arc: the last part that ran through it
        for (Part& part : parts) {
            const auto partIndex = static_cast<std::uint32_t>(&part - parts.data());
            part.refBegin = part.refEnd = static_cast<std::uint32_t>(refs.size());
            if (part.local) continue;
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
            part.refBegin = static_cast<std::uint32_t>(refs.size());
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
            part.refEnd = static_cast<std::uint32_t>(refs.size());
            // a part that runs through an arc twice (out along a path and back, or round twice)
            // is degenerate there: the arc stays as it is, or the part could fold onto itself
            for (std::uint32_t r = part.refBegin; r < part.refEnd; ++r) {
                const std::uint32_t a = refs[r].arc;
                if (lastPart.size() <= a) lastPart.resize(arcs.size(), kNone);
                if (lastPart[a] == partIndex) arcs[a].fixed = true;
                lastPart[a] = partIndex;
            }
        }
    }

    // the start of the lexicographically least rotation of the n vertices with ids v
    std::uint32_t LeastRotation(const std::uint32_t* v, std::uint32_t n) const {
        return LeastRotationBy(
            n, [this, v](std::uint32_t a, std::uint32_t b) { return ComparePoint(IdPoint(v[a]), IdPoint(v[b])); });
    }

    // Orders the arcs by their parts' places along a Hilbert curve (so that the index's nodes
    // hold neighbours, and a part's arcs stay together), gathers their coordinates in that order
    // and indexes their segments; the local parts are simplified one by one after them, in
    // room for one arc of kSmallPart vertices (the scratch arc).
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
        scratchArc = static_cast<std::uint32_t>(arcs.size());
        arcs.push_back({0, 0, indexed, 0, false});
        total += kSmallPart;
        arcXY.Reset(2 * total);
        arcOf.Reset(total);
        present.assign(total, 1);
        next.Reset(total);
        std::fill(arcOf.data() + indexed, arcOf.data() + total, scratchArc);
        for (std::uint32_t a : order) {
            const Arc& arc = arcs[a];
            for (std::uint32_t t = 0; t < arc.count; ++t) {
                const std::uint32_t k = arc.base + t;
                const double* p = IdPoint(arcIds[arc.idBegin + t]);
                arcXY[2 * k] = p[0];
                arcXY[2 * k + 1] = p[1];
                arcOf[k] = a;
                next[k] = t + 1 < arc.count ? k + 1 : k;
            }
        }
        // The index keeps no box per segment: a leaf is tested from its two points (see
        // ChordFits), and the nodes above hold the boxes of runs of kFanout segments. A leaf is
        // the segment from its vertex to the next; an arc's last vertex starts none, but an arc of
        // one point is a point that others must keep clear of.
        constexpr std::size_t fanout = SegmentIndex::kFanout;
        std::vector<Box> nodes((indexed + fanout - 1) / fanout, Box::Empty());
        std::vector<unsigned char> live(indexed, 1);
        constexpr double inf = std::numeric_limits<double>::infinity();
        for (std::size_t node = 0; node < nodes.size(); ++node) {
            double loX = inf, loY = inf, hiX = -inf, hiY = -inf;
            const std::size_t end = std::min<std::size_t>((node + 1) * fanout, indexed);
            for (std::size_t k = node * fanout; k < end; ++k) {
                if (next[k] == k && arcs[arcOf[k]].count > 1) {
                    live[k] = 0;
                    continue;
                }
                const double* p = &arcXY[2 * k];
                const double* q = &arcXY[2 * static_cast<std::size_t>(next[k])];
                loX = std::min(loX, std::min(p[0], q[0]));
                loY = std::min(loY, std::min(p[1], q[1]));
                hiX = std::max(hiX, std::max(p[0], q[0]));
                hiY = std::max(hiY, std::max(p[1], q[1]));
            }
            if (loX <= hiX) nodes[node] = {FloatDown(loX), FloatDown(loY), FloatUp(hiX), FloatUp(hiY)};
        }
        index.BuildOverLeaves(indexed, std::move(nodes), std::move(live));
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
    bool ChordFits(std::uint32_t i, std::uint32_t j, const double* bounds, double far2) {
        const double* a = &arcXY[2 * static_cast<std::size_t>(i)];
        const double* b = &arcXY[2 * static_cast<std::size_t>(j)];
        const std::uint32_t arc = arcOf[i];
        const double nx = a[1] - b[1], ny = b[0] - a[0];
        const double length = std::sqrt(nx * nx + ny * ny);
        const double magnitude =
            std::max(std::max(std::fabs(a[0]), std::fabs(a[1])), std::max(std::fabs(b[0]), std::fabs(b[1])));
        // the strip's half width times the chord's length, with room for every rounding
        const double reach = (std::sqrt(far2) * (1.0 + 0x1p-20) + 0x1p-40 * (magnitude + length)) * length +
                             0x1p-40 * magnitude * length;
        const auto inStrip = [&](double x, double y, double hx, double hy) {
            return std::fabs(nx * (x - a[0]) + ny * (y - a[1])) <= reach + std::fabs(nx) * hx + std::fabs(ny) * hy;
        };
        const auto inside = [&](const double* p) {
            if (p[0] < bounds[0] || p[0] > bounds[2] || p[1] < bounds[1] || p[1] > bounds[3]) return false;
            if (!inStrip(p[0], p[1], 0.0, 0.0)) return false;
            return WindingNumber(a, j - i + 1, p) != 0;
        };
        ++stamp;
        if (stamp == 0) {
            std::fill(chainStamp.begin(), chainStamp.end(), 0);
            std::fill(partStamp.begin(), partStamp.end(), 0);
            stamp = 1;
        }
        const auto visit = [&](std::uint32_t k) {
            if (arcOf[k] == arc && k >= i && k < j) return true;  // the segments being replaced
            const double* p = &arcXY[2 * static_cast<std::size_t>(k)];
            const double* q = &arcXY[2 * static_cast<std::size_t>(next[k])];
            if (MeetBeyondSharedEndpoint(a, b, p, q)) return false;
            const std::uint32_t chain = 2 * arcOf[k] + (arcOf[k] == arc && k > i ? 1 : 0);
            if (chainStamp[chain] == stamp) return true;
            const double* e = SamePoint(p, a) || SamePoint(p, b) ? q : p;
            if (SamePoint(e, a) || SamePoint(e, b)) return true;  // a segment from end to end: met above
            chainStamp[chain] = stamp;
            return !inside(e);
        };
        if (i >= indexed) {
            // a small part alone: its own segments are all there is
            const Arc& own = arcs[arc];
            for (std::uint32_t k = own.base; k + 1 < own.base + own.count; k = next[k]) {
                if (!visit(k)) return false;
            }
            return true;
        }
        const Box query{FloatDown(bounds[0]), FloatDown(bounds[1]), FloatUp(bounds[2]), FloatUp(bounds[3])};
        const auto keep = [&](const Box& box) {
            const double hx = 0.5 * (static_cast<double>(box.maxX) - static_cast<double>(box.minX));
            const double hy = 0.5 * (static_cast<double>(box.maxY) - static_cast<double>(box.minY));
            return inStrip(static_cast<double>(box.minX) + hx, static_cast<double>(box.minY) + hy, hx, hy);
        };
        // a segment, tested from its points: its box meets the chord's bounds (everything that
        // can meet the chord or lie in the region it closes lies within them) and the strip
        const auto leafTest = [&](std::size_t leaf) {
            const double* p = &arcXY[2 * leaf];
            const double* q = &arcXY[2 * static_cast<std::size_t>(next[leaf])];
            const double loX = std::min(p[0], q[0]), hiX = std::max(p[0], q[0]);
            const double loY = std::min(p[1], q[1]), hiY = std::max(p[1], q[1]);
            if (loX > bounds[2] || hiX < bounds[0] || loY > bounds[3] || hiY < bounds[1]) return false;
            const double hx = 0.5 * (hiX - loX), hy = 0.5 * (hiY - loY);
            return inStrip(loX + hx, loY + hy, hx, hy);
        };
        const auto leafVisit = [&](std::size_t leaf) { return visit(static_cast<std::uint32_t>(leaf)); };
        const std::uint32_t part = arcs[arc].part;
        if (overlaps[part] > kFew) return CrowdedChordFits(part, bounds, query, keep, leafTest, leafVisit);
        // The chord and the part it replaces lie in the box of the arc's first part, so only the
        // parts whose boxes meet that box can be in the way: the part itself and its few
        // neighbours, each of whose own arcs are one range of the index. (An arc that the part
        // shares belongs to a neighbour, which shares a point and so a box with it.)
        const auto range = [&](std::uint32_t q) {
            const auto& leaves = partLeaves[q];
            return leaves.first >= leaves.second ||
                   index.QueryLeavesInRange(leaves.first, std::min(leaves.second, indexed), query, keep, leafTest,
                                            leafVisit);
        };
        if (!range(part)) return false;
        for (std::uint32_t o = 0; o < overlaps[part]; ++o) {
            if (!range(overlapping[kFew * part + o])) return false;
        }
        return true;
    }

    // ChordFits for a part whose box meets many others: the parts that can be in the way are
    // those whose boxes meet the chord's bounds, which the cells of the grid that the bounds cover
    // (and the huge boxes) hold; each of their arcs is one range of the index. Where the bounds
    // cover more than a few cells, a crowded one, or the huge boxes are many, the whole index.
    template <class Keep, class LeafTest, class Visit>
    bool CrowdedChordFits(std::uint32_t part, const double* bounds, const Box& query, const Keep& keep,
                          const LeafTest& leafTest, const Visit& visit) {
        const std::size_t x0 = boxGrid.Column(bounds[0]), x1 = boxGrid.Column(bounds[2]);
        const std::size_t y0 = boxGrid.Row(bounds[1]), y1 = boxGrid.Row(bounds[3]);
        bool few = (x1 - x0 + 1) * (y1 - y0 + 1) <= 4 && boxGrid.huge.size() <= kFew;
        for (std::size_t y = y0; y <= y1 && few; ++y) {
            for (std::size_t x = x0; x <= x1 && few; ++x) {
                const std::size_t c = y * boxGrid.columns + x;
                few = boxGrid.cellStart[c + 1] - boxGrid.cellStart[c] <= kCrowded;
            }
        }
        if (!few) return index.QueryLeaves(query, keep, leafTest, visit);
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
                                            visit);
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
    bool CountNarrow(const Arc& arc) {
        const double* p = &arcXY[2 * static_cast<std::size_t>(arc.base)];
        double loX = p[0], loY = p[1], hiX = p[0], hiY = p[1];
        for (std::uint32_t t = 1; t < arc.count; ++t) {
            loX = std::min(loX, p[2 * t]);
            hiX = std::max(hiX, p[2 * t]);
            loY = std::min(loY, p[2 * t + 1]);
            hiY = std::max(hiY, p[2 * t + 1]);
        }
        const double w = hiX - loX, h = hiY - loY;
        if (!(w * w + h * h <= 0x1p60 * tol2)) return false;
        narrowBefore.resize(arc.count + 1);
        narrowBefore[0] = narrowBefore[1] = 0;
        const double limit = 4.0 * tol2 * (1.0 + 0x1p-16);
        for (std::uint32_t t = 1; t + 1 < arc.count; ++t) {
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

    // Douglas-Peucker on one arc: a part whose farthest point lies beyond the tolerance is split
    // there; a part within it is replaced by its chord when the chord fits, and split at its
    // farthest point otherwise.
    void SimplifyArc(std::uint32_t a) {
        const Arc& arc = arcs[a];
        if (arc.fixed || arc.count < 3) return;
        const std::uint32_t base = arc.base;
        // whether the wide vertices are counted (see CountNarrow): not until parts split at their
        // first or last inner vertex (as a zig-zag is at every split) have cost twice the arc's
        // length, which pays for the count
        enum { kUncounted, kCounted, kUncountable } wide = arc.count >= kWideRun ? kUncounted : kUncountable;
        std::size_t peeled = 0;
        pending.clear();
        pending.push_back({base, base + arc.count - 1});
        while (!pending.empty()) {
            const auto [i, j] = pending.back();
            pending.pop_back();
            if (j - i < 2) continue;
            // a part all of whose inner vertices are wide keeps every vertex (see CountNarrow)
            if (wide == kCounted && narrowBefore[j - base] == narrowBefore[i + 1 - base]) continue;
            const double* pa = &arcXY[2 * static_cast<std::size_t>(i)];
            const double* pb = &arcXY[2 * static_cast<std::size_t>(j)];
            double bounds[4] = {std::min(pa[0], pb[0]), std::min(pa[1], pb[1]), std::max(pa[0], pb[0]),
                                std::max(pa[1], pb[1])};
            // the farthest point from the segment, the later one of equal distances; distances
            // are compared times the chord's squared length, which saves a division per point
            const double vx = pb[0] - pa[0], vy = pb[1] - pa[1];
            const double length2 = vx * vx + vy * vy;
            const double scale = length2 > 0.0 ? length2 : 1.0;
            double best = -1.0;
            std::uint32_t key = i + 1;
            FarthestFromSegment(arcXY.data(), i + 1, j, pa, pb, best, key, bounds);
            best /= scale;
            // a part whose ends coincide (a closed arc, or a spike out and back) has no chord to
            // offer: it is split at its farthest point, so that no segment of length 0 is written
            if (best > tol2 || SamePoint(pa, pb) || !ChordFits(i, j, bounds, best)) {
                // A part that lies on its chord and may not be replaced by it meets another
                // segment (input that breaks the rules): every point ties at distance 0, and
                // the later one would peel the part one vertex a time, each time searching it
                // whole. It is split in the middle instead.
                if (best == 0.0) key = i + (j - i) / 2;
                if (wide == kUncounted && best > tol2 && (key == i + 1 || key == j - 1) &&
                    (peeled += j - i) >= 2 * static_cast<std::size_t>(arc.count)) {
                    wide = CountNarrow(arc) ? kCounted : kUncountable;
                }
                pending.push_back({key, j});
                pending.push_back({i, key});
                continue;
            }
            for (std::uint32_t k = i + 1; k < j; ++k) {
                present[k] = 0;
                if (k < indexed) index.SwitchOff(k);
            }
            next[i] = j;
            if (i < indexed) index.Replace(i, BoxOf(pa, pb));
        }
    }

    // the kept input indices of every part, in the part's order; a ring starts at its kept
    // vertex that comes first in the input and closes on it
    void WriteParts() {
        kept.clear();
        keptOffsets.assign(1, 0);
        for (const Part& part : parts) {
            if (part.kind == PartKind::kFixed) {
                for (std::uint32_t p = part.begin; p < part.end; ++p) kept.push_back(p);
                keptOffsets.push_back(kept.size());
            } else if (part.local) {
                SimplifyLocalPart(part);
            } else {
                WritePart(part, refs.data() + part.refBegin, refs.data() + part.refEnd);
            }
        }
    }

    // the kept vertices of a part that runs through the arcs [first, last)
    void WritePart(const Part& part, const ArcRef* first, const ArcRef* last) {
        const std::uint32_t count = part.vertexEnd - part.vertexBegin;
        const bool isRing = part.kind == PartKind::kRing;
        const std::uint32_t n = isRing ? count - 1 : count;
        positions.clear();
        for (const ArcRef* ref = first; ref != last; ++ref) {
            const Arc& arc = arcs[ref->arc];
            for (std::uint32_t t = 0; t + 1 < arc.count; ++t) {
                const std::uint32_t stored = ref->reversed ? arc.count - 1 - t : t;
                if (!present[arc.base + stored]) continue;
                const std::uint32_t position = ref->position + t;
                positions.push_back(isRing && position >= n ? position - n : position);
            }
        }
        const std::uint32_t* v = vertices.data() + part.vertexBegin;
        if (!isRing) {
            for (std::uint32_t position : positions) kept.push_back(v[position]);
            kept.push_back(v[n - 1]);
        } else {
            // the positions run round the ring from its first arc; start at the smallest
            const std::size_t start =
                static_cast<std::size_t>(std::min_element(positions.begin(), positions.end()) - positions.begin());
            for (std::size_t q = 0; q < positions.size(); ++q) {
                const std::size_t at = start + q < positions.size() ? start + q : start + q - positions.size();
                kept.push_back(v[positions[at]]);
            }
            kept.push_back(positions[start] == 0 ? part.end - 1 : v[positions[start]]);
        }
        keptOffsets.push_back(kept.size());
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

template <class T>
Coordinates ReadCoordinates(const T* data, std::size_t pointCount, const std::vector<std::uint32_t>& begins,
                            const std::vector<std::uint32_t>& ends, std::vector<double>& copy,
                            const std::string& where) {
    double largest = 0.0, smallest = std::numeric_limits<double>::infinity();
    std::size_t smallestPoint = 0;
    for (std::size_t part = 0; part < begins.size(); ++part) {
        for (std::size_t p = begins[part]; p < ends[part]; ++p) {
            for (int d = 0; d < 2; ++d) {
                const double m = std::fabs(static_cast<double>(data[2 * p + static_cast<std::size_t>(d)]));
                if (!(m <= std::numeric_limits<double>::max())) {
                    throw std::invalid_argument(where + "point " + std::to_string(p) +
                                                " has a coordinate that is not finite");
                }
                largest = std::max(largest, m);
                if (m != 0.0 && m < smallest) {
                    smallest = m;
                    smallestPoint = p;
                }
            }
        }
    }
    int shift = 0;
    if (largest > 0x1p200 || (largest > 0.0 && largest < 0x1p-200)) {
        std::frexp(largest, &shift);
        shift = 1 - shift;
    }
    if (std::ldexp(smallest, shift) < 0x1p-400) {
        throw std::invalid_argument(where + "point " + std::to_string(smallestPoint) +
                                    " has a coordinate less than 2^-400 times the largest in magnitude, and not 0");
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
