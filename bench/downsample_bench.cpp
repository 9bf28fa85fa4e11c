// SPDX-License-Identifier: MIT
// lomir-downsample-bench: the plot-series downsamplers on 10,000,000 and 100,000,000 float64
// samples (DIM 1) beside the memory floor, a sum of the same array with eight independent
// accumulators, on one thread and split over every core; the tests' plain models on one thread;
// and the per-column coverage of an 800-column chart by M4, MinMax, the Douglas-Peucker variant
// and Visvalingam-Whyatt by count at the same counts. Repetitions are interleaved in a shuffled
// order and the median counts. Writes one JSON object per line; bench/downsample_report.py turns
// them into the section of BENCHMARKS.md.
//
//     lomir-downsample-bench [--sizes 10000000,100000000] [--repetitions 7] [--plot-data DIR]
//
// --plot-data writes the picture's data instead: a 10,000,000-sample noisy signal with dropouts
// (full0.bin, full1.bin, ...: x, y as float64 pairs, one file per run between dropouts; `parts`
// their number) and each downsampler's 3,200 points (<method>.txt).

#include <lomir/lomir.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "downsample_models.h"

namespace {

using Clock = std::chrono::steady_clock;

// a sensor-like signal: a random walk with Gaussian noise and a slow oscillation
std::vector<double> Signal(std::size_t n, std::uint64_t seed) {
    std::vector<double> y(n);
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> step(0.0, 1.0), noise(0.0, 4.0);
    double walk = 0;
    for (std::size_t i = 0; i < n; ++i) {
        walk += step(rng);
        y[i] = walk + noise(rng) + 200.0 * std::sin(static_cast<double>(i) * 6.283185307179586 * 3.0 / n);
    }
    return y;
}

// the floor: a sum with eight accumulators of y[lo, hi)
double Sum8(const double* y, std::size_t lo, std::size_t hi) {
    double a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t i = lo;
    for (; i + 8 <= hi; i += 8) {
        for (int k = 0; k < 8; ++k) a[k] += y[i + k];
    }
    for (; i < hi; ++i) a[0] += y[i];
    return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
}

// the floor split over `threads` threads, started for the call as the routines start theirs
double SumSplit(const std::vector<double>& y, unsigned threads) {
    std::vector<double> part(threads);
    std::vector<std::thread> pool;
    const std::size_t n = y.size();
    for (unsigned t = 1; t < threads; ++t) {
        pool.emplace_back([&, t] { part[t] = Sum8(y.data(), n * t / threads, n * (t + 1) / threads); });
    }
    part[0] = Sum8(y.data(), 0, n / threads);
    for (std::thread& t : pool) t.join();
    double s = 0;
    for (double p : part) s += p;
    return s;
}

struct Job {
    std::string name;
    unsigned threads;
    std::function<std::size_t()> run;  // returns something of its output, so that nothing is elided
    std::vector<double> ms;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

constexpr unsigned kCount = 3200;
constexpr unsigned kRatio = 4;

// the kept indices of the method on y through lomir::Indices
std::vector<std::size_t> Downsampled(const std::string& method, const std::vector<double>& y, unsigned count,
                                     unsigned threads) {
    std::vector<std::size_t> kept;
    kept.reserve(2 * count + 64);
    auto out = lomir::Indices(std::back_inserter(kept));
    if (method == "MinMax") lomir::DownsampleMinMax<1>(y, count, out, threads);
    if (method == "M4") lomir::DownsampleM4<1>(y, count, out, threads);
    if (method == "LTTB") lomir::DownsampleLttb<1>(y, count, out, threads);
    if (method == "MinMaxLTTB") lomir::DownsampleMinMaxLttb<1>(y, count, kRatio, out, threads);
    return kept;
}

std::vector<std::size_t> Modelled(const std::string& method, const std::vector<double>& y, unsigned count) {
    if (method == "MinMax") return lomir::models::Extremes<1>(false, y, count);
    if (method == "M4") return lomir::models::Extremes<1>(true, y, count);
    if (method == "LTTB") return lomir::models::LttbOf<1>(y, count);
    return lomir::models::MinMaxLttbOf<1>(y, count, kRatio);
}

const char* const kMethods[] = {"MinMax", "M4", "LTTB", "MinMaxLTTB"};

void Timings(std::size_t n, int repetitions, unsigned cores) {
    const std::vector<double> y = Signal(n, 7);
    std::vector<Job> jobs;
    jobs.push_back({"floor", 1, [&] { return static_cast<std::size_t>(Sum8(y.data(), 0, n) != 0); }, {}});
    jobs.push_back({"floor", cores, [&] { return static_cast<std::size_t>(SumSplit(y, cores) != 0); }, {}});
    for (const char* m : kMethods) {
        const std::string method = m;
        for (unsigned threads : {1u, cores}) {
            jobs.push_back({method, threads, [=, &y] { return Downsampled(method, y, kCount, threads).size(); }, {}});
        }
        // the plain model, on 10,000,000 samples, one thread
        if (n <= 10000000)
            jobs.push_back({method + " model", 1, [=, &y] { return Modelled(method, y, kCount).size(); }, {}});
    }
    // every method gives its model's points
    for (const char* m : kMethods) {
        if (n <= 10000000 && Downsampled(m, y, kCount, cores) != Modelled(m, y, kCount)) {
            std::fprintf(stderr, "%s differs from its model\n", m);
            std::exit(1);
        }
    }
    std::mt19937 shuffle(11);
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::size_t sink = 0;
    for (int r = 0; r < repetitions; ++r) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (std::size_t j : order) {
            // the models run three times at most: they are slow and steady
            if (jobs[j].name.find("model") != std::string::npos && r >= 3) continue;
            const auto start = Clock::now();
            sink += jobs[j].run();
            jobs[j].ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    for (const Job& job : jobs) {
        std::printf(
            "{\"kind\": \"time\", \"n\": %zu, \"name\": \"%s\", \"threads\": %u, \"ms\": %.3f, \"runs\": %zu}\n", n,
            job.name.c_str(), job.threads, Median(job.ms), job.ms.size());
    }
    std::fprintf(stderr, "(%zu)\n", sink);
}

// the rows a polyline fills in each of `w` columns: x maps to min(w - 1, floor(x * w / span)),
// each segment fills from its height where it enters a column to where it leaves it
struct ColumnExtents {
    std::vector<double> lo, hi;
    ColumnExtents(std::size_t w) : lo(w, std::numeric_limits<double>::infinity()), hi(w, -lo[0]) {}
    void Add(std::size_t c, double y) {
        lo[c] = std::min(lo[c], y);
        hi[c] = std::max(hi[c], y);
    }
};

// the extents of the points `kept` alone (`line` false), or of the line through them
ColumnExtents Extents(const std::vector<double>& xy, const std::vector<std::size_t>& kept, std::size_t w, double span,
                      bool line) {
    ColumnExtents e(w);
    const auto column = [&](double x) {
        const double q = x * static_cast<double>(w) / span;
        return q >= static_cast<double>(w) ? w - 1 : static_cast<std::size_t>(q);
    };
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        const double xa = xy[2 * kept[k]], ya = xy[2 * kept[k] + 1], xb = xy[2 * kept[k + 1]],
                     yb = xy[2 * kept[k + 1] + 1];
        const std::size_t ca = column(xa), cb = column(xb);
        e.Add(ca, ya);
        e.Add(cb, yb);
        for (std::size_t c = ca; line && c < cb; ++c) {
            const double border = static_cast<double>(c + 1) * span / static_cast<double>(w);
            const double yc = ya + (yb - ya) * ((border - xa) / (xb - xa));
            e.Add(c, yc);
            e.Add(c + 1, yc);
        }
    }
    return e;
}

void Coverage(std::size_t n, int repetitions) {
    const std::vector<double> y = Signal(n, 7);
    std::vector<double> xy(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        xy[2 * i] = static_cast<double>(i);
        xy[2 * i + 1] = y[i];
    }
    const std::size_t w = 800;
    const double span = static_cast<double>(n - 1);
    std::vector<std::size_t> every(n);
    for (std::size_t i = 0; i < n; ++i) every[i] = i;
    const ColumnExtents fullPoints = Extents(xy, every, w, span, false), fullLine = Extents(xy, every, w, span, true);
    // 2 * 800 + 2: MinMax's 800 buckets and the first and the last point
    for (unsigned count : {4 * 800u, 2 * 800u + 2, 2 * 800u}) {
        for (const char* method : {"M4", "MinMax", "DouglasPeuckerVariant", "VisvalingamWhyattCount"}) {
            const std::string m = method;
            if (count == 2 * 800u + 2 && m != "MinMax") continue;
            std::vector<std::size_t> kept;
            std::vector<double> ms;
            for (int r = 0; r < std::max(1, repetitions / 2); ++r) {
                kept.clear();
                auto out = lomir::Indices(std::back_inserter(kept));
                const auto start = Clock::now();
                if (m == "M4") lomir::DownsampleM4<2>(xy, count, out);
                if (m == "MinMax") lomir::DownsampleMinMax<2>(xy, count, out);
                if (m == "DouglasPeuckerVariant") {
                    // its coordinates, whose x is the index
                    std::vector<double> points;
                    lomir::SimplifyDouglasPeuckerVariant<2>(xy.begin(), xy.end(), count, std::back_inserter(points));
                    for (std::size_t k = 0; k < points.size(); k += 2)
                        kept.push_back(static_cast<std::size_t>(points[k]));
                }
                if (m == "VisvalingamWhyattCount")
                    lomir::SimplifyVisvalingamWhyattCount<2>(xy.begin(), xy.end(), count, out);
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            // the share of each column's vertical extent that the kept points (and their line) cover
            const auto shares = [&](const ColumnExtents& full, const ColumnExtents& got, double& mean, double& least) {
                double sum = 0;
                least = 1;
                for (std::size_t c = 0; c < w; ++c) {
                    const double range = full.hi[c] - full.lo[c];
                    const double covered =
                        std::max(0.0, std::min(full.hi[c], got.hi[c]) - std::max(full.lo[c], got.lo[c]));
                    const double share = range > 0 ? covered / range : 1.0;
                    sum += share;
                    least = std::min(least, share);
                }
                mean = sum / static_cast<double>(w);
            };
            double mean = 0, least = 0, lineMean = 0, lineLeast = 0;
            shares(fullPoints, Extents(xy, kept, w, span, false), mean, least);
            shares(fullLine, Extents(xy, kept, w, span, true), lineMean, lineLeast);
            std::printf(
                "{\"kind\": \"coverage\", \"n\": %zu, \"name\": \"%s\", \"count\": %u, \"kept\": %zu, "
                "\"mean\": %.6f, \"least\": %.6f, \"lineMean\": %.6f, \"lineLeast\": %.6f, \"ms\": %.3f}\n",
                n, method, count, kept.size(), mean, least, lineMean, lineLeast, Median(ms));
        }
    }
}

// the picture's data: the signal with dropouts and each downsampler's points
void PlotData(const std::string& dir) {
    const std::size_t n = 10000000;
    std::vector<double> y = Signal(n, 3);
    std::mt19937_64 rng(5);
    // louder noise and a few one-sample spikes, which show what each downsampler keeps
    std::normal_distribution<double> noise(0.0, 60.0);
    for (double& v : y) v += noise(rng);
    for (int s = 0; s < 12; ++s) y[rng() % n] += (s % 2 ? 1.0 : -1.0) * (900.0 + static_cast<double>(rng() % 900));
    for (int d = 0; d < 6; ++d) {
        const std::size_t at = rng() % (n - 200000), length = 20000 + rng() % 150000;
        for (std::size_t i = at; i < at + length; ++i) y[i] = std::numeric_limits<double>::quiet_NaN();
    }
    // the full data as one file of x, y float64 pairs for each run between dropouts: full0.bin, ...
    int part = 0;
    for (std::size_t i = 0; i < n;) {
        if (std::isnan(y[i])) {
            ++i;
            continue;
        }
        FILE* f = std::fopen((dir + "/full" + std::to_string(part++) + ".bin").c_str(), "wb");
        for (; i < n && !std::isnan(y[i]); ++i) {
            const double p[2] = {static_cast<double>(i), y[i]};
            if (f != nullptr) std::fwrite(p, sizeof p, 1, f);
        }
        if (f != nullptr) std::fclose(f);
    }
    if (FILE* f = std::fopen((dir + "/parts").c_str(), "w")) {
        std::fprintf(f, "%d\n", part);
        std::fclose(f);
    }
    for (const char* m : kMethods) {
        if (FILE* f = std::fopen((dir + "/" + m + ".txt").c_str(), "w")) {
            for (std::size_t i : Downsampled(m, y, kCount, 0)) {
                if (std::isnan(y[i])) {
                    std::fprintf(f, "\n");  // a break in the line
                } else {
                    std::fprintf(f, "%zu %.6f\n", i, y[i]);
                }
            }
            std::fclose(f);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes = {10000000, 100000000};
    int repetitions = 7;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--sizes" && a + 1 < argc) {
            sizes.clear();
            for (char* p = argv[++a]; *p;) {
                sizes.push_back(std::strtoull(p, &p, 10));
                if (*p == ',') ++p;
            }
        } else if (arg == "--repetitions" && a + 1 < argc) {
            repetitions = std::atoi(argv[++a]);
        } else if (arg == "--plot-data" && a + 1 < argc) {
            PlotData(argv[++a]);
            return 0;
        } else {
            std::fprintf(stderr, "usage: %s [--sizes N,N] [--repetitions R] [--plot-data DIR]\n", argv[0]);
            return 2;
        }
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("{\"kind\": \"machine\", \"cores\": %u}\n", cores);
    std::fflush(stdout);
    for (std::size_t n : sizes) {
        Timings(n, repetitions, cores);
        std::fflush(stdout);
    }
    Coverage(10000000, repetitions);
    return 0;
}
