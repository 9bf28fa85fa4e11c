// SPDX-License-Identifier: MIT
// lomir's routines on the demo's curve in the four containers, the two floors, and the many
// small polylines; main() picks the workload from --lomir_n=<points>, --lomir_small=<count> (the
// random walks) or --lomir_map=1 (the map layers: shorelines, rivers and borders, batch_bench.cpp).

#include <lomir/lomir.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "batch.h"
#include "harness.h"
#include "routines.h"

namespace lomir::bench {
namespace {

// the points Douglas-Peucker keeps on the vector input, which the variant is asked to keep
unsigned DouglasPeuckerCount(std::size_t n, bool noisy, double tol) {
    // Keyed by curve and exact tolerance. Comparing doubles exactly works because the tolerances
    // come unchanged from the constants in Levels.
    static std::map<std::pair<std::pair<std::size_t, bool>, double>, unsigned> cache;
    auto found = cache.find({{n, noisy}, tol});
    if (found != cache.end()) return found->second;
    const CurveInput& in = Curve(n, noisy);
    std::vector<double> out;
    // Runs on the double vector whatever container is being measured, so all four kinds are asked
    // for the same number of points.
    SimplifyDouglasPeucker<2>(in.xy.begin(), in.xy.end(), tol, std::back_inserter(out));
    // The output is interleaved x, y, so 40 doubles mean 20 kept points.
    const auto count = static_cast<unsigned>(out.size() / 2);
    cache[{{n, noisy}, tol}] = count;
    return count;
}

// The input containers: const float*, const double*, vector<double> iterators and list<long long>
// iterators. A new kind needs an entry in kKinds and a case in both KindName and WithInput.
enum class Kind { kFloat, kPointer, kVector, kList };
constexpr Kind kKinds[] = {Kind::kFloat, Kind::kPointer, Kind::kVector, Kind::kList};

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::kFloat:
            return "float";
        case Kind::kPointer:
            return "pointer";
        case Kind::kVector:
            return "vector";
        case Kind::kList:
            return "list";
    }
    // Reached only by a value outside the enum; the switch covers all four kinds.
    return "?";
}

// calls `run(first, last)` with the iterators of the chosen container
template <class Run>
void WithInput(Kind kind, const CurveInput& in, Run&& run) {
    // Each case passes a different iterator type, so run has to be a generic callable and is
    // compiled once per kind.
    switch (kind) {
        case Kind::kFloat:
            run(in.floats.data(), in.floats.data() + in.floats.size());
            break;
        case Kind::kPointer:
            run(static_cast<const double*>(in.xy.data()), in.xy.data() + in.xy.size());
            break;
        case Kind::kVector:
            run(in.xy.begin(), in.xy.end());
            break;
        case Kind::kList:
            // List iterators cannot jump, so a routine run on this kind has to work with single
            // steps.
            run(in.longs.begin(), in.longs.end());
            break;
    }
}

// Turns the iterator type received from WithInput into the template argument of ArgumentsFor, so
// the arguments are made to match the container.
template <class It>
using Value = detail::ValueType<It>;

