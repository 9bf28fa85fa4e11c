// SPDX-License-Identifier: MIT
// lomir-worst-bench: every routine of the shared list, the ranks, the selections, the ring forms
// and SimplifyPreservingTopology on the hostile input classes of tests/hostile_inputs.h, at the
// sizes given. One process runs one class in one DIM:
//   lomir-worst-bench --worst_class=stops+jitter --worst_dim=2 --worst_sizes=50000,100000 [benchmark flags]
// Benchmarks are named worst/<routine>/<class>/d<DIM>/<points>; bench/worst_report.py runs the
// table and writes its section of BENCHMARKS.md.

#include <lomir/lomir.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "hostile_inputs.h"
#include "routines.h"

namespace lomir::bench {
namespace {

// the parameters of every row: a tolerance of half a step of the walk, Opheim's reach ten times
// that, an area of half a unit, every 4th point, windows of 8, up to 10 passes; the count forms
// keep a quarter of the points
constexpr double kTol = 0.5;
const routines::Typical kWorstTypical{kTol, 10 * kTol, 0.5, 4, 8, 10, 0};

unsigned Quarter(std::size_t n) { return static_cast<unsigned>(n / 4); }

// the class's points of every size asked for, built on first use (outside the timed loops) and
// kept for the process; the ring forms take the same points closed by a copy of the first
template <unsigned DIM>
class Inputs {
public:
    explicit Inputs(hostile::Class c) : c(c) {}

    const std::vector<double>& Line(std::size_t n) {
        std::unique_ptr<std::vector<double>>& slot = lines[n];
        if (!slot) slot.reset(new std::vector<double>(hostile::Points<DIM>(c, n)));
        return *slot;
    }

    const std::vector<double>& Ring(std::size_t n) {
        std::unique_ptr<std::vector<double>>& slot = rings[n];
        if (!slot) {
            // n points in all, the last a copy of the first
            std::vector<double> ring = hostile::Points<DIM>(c, n - 1);
            for (unsigned d = 0; d < DIM; ++d) ring.push_back(ring[d]);
            slot.reset(new std::vector<double>(std::move(ring)));
        }
        return *slot;
    }

