// SPDX-License-Identifier: MIT
// lomir-stress: every routine on every input kind at ten million points of the demo's curve and
// of a noisy curve. For each run it prints the time, the routine's own heap peak next to what the
// routine may use, and the process's peak resident memory; every run is repeated, and a routine
// that leaves memory behind or grows from one repeat to the next fails the program.
//
//   lomir-stress [points] [repeats]      (defaults: 10000000 2)

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <lomir/lomir.h>

#include "routines.h"

// the heap in use and its high-water mark, counted over every operator new of the program
namespace {
std::atomic<long long> heapInUse{0};
std::atomic<long long> heapPeak{0};

void* Allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    const long long now = heapInUse += static_cast<long long>(malloc_usable_size(p));
    long long peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void Free(void* p) noexcept {
    if (!p) return;
    heapInUse -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }

namespace {

using lomir::routines::kMiB;

// the process's peak resident set since the last reset, in bytes
long long PeakResident() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long long kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

void ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// the demo's generated polyline, with the frequencies fixed: x = 0, 1, ..., y normalised to a
// range half as high as the polyline is wide
std::vector<double> DemoCurve(std::size_t count, int a, int b, int c) {
    std::vector<double> out(2 * count);
    const double step = 6.283185307179586 / static_cast<double>(count);
    double lo = 0.0;
    double hi = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) * step;
        const double y = std::cos(a * t) / 3 + std::sin(b * t) / 5 + std::sin(c * t) / 10;
        out[2 * i] = static_cast<double>(i);
        out[2 * i + 1] = y;
        if (i == 0 || y < lo) lo = y;
        if (i == 0 || y > hi) hi = y;
    }
    const double scale = static_cast<double>(count - 1) / (hi - lo);
    for (std::size_t i = 0; i < count; ++i) out[2 * i + 1] = (out[2 * i + 1] - lo) * 0.5 * scale;
    return out;
}

// the demo's curve with uniform noise of +-20 on y, so that most points survive most routines
std::vector<double> NoisyCurve(std::size_t count) {
    std::vector<double> out = DemoCurve(count, 2, 3, 7);
    std::mt19937_64 random(20261221);
    std::uniform_real_distribution<double> noise(-20.0, 20.0);
    for (std::size_t i = 0; i < count; ++i) out[2 * i + 1] += noise(random);
    return out;
}

enum Kind { kFloatArray, kDoublePointer, kDoubleVector, kLongLongList };
const char* const kKindNames[] = {"float []", "const double*", "std::vector <double>", "std::list <long long>"};
const std::size_t kValueSize[] = {sizeof(float), sizeof(double), sizeof(double), sizeof(long long)};

template <class It>
using ValueOf = typename std::iterator_traits<It>::value_type;

// the arguments of every routine at `points` points; the variant keeps 1 % of them
lomir::routines::Typical TypicalFor(std::size_t points) {
    return {10, 100, 100, 10, 20, 10, static_cast<unsigned>(points / 100)};
}

// the routine's name with its arguments: "Lang (tol 10, look-ahead 20)"
std::string Label(const lomir::routines::Takes& takes, const char* title, const lomir::routines::Typical& t) {
    using lomir::routines::Count;
    std::string p;
    const auto add = [&p](const std::string& field) { p += (p.empty() ? "" : ", ") + field; };
    const auto number = [](double v) { return std::to_string(static_cast<long long>(v)); };
    if (takes.tolerance) add("tol " + number(t.tol));
    if (takes.maximum) add("max " + number(t.maxTol));
    if (takes.area) add("area " + number(t.area));
    if (takes.count == Count::kStep) add("n " + std::to_string(t.step));
    if (takes.count == Count::kWindow) add("look-ahead " + std::to_string(t.window));
    if (takes.count == Count::kPasses) add("repeat " + std::to_string(t.passes));
    if (takes.count == Count::kKept) add("1 % of the points");
    if (takes.count == Count::kAtMost) add("at most 1 % of the points");
    return std::string(title) + " (" + p + ")";
}

struct Measure {
    double ms;
    long long extra;     // the routine's heap high-water mark above what was in use before
    long long left;      // heap still in use after the call that was not before it
    long long resident;  // the process's peak resident set during the call
};

