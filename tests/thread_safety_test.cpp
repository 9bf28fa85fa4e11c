// SPDX-License-Identifier: MIT
// Every routine is reentrant and keeps no shared state: threads that run all of them at once on
// the same const input get what one thread gets. Run under ThreadSanitizer as well (a build with
// -DLOMIR_SANITIZE=thread), which also sees the first calls of the processor check race.

#include <lomir/lomir.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "routines.h"
#include "test_support.h"

namespace {

using namespace lomir;
using namespace lomir::test;

// the inputs every thread reads, built before any thread starts and never written after
struct SharedInput {
    std::vector<double> xy;      // two-dimensional doubles: the vectorised paths
    std::vector<float> floats;   // the same as float
    std::list<long long> longs;  // the same truncated, walked through list iterators
    std::vector<double> xyz;     // three dimensions: the portable code
    std::vector<std::array<double, 2>> arrays;
    std::vector<ReferencePoint> records;
    std::vector<std::size_t> everyThird;  // kept indices: every third point and the last

    SharedInput() {
        // long enough for the bounded Douglas-Peucker search and every vector kernel
        xy = RandomPolyline(11, 20000, false);
        floats.assign(xy.begin(), xy.end());
        for (double c : xy) longs.push_back(static_cast<long long>(c));
        xyz = RandomPolyline(12, 3000, false, 3);
        for (std::size_t i = 0; i < xy.size(); i += 2) {
            arrays.push_back({xy[i], xy[i + 1]});
            records.push_back({floats[i], floats[i + 1]});
        }
        for (std::size_t i = 0; i < xy.size() / 2; i += 3) everyThird.push_back(i);
        if (everyThird.back() != xy.size() / 2 - 1) everyThird.push_back(xy.size() / 2 - 1);
    }
};

const SharedInput& Input() {
    static const SharedInput input;
    return input;
}

using Job = std::function<std::vector<double>()>;

struct NamedJob {
    std::string name;
    Job run;
};

// the arguments of one run: tolerances as double, converted to the value type of the input
struct Params {
    double tol;
    double maxTol;
    unsigned count;
};

// what routine r keeps of [first, last): its coordinates, and, where its call takes
// lomir::Indices, the kept indices after them
template <unsigned DIM, class Routine, class It>
std::vector<double> Simplified(const Routine& r, It first, It last, const Params& p) {
    const lomir::routines::Arguments<ValueOf<It>> a{As<It>(p.tol), As<It>(p.maxTol), 0.0, p.count};
    std::vector<double> out;
    r.call(Dim<DIM>{}, first, last, a, std::back_inserter(out));
    if constexpr (lomir::routines::TakesIndices<Routine>) {
        std::vector<std::size_t> kept;
        r.call(Dim<DIM>{}, first, last, a, Indices(std::back_inserter(kept)));
        out.insert(out.end(), kept.begin(), kept.end());
    }
    return out;
}

// every routine on every input, the reference routine, and the three measures of an error
std::vector<NamedJob> Jobs() {
    const SharedInput& in = Input();
    std::vector<NamedJob> jobs;
    const Params params[] = {{0.75, 6.0, 4}, {12.0, 60.0, 40}};
    lomir::routines::ForEachRoutine([&](const auto& routine) {
        for (const Params& p : params) {
            const std::string name = std::string(routine.name) + " tol " + std::to_string(p.tol) + " on ";
            const auto& r = routine;  // lives in the table, so the jobs may refer to it
            jobs.push_back({name + "std::vector<double>",
                            [&in, &r, p] { return Simplified<2>(r, in.xy.begin(), in.xy.end(), p); }});
            jobs.push_back({name + "const double*", [&in, &r, p] {
                                const double* first = in.xy.data();
                                return Simplified<2>(r, first, first + in.xy.size(), p);
                            }});
            jobs.push_back({name + "float", [&in, &r, p] {
                                const float* first = in.floats.data();
                                return Simplified<2>(r, first, first + in.floats.size(), p);
                            }});
            jobs.push_back({name + "std::list<long long>",
                            [&in, &r, p] { return Simplified<2>(r, in.longs.begin(), in.longs.end(), p); }});
            if constexpr (lomir::routines::TakesDim<decltype(r), 3>) {
                jobs.push_back(
                    {name + "DIM 3", [&in, &r, p] { return Simplified<3>(r, in.xyz.begin(), in.xyz.end(), p); }});
            }
            jobs.push_back({name + "Coordinates", [&in, &r, p] {
                                const auto view = Coordinates<2>(in.arrays, [](const std::array<double, 2>& a) {
                                    return std::array<double, 2>{a[0], a[1]};
                                });
                                return Simplified<2>(r, view.begin(), view.end(), p);
                            }});
        }
    });
    jobs.push_back({"DouglasPeuckerReference", [&in] {
                        std::vector<ReferencePoint> kept(in.records.size());
                        const int m = SimplifyDouglasPeuckerReference(3.0f, in.records.data(),
                                                                      static_cast<int>(in.records.size()), kept.data());
                        std::vector<double> out;
                        for (int i = 0; i < m; ++i) {
                            out.push_back(kept[static_cast<std::size_t>(i)].x);
                            out.push_back(kept[static_cast<std::size_t>(i)].y);
                        }
                        return out;
                    }});
    jobs.push_back(
        {"errors", [&in] {
             std::vector<double> out;
             SimplifyDouglasPeucker<2>(in.xy.begin(), in.xy.end(), 5.0, std::back_inserter(out));
             const PositionalErrorStatistics s =
                 ComputePositionalErrorStatistics<2>(in.xy.begin(), in.xy.end(), out.begin(), out.end(), nullptr);
             return std::vector<double>{
                 s.max,
                 s.sum,
                 s.mean,
                 s.std,
                 MaxError<2>(in.xy.begin(), in.xy.end(), out.begin(), out.end()),
                 MaxErrorOfIndices<2>(in.xy.begin(), in.xy.end(), in.everyThird.begin(), in.everyThird.end()),
                 MaxError<2>(in.longs.begin(), in.longs.end(), in.longs.begin(), in.longs.end())};
         }});
    return jobs;
}

TEST(ThreadSafety, ThreadsOnSharedInputGetWhatOneThreadGets) {
    // the threads come first, so that the first calls of everything (the processor check's
    // function-local static among them) happen in several threads at once
    const std::vector<NamedJob> jobs = Jobs();
    constexpr unsigned kThreads = 4;
    constexpr unsigned kRounds = 2;
    std::vector<std::vector<std::vector<double>>> results(kThreads);
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            // each thread starts elsewhere in the list, so that different routines overlap
            std::vector<std::vector<double>>& mine = results[t];
            mine.resize(jobs.size());
            for (unsigned round = 0; round < kRounds; ++round) {
                for (std::size_t k = 0; k < jobs.size(); ++k) {
                    const std::size_t j = (k + t * jobs.size() / kThreads) % jobs.size();
                    std::vector<double> out = jobs[j].run();
                    if (round > 0 && out != mine[j]) out.push_back(-1.0);  // a round disagreed: never equal
                    mine[j] = std::move(out);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const std::vector<double> alone = jobs[j].run();
        EXPECT_FALSE(alone.empty()) << jobs[j].name;
        for (unsigned t = 0; t < kThreads; ++t) {
            EXPECT_EQ(results[t][j], alone) << jobs[j].name << ", thread " << t;
        }
    }
}

}  // namespace