    // the Douglas-Peucker ranks of the line, for the selections
    const std::vector<Rank>& Ranks(std::size_t n) {
        std::unique_ptr<std::vector<Rank>>& slot = ranks[n];
        if (!slot) {
            const std::vector<double>& in = Line(n);
            slot.reset(new std::vector<Rank>());
            slot->reserve(n);
            RankDouglasPeucker<DIM>(in.begin(), in.end(), std::back_inserter(*slot));
        }
        return *slot;
    }

private:
    hostile::Class c;
    std::map<std::size_t, std::unique_ptr<std::vector<double>>> lines, rings;
    std::map<std::size_t, std::unique_ptr<std::vector<Rank>>> ranks;
};

std::string RowName(const std::string& routine, const hostile::Class& c, unsigned dim, std::size_t n) {
    return "worst/" + routine + "/" + c.Name() + "/d" + std::to_string(dim) + "/" + std::to_string(n);
}

// registers one row; `run(state)` times its routine
template <class Run>
void Row(const std::string& routine, const hostile::Class& c, unsigned dim, std::size_t n, Run run) {
    benchmark::RegisterBenchmark(RowName(routine, c, dim, n).c_str(),
                                 [run](benchmark::State& state) {
                                     try {
                                         run(state);
                                     } catch (const std::exception& e) {
                                         state.SkipWithError(e.what());
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
}

template <unsigned DIM>
void RegisterRows(const hostile::Class& c, const std::vector<std::size_t>& sizes) {
    static Inputs<DIM> inputs(c);
    for (std::size_t n : sizes) {
        routines::ForEachRoutine([&](const auto& routine) {
            Row(routine.name, c, DIM, n, [routine, n](benchmark::State& state) {
                const std::vector<double>& in = inputs.Line(n);
                const auto a = routine.template ArgumentsFor<double>(kWorstTypical.WithKept(Quarter(n)));
                TimeIntoVector(state, n, in.size(), [&](auto result) {
                    routine.call(routines::Dim<DIM>{}, in.begin(), in.end(), a, result);
                });
            });
        });
        const auto timeRanks = [n](benchmark::State& state, auto rank) {
            const std::vector<double>& in = inputs.Line(n);
            std::vector<Rank> out;
            out.reserve(n);
            std::size_t allocations = 0;
            for (auto _ : state) {
                out.clear();
                const std::size_t before = AllocationCount();
                rank(in, std::back_inserter(out));
                allocations += AllocationCount() - before;
                benchmark::DoNotOptimize(out.data());
                benchmark::ClobberMemory();
            }
            Report(state, n, out.size(), allocations);
        };
        Row("RankDouglasPeucker", c, DIM, n, [timeRanks](benchmark::State& state) {
            timeRanks(state, [](const auto& in, auto out) { RankDouglasPeucker<DIM>(in.begin(), in.end(), out); });
        });
        Row("RankVisvalingamWhyatt", c, DIM, n, [timeRanks](benchmark::State& state) {
            timeRanks(state, [](const auto& in, auto out) { RankVisvalingamWhyatt<DIM>(in.begin(), in.end(), out); });
        });
        Row("SelectByLevel", c, DIM, n, [n](benchmark::State& state) {
            const std::vector<double>& in = inputs.Line(n);
            const std::vector<Rank>& ranks = inputs.Ranks(n);
            TimeIntoVector(state, n, in.size(), [&](auto result) {
                SelectByLevel<DIM>(in.begin(), in.end(), ranks.begin(), kTol * kTol, result);
            });
        });
        Row("SelectByOrder", c, DIM, n, [n](benchmark::State& state) {
            const std::vector<double>& in = inputs.Line(n);
            const std::vector<Rank>& ranks = inputs.Ranks(n);
            TimeIntoVector(state, n, in.size(), [&](auto result) {
                SelectByOrder<DIM>(in.begin(), in.end(), ranks.begin(), Quarter(n), result);
            });
        });
        Row("RingDouglasPeucker", c, DIM, n, [n](benchmark::State& state) {
            const std::vector<double>& in = inputs.Ring(n);
            TimeIntoVector(state, n, in.size(),
                           [&](auto result) { SimplifyRingDouglasPeucker<DIM>(in.begin(), in.end(), kTol, result); });
        });
        Row("RingDouglasPeuckerClassic", c, DIM, n, [n](benchmark::State& state) {
            const std::vector<double>& in = inputs.Ring(n);
            TimeIntoVector(state, n, in.size(), [&](auto result) {
                SimplifyRingDouglasPeuckerClassic<DIM>(in.begin(), in.end(), kTol, result);
            });
        });
        if constexpr (DIM == 2) {
            Row("PreservingTopology", c, DIM, n, [n](benchmark::State& state) {
                const std::vector<double>& in = inputs.Line(n);
                const std::vector<std::size_t> offsets = {0, n};
                std::vector<std::size_t> outOffsets;
                outOffsets.reserve(2);
                TimeIntoVector(state, n, in.size(), [&](auto result) {
                    outOffsets.clear();
                    SimplifyPreservingTopology(in.data(), in.data() + in.size(), offsets, kTol, result,
                                               std::back_inserter(outOffsets));
                });
            });
        }
    }
}

}  // namespace
}  // namespace lomir::bench

int main(int argc, char** argv) {
    // our own options first, so that the benchmark library sees only its own
    std::string className = "walk";
    unsigned dim = 2;
    std::vector<std::size_t> sizes;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--worst_class=", 14) == 0) {
            className = argv[i] + 14;
        } else if (std::strncmp(argv[i], "--worst_dim=", 12) == 0) {
            dim = static_cast<unsigned>(std::strtoul(argv[i] + 12, nullptr, 10));
        } else if (std::strncmp(argv[i], "--worst_sizes=", 14) == 0) {
            for (char* p = argv[i] + 14; *p != '\0';) {
                sizes.push_back(std::strtoull(p, &p, 10));
                if (*p == ',') ++p;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (sizes.empty()) sizes = {50000, 100000};
    const lomir::hostile::Class* chosen = nullptr;
    static const std::vector<lomir::hostile::Class> classes = lomir::hostile::Classes();
    for (const lomir::hostile::Class& c : classes) {
        if (c.Name() == className) chosen = &c;
    }
    if (chosen == nullptr || (dim != 2 && dim != 3)) {
        std::fprintf(stderr, "lomir-worst-bench: no class %s in DIM %u\n", className.c_str(), dim);
        return 1;
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::AddCustomContext("lomir.class", className);
    if (dim == 2) {
        lomir::bench::RegisterRows<2>(*chosen, sizes);
    } else {
        lomir::bench::RegisterRows<3>(*chosen, sizes);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
