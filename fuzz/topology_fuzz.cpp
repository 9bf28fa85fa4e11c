// SPDX-License-Identifier: MIT
// SimplifyPreservingTopology on sets of lines and rings (or polygons) built from the bytes: bad
// offsets and coordinates are a std::invalid_argument and nothing else; otherwise every part is
// a selection of its input points (a ring's from any start, closed, of four points or more and
// three distinct), every dropped point lies within tol of its part, indices and coordinates
// agree, and when no two input segments meet other than end to end, no two output segments do.
// FindTopologyFaults reports the first fault an integer check finds, and finds none in the output
// of a set in which it found none.
// The coordinates are multiples of 1/16 (some far from the origin), so that the check below can
// decide every meeting exactly in integer arithmetic, independently of the library's predicates.

#include <lomir/topology.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include "fuzz_support.h"

using namespace lomir::fuzz;

namespace {

using Int = long long;
using Wide = __int128;

// A point in units of 1/16. The order is by x, then y, and agrees with equality, so sorting
// followed by std::unique removes every duplicate.
struct P {
    Int x, y;
    bool operator==(const P& o) const { return x == o.x && y == o.y; }
    bool operator<(const P& o) const { return x < o.x || (x == o.x && y < o.y); }
};

// The sign of the cross product of ab and ac: 1 when c lies to the left of ab, -1 to the right, 0
// on its line. For (0,0), (4,0), (0,3) it is 4 * 3 - 0 * 0 = 12, hence 1. Widening one factor
// before each multiplication keeps the product from overflowing 64 bits.
int Orient(const P& a, const P& b, const P& c) {
    const Wide v = static_cast<Wide>(b.x - a.x) * (c.y - a.y) - static_cast<Wide>(b.y - a.y) * (c.x - a.x);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

bool OnSegment(const P& a, const P& b, const P& p) {
    // Orient places p on the infinite line, and the box then limits it to the segment. Both are
    // needed, since a point can lie in the box but off the line.
    return Orient(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

// whether segments ab and cd (either may be a point) have a common point other than an endpoint
// both share
bool Meet(const P& a, const P& b, const P& c, const P& d) {
    const bool shared = a == c || a == d || b == c || b == d;
    if (a == b || c == d) {
        // Two points either differ or are the same point, which counts as a shared end, so they do
        // not meet in this sense.
        if (a == b && c == d) return false;
        const P& p = a == b ? a : c;
        const P& s = a == b ? c : a;
        const P& t = a == b ? d : b;
        // A point on the inside of a segment is a meeting; one that equals an end of it is not.
        return OnSegment(s, t, p) && !(p == s || p == t);
    }
    const int o1 = Orient(a, b, c), o2 = Orient(a, b, d), o3 = Orient(c, d, a), o4 = Orient(c, d, b);
    if (o1 == 0 && o2 == 0) {
        // collinear: overlap beyond one point?
        const bool useX = a.x != b.x;
        // The segments are on one line, so their ranges along one axis decide. The axis must be
        // one along which ab has length; a vertical ab would have an empty range in x.
        const Int lo1 = useX ? std::min(a.x, b.x) : std::min(a.y, b.y),
                  hi1 = useX ? std::max(a.x, b.x) : std::max(a.y, b.y);
        const Int lo2 = useX ? std::min(c.x, d.x) : std::min(c.y, d.y),
                  hi2 = useX ? std::max(c.x, d.x) : std::max(c.y, d.y);
        // Strict, so touching at one point passes: ranges 0 to 4 and 4 to 6 give 4 < 4, false,
        // while 0 to 4 and 3 to 6 give 3 < 4, an overlap.
        return std::max(lo1, lo2) < std::min(hi1, hi2);
    }
    // A positive product means that both ends of one segment lie strictly on the same side of the
    // other, so they are apart. A zero, as when an end touches the other's inside, goes on to the
    // next line.
    if (o1 * o2 > 0 || o3 * o4 > 0) return false;
    // Segments that are not collinear have at most one common point, so if they share an endpoint,
    // that is the whole meeting.
    return !shared;
}

// whether the segments of the parts meet anywhere other than end to end; identical segments
// (borders run by two parts) count once, repeated points are no segments, and a part of one
// distinct point is a point that others must keep clear of
bool Proper(const std::vector<std::vector<P>>& parts) {
    std::vector<std::pair<P, P>> segments;
    for (const std::vector<P>& part : parts) {
        bool single = true;
        for (const P& p : part) single = single && p == part[0];
        // A part without points leaves single true, so the empty test must guard part[0]. The
        // point is stored as a segment of no length, which Meet handles apart.
        if (!part.empty() && single) segments.push_back({part[0], part[0]});
        for (std::size_t i = 0; i + 1 < part.size(); ++i) {
            if (part[i] == part[i + 1]) continue;
            // Putting the smaller end first makes a border run in opposite directions by two parts
            // the same pair, so that std::unique below can drop one. Left in twice, it would count
            // as an overlap with itself.
            segments.push_back(part[i] < part[i + 1] ? std::make_pair(part[i], part[i + 1])
                                                     : std::make_pair(part[i + 1], part[i]));
        }
    }
    std::sort(segments.begin(), segments.end(), [](const auto& s, const auto& t) {
        return s.first < t.first || (s.first == t.first && s.second < t.second);
    });
    segments.erase(std::unique(segments.begin(), segments.end()), segments.end());
    // Compares every pair, which stays cheap because Consume makes at most 8 parts of at most 25
    // points.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        for (std::size_t j = i + 1; j < segments.size(); ++j) {
            if (Meet(segments[i].first, segments[i].second, segments[j].first, segments[j].second)) return false;
        }
    }
    return true;
}

// The first fault FindTopologyFaults must report for the parts as lines and rings, decided in
// integer arithmetic: a ring (closed, four points or more) of fewer than three distinct points,
// else the first segment in input order that meets another (the same two points count only within
// one part), with the first it meets. Segments run between consecutive distinct points, between
// the last point of each run of equal points and the next; a part of one distinct point is a point.
struct Expected {
    lomir::TopologyFaultKind kind = lomir::TopologyFaultKind::kNone;
    std::size_t part = 0, from = 0, to = 0, otherPart = 0, otherFrom = 0, otherTo = 0;
};

Expected FirstFault(const std::vector<std::vector<P>>& parts, const std::vector<long long>& offsets) {
    Expected e;
    struct Segment {
        std::size_t part, from, to;
        P a, b;
    };
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::vector<P>& part = parts[i];
        const auto base = static_cast<std::size_t>(offsets[i]);
        std::vector<std::size_t> vertices;  // as the library merges equal neighbours
        for (std::size_t p = 0; p < part.size(); ++p) {
            if (p > 0 && part[p] == part[vertices.back()]) {
                if (vertices.size() > 1) vertices.back() = p;
                continue;
            }
            vertices.push_back(p);
        }
        std::vector<P> distinct(part);
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        if (part.size() >= 4 && part.front() == part.back() && distinct.size() < 3 &&
            e.kind == lomir::TopologyFaultKind::kNone) {
            e.kind = lomir::TopologyFaultKind::kCollapsedRing;
            e.part = i;
        }
        if (vertices.size() == 1) segments.push_back({i, base + vertices[0], base + vertices[0], part[0], part[0]});
        for (std::size_t t = 0; t + 1 < vertices.size(); ++t) {
            segments.push_back(
                {i, base + vertices[t], base + vertices[t + 1], part[vertices[t]], part[vertices[t + 1]]});
        }
    }
    if (e.kind != lomir::TopologyFaultKind::kNone) return e;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        for (std::size_t o = 0; o < segments.size(); ++o) {
            if (o == s) continue;
            const Segment& x = segments[s];
            const Segment& y = segments[o];
            const bool same = (x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a);
            if (same ? x.part == y.part : Meet(x.a, x.b, y.a, y.b)) {
                return {lomir::TopologyFaultKind::kSegmentsMeet, x.part, x.from, x.to, y.part, y.from, y.to};
            }
        }
    }
    return e;
}

