// SPDX-License-Identifier: MIT
// Boost.Geometry's simplify (Douglas-Peucker) on a linestring of point_xy<double>, at the same
// tolerances as lomir; the conversion into the linestring is timed on its own.

#include "batch.h"
#include "harness.h"

#if LOMIR_BENCH_BOOST

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>

#include <map>
#include <memory>

namespace lomir::bench {
namespace {

namespace bg = boost::geometry;
using Point = bg::model::d2::point_xy<double>;
using Linestring = bg::model::linestring<Point>;

// Takes interleaved x, y values and builds one point from each pair. The bound i + 1 < xy.size()
// leaves empty input as an empty line, since nothing is subtracted from an unsigned size, and
// never reads past an odd trailing value. {0, 0, 1, 2} gives the points (0, 0) and (1, 2).
Linestring ToLinestring(const std::vector<double>& xy) {
    Linestring line;
    line.reserve(xy.size() / 2);
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) line.emplace_back(xy[i], xy[i + 1]);
    return line;
}

// Converts on the first request for a pair of n and noisy, then hands out the same object. The
// reference stays valid for the rest of the run because entries are never erased and each
// linestring sits behind its own pointer.
const Linestring& CurveLinestring(std::size_t n, bool noisy) {
    static std::map<std::pair<std::size_t, bool>, std::unique_ptr<Linestring>> cache;
    auto& slot = cache[{n, noisy}];
    if (!slot) slot = std::make_unique<Linestring>(ToLinestring(Curve(n, noisy).xy));
    return *slot;
}

// Same lazy cache, keyed by the number of walks. The signature matches LayerLinestrings, so
// RegisterBoostSet can take either one as a plain function pointer.
const std::vector<Linestring>& SmallLinestrings(std::size_t count) {
    static std::map<std::size_t, std::unique_ptr<std::vector<Linestring>>> cache;
    auto& slot = cache[count];
    if (!slot) {
        slot = std::make_unique<std::vector<Linestring>>();
        for (const std::vector<double>& line : Smalls(count).lines) slot->push_back(ToLinestring(line));
    }
    return *slot;
}

// each polyline of a map layer its own linestring, the rings closed as they are
const std::vector<Linestring>& LayerLinestrings(std::size_t layer) {
    // The key is a position in kLayers, not a Layer value, and must be below the length of that
    // array.
    static std::map<std::size_t, std::unique_ptr<std::vector<Linestring>>> cache;
    auto& slot = cache[layer];
    if (!slot) {
        slot = std::make_unique<std::vector<Linestring>>();
        const PolylineSet& set = MapLayer(kLayers[layer]);
        for (std::size_t i = 0; i < set.Lines(); ++i) {
            Linestring line;
            // Steps two doubles at a time and stops on equality, which works because Begin and End
            // both lie at even positions of xy. A ring of 4 points spans 8 doubles and takes four
            // steps.
            for (const double* p = set.Begin(i); p != set.End(i); p += 2) line.emplace_back(p[0], p[1]);
            slot->push_back(std::move(line));
        }
    }
    return *slot;
}

}  // namespace

