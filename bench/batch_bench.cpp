// SPDX-License-Identifier: MIT
// lomir on many polylines: Douglas-Peucker one call per ring, SimplifyEach on the walks and the
// rings with 1, 2, 4, 8 and every hardware thread, and beside it on the rings the thread loop a
// user would write by hand (what the machine gives). The runs on several threads are timed by the wall clock,
// since their work runs on other threads than the one that times it.

#include <lomir/lomir.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "harness.h"

namespace lomir::bench {

namespace {

// the thread counts of the scaling curve: 1, 2, 4, 8 and every hardware thread
std::vector<unsigned> ThreadCounts() {
    // hardware_concurrency() may return 0 when the count is unknown; max turns that into 1, which
    // the list already holds.
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    std::vector<unsigned> counts = {1, 2, 4, 8};
    // A count already in the list is not added again, so no benchmark is registered twice under
    // one name: 8 hardware threads give 1, 2, 4, 8, and 12 give 1, 2, 4, 8, 12. With 6 the list is
    // 1, 2, 4, 8, 6, so the order is not always ascending.
    if (std::find(counts.begin(), counts.end(), all) == counts.end()) counts.push_back(all);
    return counts;
}

// SimplifyEach on `threads` threads over the whole set, into outputs that keep their capacity
// between iterations and are touched before the loop
template <class Routine>
void TimeEach(benchmark::State& state, const PolylineSet& in, const Routine& routine, unsigned threads) {
    std::vector<double> out(in.xy.size());
    std::vector<std::int32_t> offsets(in.offsets.size());
    std::size_t kept = 0, allocations = 0;
    for (auto _ : state) {
        out.clear();
        offsets.clear();
        const std::size_t before = AllocationCount();
        kept = SimplifyEach<2>(in.xy.data(), in.xy.data() + in.xy.size(), in.offsets.begin(), in.offsets.end(), routine,
                               threads, out, offsets);
        allocations += AllocationCount() - before;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, in.points, kept, allocations / in.Lines());
}

template <class Set>
void RegisterBatch(const char* workload, Set set, const std::vector<double>& tolerances) {
    for (double tol : tolerances) {
        for (unsigned threads : ThreadCounts()) {
            const std::string parameter = "tol=" + Number(tol) + ",threads=" + std::to_string(threads);
            benchmark::RegisterBenchmark(Name("batch", "SimplifyEach", "pointer", workload, parameter).c_str(),
                                         [=](benchmark::State& state) {
                                             TimeEach(
                                                 state, set(),
                                                 [tol](auto first, auto last, auto result) {
                                                     SimplifyDouglasPeucker<2>(first, last, tol, result);
                                                 },
                                                 threads);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(kMinTime)
                ->UseRealTime();
        }
    }
}

// The thread loop a user would write by hand: the set cut into `threads` slices of as many
// polylines, each simplified on a thread of its own into its own output, nothing joined. It shares
// nothing, so it shows what the machine gives for this work on that many threads.
template <class Set>
void RegisterSlices(const char* workload, Set set, const std::vector<double>& tolerances) {
    for (double tol : tolerances) {
        for (unsigned threads : ThreadCounts()) {
            const std::string parameter = "tol=" + Number(tol) + ",threads=" + std::to_string(threads);
            benchmark::RegisterBenchmark(
                Name("batch", "slices", "pointer", workload, parameter).c_str(),
                [=](benchmark::State& state) {
                    const PolylineSet& in = set();
                    const auto routine = [tol](auto first, auto last, auto result) {
                        SimplifyDouglasPeucker<2>(first, last, tol, result);
                    };
                    // each slice's output on cache lines of its own, touched before the loop
                    struct alignas(64) Slot {
                        // The alignment separates the vector headers and the count of neighbouring
                        // slots, which different threads write during a pass. The buffers behind
                        // the vectors are separate heap blocks.
                        std::vector<double> out;
                        std::vector<std::int32_t> offsets;
                        std::size_t kept = 0;
                    };
                    // The vector is not resized after this, so the references the slices take to
                    // their slots stay valid.
                    std::vector<Slot> slots(threads);
                    for (Slot& slot : slots) {
                        // An even share of the doubles plus 4,000, which is 2,000 points or one
                        // ring of the greatest length RingPoints gives.
                        slot.out.resize(in.xy.size() / threads + 4000);
                        // One extra entry for a share that does not divide evenly and one for the
                        // closing offset: 10 polylines on 4 threads give 10 / 4 + 2 = 4, enough
                        // for a slice of 3 polylines.
                        slot.offsets.resize(in.Lines() / threads + 2);
                    }
                    // Captures by reference, which holds because every thread is joined before the
                    // locals it uses go out of scope.
                    const auto slice = [&](unsigned k) {
                        Slot& slot = slots[k];
                        slot.out.clear();
                        slot.offsets.clear();
                        // Multiplying before dividing spreads the remainder and leaves no gap or
                        // overlap: 10 polylines on 4 threads are cut at 0, 2, 5, 7, 10. With fewer
                        // polylines than threads some slices are empty.
                        const auto begin = in.offsets.begin() + static_cast<std::ptrdiff_t>(in.Lines() * k / threads);
                        const auto end =
                            in.offsets.begin() + static_cast<std::ptrdiff_t>(in.Lines() * (k + 1) / threads);
                        // end + 1 takes in the closing offset of the slice's last polyline, which
                        // is also the first offset of the next slice. Polylines 2 to 4 need
                        // offsets 2 to 5. The inner thread count is 1 because the slicing already
                        // spreads the work.
                        slot.kept = SimplifyEach<2>(in.xy.data(), in.xy.data() + in.xy.size(), begin, end + 1, routine,
                                                    1, slot.out, slot.offsets);
                    };
                    for (auto _ : state) {
                        // Threads are started and joined in every pass, so that cost is part of
                        // the measured time.
                        std::vector<std::thread> others;
                        // Starts at 1 because the calling thread does slice 0 itself; with threads
                        // = 1 no thread is started.
                        for (unsigned k = 1; k < threads; ++k) others.emplace_back(slice, k);
                        slice(0);
                        // The join must come before the next pass clears the slots, and a
                        // std::thread destroyed while still joinable would end the program.
                        for (std::thread& t : others) t.join();
                        benchmark::ClobberMemory();
                    }
                    std::size_t total = 0;
                    // Each pass overwrites kept, so this adds up the slices of the last pass. No
                    // thread is running any more, so plain reads are enough.
                    for (const Slot& slot : slots) total += slot.kept;
                    Report(state, in.points, total, 0);
                })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(kMinTime)
                ->UseRealTime();
        }
    }
}

}  // namespace

namespace {

// one pass of `call(first, last, result)` over every polyline of the set, appending to one output
// that holds room for the whole input (touched before the timed loop); the kept points and the
// allocations per polyline are reported
template <class Call>
void TimePerPolyline(benchmark::State& state, const PolylineSet& in, Call call) {
    std::vector<double> out(in.xy.size());
    std::size_t allocations = 0;
    for (auto _ : state) {
        out.clear();
        const std::size_t before = AllocationCount();
        for (std::size_t i = 0; i < in.Lines(); ++i) call(in.Begin(i), in.End(i), std::back_inserter(out));
        allocations += AllocationCount() - before;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, in.points, out.size() / 2, allocations / in.Lines());
}

// the points Douglas-Peucker keeps on the whole layer at `tol`
std::size_t DouglasPeuckerKept(const PolylineSet& in, double tol) {
    std::vector<double> out;
    for (std::size_t i = 0; i < in.Lines(); ++i)
        SimplifyDouglasPeucker<2>(in.Begin(i), in.End(i), tol, std::back_inserter(out));
    return out.size() / 2;
}

// the Visvalingam-Whyatt area that keeps about `kept` points of the layer: from the ranks of every
// polyline, the measure of the interior point ranked just past the share (every end stays)
double AreaKeeping(const PolylineSet& in, std::size_t kept) {
    std::vector<double> levels;
    std::vector<Rank> ranks;
    for (std::size_t i = 0; i < in.Lines(); ++i) {
        ranks.resize(static_cast<std::size_t>(in.End(i) - in.Begin(i)) / 2);
        RankVisvalingamWhyatt<2>(in.Begin(i), in.End(i), ranks.begin());
        for (const Rank& r : ranks) {
            if (r.order >= 2) levels.push_back(r.level);
        }
    }
    const std::size_t ends = in.points - levels.size();
    const std::size_t interior = kept > ends ? std::min(kept - ends, levels.size() - 1) : 0;
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(interior), levels.end(),
                     std::greater<double>());
    return std::sqrt(levels[interior] / 4.0);
}

}  // namespace

void RegisterLomirMap() {
    for (Layer layer : kLayers) {
        const char* name = LayerName(layer);
        benchmark::RegisterBenchmark(Name("map", "copy", "memcpy", name, "-").c_str(),
                                     [=](benchmark::State& state) {
                                         const PolylineSet& in = MapLayer(layer);
                                         std::vector<double> out(in.xy.size());
                                         for (auto _ : state) {
                                             double* to = out.data();
                                             for (std::size_t i = 0; i < in.Lines(); ++i) {
                                                 const auto count = static_cast<std::size_t>(in.End(i) - in.Begin(i));
                                                 std::memcpy(to, in.Begin(i), count * sizeof(double));
                                                 to += count;
                                             }
                                             benchmark::DoNotOptimize(out.data());
                                             benchmark::ClobberMemory();
                                         }
                                         Report(state, in.points, in.points, 0);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(kMinTime);
        for (double tol : LayerTolerances(layer)) {
            const std::string t = "tol=" + Number(tol);
            const auto add = [&](const char* routine, auto body) {
                benchmark::RegisterBenchmark(Name("map", routine, "pointer", name, t).c_str(),
                                             [=](benchmark::State& state) { body(state, MapLayer(layer)); })
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(kMinTime);
            };
            const auto dp = [tol](auto first, auto last, auto result) {
                SimplifyDouglasPeucker<2>(first, last, tol, result);
            };
            const auto classic = [tol](auto first, auto last, auto result) {
                SimplifyDouglasPeuckerClassic<2>(first, last, tol, result);
            };
            add("DouglasPeucker",
                [=](benchmark::State& state, const PolylineSet& in) { TimePerPolyline(state, in, dp); });
            add("DouglasPeuckerClassic",
                [=](benchmark::State& state, const PolylineSet& in) { TimePerPolyline(state, in, classic); });
            add("EachDouglasPeucker",
                [=](benchmark::State& state, const PolylineSet& in) { TimeEach(state, in, dp, 1); });
            add("EachDouglasPeuckerClassic",
                [=](benchmark::State& state, const PolylineSet& in) { TimeEach(state, in, classic, 1); });
            if (layer == Layer::kShorelines) {
                add("RingDouglasPeucker", [=](benchmark::State& state, const PolylineSet& in) {
                    TimePerPolyline(state, in, [tol](auto first, auto last, auto result) {
                        SimplifyRingDouglasPeucker<2>(first, last, tol, result);
                    });
                });
            }
            // at the share Douglas-Peucker keeps at the tolerance, the area found outside the timing
            add("VisvalingamWhyatt", [=](benchmark::State& state, const PolylineSet& in) {
                const double area = AreaKeeping(in, DouglasPeuckerKept(in, tol));
                state.counters["area"] = area;
                TimePerPolyline(state, in, [area](auto first, auto last, auto result) {
                    SimplifyVisvalingamWhyatt<2>(first, last, area, result);
                });
            });
        }
    }
}

void RegisterBatchWalks(std::size_t count) {
    // Captures the count alone; FlatWalks runs when a benchmark body calls the lambda.
    const auto walks = [count]() -> const PolylineSet& { return FlatWalks(count); };
    RegisterBatch("walks", walks, SmallTolerances());
}

void RegisterBatchMap() {
    for (Layer layer : kLayers) {
        const auto set = [layer]() -> const PolylineSet& { return MapLayer(layer); };
        RegisterBatch(LayerName(layer), set, LayerTolerances(layer));
        RegisterSlices(LayerName(layer), set, LayerTolerances(layer));
    }
}

}  // namespace lomir::bench
