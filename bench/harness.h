// SPDX-License-Identifier: MIT
#pragma once

// What the benchmark sources share: the workloads' parameters, the timed loop and the names
// under which results are registered (bench/report.py reads them back).

#include <benchmark/benchmark.h>
#include <lomir/indices.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "inputs.h"

namespace lomir::bench {

// a tolerance level of one curve: the tolerance and its place among the three kept shares
// (about 20 %, 2 % and 0.1 %), which picks the count-based parameters
struct Level {
    double tol;
    int share;  // 0, 1 or 2
};

inline const std::vector<Level>& Levels(bool noisy) {
    static const std::vector<Level> clean = {{1, 0}, {10, 1}, {100, 2}};
    static const std::vector<Level> rough = {{5, 0}, {50, 1}};
    return noisy ? rough : clean;
}

inline const char* CurveName(bool noisy) { return noisy ? "noisy" : "clean"; }

// the tolerances of the many-small-polylines workload, keeping about 50 %, 20 % and 5 %
inline const std::vector<double>& SmallTolerances() {
    static const std::vector<double> tolerances = {0.45, 2.3, 30.0};
    return tolerances;
}

inline std::string Number(double value) {
    std::string s = std::to_string(value);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// name fields: group/routine/kind/curve/parameter; report.py splits on '/'
inline std::string Name(const std::string& group, const std::string& routine, const std::string& kind,
                        const std::string& curve, const std::string& parameter) {
    return group + "/" + routine + "/" + kind + "/" + curve + "/" + parameter;
}

// the counters every run reports: input points, points kept, allocations per call, input points per second
inline void Report(benchmark::State& state, std::size_t points, std::size_t kept, std::size_t allocations) {
    state.counters["kept"] = static_cast<double>(kept);
    state.counters["points"] = static_cast<double>(points);
    state.counters["allocs"] =
        state.iterations() ? static_cast<double>(allocations) / static_cast<double>(state.iterations()) : 0.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(points));
}

// the timed loop of a routine that writes through a back-inserter into a std::vector<double>;
// the output keeps its capacity between iterations and its memory is touched before the loop, so
// neither its growth nor the first-touch page faults of fresh memory are timed
template <class Call>
void TimeIntoVector(benchmark::State& state, std::size_t points, std::size_t capacity, Call call) {
    std::vector<double> out(capacity);
    out.clear();
    std::size_t allocations = 0;
    for (auto _ : state) {
        out.clear();
        const std::size_t before = AllocationCount();
        call(std::back_inserter(out));
        allocations += AllocationCount() - before;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, points, out.size() / 2, allocations);
}

// the same for a routine that writes kept indices through lomir::Indices into a back-inserter into
// a std::vector<std::size_t>, the index output's counterpart of TimeIntoVector
template <class Call>
void TimeIntoIndices(benchmark::State& state, std::size_t points, std::size_t capacity, Call call) {
    std::vector<std::size_t> out(capacity);
    out.clear();
    std::size_t allocations = 0;
    for (auto _ : state) {
        out.clear();
        const std::size_t before = AllocationCount();
        call(lomir::Indices(std::back_inserter(out)));
        allocations += AllocationCount() - before;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, points, out.size(), allocations);
}

void RegisterLomir(std::size_t n);
void RegisterLomirSmall(std::size_t count);
void RegisterVisvalingamWhyatt(std::size_t n);
void RegisterVisvalingamWhyattSmall(std::size_t count);
void RegisterBoost(std::size_t n);
void RegisterBoostSmall(std::size_t count);
void RegisterGeos(std::size_t n);
void RegisterGeosSmall(std::size_t count);

// the minimum time of one repetition; report.py passes repetitions and random interleaving
constexpr double kMinTime = 0.05;

}  // namespace lomir::bench
