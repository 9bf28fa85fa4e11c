// SPDX-License-Identifier: MIT
// GEOS's Douglas-Peucker simplifier (GEOSSimplify_r) on a LineString, at the same tolerances as
// lomir; building the LineString is timed on its own, destroying the result is part of the call.

#include "batch.h"
#include "harness.h"

#if LOMIR_BENCH_GEOS

#include <geos_c.h>

#include <map>
#include <memory>

namespace lomir::bench {
namespace {

// Registers timed runs of GEOS line simplification over a long curve, a set of small walks and the
// map layers, plus runs that time building the geometry. The register functions store lambdas; the
// input geometries are made when a lambda first needs them, kept in function-local caches and
// shared by later runs. Input geometries sit in a Geometry, which frees them through the one
// handle from Context(), while Simplify frees its raw result itself. Built without GEOS, the same
// three entry points print a notice and register nothing.
GEOSContextHandle_t Context() {
    // Made on the first call and not finished here, so the static caches can still free their
    // geometries through it at process exit.
    static GEOSContextHandle_t context = GEOS_init_r();
    return context;
}

// unique_ptr skips the deleter on null, so a cache slot that is still empty makes no GEOS call.
struct GeometryDeleter {
    void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(Context(), g); }
};
using Geometry = std::unique_ptr<GEOSGeometry, GeometryDeleter>;

Geometry ToLineString(const std::vector<double>& xy) {
    // GEOS copies the interleaved x, y values, 6 doubles giving 3 points; the two zeros say that
    // there is no Z and no M.
    GEOSCoordSequence* sequence =
        GEOSCoordSeq_copyFromBuffer_r(Context(), xy.data(), static_cast<unsigned>(xy.size() / 2), 0, 0);
    // The LineString takes over the sequence, so the sequence must not be destroyed separately.
    return Geometry(GEOSGeom_createLineString_r(Context(), sequence));
}

const GEOSGeometry* CurveLineString(std::size_t n, bool noisy) {
    static std::map<std::pair<std::size_t, bool>, Geometry> cache;
    // A new key gets a null slot, which marks the geometry as not built yet; the cache keeps
    // ownership and callers borrow the pointer.
    auto& slot = cache[{n, noisy}];
    if (!slot) slot = ToLineString(Curve(n, noisy).xy);
    return slot.get();
}

const std::vector<Geometry>& SmallLineStrings(std::size_t count) {
    static std::map<std::size_t, std::unique_ptr<std::vector<Geometry>>> cache;
    auto& slot = cache[count];
    if (!slot) {
        slot = std::make_unique<std::vector<Geometry>>();
        // Smalls returns a reference into its own cache, so the lines outlive this loop.
        for (const std::vector<double>& line : Smalls(count).lines) slot->push_back(ToLineString(line));
    }
    return *slot;
}

// each polyline of a map layer its own LineString, the rings closed as they are
const std::vector<Geometry>& LayerLineStrings(std::size_t layer) {
    static std::map<std::size_t, std::unique_ptr<std::vector<Geometry>>> cache;
    auto& slot = cache[layer];
    if (!slot) {
        slot = std::make_unique<std::vector<Geometry>>();
        const PolylineSet& set = MapLayer(kLayers[layer]);
        for (std::size_t i = 0; i < set.Lines(); ++i) {
            // End minus Begin counts doubles, hence the halving: 10 doubles are 5 points.
            GEOSCoordSequence* sequence = GEOSCoordSeq_copyFromBuffer_r(
                Context(), set.Begin(i), static_cast<unsigned>(set.End(i) - set.Begin(i)) / 2, 0, 0);
            slot->push_back(Geometry(GEOSGeom_createLineString_r(Context(), sequence)));
        }
    }
    return *slot;
}

// simplifies and frees the result; returns the points it kept
std::size_t Simplify(const GEOSGeometry* line, double tol) {
    GEOSGeometry* simplified = GEOSSimplify_r(Context(), line, tol);
    // The count has to be read before the geometry is destroyed.
    const int kept = GEOSGetNumCoordinates_r(Context(), simplified);
    GEOSGeom_destroy_r(Context(), simplified);
    return static_cast<std::size_t>(kept);
}

}  // namespace

