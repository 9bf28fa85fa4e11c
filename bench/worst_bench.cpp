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
#include <type_traits>
#include <utility>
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

// Each row cycles through kCopies inputs of its class and size, one per call: a processor's
// branch predictor learns the branches of one input called over and over, up to tens of thousands
// of points, which real inputs never repeat and which would bend the growth between the sizes.
constexpr unsigned kCopies = 3;

// the class's inputs of every size asked for, built on first use (outside the timed loops) and
// kept for the process; the ring forms take the same points closed by a copy of the first
template <unsigned DIM>
class Inputs {
public:
    explicit Inputs(hostile::Class c) : c(c) {}

    const std::vector<double>& Line(std::size_t n, unsigned copy) {
        std::unique_ptr<std::vector<double>>& slot = lines[{n, copy}];
        if (!slot) slot.reset(new std::vector<double>(hostile::Points<DIM>(c, n, copy)));
        return *slot;
    }

    const std::vector<double>& Ring(std::size_t n, unsigned copy) {
        std::unique_ptr<std::vector<double>>& slot = rings[{n, copy}];
        if (!slot) {
            // n points in all, the last a copy of the first
            std::vector<double> ring = hostile::Points<DIM>(c, n - 1, copy);
            for (unsigned d = 0; d < DIM; ++d) ring.push_back(ring[d]);
            slot.reset(new std::vector<double>(std::move(ring)));
        }
        return *slot;
    }

    // the Douglas-Peucker ranks of the line, for the selections
    const std::vector<Rank>& Ranks(std::size_t n, unsigned copy) {
        std::unique_ptr<std::vector<Rank>>& slot = ranks[{n, copy}];
        if (!slot) {
            const std::vector<double>& in = Line(n, copy);
            slot.reset(new std::vector<Rank>());
            slot->reserve(n);
            RankDouglasPeucker<DIM>(in.begin(), in.end(), std::back_inserter(*slot));
        }
        return *slot;
    }

private:
    using Key = std::pair<std::size_t, unsigned>;
    hostile::Class c;
    std::map<Key, std::unique_ptr<std::vector<double>>> lines, rings;
    std::map<Key, std::unique_ptr<std::vector<Rank>>> ranks;
};

// The timed loop of a row: call(copy, result) writes through a back-inserter into a vector that
// keeps its capacity (touched before the loop), the copies taken in turn; `prepare(copy)` builds
// each copy's input before the loop.
template <class Output, class Prepare, class Call>
void TimeRow(benchmark::State& state, std::size_t points, std::size_t capacity, Prepare prepare, Call call) {
    for (unsigned copy = 0; copy < kCopies; ++copy) prepare(copy);
    std::vector<Output> out(capacity);
    out.clear();
    std::size_t allocations = 0, kept = 0;
    unsigned copy = 0;
    for (auto _ : state) {
        out.clear();
        const std::size_t before = AllocationCount();
        call(copy, std::back_inserter(out));
        allocations += AllocationCount() - before;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        kept = out.size();
        copy = (copy + 1) % kCopies;
    }
    // coordinates out hold DIM values a point, as the capacity does
    Report(state, points, std::is_same_v<Output, double> ? kept / (capacity / points) : kept, allocations);
}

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
        const auto line = [n](unsigned copy) { inputs.Line(n, copy); };
        const auto ring = [n](unsigned copy) { inputs.Ring(n, copy); };
        const auto ranked = [n](unsigned copy) { inputs.Ranks(n, copy); };
        const std::size_t capacity = DIM * n;
        routines::ForEachRoutine([&](const auto& routine) {
            // the downsamplers read plot series of DIM 1 and 2 alone
            if constexpr (routines::TakesDim<decltype(routine), DIM>) {
                Row(routine.name, c, DIM, n, [routine, n, line, capacity](benchmark::State& state) {
                    const auto a = routine.template ArgumentsFor<double>(kWorstTypical.WithKept(Quarter(n)));
                    TimeRow<double>(state, n, capacity, line, [&](unsigned copy, auto result) {
                        const std::vector<double>& in = inputs.Line(n, copy);
                        routine.call(routines::Dim<DIM>{}, in.begin(), in.end(), a, result);
                    });
                });
            }
        });
        Row("RankDouglasPeucker", c, DIM, n, [n, line](benchmark::State& state) {
            TimeRow<Rank>(state, n, n, line, [&](unsigned copy, auto result) {
                const std::vector<double>& in = inputs.Line(n, copy);
                RankDouglasPeucker<DIM>(in.begin(), in.end(), result);
            });
        });
        Row("RankVisvalingamWhyatt", c, DIM, n, [n, line](benchmark::State& state) {
            TimeRow<Rank>(state, n, n, line, [&](unsigned copy, auto result) {
                const std::vector<double>& in = inputs.Line(n, copy);
                RankVisvalingamWhyatt<DIM>(in.begin(), in.end(), result);
            });
        });
        Row("SelectByLevel", c, DIM, n, [n, ranked, capacity](benchmark::State& state) {
            TimeRow<double>(state, n, capacity, ranked, [&](unsigned copy, auto result) {
                const std::vector<double>& in = inputs.Line(n, copy);
                SelectByLevel<DIM>(in.begin(), in.end(), inputs.Ranks(n, copy).begin(), kTol * kTol, result);
            });
        });
        Row("SelectByOrder", c, DIM, n, [n, ranked, capacity](benchmark::State& state) {
            TimeRow<double>(state, n, capacity, ranked, [&](unsigned copy, auto result) {
                const std::vector<double>& in = inputs.Line(n, copy);
                SelectByOrder<DIM>(in.begin(), in.end(), inputs.Ranks(n, copy).begin(), Quarter(n), result);
            });
        });
        Row("RingDouglasPeucker", c, DIM, n, [n, ring, capacity](benchmark::State& state) {
            TimeRow<double>(state, n, capacity, ring, [&](unsigned copy, auto result) {
                const std::vector<double>& in = inputs.Ring(n, copy);
                SimplifyRingDouglasPeucker<DIM>(in.begin(), in.end(), kTol, result);
            });
        });
        Row("RingDouglasPeuckerClassic", c, DIM, n, [n, ring, capacity](benchmark::State& state) {
            TimeRow<double>(state, n, capacity, ring, [&](unsigned copy, auto result) {
                const std::vector<double>& in = inputs.Ring(n, copy);
                SimplifyRingDouglasPeuckerClassic<DIM>(in.begin(), in.end(), kTol, result);
            });
        });
        if constexpr (DIM == 2) {
            Row("PreservingTopology", c, DIM, n, [n, line, capacity](benchmark::State& state) {
                const std::vector<std::size_t> offsets = {0, n};
                std::vector<std::size_t> outOffsets;
                outOffsets.reserve(2);
                TimeRow<double>(state, n, capacity, line, [&](unsigned copy, auto result) {
                    const std::vector<double>& in = inputs.Line(n, copy);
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
