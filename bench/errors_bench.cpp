// SPDX-License-Identifier: MIT
// lomir-bench-errors: the largest error of a simplification (MaxError, MaxErrorOfIndices) beside
// the positional error statistics, and Douglas-Peucker read through lomir::Coordinates beside
// the interleaved coordinates, on the demo's curve; --lomir_n=<points> (default 10000000).
//
//     build-bench/bench/lomir-bench-errors --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <lomir/lomir.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace lomir::bench {
namespace {

// Douglas-Peucker's output on the clean curve and the indices of its points, found once; the
// curve's x grows with every point, so each kept point occurs once
struct Simplification {
    // Output for the double coordinates, x and y interleaved.
    std::vector<double> xy;
    // Output of a separate run on the curve's integer coordinates; it can differ in length from
    // xy.
    std::vector<long long> longs;
    // Point indices into the double curve, ascending, one for each point in xy.
    std::vector<std::size_t> kept;
};

// Caches by length and tolerance, so the measures at one tolerance judge the same simplification
// and none of them times the making of it.
const Simplification& Simplified(std::size_t n, double tol) {
    static std::map<std::pair<std::size_t, double>, Simplification> cache;
    auto found = cache.find({n, tol});
    // References into a std::map stay valid when other entries are added, so callers may hold on
    // to this one.
    if (found != cache.end()) return found->second;
    const CurveInput& in = Curve(n, false);
    Simplification s;
    SimplifyDouglasPeucker<2>(in.xy.begin(), in.xy.end(), tol, std::back_inserter(s.xy));
    // The cast cuts off a fraction; the tolerances used in this file, 1, 10 and 100, are whole and
    // pass unchanged.
    SimplifyDouglasPeucker<2>(in.longs.begin(), in.longs.end(), static_cast<long long>(tol),
                              std::back_inserter(s.longs));
    // One walk over both arrays, possible because the output keeps the input's order. i counts
    // points and o counts doubles. Input x of 0, 1, 2, 3 with output x of 0, 3 gives the indices 0
    // and 3. The walk ends once the last kept point is found.
    for (std::size_t i = 0, o = 0; i < n && o < s.xy.size(); ++i) {
        // Exact comparison works because the simplification passes coordinates through unchanged,
        // and x alone identifies a point on this curve.
        if (in.xy[2 * i] == s.xy[o]) {
            s.kept.push_back(i);
            o += 2;
        }
    }
    return cache[{n, tol}] = std::move(s);
}

// a timed loop around one measure of the error, which returns a double
template <class Measure>
void TimeMeasure(benchmark::State& state, std::size_t points, std::size_t kept, Measure measure) {
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = AllocationCount();
        // The result goes to DoNotOptimize below; without a use, the compiler could drop the whole
        // computation.
        double value = measure();
        allocations += AllocationCount() - before;
        benchmark::DoNotOptimize(value);
    }
    // One measure per pass, so the allocation total is not divided by a line count.
    Report(state, points, kept, allocations);
}

template <class Body>
void Register(const std::string& group, const std::string& routine, const std::string& kind, double tol, Body body) {
    // "clean" is fixed in the name, so the bodies passed in have to use Curve(n, false), as those
    // below do.
    benchmark::RegisterBenchmark(Name(group, routine, kind, "clean", "tol=" + Number(tol)).c_str(), body)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
}

// Times three measures at three tolerances on the double coordinates, then two of them at one
// tolerance on the integers. kept.size() or half of longs.size() is reported as the kept points.
void RegisterErrors(std::size_t n) {
    for (double tol : {1.0, 10.0, 100.0}) {
        Register("errors", "PositionalErrorStatistics", "vector", tol, [=](benchmark::State& state) {
            const CurveInput& in = Curve(n, false);
            const Simplification& s = Simplified(n, tol);
            // The measure runs inside this call, while in and s are alive, so capturing by
            // reference is fine here; the outer body runs later and captures by value.
            TimeMeasure(state, n, s.kept.size(), [&] {
                // All the statistics are computed although just the maximum is returned; that is
                // the cost MaxError is set against.
                return ComputePositionalErrorStatistics<2>(in.xy.begin(), in.xy.end(), s.xy.begin(), s.xy.end(),
                                                           nullptr)
                    .max;
            });
        });
        Register("errors", "MaxError", "vector", tol, [=](benchmark::State& state) {
            const CurveInput& in = Curve(n, false);
            const Simplification& s = Simplified(n, tol);
            TimeMeasure(state, n, s.kept.size(),
                        [&] { return MaxError<2>(in.xy.begin(), in.xy.end(), s.xy.begin(), s.xy.end()); });
        });
        Register("errors", "MaxErrorOfIndices", "vector", tol, [=](benchmark::State& state) {
            const CurveInput& in = Curve(n, false);
            const Simplification& s = Simplified(n, tol);
            // This measure reads the indices themselves, while the other two get the simplified
            // coordinates.
            TimeMeasure(state, n, s.kept.size(),
                        [&] { return MaxErrorOfIndices<2>(in.xy.begin(), in.xy.end(), s.kept.begin(), s.kept.end()); });
        });
    }
    const double tol = 10.0;
    Register("errors", "PositionalErrorStatistics", "list", tol, [=](benchmark::State& state) {
        const CurveInput& in = Curve(n, false);
        const Simplification& s = Simplified(n, tol);
        // The kept points are counted from longs, since the integer run has its own output.
        TimeMeasure(state, n, s.longs.size() / 2, [&] {
            return ComputePositionalErrorStatistics<2>(in.longs.begin(), in.longs.end(), s.longs.begin(), s.longs.end(),
                                                       nullptr)
                .max;
        });
    });
    Register("errors", "MaxError", "list", tol, [=](benchmark::State& state) {
        const CurveInput& in = Curve(n, false);
        const Simplification& s = Simplified(n, tol);
        TimeMeasure(state, n, s.longs.size() / 2,
                    [&] { return MaxError<2>(in.longs.begin(), in.longs.end(), s.longs.begin(), s.longs.end()); });
    });
}