// Distance from p to the segment ab, not to its line: t is the position of the foot along ab,
// clamped to 0..1. For p (3,4), a (0,0), b (2,0), t is 6 / 4 = 1.5, clamped to 1, and the result
// is sqrt(1 + 16). A segment of no length uses t = 0, avoiding a division by zero.
double Distance(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay, length2 = vx * vx + vy * vy;
    double t = length2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / length2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double dx = px - ax - t * vx, dy = py - ay - t * vy;
    return std::sqrt(dx * dx + dy * dy);
}

// Offsets count points, not coordinates, and part i runs from offsets[i] up to offsets[i + 1].
// Polygons group the parts in the same way, with entries that count rings.
struct Input {
    std::vector<double> coords;
    std::vector<long long> offsets;
    std::vector<long long> polygons;  // empty: lines and rings
    bool usePolygons = false;
    double tol = 0;
};

// the error the library must raise for this input, or none
bool Bad(const Input& in) {
    const auto points = static_cast<long long>(in.coords.size() / 2);
    const auto badOffsets = [](const std::vector<long long>& offsets, long long limit) {
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (offsets[i] < 0 || offsets[i] > limit || (i > 0 && offsets[i] < offsets[i - 1])) return true;
        }
        return false;
    };
    // The offsets have to pass before the loops below use them as indices, and likewise the
    // polygon entries before they index the offsets.
    if (badOffsets(in.offsets, points)) return true;
    const long long rings = in.offsets.empty() ? 0 : static_cast<long long>(in.offsets.size()) - 1;
    if (in.usePolygons && badOffsets(in.polygons, rings)) return true;
    // Looks only at points that belong to a part, so a NaN before the first offset or after the
    // last one does not make the input bad.
    for (std::size_t i = 0; i + 1 < in.offsets.size(); ++i) {
        for (long long p = in.offsets[i]; p < in.offsets[i + 1]; ++p) {
            if (!std::isfinite(in.coords[2 * p]) || !std::isfinite(in.coords[2 * p + 1])) return true;
        }
    }
    if (in.usePolygons) {
        for (std::size_t j = 0; j + 1 < in.polygons.size(); ++j) {
            for (long long r = in.polygons[j]; r < in.polygons[j + 1]; ++r) {
                const long long b = in.offsets[r], e = in.offsets[r + 1];
                // Polygon rings must close exactly. A ring of no point or one point has nothing to
                // compare and is accepted.
                if (e - b >= 2 &&
                    (in.coords[2 * b] != in.coords[2 * (e - 1)] || in.coords[2 * b + 1] != in.coords[2 * (e - 1) + 1]))
                    return true;
            }
        }
    }
    return false;
}