void RegisterGeos(std::size_t n) {
    for (bool noisy : {false, true}) {
        benchmark::RegisterBenchmark(Name("convert", "geos", "LineString", CurveName(noisy), "-").c_str(),
                                     [=](benchmark::State& state) {
                                         // Fetched before the loop, so generating the curve is not
                                         // timed.
                                         const CurveInput& in = Curve(n, noisy);
                                         for (auto _ : state) {
                                             // The LineString dies at the end of each iteration,
                                             // so its destruction is timed along with the copy.
                                             Geometry line = ToLineString(in.xy);
                                             benchmark::DoNotOptimize(line.get());
                                         }
                                         // A conversion drops no point, so kept equals n;
                                         // allocations are not measured here and go in as 0.
                                         Report(state, n, n, 0);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(kMinTime);
        for (const Level& level : Levels(noisy)) {
            const double tol = level.tol;
            benchmark::RegisterBenchmark(
                Name("peer", "geos", "LineString", CurveName(noisy), "tol=" + Number(tol)).c_str(),
                [=](benchmark::State& state) {
                    const GEOSGeometry* line = CurveLineString(n, noisy);
                    std::size_t kept = 0, allocations = 0;
                    for (auto _ : state) {
                        const std::size_t before = AllocationCount();
                        kept = Simplify(line, tol);
                        // Summed over all iterations; Report divides by their number.
                        allocations += AllocationCount() - before;
                    }
                    Report(state, n, kept, allocations);
                })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(kMinTime);
        }
    }
}

namespace {

// one call per polyline of a set (the walks or a map layer) at each of its tolerances; the set and
// its point count are made on the first run
void RegisterGeosSet(const char* group, const char* curve, const std::vector<double>& tolerances, std::size_t count,
                     const std::vector<Geometry>& (*set)(std::size_t), std::size_t (*points)(std::size_t)) {
    for (double tol : tolerances) {
        benchmark::RegisterBenchmark(Name(group, "geos", "LineString", curve, "tol=" + Number(tol)).c_str(),
                                     [=](benchmark::State& state) {
                                         const std::vector<Geometry>& lines = set(count);
                                         std::size_t kept = 0, allocations = 0;
                                         for (auto _ : state) {
                                             // Reset per pass, so the reported value is the total
                                             // of one pass over the set and not of all iterations.
                                             kept = 0;
                                             const std::size_t before = AllocationCount();
                                             for (const Geometry& line : lines) kept += Simplify(line.get(), tol);
                                             allocations += AllocationCount() - before;
                                         }
                                         // Dividing by the lines gives allocations per call once
                                         // Report divides by the iterations: 1000 over 100 lines
                                         // and 2 iterations becomes 10, then 5. The set must not
                                         // be empty.
                                         Report(state, points(count), kept, allocations / lines.size());
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(kMinTime);
    }
}

}  // namespace

void RegisterGeosSmall(std::size_t count) {
    // The lambda captures nothing, so it converts to the plain function pointer that
    // RegisterGeosSet takes.
    RegisterGeosSet("small", "walks", SmallTolerances(), count, SmallLineStrings,
                    [](std::size_t n) { return Smalls(n).points; });
}

void RegisterGeosMap() {
    for (std::size_t layer = 0; layer < std::size(kLayers); ++layer) {
        // For the map the count argument carries the layer's index in kLayers, which both
        // callbacks turn back into the layer.
        RegisterGeosSet("map", LayerName(kLayers[layer]), LayerTolerances(kLayers[layer]), layer, LayerLineStrings,
                        [](std::size_t l) { return MapLayer(kLayers[l]).points; });
    }
}

}  // namespace lomir::bench

#else

#include <cstdio>

namespace lomir::bench {

void RegisterGeos(std::size_t) { std::fprintf(stderr, "lomir-bench: GEOS not found, its runs are skipped\n"); }
// The stub above ignores its argument, so this just prints the notice.
void RegisterGeosSmall(std::size_t) { RegisterGeos(0); }
void RegisterGeosMap() { RegisterGeos(0); }

}  // namespace lomir::bench

#endif