// Only registers. The bodies run later, so they capture n, noisy and tol by value, and the curve
// is fetched inside the body but ahead of the timed loop.
void RegisterBoost(std::size_t n) {
    for (bool noisy : {false, true}) {
        benchmark::RegisterBenchmark(Name("convert", "boost", "linestring", CurveName(noisy), "-").c_str(),
                                     [=](benchmark::State& state) {
                                         const CurveInput& in = Curve(n, noisy);
                                         for (auto _ : state) {
                                             Linestring line = ToLinestring(in.xy);
                                             // Keeps the otherwise unused conversion from being
                                             // optimised away. The linestring is local to the
                                             // iteration, so building and freeing it are both
                                             // timed.
                                             benchmark::DoNotOptimize(line.data());
                                         }
                                         Report(state, n, n, 0);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(kMinTime);
        for (const Level& level : Levels(noisy)) {
            const double tol = level.tol;
            benchmark::RegisterBenchmark(
                Name("peer", "boost", "linestring", CurveName(noisy), "tol=" + Number(tol)).c_str(),
                [=](benchmark::State& state) {
                    const Linestring& line = CurveLinestring(n, noisy);
                    // touched before the loop, as lomir's output is
                    Linestring out;
                    // resize writes n points and clear then drops them but keeps the capacity, so
                    // a result of up to n points fits without growing the output.
                    out.resize(n);
                    out.clear();
                    std::size_t allocations = 0;
                    for (auto _ : state) {
                        out.clear();
                        const std::size_t before = AllocationCount();
                        bg::simplify(line, out, tol);
                        allocations += AllocationCount() - before;
                        benchmark::DoNotOptimize(out.data());
                        benchmark::ClobberMemory();
                    }
                    // out still holds the last iteration's result, so its size is the kept count
                    // of one pass, whereas allocations is the sum over all iterations.
                    Report(state, n, out.size(), allocations);
                })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(kMinTime);
        }
    }
}

namespace {

// one call per polyline of a set (the walks or a map layer) at each of its tolerances; the set and
// its point count are made on the first run
void RegisterBoostSet(const char* group, const char* curve, const std::vector<double>& tolerances, std::size_t count,
                      const std::vector<Linestring>& (*set)(std::size_t), std::size_t (*points)(std::size_t)) {
    // count is passed through to set and points uninterpreted: it is the number of walks for one
    // caller and a layer index for the other.
    for (double tol : tolerances) {
        benchmark::RegisterBenchmark(Name(group, "boost", "linestring", curve, "tol=" + Number(tol)).c_str(),
                                     [=](benchmark::State& state) {
                                         const std::vector<Linestring>& lines = set(count);
                                         Linestring out;
                                         // A result of more than 2,000 points grows the buffer,
                                         // and clear() keeps the larger capacity for the polylines
                                         // after it.
                                         out.reserve(2000);
                                         std::size_t kept = 0, allocations = 0;
                                         for (auto _ : state) {
                                             // Reset on each pass, so the reported figure is the
                                             // total of one pass over the set. allocations is
                                             // deliberately left to accumulate.
                                             kept = 0;
                                             const std::size_t before = AllocationCount();
                                             for (const Linestring& line : lines) {
                                                 out.clear();
                                                 bg::simplify(line, out, tol);
                                                 // Must be added before the next clear(), since out
                                                 // holds one polyline at a time.
                                                 kept += out.size();
                                             }
                                             allocations += AllocationCount() - before;
                                             benchmark::DoNotOptimize(out.data());
                                         }
                                         // The integer division drops the fraction: 14,000
                                         // allocations over 4,700 lines give 2. It needs a set
                                         // with at least one line.
                                         Report(state, points(count), kept, allocations / lines.size());
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(kMinTime);
    }
}

}  // namespace

void RegisterBoostSmall(std::size_t count) {
    // The lambda captures nothing, which lets it convert to the function pointer parameter, so the
    // count reaches it as an argument.
    RegisterBoostSet("small", "walks", SmallTolerances(), count, SmallLinestrings,
                     [](std::size_t n) { return Smalls(n).points; });
}

void RegisterBoostMap() {
    // Loops over indices because the index itself is handed on as count: layer 1 names the rivers
    // here, and selects them again in LayerLinestrings and in the point count.
    for (std::size_t layer = 0; layer < std::size(kLayers); ++layer) {
        RegisterBoostSet("map", LayerName(kLayers[layer]), LayerTolerances(kLayers[layer]), layer, LayerLinestrings,
                         [](std::size_t l) { return MapLayer(kLayers[l]).points; });
    }
}

}  // namespace lomir::bench

#else

#include <cstdio>

namespace lomir::bench {

// Same signatures as the real functions, so callers build and link with or without Boost.
void RegisterBoost(std::size_t) {
    std::fprintf(stderr, "lomir-bench: Boost.Geometry not found, its runs are skipped\n");
}
// The argument is ignored, so 0 is arbitrary. Each registration call prints the message once.
void RegisterBoostSmall(std::size_t) { RegisterBoost(0); }
void RegisterBoostMap() { RegisterBoost(0); }

}  // namespace lomir::bench

#endif