Input Consume(FuzzedDataProvider& data) {
    Input in;
    const auto head = data.ConsumeIntegral<std::uint8_t>();
    in.usePolygons = head & 1;
    const double scale = (head & 2) ? 1.0 / 16 : 1.0;
    const double offset = (head & 4) ? 1073741824.0 : 0.0;  // 2^30, far from the origin
    // All three bits must be set, so one head value in eight asks for corruption.
    const bool corrupt = (head & 0x38) == 0x38;
    static const double tolerances[] = {0.5, 1, 1.5, 2, 3, 5, 8, 0.25, 100, 1e12, 0, -2, NAN, INFINITY, 0.75, 4};
    // Shrinks the tolerance on the fine grid, though less than the coordinates: 2 becomes 0.5,
    // which is 8 steps of 1/16.
    in.tol = tolerances[data.ConsumeIntegral<std::uint8_t>() % 16] * (scale < 1 ? 0.25 : 1);
    const int partCount = data.ConsumeIntegralInRange(0, 8);
    in.offsets.push_back(0);
    for (int k = 0; k < partCount && data.remaining_bytes() > 0; ++k) {
        const int length = data.ConsumeIntegralInRange(0, 24);
        const std::size_t first = in.coords.size();
        for (int i = 0; i < length; ++i) {
            // Exact in a double even far out: 2^30 plus a multiple of 1/16 needs about 35 bits of
            // the 53 available.
            in.coords.push_back(offset + scale * data.ConsumeIntegralInRange(-16, 16));
            in.coords.push_back(offset + scale * data.ConsumeIntegralInRange(-16, 16));
        }
        // most parts closed, so that rings, shared borders and holes are common
        if (length > 0 && data.ConsumeIntegral<std::uint8_t>() % 4 != 0) {
            in.coords.push_back(in.coords[first]);
            in.coords.push_back(in.coords[first + 1]);
        }
        in.offsets.push_back(static_cast<long long>(in.coords.size() / 2));
    }
    if (in.usePolygons) {
        in.polygons.push_back(0);
        // Each inner ring boundary may start a new polygon. With three rings, r takes 1 and 2, and
        // the entries run from 0 to 3. With no rings the result is 0, 0, one empty polygon.
        for (std::size_t r = 1; r + 1 < in.offsets.size(); ++r) {
            if (data.ConsumeBool()) in.polygons.push_back(static_cast<long long>(r));
        }
        in.polygons.push_back(static_cast<long long>(in.offsets.size()) - 1);
    }
    if (corrupt && !in.offsets.empty()) {
        const auto which = data.ConsumeIntegral<std::uint8_t>();
        // Corruption need not make the input bad: the step may be 0, a moved offset may still fit,
        // or the NaN may lie outside every part. The caller therefore asks Bad instead of relying
        // on the flag.
        switch (which % 5) {
            case 0:
                in.offsets[which % in.offsets.size()] += data.ConsumeIntegralInRange(-3, 3);
                break;
            case 1:
                in.offsets.back() += 1;  // past the end
                break;
            case 2:
                in.offsets[0] = -1;
                break;
            case 3:
                if (!in.coords.empty()) in.coords[which % in.coords.size()] = NAN;
                break;
            default:
                if (in.usePolygons && !in.polygons.empty()) in.polygons.back() += 1;
                break;
        }
    }
    return in;
}

