// SPDX-License-Identifier: MIT
// lomir's routines on the demo's curve in the four containers, the two floors, and the many
// small polylines; main() picks the workload from --lomir_n=<points> or --lomir_small=<count>.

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

#include "harness.h"

namespace lomir::bench {
namespace {

// the points Douglas-Peucker keeps on the vector input, which the variant is asked to keep
unsigned DouglasPeuckerCount(std::size_t n, bool noisy, double tol) {
    static std::map<std::pair<std::pair<std::size_t, bool>, double>, unsigned> cache;
    auto found = cache.find({{n, noisy}, tol});
    if (found != cache.end()) return found->second;
    const CurveInput& in = Curve(n, noisy);
    std::vector<double> out;
    SimplifyDouglasPeucker<2>(in.xy.begin(), in.xy.end(), tol, std::back_inserter(out));
    const auto count = static_cast<unsigned>(out.size() / 2);
    cache[{{n, noisy}, tol}] = count;
    return count;
}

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
    return "?";
}

// calls `run(first, last)` with the iterators of the chosen container
template <class Run>
void WithInput(Kind kind, const CurveInput& in, Run&& run) {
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
            run(in.longs.begin(), in.longs.end());
            break;
    }
}

template <class It>
using Value = detail::ValueType<It>;

// one routine on one input: `call(first, last, result)` runs it with its parameters bound
template <class Call>
void Add(const std::string& routine, Kind kind, std::size_t n, bool noisy, const std::string& parameter, Call call) {
    benchmark::RegisterBenchmark(Name("lomir", routine, KindName(kind), CurveName(noisy), parameter).c_str(),
                                 [=](benchmark::State& state) {
                                     const CurveInput& in = Curve(n, noisy);
                                     WithInput(kind, in, [&](auto first, auto last) {
                                         TimeIntoVector(state, n, 2 * n,
                                                        [&](auto result) { call(first, last, result); });
                                     });
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
}

constexpr unsigned kCounts[] = {5, 50, 1000};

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
                                         benchmark::DoNotOptimize(acc);
                                     }
                                     Report(state, n, 0, 0);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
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

void RegisterCurve(std::size_t n, bool noisy) {
    RegisterFloors(n, noisy);
    for (const Level& level : Levels(noisy)) {
        const double tol = level.tol;
        const unsigned count = kCounts[level.share];
        const std::string t = "tol=" + Number(tol);
        for (Kind kind : kKinds) {
            if (!noisy) {
                // Nth point does not look at the coordinates: the clean curve is enough
                Add("NthPoint", kind, n, noisy, "n=" + std::to_string(count),
                    [=](auto first, auto last, auto result) { SimplifyNthPoint<2>(first, last, count, result); });
            }
            Add("RadialDistance", kind, n, noisy, t, [=](auto first, auto last, auto result) {
                SimplifyRadialDistance<2>(first, last, static_cast<Value<decltype(first)>>(tol), result);
            });
            Add("PerpendicularDistance", kind, n, noisy, t, [=](auto first, auto last, auto result) {
                SimplifyPerpendicularDistance<2>(first, last, static_cast<Value<decltype(first)>>(tol), result);
            });
            Add("ReumannWitkam", kind, n, noisy, t, [=](auto first, auto last, auto result) {
                SimplifyReumannWitkam<2>(first, last, static_cast<Value<decltype(first)>>(tol), result);
            });
            Add("Opheim", kind, n, noisy, t + ",max=" + Number(10 * tol), [=](auto first, auto last, auto result) {
                using V = Value<decltype(first)>;
                SimplifyOpheim<2>(first, last, static_cast<V>(tol), static_cast<V>(10 * tol), result);
            });
            Add("Lang", kind, n, noisy, t + ",look=" + std::to_string(count), [=](auto first, auto last, auto result) {
                SimplifyLang<2>(first, last, static_cast<Value<decltype(first)>>(tol), count, result);
            });
            Add("DouglasPeucker", kind, n, noisy, t, [=](auto first, auto last, auto result) {
                SimplifyDouglasPeucker<2>(first, last, static_cast<Value<decltype(first)>>(tol), result);
            });
            // the variant keeps as many points as Douglas-Peucker keeps at this tolerance; the count
            // is found before the timed loop
            benchmark::RegisterBenchmark(
                Name("lomir", "DouglasPeuckerVariant", KindName(kind), CurveName(noisy), t).c_str(),
                [=](benchmark::State& state) {
                    const unsigned wanted = DouglasPeuckerCount(n, noisy, tol);
                    WithInput(kind, Curve(n, noisy), [&](auto first, auto last) {
                        TimeIntoVector(state, n, 2 * n, [&](auto result) {
                            SimplifyDouglasPeuckerVariant<2>(first, last, wanted, result);
                        });
                    });
                })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(kMinTime);
        }
        benchmark::RegisterBenchmark(Name("lomir", "DouglasPeuckerReference", "records", CurveName(noisy), t).c_str(),
                                     [=](benchmark::State& state) {
                                         const CurveInput& in = Curve(n, noisy);
                                         std::vector<ReferencePoint> points(n), kept(n);
                                         for (std::size_t i = 0; i < n; ++i)
                                             points[i] = {in.floats[2 * i], in.floats[2 * i + 1]};
                                         int m = 0;
                                         std::size_t allocations = 0;
                                         for (auto _ : state) {
                                             const std::size_t before = AllocationCount();
                                             m = SimplifyDouglasPeuckerReference(static_cast<float>(tol), points.data(),
                                                                                 static_cast<int>(n), kept.data());
                                             allocations += AllocationCount() - before;
                                             benchmark::DoNotOptimize(kept.data());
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

void RegisterLomirSmall(std::size_t count) {
    for (double tol : SmallTolerances()) {
        benchmark::RegisterBenchmark(Name("small", "DouglasPeucker", "vector", "walks", "tol=" + Number(tol)).c_str(),
                                     [=](benchmark::State& state) {
                                         const SmallPolylines& in = Smalls(count);
                                         std::vector<double> out;
                                         out.reserve(2 * 2000);
                                         std::size_t kept = 0, allocations = 0;
                                         for (auto _ : state) {
                                             kept = 0;
                                             const std::size_t before = AllocationCount();
                                             for (const std::vector<double>& line : in.lines) {
                                                 out.clear();
                                                 SimplifyDouglasPeucker<2>(line.begin(), line.end(), tol,
                                                                           std::back_inserter(out));
                                                 kept += out.size() / 2;
                                             }
                                             allocations += AllocationCount() - before;
                                             benchmark::DoNotOptimize(out.data());
                                         }
                                         Report(state, in.points, kept, allocations / in.lines.size());
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(kMinTime);
    }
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

int main(int argc, char** argv) {
    // our own options first, so that the benchmark library sees only its own
    std::size_t n = 0, small = 0;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--lomir_n=", 10) == 0) {
            n = std::strtoull(argv[i] + 10, nullptr, 10);
        } else if (std::strncmp(argv[i], "--lomir_small=", 14) == 0) {
            small = std::strtoull(argv[i] + 14, nullptr, 10);
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (n == 0 && small == 0) n = 100000;
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::AddCustomContext("lomir.workload",
                                small ? "small polylines: " + std::to_string(small) : "points: " + std::to_string(n));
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
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