// times one call and measures its heap; the output's room is reserved before, so the output never
// allocates inside the call
template <class Call>
Measure Run(Call call) {
    ResetPeakResident();
    const long long before = heapInUse.load();
    heapPeak = before;
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto stop = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(stop - start).count(), heapPeak.load() - before,
            heapInUse.load() - before, PeakResident()};
}

bool failed = false;

void Report(const char* curve, const char* routine, const char* kind, std::size_t kept, const std::vector<Measure>& m,
            double allowed, const char* budget) {
    double ms = m[0].ms;
    long long left = 0;
    bool grows = false;
    for (const Measure& r : m) {
        ms = std::min(ms, r.ms);
        left = std::max(left, r.left);
        // a repeat may not need more than the first run
        if (r.extra > m[0].extra || r.resident > m[0].resident + (16 << 20)) grows = true;
    }
    const bool over = static_cast<double>(m[0].extra) > allowed + 64.0 * 1024.0;
    const char* verdict = left != 0 ? "LEAK" : grows ? "GROWS" : over ? "OVER BUDGET" : "ok";
    if (left != 0 || grows || over) failed = true;
    std::printf("| %s | %s | %s | %zu | %.0f | %.1f | %.1f (%s) | %.0f | %s |\n", curve, routine, kind, kept, ms,
                static_cast<double>(m[0].extra) / kMiB, allowed / kMiB, budget,
                static_cast<double>(m[0].resident) / kMiB, verdict);
    std::fflush(stdout);
}