// Returns false only for std::invalid_argument; any other exception passes through and ends the
// run as a failure.
template <class Result, class Offsets>
bool Call(const Input& in, Result result, Offsets& offsets) {
    try {
        if (in.usePolygons) {
            lomir::SimplifyPreservingTopology(in.coords.data(), in.coords.data() + in.coords.size(), in.offsets,
                                              in.polygons, in.tol, result, std::back_inserter(offsets));
        } else {
            lomir::SimplifyPreservingTopology(in.coords.data(), in.coords.data() + in.coords.size(), in.offsets, in.tol,
                                              result, std::back_inserter(offsets));
        }
    } catch (const std::invalid_argument&) {
        return false;
    }
    return true;
}

// Multiplying by 16 makes every grid coordinate whole, so the cast loses nothing: 2^30 + 3/16
// becomes 17179869187. The argument must be finite, which holds below because Bad has ruled out
// other values inside the parts.
P Exact(double x, double y) { return {static_cast<Int>(x * 16), static_cast<Int>(y * 16)}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const Input in = Consume(data);
    std::vector<double> out;
    std::vector<std::size_t> offsets, indices, indexOffsets;
    const bool ran = Call(in, std::back_inserter(out), offsets);
    Expect(ran == !Bad(in), ran ? "bad input was accepted" : "good input was refused");
    if (!ran) {
        Expect(out.empty() && offsets.empty(), "something was written before the error");
        return 0;
    }
    Expect(Call(in, lomir::Indices(std::back_inserter(indices)), indexOffsets), "indices refused");
    Expect(indexOffsets == offsets, "the offsets of indices and coordinates differ");
    Expect(indices.size() * 2 == out.size(), "as many indices as points");
    for (std::size_t q = 0; q < indices.size(); ++q) {
        Expect(indices[q] < in.coords.size() / 2, "an index past the input");
        Expect(Same(in.coords[2 * indices[q]], out[2 * q]) && Same(in.coords[2 * indices[q] + 1], out[2 * q + 1]),
               "indices and coordinates differ");
    }

    const auto explain = [&] {
        Print("coordinates", in.coords);
        Print("offsets", in.offsets);
        if (in.usePolygons) Print("polygons", in.polygons);
        Print("tol", std::vector<double>{in.tol});
        Print("output", out);
        Print("output offsets", offsets);
    };
    const auto check = [&](bool condition, const char* what) {
        if (!condition) {
            explain();
            Fail(what);
        }
    };
    const std::size_t parts = in.offsets.size() - 1;
    check(offsets.size() == parts + 1 && offsets[0] == 0 && offsets.back() == out.size() / 2, "bad output offsets");
    std::vector<std::vector<P>> inputParts, outputParts;
    for (std::size_t i = 0; i < parts; ++i) {
        check(offsets[i] <= offsets[i + 1], "output offsets decrease");
        const auto b = static_cast<std::size_t>(in.offsets[i]), e = static_cast<std::size_t>(in.offsets[i + 1]);
        std::vector<P> a, o;
        for (std::size_t p = b; p < e; ++p) a.push_back(Exact(in.coords[2 * p], in.coords[2 * p + 1]));
        for (std::size_t q = offsets[i]; q < offsets[i + 1]; ++q) o.push_back(Exact(out[2 * q], out[2 * q + 1]));
        std::vector<P> distinct = a;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        const bool ring = a.size() >= 4 && a.front() == a.back();
        if (o == a) {
            // unchanged
        } else if (ring) {
            check(o.size() >= 4 && o.front() == o.back(), "a ring came out open or too small");
            std::vector<P> kept(o.begin(), o.end() - 1);
            std::sort(kept.begin(), kept.end());
            check(std::unique(kept.begin(), kept.end()) - kept.begin() >= 3,
                  "a ring of fewer than three distinct points");
            const std::size_t n = a.size() - 1;
            std::size_t start = 0;
            while (start < n && !(a[start] == o[0])) ++start;
            check(start < n, "a ring starts at no input point");
            std::size_t j = 1;
            for (std::size_t step = 1; step <= n && j < o.size(); ++step) {
                if (a[(start + step) % n] == o[j]) ++j;
            }
            check(j == o.size(), "a ring is no selection of its input in its order");
        } else {
            check(!o.empty() && o.front() == a.front() && o.back() == a.back(), "a line lost an end");
            std::size_t j = 0;
            for (std::size_t p = 0; p < a.size() && j < o.size(); ++p) {
                if (a[p] == o[j]) ++j;
            }
            check(j == o.size(), "a line is no selection of its input in order");
        }
        // every input point within tol of its part
        const double tol = std::fabs(in.tol);
        if (!(o == a) && std::isfinite(tol)) {
            for (std::size_t p = b; p < e; ++p) {
                double best = INFINITY;
                for (std::size_t q = offsets[i]; q + 1 < offsets[i + 1]; ++q) {
                    best = std::min(best, Distance(in.coords[2 * p], in.coords[2 * p + 1], out[2 * q], out[2 * q + 1],
                                                   out[2 * q + 2], out[2 * q + 3]));
                }
                check(best <= tol * (1 + 1e-9), "a dropped point lies farther than tol from its part");
            }
        }
        inputParts.push_back(std::move(a));
        outputParts.push_back(std::move(o));
    }
    if (Proper(inputParts)) check(Proper(outputParts), "output segments meet where no input segments did");

    // FindTopologyFaults: the first fault of the parts as lines and rings, exactly where the
    // integer check finds it; for polygons, a fault of those kinds comes first where there is one
    const Expected expected = FirstFault(inputParts, in.offsets);
    const lomir::TopologyFault lines = lomir::FindTopologyFaults(in.coords, in.offsets);
    check(lines.kind == expected.kind, "FindTopologyFaults reports another kind of fault");
    if (expected.kind == lomir::TopologyFaultKind::kCollapsedRing) {
        check(lines.first.part == expected.part, "FindTopologyFaults reports another collapsed ring");
    } else if (expected.kind == lomir::TopologyFaultKind::kSegmentsMeet) {
        check(lines.first.part == expected.part && lines.first.from == expected.from && lines.first.to == expected.to &&
                  lines.second.part == expected.otherPart && lines.second.from == expected.otherFrom &&
                  lines.second.to == expected.otherTo,
              "FindTopologyFaults reports other segments");
    }
    if (in.usePolygons) {
        const lomir::TopologyFault polygons = lomir::FindTopologyFaults(in.coords, in.offsets, in.polygons);
        if (expected.kind != lomir::TopologyFaultKind::kNone) {
            check(polygons.kind == lomir::TopologyFaultKind::kCollapsedRing || polygons.kind == expected.kind,
                  "FindTopologyFaults reports another fault for polygons");
        }
        // a set that keeps the rules is simplified into one that keeps them
        if (!polygons) {
            check(!lomir::FindTopologyFaults(out, offsets, in.polygons), "the output breaks the rules the input kept");
        }
    } else if (!lines) {
        check(!lomir::FindTopologyFaults(out, offsets), "the output breaks the rules the input kept");
    }
    return 0;
}
