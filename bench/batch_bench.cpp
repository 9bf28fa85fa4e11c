// SPDX-License-Identifier: MIT
// lomir on many polylines: Douglas-Peucker one call per ring, SimplifyEach on the walks and the
// rings with 1, 2, 4, 8 and every hardware thread, and beside it on the rings the thread loop a
// user would write by hand (what the machine gives). The runs on several threads are timed by the wall clock,
// since their work runs on other threads than the one that times it.

#include <lomir/lomir.h>

#include <algorithm>
#include <cstdint>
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

// Set is a callable returning the PolylineSet, not the set itself. Registering therefore builds no
// input; the first benchmark that runs does.
template <class Set>
void RegisterBatch(const char* workload, Set set, const std::vector<double>& tolerances) {
    for (double tol : tolerances) {
        for (unsigned threads : ThreadCounts()) {
            const std::string parameter = "tol=" + Number(tol) + ",threads=" + std::to_string(threads);
            // The body runs long after this function has returned, so it captures tol, threads and
            // set by value; a reference to a loop variable would dangle.
            benchmark::RegisterBenchmark(Name("batch", "SimplifyEach", "pointer", workload, parameter).c_str(),
                                         [=](benchmark::State& state) {
                                             // The library may call the body several times while
                                             // it looks for an iteration count. The set comes from
                                             // a cache, so later calls find it ready, and the
                                             // lookup stays outside the timed loop.
                                             const PolylineSet& in = set();
                                             // The routine is handed one polyline's coordinates
                                             // and an output iterator. It only reads its captured
                                             // tol, so concurrent calls do not disturb each other
                                             // through it.
                                             const auto routine = [tol](auto first, auto last, auto result) {
                                                 SimplifyDouglasPeucker<2>(first, last, tol, result);
                                             };
                                             // the outputs keep their capacity between iterations and are touched
                                             // before the loop
                                             std::vector<double> out(in.xy.size());
                                             std::vector<std::int32_t> offsets(in.offsets.size());
                                             std::size_t kept = 0, allocations = 0;
                                             for (auto _ : state) {
                                                 // clear() drops the elements and keeps the capacity,
                                                 // so each pass starts empty on memory that is
                                                 // already there.
                                                 out.clear();
                                                 offsets.clear();
                                                 // The counter is read right before and after the
                                                 // call, so the difference leaves out the setup
                                                 // above.
                                                 const std::size_t before = AllocationCount();
                                                 // The whole coordinate array goes in because the
                                                 // offsets count points from its start; the offset
                                                 // range includes the closing entry, n + 1 values for
                                                 // n polylines.
                                                 kept = SimplifyEach<2>(in.xy.data(), in.xy.data() + in.xy.size(),
                                                                        in.offsets.begin(), in.offsets.end(), routine,
                                                                        threads, out, offsets);
                                                 allocations += AllocationCount() - before;
                                                 benchmark::DoNotOptimize(out.data());
                                                 benchmark::ClobberMemory();
                                             }
                                             // allocations is summed over all iterations and
                                             // divided here by the polylines alone. The division
                                             // is integral: 5 allocations a pass over 100 passes
                                             // and 1,000 polylines give 500 / 1000 = 0.
                                             Report(state, in.points, kept, allocations / in.Lines());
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

// Registers one Douglas-Peucker run per tolerance, all on the calling thread, and then one run
// that just reads the coordinates, as a floor for the time.
void RegisterLomirRings(std::size_t count) {
    for (double tol : RingTolerances()) {
        benchmark::RegisterBenchmark(Name("rings", "DouglasPeucker", "pointer", "rings", "tol=" + Number(tol)).c_str(),
                                     [=](benchmark::State& state) {
                                         const PolylineSet& in = Rings(count);
                                         std::vector<double> out;
                                         // Room for a ring of 2,000 points, the longest there is.
                                         // The simplification keeps a subset of the points, so
                                         // back_inserter does not have to grow the buffer.
                                         out.reserve(2 * 2000);
                                         std::size_t kept = 0, allocations = 0;
                                         for (auto _ : state) {
                                             // Reset in every pass, so the value reported is that
                                             // of one pass, while allocations runs on over all of
                                             // them.
                                             kept = 0;
                                             const std::size_t before = AllocationCount();
                                             for (std::size_t i = 0; i < in.Lines(); ++i) {
                                                 out.clear();
                                                 SimplifyDouglasPeucker<2>(in.Begin(i), in.End(i), tol,
                                                                           std::back_inserter(out));
                                                 kept += out.size() / 2;
                                             }
                                             allocations += AllocationCount() - before;
                                             benchmark::DoNotOptimize(out.data());
                                         }
                                         Report(state, in.points, kept, allocations / in.Lines());
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(kMinTime);
    }
    benchmark::RegisterBenchmark(Name("floor", "stream", "double", "rings", "-").c_str(),
                                 [=](benchmark::State& state) {
                                     const PolylineSet& in = Rings(count);
                                     const auto* words = reinterpret_cast<const std::uint64_t*>(in.xy.data());
                                     for (auto _ : state) {
                                         std::uint64_t acc = 0;
                                         // The result depends on every word, so no load can be
                                         // dropped, and an OR costs next to nothing beside the
                                         // load.
                                         for (std::size_t i = 0; i < in.xy.size(); ++i) acc |= words[i];
                                         benchmark::DoNotOptimize(acc);
                                     }
                                     Report(state, in.points, 0, 0);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
}

void RegisterBatchWalks(std::size_t count) {
    // Captures the count alone; FlatWalks runs when a benchmark body calls the lambda.
    const auto walks = [count]() -> const PolylineSet& { return FlatWalks(count); };
    RegisterBatch("walks", walks, SmallTolerances());
}

void RegisterBatchRings(std::size_t count) {
    // Both registrations below use this lambda and the same tolerances, so SimplifyEach and the
    // hand-cut slices work on the very same cached set.
    const auto rings = [count]() -> const PolylineSet& { return Rings(count); };
    RegisterBatch("rings", rings, RingTolerances());
    RegisterSlices("rings", rings, RingTolerances());
}

}  // namespace lomir::bench