void RunCurve(const char* curveName, const std::vector<double>& curve, int repeats) {
    const std::size_t n = curve.size();
    const double points = static_cast<double>(n / 2);
    std::vector<double> out;
    std::vector<double> kept;

    for (int kind = 0; kind < 4; ++kind) {
        // the input as the worker converts it, built outside the measured call
        std::unique_ptr<float[]> floats;
        std::vector<double> vector;
        std::list<long long> list;
        if (kind == kFloatArray) {
            floats.reset(new float[n]);
            for (std::size_t i = 0; i < n; ++i) floats[i] = static_cast<float>(curve[i]);
        } else if (kind == kDoubleVector) {
            vector.reserve(n);
            vector.insert(vector.end(), curve.begin(), curve.end());
        } else if (kind == kLongLongList) {
            for (double v : curve) list.push_back(static_cast<long long>(v));
        }
        const double size = static_cast<double>(kValueSize[kind]);

        const lomir::routines::Typical typical = TypicalFor(n / 2);
        lomir::routines::ForEachRoutine([&](const auto& r) {
            // runs the routine on the input of this kind into `out`
            const auto call = [&](auto first, auto last) {
                const auto a = r.template ArgumentsFor<ValueOf<decltype(first)>>(typical);
                r.call(lomir::routines::Dim<2>{}, first, last, a, std::back_inserter(out));
                return a.count;
            };
            std::vector<Measure> m;
            unsigned count = 0;
            for (int i = 0; i < repeats; ++i) {
                out.clear();
                out.reserve(n);
                m.push_back(Run([&] {
                    switch (kind) {
                        case kFloatArray:
                            count = call(static_cast<const float*>(floats.get()),
                                         static_cast<const float*>(floats.get() + n));
                            break;
                        case kDoublePointer:
                            count = call(curve.data(), curve.data() + n);
                            break;
                        case kDoubleVector:
                            count = call(vector.cbegin(), vector.cend());
                            break;
                        default:
                            count = call(list.cbegin(), list.cend());
                            break;
                    }
                }));
            }
            Report(curveName, Label(r.takes, r.title, typical).c_str(), kKindNames[kind], out.size() / 2, m,
                   r.budget.Bytes(double(n), points, size, count), r.budget.what);
            if (std::string(r.name) == "DouglasPeucker") kept = out;
        });

        // the ranks, made inside the call, then 1 % of the points selected by order: the ranks
        // themselves (16 bytes per point) on top of the ranking's own. Visvalingam-Whyatt ranks
        // need what its simplification needs; Douglas-Peucker ranks an index and a double per
        // point, the value array unless the input is contiguous, and the queue of parts (at most
        // one 32-byte record per two points, and up to three times that while its array grows)
        const unsigned share = typical.kept;
        const auto ranked = [&](const char* label, double allowed, const char* budget, auto rank) {
            std::vector<Measure> m;
            for (int i = 0; i < repeats; ++i) {
                out.clear();
                out.reserve(n);
                m.push_back(Run([&] {
                    const auto select = [&](auto first, auto last) {
                        std::vector<lomir::Rank> ranks(n / 2);
                        rank(first, last, ranks.begin());
                        lomir::SelectByOrder<2>(first, last, ranks.cbegin(), share, std::back_inserter(out));
                    };
                    switch (kind) {
                        case kFloatArray:
                            select(static_cast<const float*>(floats.get()),
                                   static_cast<const float*>(floats.get() + n));
                            break;
                        case kDoublePointer:
                            select(curve.data(), curve.data() + n);
                            break;
                        case kDoubleVector:
                            select(vector.cbegin(), vector.cend());
                            break;
                        default:
                            select(list.cbegin(), list.cend());
                            break;
                    }
                }));
            }
            Report(curveName, label, kKindNames[kind], out.size() / 2, m, allowed, budget);
        };
        ranked("Visvalingam-Whyatt ranks, 1 % selected", 8.0 * double(n) + 68.0 * points,
               "ranks + coordinates in double + 52 bytes/point",
               [](auto first, auto last, auto ranks) { lomir::RankVisvalingamWhyatt<2>(first, last, ranks); });
        ranked("Douglas-Peucker ranks, 1 % selected", double(n) * size + 28.0 * points + 3.0 * (points / 2.0) * 32.0,
               "ranks + value array + 12 bytes/point + queue",
               [](auto first, auto last, auto ranks) { lomir::RankDouglasPeucker<2>(first, last, ranks); });

        // the statistics of the Douglas-Peucker result against the input it came from
        std::vector<Measure> m;
        bool valid = false;
        for (int i = 0; i < repeats; ++i) {
            m.push_back(Run([&] {
                switch (kind) {
                    case kFloatArray:
                        lomir::ComputePositionalErrorStatistics<2>(floats.get(), floats.get() + n, kept.cbegin(),
                                                                   kept.cend(), &valid);
                        break;
                    case kDoublePointer:
                        lomir::ComputePositionalErrorStatistics<2>(curve.data(), curve.data() + n, kept.cbegin(),
                                                                   kept.cend(), &valid);
                        break;
                    case kDoubleVector:
                        lomir::ComputePositionalErrorStatistics<2>(vector.cbegin(), vector.cend(), kept.cbegin(),
                                                                   kept.cend(), &valid);
                        break;
                    default:
                        lomir::ComputePositionalErrorStatistics<2>(list.cbegin(), list.cend(), kept.cbegin(),
                                                                   kept.cend(), &valid);
                        break;
                }
            }));
        }
        Report(curveName, valid ? "Positional errors of DP (valid)" : "Positional errors of DP (not valid)",
               kKindNames[kind], kept.size() / 2, m, points * size, "one value per point");
    }

    // the reference routine on float records, its input and result arrays made outside the call
    const std::size_t count = n / 2;
    std::unique_ptr<lomir::ReferencePoint[]> in(new lomir::ReferencePoint[count]);
    std::unique_ptr<lomir::ReferencePoint[]> result(new lomir::ReferencePoint[count]);
    for (std::size_t i = 0; i < count; ++i) {
        in[i] = {static_cast<float>(curve[2 * i]), static_cast<float>(curve[2 * i + 1])};
    }
    std::vector<Measure> m;
    int written = 0;
    for (int i = 0; i < repeats; ++i) {
        m.push_back(Run([&] {
            written = lomir::SimplifyDouglasPeuckerReference(10.0f, in.get(), static_cast<int>(count), result.get());
        }));
    }
    Report(curveName, "Douglas-Peucker reference (tol 10)", "ReferencePoint []", static_cast<std::size_t>(written), m,
           points * 12.0 + kMiB, "8 + 4 bytes/point + 1 MiB stack");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t points = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 2;
    if (points < 2 || repeats < 1) {
        std::fprintf(stderr, "usage: %s [points >= 2] [repeats >= 1]\n", argv[0]);
        return 2;
    }
    std::printf("%zu points, best of %d runs; heap: the routine's own peak (MiB) and its budget\n\n", points, repeats);
    std::printf("| curve | routine | input | points kept | ms | heap MiB | budget MiB | peak RSS MiB | verdict |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    RunCurve("demo", DemoCurve(points, 2, 3, 7), repeats);
    RunCurve("noisy", NoisyCurve(points), repeats);
    return failed ? 1 : 0;
}