// one routine of the table on one input; its arguments are fixed before the timed loop, the
// variant's count (as many points as Douglas-Peucker keeps at the tolerance) included
template <class Entry>
void Add(const Entry& routine, Kind kind, std::size_t n, bool noisy, const std::string& parameter,
         const routines::Typical& typical) {
    // The lambda captures by value because it runs long after Add has returned, when the
    // references to routine, parameter and typical may be gone.
    benchmark::RegisterBenchmark(Name("lomir", routine.name, KindName(kind), CurveName(noisy), parameter).c_str(),
                                 [=](benchmark::State& state) {
                                     // The captured typical is const inside the lambda, so the
                                     // kept count is filled into a copy.
                                     routines::Typical t = typical;
                                     // Worked out here and not at registration, so a benchmark
                                     // that is filtered out does not pay for the extra
                                     // Douglas-Peucker run.
                                     if (routine.takes.count == routines::Count::kKept)
                                         t.kept = DouglasPeuckerCount(n, noisy, t.tol);
                                     WithInput(kind, Curve(n, noisy), [&](auto first, auto last) {
                                         const auto a = routine.template ArgumentsFor<Value<decltype(first)>>(t);
                                         // Room for 2 * n doubles is enough even if every point is
                                         // kept, so the output does not grow inside the timed
                                         // loop.
                                         TimeIntoVector(state, n, 2 * n, [&](auto result) {
                                             routine.call(routines::Dim<2>{}, first, last, a, result);
                                         });
                                     });
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
}

// The same run with kept indices through lomir::Indices instead of coordinates, under the group
// "indices" beside the "lomir" row of the same name, so that the report sets the two side by side.
template <class Entry>
void AddIndices(const Entry& routine, Kind kind, std::size_t n, bool noisy, const std::string& parameter,
                const routines::Typical& typical) {
    benchmark::RegisterBenchmark(Name("indices", routine.name, KindName(kind), CurveName(noisy), parameter).c_str(),
                                 [=](benchmark::State& state) {
                                     WithInput(kind, Curve(n, noisy), [&](auto first, auto last) {
                                         // typical is used as it is, without the
                                         // DouglasPeuckerCount step of Add, so a routine that
                                         // takes Count::kKept would need that step before it could
                                         // be measured here.
                                         const auto a = routine.template ArgumentsFor<Value<decltype(first)>>(typical);
                                         // One index per point, so a capacity of n suffices where
                                         // the coordinate output needs 2 * n.
                                         TimeIntoIndices(state, n, n, [&](auto result) {
                                             routine.call(routines::Dim<2>{}, first, last, a, result);
                                         });
                                     });
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
}

// the routines whose index output is measured: Nth point, where the writes are most of the work,
// the scans with vector kernels (on a vector; a list takes the portable loops), and the repeated
// passes, which carry indices beside their copies
bool MeasuresIndices(const std::string& name) {
    // Matched by exact name: a routine renamed in the table drops out of the indices group without
    // any error.
    return name == "NthPoint" || name == "RadialDistance" || name == "ReumannWitkam" || name == "Opheim" ||
           name == "PerpendicularDistanceRepeated";
}

// the parameter field of a routine's benchmark name: tol=1, tol=1,max=10, n=5, tol=1,look=5, ...;
// the variant's is the tolerance at which Douglas-Peucker keeps the points it is asked for
std::string Parameter(const routines::Takes& takes, const routines::Typical& t) {
    // Fields are appended in a fixed order, so equal arguments give equal names, which the pairing
    // of the lomir and indices rows relies on.
    std::string p;
    // Puts a comma before every field but the first: tol=10 followed by repeat=10 becomes
    // tol=10,repeat=10.
    const auto add = [&p](const std::string& field) { p += (p.empty() ? "" : ",") + field; };
    if (takes.tolerance || takes.count == routines::Count::kKept) add("tol=" + Number(t.tol));
    if (takes.maximum) add("max=" + Number(t.maxTol));
    if (takes.area) add("area=" + Number(t.area));
    switch (takes.count) {
        case routines::Count::kStep:
            add("n=" + std::to_string(t.step));
            break;
        case routines::Count::kWindow:
            add("look=" + std::to_string(t.window));
            break;
        case routines::Count::kPasses:
            add("repeat=" + std::to_string(t.passes));
            break;
        // Count::kKept ends up here too; its tolerance was already added above and stands for the
        // count.
        default:
            break;
    }
    return p;
}

// Indexed by Level::share. Keeping one point in 5, 50 or 1000 leaves 20 %, 2 % or 0.1 %, the
// shares the tolerance levels aim at, so a share outside 0 to 2 would read past the end.
constexpr unsigned kCounts[] = {5, 50, 1000};

// Floors time just reading the input, as a lower mark for the routines that must look at every
// coordinate. They do not depend on a tolerance, so they are registered once per curve, and they
// report 0 points kept.
void RegisterFloors(std::size_t n, bool noisy) {
    const char* curve = CurveName(noisy);
    // one pass that reads every coordinate once: an OR over the bit patterns, which the compiler
    // may vectorise freely, so the pass runs at the memory's speed
    benchmark::RegisterBenchmark(Name("floor", "stream", "double", curve, "-").c_str(),
                                 [=](benchmark::State& state) {
                                     const CurveInput& in = Curve(n, noisy);
                                     const auto* words = reinterpret_cast<const std::uint64_t*>(in.xy.data());
                                     for (auto _ : state) {
                                         std::uint64_t acc = 0;
                                         for (std::size_t i = 0; i < in.xy.size(); ++i) acc |= words[i];
                                         // Uses the result, since otherwise the compiler could
                                         // drop the whole loop.
                                         benchmark::DoNotOptimize(acc);
                                     }
                                     Report(state, n, 0, 0);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
    // The same pass over the float copy: as many coordinates in half the bytes, so 100000 points
    // take 800 kB instead of 1.6 MB.
    benchmark::RegisterBenchmark(Name("floor", "stream", "float", curve, "-").c_str(),
                                 [=](benchmark::State& state) {
                                     const CurveInput& in = Curve(n, noisy);
                                     const auto* words = reinterpret_cast<const std::uint32_t*>(in.floats.data());
                                     for (auto _ : state) {
                                         std::uint32_t acc = 0;
                                         for (std::size_t i = 0; i < in.floats.size(); ++i) acc |= words[i];
                                         benchmark::DoNotOptimize(acc);
                                     }
                                     Report(state, n, 0, 0);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
    // The list's floor is separate because each node's address is known only after the previous
    // node has been loaded, so the walk cannot be vectorised like the array passes.
    benchmark::RegisterBenchmark(Name("floor", "list-walk", "list", curve, "-").c_str(),
                                 [=](benchmark::State& state) {
                                     const CurveInput& in = Curve(n, noisy);
                                     for (auto _ : state) {
                                         long long acc = 0;
                                         for (long long v : in.longs) acc += v;
                                         benchmark::DoNotOptimize(acc);
                                     }
                                     Report(state, n, 0, 0);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
}

// Registers every combination of tolerance level, container and routine for one curve. The clean
// curve has three levels and the noisy one two, so the third count, 1000, is used on the clean
// curve alone.
void RegisterCurve(std::size_t n, bool noisy) {
    RegisterFloors(n, noisy);
    for (const Level& level : Levels(noisy)) {
        const double tol = level.tol;
        // The count is matched to the tolerance through the share: noisy at tolerance 50 has share
        // 1 and so gets 50, as does clean at tolerance 10.
        const unsigned count = kCounts[level.share];
        const std::string t = "tol=" + Number(tol);
        // the count-based parameters follow the share of points kept; Opheim's reach is 10 times
        // its radius, and the repeated Perpendicular distance runs up to 10 passes
        const routines::Typical typical{tol, 10 * tol, tol * tol, count, count, 10, 0};
        for (Kind kind : kKinds) {
            routines::ForEachRoutine([&](const auto& routine) {
                // a routine that only counts points does not look at the coordinates: the clean
                // curve is enough
                const routines::Takes& takes = routine.takes;
                // the downsamplers of plot series have a benchmark of their own (downsample_bench.cpp)
                if (routines::ReadsSeries<decltype(routine)>) return;
                // Count::kKept belongs here although it is a count, because that count comes from
                // running Douglas-Peucker on the curve itself.
                const bool geometric = takes.tolerance || takes.area || takes.count == routines::Count::kKept;
                if (!geometric && noisy) return;
                Add(routine, kind, n, noisy, Parameter(takes, typical), typical);
                // Has to be if constexpr: for a routine that cannot write indices, the call inside
                // AddIndices must not be instantiated at all.
                if constexpr (routines::TakesIndices<decltype(routine)>) {
                    // The vector and the list stand for the two access patterns, random access and
                    // stepping; the float and pointer inputs have no indices row.
                    if (MeasuresIndices(routine.name) && (kind == Kind::kVector || kind == Kind::kList))
                        AddIndices(routine, kind, n, noisy, Parameter(takes, typical), typical);
                }
            });
        }
        // Registered once per level and not per container, because the reference routine works on
        // an array of point records.
        benchmark::RegisterBenchmark(Name("lomir", "DouglasPeuckerReference", "records", CurveName(noisy), t).c_str(),
                                     [=](benchmark::State& state) {
                                         const CurveInput& in = Curve(n, noisy);
                                         // Both arrays are sized before the loop, and kept has
                                         // room for all n points in case none is dropped.
                                         std::vector<ReferencePoint> points(n), kept(n);
                                         // The records are filled from the float copy, outside the
                                         // timed loop.
                                         for (std::size_t i = 0; i < n; ++i)
                                             points[i] = {in.floats[2 * i], in.floats[2 * i + 1]};
                                         // Declared outside the loop so that the last iteration's
                                         // count is still there for Report; the input does not
                                         // change, so every iteration keeps the same number.
                                         int m = 0;
                                         std::size_t allocations = 0;
                                         for (auto _ : state) {
                                             const std::size_t before = AllocationCount();
                                             // The routine takes a float tolerance and an int
                                             // count, so n has to fit in an int.
                                             m = SimplifyDouglasPeuckerReference(static_cast<float>(tol), points.data(),
                                                                                 static_cast<int>(n), kept.data());
                                             allocations += AllocationCount() - before;
                                             benchmark::DoNotOptimize(kept.data());
                                             // Makes the compiler treat the contents of kept as
                                             // read, so the writes to it cannot be optimised away.
                                             benchmark::ClobberMemory();
                                         }
                                         Report(state, n, static_cast<std::size_t>(m), allocations);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(kMinTime);
    }
}

}  // namespace

void RegisterLomir(std::size_t n) {
    RegisterCurve(n, false);
    RegisterCurve(n, true);
}

// Measures many short calls instead of one long one, so the fixed cost of a call weighs more in
// the result than on the single curve.
void RegisterLomirSmall(std::size_t count) {
    for (double tol : SmallTolerances()) {
        benchmark::RegisterBenchmark(Name("small", "DouglasPeucker", "vector", "walks", "tol=" + Number(tol)).c_str(),
                                     [=](benchmark::State& state) {
                                         const SmallPolylines& in = Smalls(count);
                                         std::vector<double> out;
                                         // Smalls makes walks of at most 2000 points, so 4000
                                         // doubles hold any result and the shared buffer does not
                                         // grow while timed.
                                         out.reserve(2 * 2000);
                                         std::size_t kept = 0, allocations = 0;
                                         for (auto _ : state) {
                                             kept = 0;
                                             const std::size_t before = AllocationCount();
                                             for (const std::vector<double>& line : in.lines) {
                                                 // clear() keeps the capacity, so one buffer serves
                                                 // all lines; without it kept would count earlier
                                                 // lines again.
                                                 out.clear();
                                                 SimplifyDouglasPeucker<2>(line.begin(), line.end(), tol,
                                                                           std::back_inserter(out));
                                                 kept += out.size() / 2;
                                             }
                                             allocations += AllocationCount() - before;
                                             benchmark::DoNotOptimize(out.data());
                                         }
                                         // Allocations are divided by the lines here and by the
                                         // iterations in Report, which gives the figure per call.
                                         // The division needs at least one line, and main
                                         // registers this workload only for a nonzero count.
                                         Report(state, in.points, kept, allocations / in.lines.size());
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(kMinTime);
    }
    // The walks' floor reads the same coordinates line by line, so it includes the cost of moving
    // from one vector to the next. It has no tolerance and is registered once, after the loop.
    benchmark::RegisterBenchmark(Name("floor", "stream", "double", "walks", "-").c_str(),
                                 [=](benchmark::State& state) {
                                     const SmallPolylines& in = Smalls(count);
                                     for (auto _ : state) {
                                         std::uint64_t acc = 0;
                                         for (const std::vector<double>& line : in.lines) {
                                             const auto* words = reinterpret_cast<const std::uint64_t*>(line.data());
                                             for (std::size_t i = 0; i < line.size(); ++i) acc |= words[i];
                                         }
                                         benchmark::DoNotOptimize(acc);
                                     }
                                     Report(state, in.points, 0, 0);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
}

}  // namespace lomir::bench

// Splits the arguments, registers the chosen workloads and runs them. Workloads can be combined,
// since each nonzero option registers its own set.
int main(int argc, char** argv) {
    // our own options first, so that the benchmark library sees only its own
    std::size_t n = 0, small = 0, map = 0;
    // argv[0] matches none of the options and so lands here first, where the benchmark library
    // expects the program name.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        // The length passed to strncmp is that of the prefix with its equals sign, 10 characters
        // here, and also the offset at which the number starts; the two must change together.
        if (std::strncmp(argv[i], "--lomir_n=", 10) == 0) {
            // strtoull returns 0 for text that is not a number, which reads the same as the option
            // not being given.
            n = std::strtoull(argv[i] + 10, nullptr, 10);
        } else if (std::strncmp(argv[i], "--lomir_small=", 14) == 0) {
            small = std::strtoull(argv[i] + 14, nullptr, 10);
        } else if (std::strncmp(argv[i], "--lomir_map=", 12) == 0) {
            // Works as a switch: any nonzero value selects all map layers.
            map = std::strtoull(argv[i] + 12, nullptr, 10);
        } else {
            rest.push_back(argv[i]);
        }
    }
    // With no workload chosen, the curve of 100000 points is the default; --lomir_n=0 alone also
    // leads here.
    if (n == 0 && small == 0 && map == 0) n = 100000;
    int count = static_cast<int>(rest.size());
    // Initialize removes the options it knows and lowers count, so what is left after the program
    // name is known to neither side.
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    // The context names a single workload: map layers come first, then small polylines, then the
    // curve.
    benchmark::AddCustomContext("lomir.workload", map     ? std::string("map layers")
                                                  : small ? "small polylines: " + std::to_string(small)
                                                          : "points: " + std::to_string(n));
    // Registration has to come before RunSpecifiedBenchmarks, which runs what is registered by
    // then.
    if (n) {
        lomir::bench::RegisterLomir(n);
        lomir::bench::RegisterVisvalingamWhyatt(n);
        lomir::bench::RegisterBoost(n);
        lomir::bench::RegisterGeos(n);
    }
    if (small) {
        lomir::bench::RegisterLomirSmall(small);
        lomir::bench::RegisterVisvalingamWhyattSmall(small);
        lomir::bench::RegisterBoostSmall(small);
        lomir::bench::RegisterGeosSmall(small);
        lomir::bench::RegisterBatchWalks(small);
    }
    if (map) {
        lomir::bench::RegisterLomirMap();
        lomir::bench::RegisterBoostMap();
        lomir::bench::RegisterGeosMap();
        lomir::bench::RegisterBatchMap();
    }
    // The lambdas run from here on, so this is where the curves and walks are generated, on first
    // use.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