// the curve's points as a user may hold them
struct Fix {
    double x, y;
    // The projection reads neither this nor elevation; they are here to spread the coordinates
    // apart in memory.
    std::int64_t time;
    float elevation;
};

struct HeldPoints {
    std::vector<std::array<double, 2>> arrays;
    std::vector<Fix> fixes;
};

// Builds both layouts together from the clean curve, once per n, so all view runs simplify equal
// coordinates and differ only in how these are reached.
const HeldPoints& Held(std::size_t n) {
    static std::map<std::size_t, HeldPoints> cache;
    auto found = cache.find(n);
    if (found != cache.end()) return found->second;
    const CurveInput& in = Curve(n, false);
    HeldPoints held;
    for (std::size_t i = 0; i < n; ++i) {
        held.arrays.push_back({in.xy[2 * i], in.xy[2 * i + 1]});
        held.fixes.push_back({in.xy[2 * i], in.xy[2 * i + 1], static_cast<std::int64_t>(i), 0.0f});
    }
    // Moved into the map once complete; the views below refer to this cached copy, which lives
    // until the program ends.
    return cache[n] = std::move(held);
}

void RegisterViews(std::size_t n) {
    for (double tol : {1.0, 10.0}) {
        Register("views", "DouglasPeucker", "vector", tol, [=](benchmark::State& state) {
            const CurveInput& in = Curve(n, false);
            // 2 * n is the number of doubles in the output if every point is kept.
            TimeIntoVector(state, n, 2 * n,
                           [&](auto result) { SimplifyDouglasPeucker<2>(in.xy.begin(), in.xy.end(), tol, result); });
        });
        Register("views", "DouglasPeucker", "arrays", tol, [=](benchmark::State& state) {
            // The view is made before the timing starts, so what is measured is reading through
            // it. It presents the arrays as one run of x, y, x, y, just as the plain vector does.
            const auto xy = Coordinates<2>(Held(n).arrays);
            TimeIntoVector(state, n, 2 * n,
                           [&](auto result) { SimplifyDouglasPeucker<2>(xy.begin(), xy.end(), tol, result); });
        });
        Register("views", "DouglasPeucker", "projection", tol, [=](benchmark::State& state) {
            // The projection returns a new array at each call, so there is no stored coordinate
            // array behind this view, unlike the run above.
            const auto xy = Coordinates<2>(Held(n).fixes, [](const Fix& f) { return std::array<double, 2>{f.x, f.y}; });
            TimeIntoVector(state, n, 2 * n,
                           [&](auto result) { SimplifyDouglasPeucker<2>(xy.begin(), xy.end(), tol, result); });
        });
    }
}

}  // namespace
}  // namespace lomir::bench

int main(int argc, char** argv) {
    std::size_t n = 10000000;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        // 10 is the length of the prefix, so the number starts at argv[i] + 10. If the option is
        // given twice, the last one counts.
        if (std::strncmp(argv[i], "--lomir_n=", 10) == 0) {
            n = std::strtoull(argv[i] + 10, nullptr, 10);
        } else {
            // The program name goes along too, as the library expects it in first place. Our own
            // option is held back, since the check below would reject it.
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    // Removes the flags the library knows and lowers count to match, so what is left afterwards
    // was recognized by nobody.
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::AddCustomContext("lomir.workload", "points: " + std::to_string(n));
    // Registering creates no curve; that happens in the bodies. It has to come before
    // RunSpecifiedBenchmarks, which runs what is registered by then.
    lomir::bench::RegisterErrors(n);
    lomir::bench::RegisterViews(n);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
