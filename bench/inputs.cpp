// SPDX-License-Identifier: MIT
#include "inputs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <utility>

namespace {

// each thread counts its own allocations, so that threads that allocate at once do not contend
// for one counter, and adds them to the finished threads' count when it ends
std::atomic<std::size_t> finishedAllocations{0};

struct ThreadAllocations {
    std::size_t count = 0;
    ~ThreadAllocations() { finishedAllocations.fetch_add(count, std::memory_order_relaxed); }
};

thread_local ThreadAllocations allocations;

}  // namespace

// every allocation of the process is counted; the benchmarks read the difference around a call.
// Out of line: inlined, GCC takes the free() in delete for a mismatch with new
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations.count;
    if (size == 0) size = 1;
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace lomir::bench {

// the allocations of this thread and of every thread that has ended: a call that runs threads
// and joins them before it returns has all of its own counted
std::size_t AllocationCount() { return finishedAllocations.load(std::memory_order_relaxed) + allocations.count; }

namespace {

// the demo's generator with fixed frequencies
std::vector<double> DemoCurve(std::size_t n, bool noisy) {
    constexpr int a = 1, b = 3, c = 5;
    std::vector<double> xy(2 * n);
    const double step = 6.283185307179586 / static_cast<double>(n);
    double minimum = 0, maximum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * step;
        const double y = std::cos(a * t) / 3 + std::sin(b * t) / 5 + std::sin(c * t) / 10;
        xy[2 * i] = static_cast<double>(i);
        xy[2 * i + 1] = y;
        if (i == 0 || y < minimum) minimum = y;
        if (i == 0 || y > maximum) maximum = y;
    }
    const double scale = static_cast<double>(n - 1) / (maximum - minimum);
    std::mt19937_64 random(20261221);
    std::uniform_real_distribution<double> noise(-2.0, 2.0);
    for (std::size_t i = 0; i < n; ++i) {
        xy[2 * i + 1] = (xy[2 * i + 1] - minimum) * 0.5 * scale;
        if (noisy) xy[2 * i + 1] += noise(random);
    }
    return xy;
}

}  // namespace

const CurveInput& Curve(std::size_t n, bool noisy) {
    static std::map<std::pair<std::size_t, bool>, std::unique_ptr<CurveInput>> cache;
    auto& slot = cache[{n, noisy}];
    if (!slot) {
        slot = std::make_unique<CurveInput>();
        slot->xy = DemoCurve(n, noisy);
        slot->floats.assign(slot->xy.begin(), slot->xy.end());
        for (double v : slot->xy) slot->longs.push_back(static_cast<long long>(v));
        slot->points = n;
    }
    return *slot;
}

const SmallPolylines& Smalls(std::size_t count) {
    static std::map<std::size_t, std::unique_ptr<SmallPolylines>> cache;
    auto& slot = cache[count];
    if (!slot) {
        slot = std::make_unique<SmallPolylines>();
        std::mt19937_64 random(5);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::normal_distribution<double> jitter(0.0, 1.0);
        slot->lines.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            // log-uniform lengths: many short lines, a few long ones, as in map data
            const auto length =
                static_cast<std::size_t>(std::exp(std::log(3.0) + unit(random) * std::log(2000.0 / 3.0)));
            std::vector<double> line;
            line.reserve(2 * length);
            double x = unit(random) * 1e5, y = unit(random) * 1e5;
            double heading = unit(random) * 6.283185307179586, turn = 0.0;
            for (std::size_t i = 0; i < length; ++i) {
                line.push_back(x);
                line.push_back(y);
                // the turn rate drifts slowly, so the walk bends smoothly, with a little GPS jitter
                turn = 0.9 * turn + 0.03 * jitter(random);
                heading += turn;
                const double stride = 8.0 + 4.0 * unit(random);
                x += stride * std::cos(heading) + 0.5 * jitter(random);
                y += stride * std::sin(heading) + 0.5 * jitter(random);
            }
            slot->points += length;
            slot->lines.push_back(std::move(line));
        }
    }
    return *slot;
}

}  // namespace lomir::bench
