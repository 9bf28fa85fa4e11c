// SPDX-License-Identifier: MIT
// Visvalingam-Whyatt and the ranks on std::vector<double>: the ranks, ranking once against 20
// variant calls, and the small polylines at the shares Douglas-Peucker keeps. The two
// Visvalingam-Whyatt routines themselves run with every routine of tests/routines.h.

#include <lomir/lomir.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "harness.h"

namespace lomir::bench {
namespace {

// 20 counts from 0.005 % to 10 % of the points, spread evenly on a log scale
std::vector<unsigned> TwentyCounts(std::size_t n) {
    std::vector<unsigned> counts;
    for (int k = 0; k < 20; ++k) {
        const double share = 0.00005 * std::pow(2000.0, k / 19.0);
        counts.push_back(std::max(3u, static_cast<unsigned>(share * static_cast<double>(n))));
    }
    return counts;
}

template <class Body>
void Register(const std::string& name, Body body) {
    benchmark::RegisterBenchmark(name.c_str(), body)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
}

}  // namespace

void RegisterVisvalingamWhyatt(std::size_t n) {
    for (bool noisy : {false, true}) {
        const char* curve = CurveName(noisy);
        // the ranks alone, written into an array made outside the timed loop
        const auto ranks = [=](const char* routine, auto rank) {
            Register(Name("rank", routine, "vector", curve, "-"), [=](benchmark::State& state) {
                const CurveInput& in = Curve(n, noisy);
                std::vector<Rank> out(n);
                for (auto _ : state) {
                    rank(in.xy.begin(), in.xy.end(), out.begin());
                    benchmark::DoNotOptimize(out.data());
                    benchmark::ClobberMemory();
                }
                Report(state, n, n, 0);
            });
        };
        ranks("RankDouglasPeucker", [](auto f, auto l, auto o) { RankDouglasPeucker<2>(f, l, o); });
        ranks("RankVisvalingamWhyatt", [](auto f, auto l, auto o) { RankVisvalingamWhyatt<2>(f, l, o); });
        // one variant call keeping 1 %, the yardstick of RankDouglasPeucker
        Register(Name("rank", "DouglasPeuckerVariant", "vector", curve, "share=1%"), [=](benchmark::State& state) {
            const CurveInput& in = Curve(n, noisy);
            TimeIntoVector(state, n, 2 * n, [&](auto result) {
                SimplifyDouglasPeuckerVariant<2>(in.xy.begin(), in.xy.end(), static_cast<unsigned>(n / 100), result);
            });
        });
        // 20 levels of detail: ranked once and selected 20 times, against 20 variant calls
        Register(Name("rank", "RankThenSelect20", "vector", curve, "levels=20"), [=](benchmark::State& state) {
            const CurveInput& in = Curve(n, noisy);
            const std::vector<unsigned> counts = TwentyCounts(n);
            std::vector<Rank> ranks(n);
            std::vector<double> out(2 * n);
            for (auto _ : state) {
                RankDouglasPeucker<2>(in.xy.begin(), in.xy.end(), ranks.begin());
                for (unsigned count : counts) {
                    out.clear();
                    SelectByOrder<2>(in.xy.begin(), in.xy.end(), ranks.begin(), count, std::back_inserter(out));
                    benchmark::DoNotOptimize(out.data());
                }
            }
            Report(state, n, out.size() / 2, 0);
        });
        Register(Name("rank", "Variant20", "vector", curve, "levels=20"), [=](benchmark::State& state) {
            const CurveInput& in = Curve(n, noisy);
            const std::vector<unsigned> counts = TwentyCounts(n);
            std::vector<double> out(2 * n);
            for (auto _ : state) {
                for (unsigned count : counts) {
                    out.clear();
                    SimplifyDouglasPeuckerVariant<2>(in.xy.begin(), in.xy.end(), count, std::back_inserter(out));
                    benchmark::DoNotOptimize(out.data());
                }
            }
            Report(state, n, out.size() / 2, 0);
        });
    }
}

// each small polyline simplified to the count Douglas-Peucker keeps on it at the tolerance, and
// ranked whole and selected at the same share (the work a rank-then-filter peer does)
void RegisterVisvalingamWhyattSmall(std::size_t count) {
    for (double tol : SmallTolerances()) {
        const std::string t = "tol=" + Number(tol);
        Register(Name("small", "VisvalingamWhyattCount", "vector", "walks", t), [=](benchmark::State& state) {
            const SmallPolylines& in = Smalls(count);
            std::vector<unsigned> counts;
            for (const std::vector<double>& line : in.lines) {
                std::vector<double> out;
                SimplifyDouglasPeucker<2>(line.begin(), line.end(), tol, std::back_inserter(out));
                counts.push_back(static_cast<unsigned>(out.size() / 2));
            }
            std::vector<double> out;
            out.reserve(2 * 2000);
            std::size_t kept = 0;
            for (auto _ : state) {
                kept = 0;
                for (std::size_t k = 0; k < in.lines.size(); ++k) {
                    out.clear();
                    SimplifyVisvalingamWhyattCount<2>(in.lines[k].begin(), in.lines[k].end(), counts[k],
                                                      std::back_inserter(out));
                    kept += out.size() / 2;
                }
                benchmark::DoNotOptimize(out.data());
            }
            Report(state, in.points, kept, 0);
        });
    }
    Register(Name("small", "RankVisvalingamWhyatt", "vector", "walks", "-"), [=](benchmark::State& state) {
        const SmallPolylines& in = Smalls(count);
        std::vector<Rank> ranks(2000);
        for (auto _ : state) {
            for (const std::vector<double>& line : in.lines) {
                RankVisvalingamWhyatt<2>(line.begin(), line.end(), ranks.begin());
                benchmark::DoNotOptimize(ranks.data());
            }
        }
        Report(state, in.points, in.points, 0);
    });
}

}  // namespace lomir::bench
