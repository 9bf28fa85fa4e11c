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
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core.h"
#include "detail/predicates.h"
#include "detail/segment_index.h"

namespace lomir {

/// Where `SimplifyPreservingTopology` left its two outputs.
template <class OutputIterator, class OffsetIterator>
struct TopologyOutput {
    OutputIterator result;   ///< advanced past the last kept point (coordinates or index) written
    OffsetIterator offsets;  ///< advanced past the last offset written
};

namespace detail::topology {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

enum class PartKind : unsigned char { kLine, kRing, kFixed };

struct Part {
    std::uint32_t begin, end;              // its input points [begin, end)
    std::uint32_t vertexBegin, vertexEnd;  // its vertices, equal neighbours merged, in `vertices`
    std::uint32_t refBegin, refEnd;        // its arcs in order, in `refs`
    PartKind kind;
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
    bool fixed;                    // kept as it is (a part too small to simplify, or a degenerate run)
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

// the squared distance of p from the closed segment ab (from a when a = b)
inline double SegmentDistance2(const double* a, const double* b, const double* p) {
    const double vx = b[0] - a[0], vy = b[1] - a[1];
    const double wx = p[0] - a[0], wy = p[1] - a[1];
    const double along = vx * wx + vy * wy;
    if (along <= 0.0) return wx * wx + wy * wy;
    const double length2 = vx * vx + vy * vy;
    if (length2 <= along) {
        const double ux = p[0] - b[0], uy = p[1] - b[1];
        return ux * ux + uy * uy;
    }
    const double cross = vx * wy - vy * wx;
    return cross * cross / length2;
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

// Simplifies a set of parts given as point ranges of one coordinate array; `Kept` then holds,
// part by part, the input indices of the points to write.
class Simplifier {
public:
    // xy: two doubles per point; ranges: the parts' [begin, end) point ranges; ring[i]: whether
    // part i is a ring (closed, four points or more); tol2: the squared tolerance (> 0)
    void Run(const double* xy, const std::vector<std::uint32_t>& begins, const std::vector<std::uint32_t>& ends,
             const std::vector<unsigned char>& ring, double tol2) {
        this->xy = xy;
        this->tol2 = tol2;
        ReadParts(begins, ends, ring);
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
    const double* xy = nullptr;
    double tol2 = 0.0;

    std::vector<Part> parts;
    std::vector<std::uint32_t> vertices;  // input indices of the parts' vertices
    std::vector<std::uint32_t> ids;       // the vertex id of each of them (equal points, equal ids)
    std::vector<double> idXY;             // the coordinates of each id
    std::vector<unsigned char> junction;  // per id: an arc ends there

    std::vector<Arc> arcs;
    std::vector<std::uint32_t> arcIds;
    std::vector<ArcRef> refs;
    std::vector<std::uint32_t> order;  // the arcs in the order of their place along a Hilbert curve

    // per vertex of the placed arcs: coordinates, whether it is still there, and the next vertex
    // still there in its arc (itself for an arc's last vertex)
    std::vector<double> arcXY;
    std::vector<unsigned char> present;
    std::vector<std::uint32_t> next;
    SegmentIndex index;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;

    const double* Point(std::uint32_t input) const { return xy + 2 * static_cast<std::size_t>(input); }

    // each part's vertices, equal neighbours merged (the first point of a part stays its first,
    // elsewhere the last of equal neighbours stands for them, so that a part ends on its last point)
    void ReadParts(const std::vector<std::uint32_t>& begins, const std::vector<std::uint32_t>& ends,
                   const std::vector<unsigned char>& ring) {
        parts.resize(begins.size());
        std::size_t total = 0;
        for (std::size_t i = 0; i < begins.size(); ++i) total += ends[i] - begins[i];
        vertices.clear();
        vertices.reserve(total);
        for (std::size_t i = 0; i < begins.size(); ++i) {
            Part& part = parts[i];
            part.begin = begins[i];
            part.end = ends[i];
            part.vertexBegin = static_cast<std::uint32_t>(vertices.size());
            for (std::uint32_t p = part.begin; p < part.end; ++p) {
                if (p > part.begin && ComparePoint(Point(vertices.back()), Point(p)) == 0) {
                    if (vertices.size() - part.vertexBegin > 1) vertices.back() = p;
                    continue;
                }
                vertices.push_back(p);
            }
            part.vertexEnd = static_cast<std::uint32_t>(vertices.size());
            const std::uint32_t count = part.vertexEnd - part.vertexBegin;
            if (ring[i]) {
                // a ring's last vertex repeats its first; it needs three others
                part.kind = count >= 4 ? PartKind::kRing : PartKind::kFixed;
            } else {
                part.kind = count >= 2 ? PartKind::kLine : PartKind::kFixed;
            }
        }
    }

    // equal points get equal ids, numbered in order of first appearance
    void NumberVertices() {
        const std::size_t count = vertices.size();
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        std::vector<std::uint32_t> table(capacity, kNone);
        const std::size_t mask = capacity - 1;
        ids.resize(count);
        idXY.clear();
        idXY.reserve(2 * count);
        for (std::size_t v = 0; v < count; ++v) {
            const double* p = Point(vertices[v]);
            std::size_t slot = static_cast<std::size_t>(HashPoint(p)) & mask;
            while (true) {
                const std::uint32_t id = table[slot];
                if (id == kNone) {
                    const auto fresh = static_cast<std::uint32_t>(idXY.size() / 2);
                    table[slot] = fresh;
                    idXY.push_back(p[0]);
                    idXY.push_back(p[1]);
                    ids[v] = fresh;
                    break;
                }
                if (idXY[2 * id] == p[0] && idXY[2 * id + 1] == p[1]) {
                    ids[v] = id;
                    break;
                }
                slot = (slot + 1) & mask;
            }
        }
    }

    // a ring of fewer than three distinct points (A B A B A) is written as it is
    void DemoteDegenerateRings() {
        for (Part& part : parts) {
            if (part.kind != PartKind::kRing) continue;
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
        const std::size_t idCount = idXY.size() / 2;
        junction.assign(idCount, 0);
        std::vector<std::uint64_t> neighbours(idCount, std::numeric_limits<std::uint64_t>::max());
        const auto visit = [&](std::uint32_t id, std::uint32_t a, std::uint32_t b) {
            if (a > b) std::swap(a, b);
            const std::uint64_t pair = (static_cast<std::uint64_t>(a) << 32) | b;
            if (neighbours[id] == std::numeric_limits<std::uint64_t>::max()) {
                neighbours[id] = pair;
            } else if (neighbours[id] != pair) {
                junction[id] = 1;
            }
        };
        for (const Part& part : parts) {
            const std::uint32_t* v = ids.data() + part.vertexBegin;
            const std::uint32_t count = part.vertexEnd - part.vertexBegin;
            switch (part.kind) {
                case PartKind::kFixed:
                    for (std::uint32_t t = 0; t < count; ++t) junction[v[t]] = 1;
                    break;
                case PartKind::kLine:
                    junction[v[0]] = 1;
                    junction[v[count - 1]] = 1;
                    for (std::uint32_t t = 1; t + 1 < count; ++t) visit(v[t], v[t - 1], v[t + 1]);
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

    const double* IdPoint(std::uint32_t id) const { return idXY.data() + 2 * static_cast<std::size_t>(id); }

    // whether the id sequence reads the same way forward as the arc's stored direction: the end
    // with the lexicographically smaller point first, looking further inwards on a tie
    bool Forward(const std::vector<std::uint32_t>& s) const {
        for (std::size_t t = 0, u = s.size() - 1; t < u; ++t, --u) {
            const int order = ComparePoint(IdPoint(s[t]), IdPoint(s[u]));
            if (order != 0) return order < 0;
        }
        return true;
    }

    // the arc with this id sequence (stored direction), made on first sight
    std::uint32_t FindArc(const std::vector<std::uint32_t>& s, bool fixed, std::vector<std::uint32_t>& firstWithHash,
                          std::vector<std::uint32_t>& sameHash) {
        std::uint64_t h = s.size();
        for (std::uint32_t id : s) h = Mix(h * 0x9e3779b97f4a7c15ull + id);
        const std::size_t slot = static_cast<std::size_t>(h) & (firstWithHash.size() - 1);
        if (!fixed) {
            for (std::uint32_t a = firstWithHash[slot]; a != kNone; a = sameHash[a]) {
                const Arc& arc = arcs[a];
                if (arc.count != s.size()) continue;
                if (std::equal(s.begin(), s.end(), arcIds.begin() + arc.idBegin)) return a;
            }
        }
        const auto a = static_cast<std::uint32_t>(arcs.size());
        arcs.push_back({static_cast<std::uint32_t>(arcIds.size()), static_cast<std::uint32_t>(s.size()), 0, fixed});
        arcIds.insert(arcIds.end(), s.begin(), s.end());
        sameHash.push_back(firstWithHash[slot]);
        firstWithHash[slot] = a;
        return a;
    }

    // splits every part into arcs between junctions; arcs with the same vertices (either way
    // round) are one arc
    void BuildArcs() {
        arcs.clear();
        arcIds.clear();
        refs.clear();
        std::size_t capacity = 16;
        while (capacity < 2 * vertices.size()) capacity *= 2;
        std::vector<std::uint32_t> firstWithHash(capacity, kNone);
        std::vector<std::uint32_t> sameHash;
        std::vector<std::uint32_t> s;
        std::vector<std::uint32_t> stops;
        std::vector<std::uint32_t> lastPart;  // per arc: the last part that ran through it
        const auto add = [&](std::uint32_t position, bool fixed) {
            const bool forward = fixed || Forward(s);
            if (!forward) std::reverse(s.begin(), s.end());
            refs.push_back({FindArc(s, fixed, firstWithHash, sameHash), position, !forward});
        };
        for (Part& part : parts) {
            part.refBegin = static_cast<std::uint32_t>(refs.size());
            const std::uint32_t* v = ids.data() + part.vertexBegin;
            const std::uint32_t count = part.vertexEnd - part.vertexBegin;
            if (count == 0) {
                // an empty part: nothing to write, nothing to keep clear of
            } else if (part.kind == PartKind::kFixed) {
                s.assign(v, v + count);
                add(0, true);
            } else if (part.kind == PartKind::kLine) {
                std::uint32_t from = 0;
                for (std::uint32_t t = 1; t < count; ++t) {
                    if (!junction[v[t]]) continue;
                    s.assign(v + from, v + t + 1);
                    add(from, false);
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
                    for (std::uint32_t t = from; t <= to; ++t) s.push_back(v[t % n]);
                    add(from, false);
                }
            }
            part.refEnd = static_cast<std::uint32_t>(refs.size());
            // a part that runs through an arc twice (out along a path and back, or round twice)
            // is degenerate there: the arc stays as it is, or the part could fold onto itself
            for (std::uint32_t r = part.refBegin; r < part.refEnd; ++r) {
                const std::uint32_t a = refs[r].arc;
                if (lastPart.size() <= a) lastPart.resize(arcs.size(), kNone);
                if (lastPart[a] == static_cast<std::uint32_t>(&part - parts.data())) arcs[a].fixed = true;
                lastPart[a] = static_cast<std::uint32_t>(&part - parts.data());
            }
        }
    }

    // the start of the lexicographically least rotation of the n vertices with ids v
    std::uint32_t LeastRotation(const std::uint32_t* v, std::uint32_t n) const {
        std::uint32_t i = 0, j = 1, k = 0;
        while (i < n && j < n && k < n) {
            const int order = ComparePoint(IdPoint(v[(i + k) % n]), IdPoint(v[(j + k) % n]));
            if (order == 0) {
                ++k;
                continue;
            }
            if (order > 0) {
                i += k + 1;
            } else {
                j += k + 1;
            }
            if (i == j) ++j;
            k = 0;
        }
        return i < j ? i : j;
    }

    // orders the arcs along a Hilbert curve through their boxes' centres, gathers their
    // coordinates in that order and indexes their segments
    void PlaceArcs() {
        double loX = std::numeric_limits<double>::infinity(), loY = loX, hiX = -loX, hiY = -loX;
        for (std::size_t id = 0; id < idXY.size() / 2; ++id) {
            loX = std::min(loX, idXY[2 * id]);
            hiX = std::max(hiX, idXY[2 * id]);
            loY = std::min(loY, idXY[2 * id + 1]);
            hiY = std::max(hiY, idXY[2 * id + 1]);
        }
        const double spanX = hiX > loX ? hiX - loX : 1.0, spanY = hiY > loY ? hiY - loY : 1.0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> keys(arcs.size());
        for (std::size_t a = 0; a < arcs.size(); ++a) {
            const Arc& arc = arcs[a];
            double aLoX = std::numeric_limits<double>::infinity(), aLoY = aLoX, aHiX = -aLoX, aHiY = -aLoX;
            for (std::uint32_t t = 0; t < arc.count; ++t) {
                const double* p = IdPoint(arcIds[arc.idBegin + t]);
                aLoX = std::min(aLoX, p[0]);
                aHiX = std::max(aHiX, p[0]);
                aLoY = std::min(aLoY, p[1]);
                aHiY = std::max(aHiY, p[1]);
            }
            const auto cell = [](double v, double lo, double span) {
                const double c = (v - lo) / span * 65535.0;
                return static_cast<std::uint32_t>(c < 0.0 ? 0.0 : c > 65535.0 ? 65535.0 : c);
            };
            keys[a] = {HilbertKey(cell(0.5 * (aLoX + aHiX), loX, spanX), cell(0.5 * (aLoY + aHiY), loY, spanY)),
                       static_cast<std::uint32_t>(a)};
        }
        std::sort(keys.begin(), keys.end());
        order.resize(arcs.size());
        std::size_t total = 0;
        for (std::size_t r = 0; r < keys.size(); ++r) {
            order[r] = keys[r].second;
            Arc& arc = arcs[order[r]];
            arc.base = static_cast<std::uint32_t>(total);
            total += arc.count;
        }
        arcXY.resize(2 * total);
        present.assign(total, 1);
        next.resize(total);
        std::vector<Box> boxes(total);
        for (std::uint32_t a : order) {
            const Arc& arc = arcs[a];
            for (std::uint32_t t = 0; t < arc.count; ++t) {
                const double* p = IdPoint(arcIds[arc.idBegin + t]);
                arcXY[2 * (arc.base + t)] = p[0];
                arcXY[2 * (arc.base + t) + 1] = p[1];
            }
            for (std::uint32_t t = 0; t < arc.count; ++t) {
                const std::uint32_t k = arc.base + t;
                if (t + 1 < arc.count) {
                    next[k] = k + 1;
                    boxes[k] = BoxOf(&arcXY[2 * k], &arcXY[2 * k + 2]);
                } else {
                    next[k] = k;
                    // an arc of one point is a point that others must keep clear of
                    boxes[k] = arc.count == 1 ? BoxOf(&arcXY[2 * k], &arcXY[2 * k]) : Box::Empty();
                }
            }
        }
        index.Build(std::move(boxes));
    }

    // whether the chord from vertex i to vertex j (of one arc, i < j - 1) may replace the
    // vertices between them: it meets no other segment there is now, except at an endpoint both
    // share, and the region between the chord and the vertices it replaces holds no other vertex
    bool ChordFits(std::uint32_t i, std::uint32_t j, const double* bounds) {
        const double* a = &arcXY[2 * i];
        const double* b = &arcXY[2 * j];
        const double* loop = a;
        const std::size_t loopCount = j - i + 1;
        const Box query{FloatDown(bounds[0]), FloatDown(bounds[1]), FloatUp(bounds[2]), FloatUp(bounds[3])};
        const auto inside = [&](const double* p) {
            if (p[0] < bounds[0] || p[0] > bounds[2] || p[1] < bounds[1] || p[1] > bounds[3]) return false;
            if (SamePoint(p, a) || SamePoint(p, b)) return false;
            return WindingNumber(loop, loopCount, p) != 0;
        };
        return index.Query(query, [&](std::size_t leaf) {
            const auto k = static_cast<std::uint32_t>(leaf);
            if (k >= i && k < j) return true;  // the segments being replaced
            const double* p = &arcXY[2 * static_cast<std::size_t>(k)];
            const double* q = &arcXY[2 * static_cast<std::size_t>(next[k])];
            if (MeetBeyondSharedEndpoint(a, b, p, q)) return false;
            if (inside(p) || inside(q)) return false;
            return true;
        });
    }

    // Douglas-Peucker on one arc: a part whose farthest point lies beyond the tolerance is split
    // there; a part within it is replaced by its chord when the chord fits, and split at its
    // farthest point otherwise.
    void SimplifyArc(std::uint32_t a) {
        const Arc& arc = arcs[a];
        if (arc.fixed || arc.count < 3) return;
        const std::uint32_t base = arc.base;
        pending.clear();
        pending.push_back({base, base + arc.count - 1});
        while (!pending.empty()) {
            const auto [i, j] = pending.back();
            pending.pop_back();
            if (j - i < 2) continue;
            const double* pa = &arcXY[2 * i];
            const double* pb = &arcXY[2 * j];
            double bounds[4] = {std::min(pa[0], pb[0]), std::min(pa[1], pb[1]), std::max(pa[0], pb[0]),
                                std::max(pa[1], pb[1])};
            double best = -1.0;
            std::uint32_t key = i + 1;
            for (std::uint32_t k = i + 1; k < j; ++k) {
                const double* p = &arcXY[2 * k];
                const double d = SegmentDistance2(pa, pb, p);
                if (d >= best) {
                    best = d;
                    key = k;
                }
                bounds[0] = std::min(bounds[0], p[0]);
                bounds[1] = std::min(bounds[1], p[1]);
                bounds[2] = std::max(bounds[2], p[0]);
                bounds[3] = std::max(bounds[3], p[1]);
            }
            // a part whose ends coincide (a closed arc, or a spike out and back) has no chord to
            // offer: it is split at its farthest point, so that no segment of length 0 is written
            if (best > tol2 || SamePoint(pa, pb) || !ChordFits(i, j, bounds)) {
                pending.push_back({key, j});
                pending.push_back({i, key});
                continue;
            }
            for (std::uint32_t k = i + 1; k < j; ++k) {
                present[k] = 0;
                index.SwitchOff(k);
            }
            next[i] = j;
            index.Replace(i, BoxOf(pa, pb));
        }
    }

    // the kept input indices of every part, in the part's order; a ring starts at its kept
    // vertex that comes first in the input and closes on it
    void WriteParts() {
        kept.clear();
        keptOffsets.assign(1, 0);
        std::vector<std::uint32_t> positions;
        for (const Part& part : parts) {
            if (part.kind == PartKind::kFixed) {
                for (std::uint32_t p = part.begin; p < part.end; ++p) kept.push_back(p);
                keptOffsets.push_back(kept.size());
                continue;
            }
            const std::uint32_t count = part.vertexEnd - part.vertexBegin;
            const bool isRing = part.kind == PartKind::kRing;
            const std::uint32_t n = isRing ? count - 1 : count;
            positions.clear();
            for (std::uint32_t r = part.refBegin; r < part.refEnd; ++r) {
                const ArcRef& ref = refs[r];
                const Arc& arc = arcs[ref.arc];
                for (std::uint32_t t = 0; t + 1 < arc.count; ++t) {
                    const std::uint32_t stored = ref.reversed ? arc.count - 1 - t : t;
                    if (!present[arc.base + stored]) continue;
                    const std::uint32_t position = ref.position + t;
                    positions.push_back(isRing ? position % n : position);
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
                    kept.push_back(v[positions[(start + q) % positions.size()]]);
                }
                kept.push_back(positions[start] == 0 ? part.end - 1 : v[positions[start]]);
            }
            keptOffsets.push_back(kept.size());
        }
    }
};

// the offsets as unsigned point indices, checked: none negative, none decreasing, none past `limit`
template <class Offsets>
std::vector<std::uint32_t> ReadOffsets(const Offsets& offsets, std::size_t limit, const char* what, const char* unit) {
    std::vector<std::uint32_t> out;
    std::size_t i = 0;
    for (auto it = std::begin(offsets); it != std::end(offsets); ++it, ++i) {
        const auto value = *it;
        static_assert(std::is_integral_v<std::remove_cv_t<std::remove_reference_t<decltype(value)>>>,
                      "lomir: offsets must be integers");
        if constexpr (std::is_signed_v<std::remove_cv_t<std::remove_reference_t<decltype(value)>>>) {
            if (value < 0) {
                throw std::invalid_argument(std::string("lomir: ") + what + "[" + std::to_string(i) +
                                            "] = " + std::to_string(value) + " is negative");
            }
        }
        const auto v = static_cast<std::uint64_t>(value);
        if (v > limit) {
            throw std::invalid_argument(std::string("lomir: ") + what + "[" + std::to_string(i) +
                                        "] = " + std::to_string(v) + " lies past the end of the " +
                                        std::to_string(limit) + " " + unit);
        }
        if (!out.empty() && v < out.back()) {
            throw std::invalid_argument(std::string("lomir: ") + what + "[" + std::to_string(i) + "] = " +
                                        std::to_string(v) + " is less than " + what + "[" + std::to_string(i - 1) +
                                        "] = " + std::to_string(out.back()) + ": offsets must not decrease");
        }
        out.push_back(static_cast<std::uint32_t>(v));
    }
    return out;
}

// the coordinates as doubles (the input itself when it is double), after checking that every
// point the parts use is finite and within the range in which the predicates are exact
template <class T>
const double* ReadCoordinates(const T* data, std::size_t pointCount, const std::vector<std::uint32_t>& begins,
                              const std::vector<std::uint32_t>& ends, std::vector<double>& copy) {
    constexpr double kLargest = 0x1p400, kSmallest = 0x1p-400;
    for (std::size_t part = 0; part < begins.size(); ++part) {
        for (std::size_t p = begins[part]; p < ends[part]; ++p) {
            for (int d = 0; d < 2; ++d) {
                const double v = static_cast<double>(data[2 * p + static_cast<std::size_t>(d)]);
                const double m = std::fabs(v);
                if (!(m <= kLargest) || (m != 0.0 && m < kSmallest)) {
                    throw std::invalid_argument(
                        "lomir: point " + std::to_string(p) +
                        (std::isfinite(v) ? " has a coordinate outside the range 2^-400 to 2^400 (or 0) in magnitude"
                                          : " has a coordinate that is not finite"));
                }
            }
        }
    }
    if constexpr (std::is_same_v<T, double>) {
        (void)pointCount;
        (void)copy;
        return data;
    } else {
        copy.assign(data, data + 2 * pointCount);
        return copy.data();
    }
}

template <class T>
bool SameInputPoint(const T* data, std::size_t p, std::size_t q) {
    return data[2 * p] == data[2 * q] && data[2 * p + 1] == data[2 * q + 1];
}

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
            throw std::invalid_argument("lomir: ring " + std::to_string(i) + " (points " + std::to_string(begins[i]) +
                                        " to " + std::to_string(ends[i] - 1) +
                                        ") is not closed: its first point differs from its last");
        }
        ring[i] = closed && count >= 4;
    }
    std::vector<double> copy;
    const double* xy = ReadCoordinates(data, pointCount, begins, ends, copy);

    const double t = static_cast<double>(tol);
    const double tol2 = t * t;
    Simplifier simplifier;
    if (tol2 > 0.0) {
        simplifier.Run(xy, begins, ends, ring, tol2);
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

inline std::size_t PointLimit(std::size_t coordinateCount) {
    const std::size_t points = coordinateCount / 2;
    if (points >= kNone) throw std::length_error("lomir: SimplifyPreservingTopology takes fewer than 2^32 - 1 points");
    return points;
}

}  // namespace detail::topology

/// Douglas-Peucker over a set of two-dimensional lines and rings that keeps their topology.
/// The set is one array of interleaved coordinates x0, y0, x1, y1, ... and `offsets`, n + 1 point
/// offsets of any integer type: part i is the points offsets[i] to offsets[i + 1] - 1. A part
/// whose first point equals its last and that has four points or more is a ring; the others are
/// lines.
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
/// \param first, last  contiguous float or double coordinates (a pointer or a vector iterator)
/// \param offsets      n + 1 point offsets (a container or array of integers)
/// \param tol          the distance tolerance
/// \param result       where the kept points are written: their coordinates, or their indices
///                     (point indices into the whole coordinate array) with `lomir::Indices`
/// \param offsetsOut   where the n + 1 output offsets are written, from 0 (std::size_t values)
/// \return             both outputs, advanced
/// \throws std::invalid_argument for offsets that are negative, decrease or lie past the last
///         point, and for coordinates that are not finite or out of range
template <class ContiguousIterator, class Offsets, class OutputIterator, class OffsetIterator>
TopologyOutput<OutputIterator, OffsetIterator> SimplifyPreservingTopology(
    ContiguousIterator first, ContiguousIterator last, const Offsets& offsets,
    detail::ValueType<ContiguousIterator> tol, OutputIterator result, OffsetIterator offsetsOut) {
    detail::topology::CheckInput<ContiguousIterator>();
    const std::size_t points = detail::topology::PointLimit(static_cast<std::size_t>(last - first));
    const std::vector<std::uint32_t> parts = detail::topology::ReadOffsets(offsets, points, "offsets", "points");
    return detail::topology::Simplify(first, last, parts, nullptr, tol, result, offsetsOut);
}

/// `SimplifyPreservingTopology` over polygons in the GeoArrow layout: `ringOffsets` (point
/// offsets, one ring per entry but the last) and `polygonOffsets` (ring offsets: polygon j is the
/// rings polygonOffsets[j] to polygonOffsets[j + 1] - 1, its shell first, then its holes). Every
/// ring must be closed. The rules hold between every two rings of the set, so a hole stays inside
/// its shell and polygons that share borders keep sharing them; no ring is dropped, so
/// `polygonOffsets` describes the output as well.
/// \param first, last      contiguous float or double coordinates
/// \param ringOffsets      n + 1 point offsets of the rings
/// \param polygonOffsets   m + 1 ring offsets of the polygons
/// \param tol              the distance tolerance
/// \param result           where the kept points (or indices) are written
/// \param offsetsOut       where the n + 1 output ring offsets are written, from 0
/// \return                 both outputs, advanced
/// \throws std::invalid_argument for bad offsets of either level, rings that are not closed and
///         coordinates that are not finite or out of range
template <class ContiguousIterator, class RingOffsets, class PolygonOffsets, class OutputIterator, class OffsetIterator>
TopologyOutput<OutputIterator, OffsetIterator> SimplifyPreservingTopology(
    ContiguousIterator first, ContiguousIterator last, const RingOffsets& ringOffsets,
    const PolygonOffsets& polygonOffsets, detail::ValueType<ContiguousIterator> tol, OutputIterator result,
    OffsetIterator offsetsOut) {
    detail::topology::CheckInput<ContiguousIterator>();
    const std::size_t points = detail::topology::PointLimit(static_cast<std::size_t>(last - first));
    const std::vector<std::uint32_t> rings =
        detail::topology::ReadOffsets(ringOffsets, points, "ringOffsets", "points");
    const std::size_t ringCount = rings.empty() ? 0 : rings.size() - 1;
    const std::vector<std::uint32_t> polygons =
        detail::topology::ReadOffsets(polygonOffsets, ringCount, "polygonOffsets", "rings");
    std::vector<unsigned char> inPolygon(ringCount, 0);
    for (std::size_t j = 0; j + 1 < polygons.size(); ++j) {
        for (std::uint32_t r = polygons[j]; r < polygons[j + 1]; ++r) inPolygon[r] = 1;
    }
    return detail::topology::Simplify(first, last, rings, &inPolygon, tol, result, offsetsOut);
}

}  // namespace lomir
