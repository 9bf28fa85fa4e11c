// SPDX-License-Identifier: MIT
// lomir-topology-bench: SimplifyPreservingTopology beside plain Douglas-Peucker (one ring at a
// time) and GEOS's GEOSTopologyPreserveSimplify_r (on one MultiPolygon of the whole set, and
// polygon by polygon as ogr2ogr -simplify calls it), on three generated sets: a shoreline-like
// archipelago, a map-like partition whose cells share borders, and 100,000 random simple rings. Each output is judged
// once, outside the timed loops: polygons Boost.Geometry finds invalid, collapsed rings, polygons that meet though
// their inputs did not, and gaps between neighbours (border segments without their twin).
//
//   lomir-topology-bench --set=shoreline|map|rings [Google Benchmark flags]

#include <lomir/douglas_peucker.h>
#include <lomir/topology.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "polygon_sets.h"

#if LOMIR_BENCH_BOOST
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#endif

#if LOMIR_BENCH_GEOS
#include <geos_c.h>
#endif

namespace lomir::bench {
namespace {

using test::PolygonSet;

struct Workload {
    std::string name;
    PolygonSet set;
    std::vector<double> tolerances;
    bool partition = false;  // neighbours share borders: judge gaps, and overlaps by interiors
};

// The three sets. The shoreline's tolerances are those real shoreline sets are simplified at (in
// degrees, keeping about 95 %, 35 % and 19 % of their vertices with plain Douglas-Peucker); the others
// keep about 50 %, 20 % and 5 % of the points with SimplifyPreservingTopology (found by bisection
// on these very sets, seeds fixed).
Workload MakeWorkload(const std::string& name) {
    Workload w;
    w.name = name;
    if (name == "shoreline") {
        w.set = test::Shoreline(1, 1000, 150);
        w.tolerances = {0.1, 0.01, 0.001};
    } else if (name == "map") {
        w.set = test::Partition(2, 100, 100, 60, 0.3, 0.05);
        w.tolerances = {0.0277, 0.0794, 0.107};
        w.partition = true;
    } else {
        w.set = test::StarCells(3, 400, 250, 40, 240, 0.0);
        w.tolerances = {0.0335, 0.1236, 0.176};
    }
    return w;
}

// a simplification: the coordinates and ring offsets of the output, in the input's ring order
struct Output {
    std::vector<double> coords;
    std::vector<std::size_t> offsets;
    std::size_t Points() const { return coords.size() / 2; }
};

void RunLomir(const PolygonSet& set, double tol, Output& out) {
    out.coords.clear();
    out.offsets.clear();
    SimplifyPreservingTopology(set.coords.data(), set.coords.data() + set.coords.size(), set.ringOffsets,
                               set.polygonOffsets, tol, std::back_inserter(out.coords),
                               std::back_inserter(out.offsets));
}

void RunDouglasPeucker(const PolygonSet& set, double tol, Output& out) {
    out.coords.clear();
    out.offsets.assign(1, 0);
    for (std::size_t r = 0; r < set.Rings(); ++r) {
        const double* first = set.coords.data() + 2 * set.ringOffsets[r];
        const double* last = set.coords.data() + 2 * set.ringOffsets[r + 1];
        SimplifyDouglasPeucker<2>(first, last, tol, std::back_inserter(out.coords));
        out.offsets.push_back(out.coords.size() / 2);
    }
}

#if LOMIR_BENCH_GEOS
GEOSContextHandle_t Context() {
    static GEOSContextHandle_t context = GEOS_init_r();
    return context;
}

struct GeometryDeleter {
    void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(Context(), g); }
};
using Geometry = std::unique_ptr<GEOSGeometry, GeometryDeleter>;

// polygon j of the set as a GEOS Polygon (its shell, then its holes)
GEOSGeometry* ToPolygon(const PolygonSet& set, std::size_t j) {
    std::vector<GEOSGeometry*> rings;
    for (std::uint32_t r = set.polygonOffsets[j]; r < set.polygonOffsets[j + 1]; ++r) {
        GEOSCoordSequence* sequence = GEOSCoordSeq_copyFromBuffer_r(
            Context(), set.coords.data() + 2 * set.ringOffsets[r], set.ringOffsets[r + 1] - set.ringOffsets[r], 0, 0);
        rings.push_back(GEOSGeom_createLinearRing_r(Context(), sequence));
    }
    return GEOSGeom_createPolygon_r(Context(), rings[0], rings.data() + 1, static_cast<unsigned>(rings.size() - 1));
}

Geometry ToMultiPolygon(const PolygonSet& set) {
    std::vector<GEOSGeometry*> polygons;
    for (std::size_t j = 0; j < set.Polygons(); ++j) polygons.push_back(ToPolygon(set, j));
    return Geometry(GEOSGeom_createCollection_r(Context(), GEOS_MULTIPOLYGON, polygons.data(),
                                                static_cast<unsigned>(polygons.size())));
}

// the rings of one polygon of GEOS's result appended to `out`
void AppendPolygon(const GEOSGeometry* polygon, Output& out) {
    const auto ring = [&](const GEOSGeometry* r) {
        const GEOSCoordSequence* sequence = GEOSGeom_getCoordSeq_r(Context(), r);
        unsigned size = 0;
        GEOSCoordSeq_getSize_r(Context(), sequence, &size);
        const std::size_t at = out.coords.size();
        out.coords.resize(at + 2 * size);
        GEOSCoordSeq_copyToBuffer_r(Context(), sequence, out.coords.data() + at, 0, 0);
        out.offsets.push_back(out.coords.size() / 2);
    };
    ring(GEOSGetExteriorRing_r(Context(), polygon));
    for (int h = 0; h < GEOSGetNumInteriorRings_r(Context(), polygon); ++h)
        ring(GEOSGetInteriorRingN_r(Context(), polygon, h));
}

// the rings of GEOS's result, polygon by polygon, in the layout of our outputs
void FromMultiPolygon(const GEOSGeometry* g, Output& out) {
    out.coords.clear();
    out.offsets.assign(1, 0);
    for (int j = 0; j < GEOSGetNumGeometries_r(Context(), g); ++j)
        AppendPolygon(GEOSGetGeometryN_r(Context(), g, j), out);
}
#endif

// what is wrong with an output (-1: not judged)
struct Verdict {
    long long invalid = -1;    // polygons Boost.Geometry's is_valid rejects
    long long collapsed = -1;  // rings of fewer than four points or three distinct, or of area 0
    long long meeting = -1;    // pairs of polygons that meet (share interior points, for a partition)
    long long gaps = -1;       // border segments of a partition without their twin in the neighbour
    long long rings = 0;       // rings in the output
};

double Area2(const double* ring, std::size_t points) {
    double sum = 0;
    for (std::size_t i = 0; i + 1 < points; ++i)
        sum += ring[2 * i] * ring[2 * i + 3] - ring[2 * i + 2] * ring[2 * i + 1];
    return sum;
}

long long Collapsed(const Output& out) {
    long long count = 0;
    for (std::size_t r = 0; r + 1 < out.offsets.size(); ++r) {
        const double* ring = out.coords.data() + 2 * out.offsets[r];
        const std::size_t points = out.offsets[r + 1] - out.offsets[r];
        std::vector<std::pair<double, double>> distinct;
        for (std::size_t i = 0; i < points; ++i) distinct.push_back({ring[2 * i], ring[2 * i + 1]});
        std::sort(distinct.begin(), distinct.end());
        const auto unique = std::unique(distinct.begin(), distinct.end()) - distinct.begin();
        if (points < 4 || unique < 3 || Area2(ring, points) == 0.0) ++count;
    }
    return count;
}

// Output segments on a shared border whose twin (the same segment run the other way in the
// neighbour) is missing: each output segment replaces a run of input segments; when all of them
// have twins in one neighbour ring, the output segment must have its twin there too.
long long Gaps(const PolygonSet& in, const Output& out) {
    using Point = std::pair<double, double>;
    std::map<std::pair<Point, Point>, std::size_t> inputRing, outputRing;
    const auto point = [](const double* c, std::size_t i) { return Point{c[2 * i], c[2 * i + 1]}; };
    for (std::size_t r = 0; r < in.Rings(); ++r) {
        const double* c = in.coords.data() + 2 * in.ringOffsets[r];
        for (std::size_t i = 0; i + 1 < in.ringOffsets[r + 1] - in.ringOffsets[r]; ++i)
            inputRing[{point(c, i), point(c, i + 1)}] = r;
    }
    for (std::size_t r = 0; r + 1 < out.offsets.size(); ++r) {
        const double* c = out.coords.data() + 2 * out.offsets[r];
        for (std::size_t i = 0; i + 1 < out.offsets[r + 1] - out.offsets[r]; ++i)
            outputRing[{point(c, i), point(c, i + 1)}] = r;
    }
    long long gaps = 0;
    for (std::size_t r = 0; r < in.Rings() && r + 1 < out.offsets.size(); ++r) {
        const double* a = in.coords.data() + 2 * in.ringOffsets[r];
        const double* b = out.coords.data() + 2 * out.offsets[r];
        const std::size_t n = in.ringOffsets[r + 1] - in.ringOffsets[r] - 1;
        const std::size_t m = out.offsets[r + 1] - out.offsets[r];
        std::size_t p = 0;
        while (p < n && point(a, p) != point(b, 0)) ++p;
        if (p == n || m < 2) continue;
        for (std::size_t j = 0; j + 1 < m; ++j) {
            std::size_t shared = 0, total = 0, steps = 0, neighbour = in.Rings();
            do {
                const std::size_t q = (p + 1) % n;
                if (point(a, q) != point(a, p)) {
                    ++total;
                    const auto twin = inputRing.find({point(a, q), point(a, p)});
                    if (twin != inputRing.end()) {
                        ++shared;
                        neighbour = twin->second;
                    }
                }
                p = q;
            } while (point(a, p) != point(b, j + 1) && ++steps <= n);
            if (shared == 0 || shared != total) continue;
            const auto twin = outputRing.find({point(b, j + 1), point(b, j)});
            if (twin == outputRing.end() || twin->second != neighbour) ++gaps;
        }
    }
    return gaps;
}

#if LOMIR_BENCH_BOOST
namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, true>;
using BBox = bg::model::box<BPoint>;

std::vector<BPolygon> Polygons(const PolygonSet& in, const Output& out) {
    std::vector<BPolygon> polygons;
    for (std::size_t j = 0; j < in.Polygons(); ++j) {
        BPolygon polygon;
        for (std::uint32_t r = in.polygonOffsets[j]; r < in.polygonOffsets[j + 1] && r + 1 < out.offsets.size(); ++r) {
            auto& ring = r == in.polygonOffsets[j] ? polygon.outer()
                                                   : (polygon.inners().emplace_back(), polygon.inners().back());
            for (std::size_t i = out.offsets[r]; i < out.offsets[r + 1]; ++i)
                ring.push_back(BPoint(out.coords[2 * i], out.coords[2 * i + 1]));
        }
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}
#endif

Verdict Judge(const Workload& w, const Output& out) {
    Verdict v;
    v.rings = static_cast<long long>(out.offsets.size()) - 1;
    v.collapsed = Collapsed(out);
    if (w.partition) v.gaps = Gaps(w.set, out);
#if LOMIR_BENCH_BOOST
    if (static_cast<std::size_t>(v.rings) != w.set.Rings()) return v;
    const std::vector<BPolygon> polygons = Polygons(w.set, out);
    v.invalid = 0;
    for (const BPolygon& p : polygons) v.invalid += bg::is_valid(p) ? 0 : 1;
    // pairs of polygons whose boxes meet: an R-tree over the boxes
    using Entry = std::pair<BBox, std::size_t>;
    std::vector<Entry> boxes;
    for (std::size_t j = 0; j < polygons.size(); ++j) boxes.push_back({bg::return_envelope<BBox>(polygons[j]), j});
    bg::index::rtree<Entry, bg::index::rstar<16>> tree(boxes.begin(), boxes.end());
    v.meeting = 0;
    std::vector<Entry> near;
    for (std::size_t j = 0; j < polygons.size(); ++j) {
        near.clear();
        tree.query(bg::index::intersects(boxes[j].first), std::back_inserter(near));
        for (const Entry& e : near) {
            if (e.second <= j) continue;
            const bool meet = w.partition ? !bg::relate(polygons[j], polygons[e.second], bg::de9im::mask("F********"))
                                          : bg::intersects(polygons[j], polygons[e.second]);
            v.meeting += meet;
        }
    }
#endif
    return v;
}

const Workload& TheWorkload(const std::string& name) {
    static std::map<std::string, std::unique_ptr<Workload>> cache;
    auto& slot = cache[name];
    if (!slot) slot = std::make_unique<Workload>(MakeWorkload(name));
    return *slot;
}

void ReportVerdict(benchmark::State& state, const Verdict& v, std::size_t kept) {
    state.counters["kept"] = static_cast<double>(kept);
    state.counters["rings"] = static_cast<double>(v.rings);
    state.counters["invalid"] = static_cast<double>(v.invalid);
    state.counters["collapsed"] = static_cast<double>(v.collapsed);
    state.counters["meeting"] = static_cast<double>(v.meeting);
    state.counters["gaps"] = static_cast<double>(v.gaps);
}

// a verdict per (library, set, tolerance), judged on the first run only
Verdict JudgeOnce(const std::string& key, const Workload& w, const Output& out) {
    static std::map<std::string, Verdict> verdicts;
    const auto found = verdicts.find(key);
    if (found != verdicts.end()) return found->second;
    return verdicts[key] = Judge(w, out);
}

// registers one library on one set at one tolerance; `prepare` builds what the library reads
// (outside the timing), `run` simplifies into `out`
template <class Prepare, class Run>
void Register(const std::string& library, const std::string& set, double tol, Prepare prepare, Run run) {
    const std::string name = Name("topology", library, set, "-", "tol=" + Number(tol));
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State& state) {
                                     const Workload& w = TheWorkload(set);
                                     prepare(w);
                                     Output out;
                                     out.coords.reserve(w.set.coords.size());
                                     out.offsets.reserve(w.set.Rings() + 1);
                                     for (auto _ : state) {
                                         run(w, tol, out);
                                         benchmark::DoNotOptimize(out.coords.data());
                                         benchmark::ClobberMemory();
                                     }
                                     const Verdict v = JudgeOnce(name, w, out);
                                     ReportVerdict(state, v, out.Points());
                                     state.counters["points"] = static_cast<double>(w.set.Points());
                                     state.counters["polygons"] = static_cast<double>(w.set.Polygons());
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

#if LOMIR_BENCH_GEOS
// GEOS's input, built once per set
const GEOSGeometry* GeosInput(const Workload& w) {
    static std::map<const Workload*, Geometry> inputs;
    auto& input = inputs[&w];
    if (!input) input = ToMultiPolygon(w.set);
    return input.get();
}

// GEOS's input as one Polygon per polygon of the set, built once per set
const std::vector<Geometry>& GeosPolygons(const Workload& w) {
    static std::map<const Workload*, std::vector<Geometry>> inputs;
    auto& input = inputs[&w];
    if (input.empty()) {
        for (std::size_t j = 0; j < w.set.Polygons(); ++j) input.emplace_back(ToPolygon(w.set, j));
    }
    return input;
}
#endif

void RegisterSet(const std::string& set) {
    const auto nothing = [](const Workload&) {};
    for (double tol : TheWorkload(set).tolerances) {
        Register("lomir", set, tol, nothing, [](const Workload& w, double t, Output& out) { RunLomir(w.set, t, out); });
        Register("dp", set, tol, nothing,
                 [](const Workload& w, double t, Output& out) { RunDouglasPeucker(w.set, t, out); });
#if LOMIR_BENCH_GEOS
        Register(
            "geos", set, tol, [](const Workload& w) { GeosInput(w); },
            [](const Workload& w, double t, Output& out) {
                // the call and the freeing of its result are timed; reading the result out is
                // cheap next to them
                Geometry result(GEOSTopologyPreserveSimplify_r(Context(), GeosInput(w), t));
                FromMultiPolygon(result.get(), out);
            });
        // as ogr2ogr -simplify calls it: one call per polygon, so only each polygon's own rings
        // are kept apart
        Register(
            "geos-each", set, tol, [](const Workload& w) { GeosPolygons(w); },
            [](const Workload& w, double t, Output& out) {
                out.coords.clear();
                out.offsets.assign(1, 0);
                for (const Geometry& polygon : GeosPolygons(w)) {
                    Geometry result(GEOSTopologyPreserveSimplify_r(Context(), polygon.get(), t));
                    AppendPolygon(result.get(), out);
                }
            });
#endif
    }
}

}  // namespace
}  // namespace lomir::bench

int main(int argc, char** argv) {
    std::string set = "shoreline";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--set=", 6) == 0) {
            set = argv[i] + 6;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (set != "shoreline" && set != "map" && set != "rings") {
        std::fprintf(stderr, "lomir-topology-bench: --set must be shoreline, map or rings\n");
        return 2;
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    lomir::bench::RegisterSet(set);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
