// SPDX-License-Identifier: MIT
// Worst cases: a split tree as deep as the polyline is long, outputs that throw at any write and
// allocations that fail at any point. Every routine must end, free what it allocated and leave
// nothing behind.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <list>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <lomir/lomir.h>

#include "routines.h"

// every allocation of this test program goes through here, so that a test can see how many blocks
// are alive and make the k-th allocation fail
namespace {
std::atomic<long> liveBlocks{0};
std::atomic<long> allocationsUntilFailure{-1};  // -1: never fail

void* Allocate(std::size_t size) {
    if (allocationsUntilFailure.load() >= 0 && allocationsUntilFailure.fetch_sub(1) == 0) throw std::bad_alloc();
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    ++liveBlocks;
    return p;
}

void Free(void* p) noexcept {
    if (!p) return;
    --liveBlocks;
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

struct WriteFailure : std::runtime_error {
    WriteFailure() : std::runtime_error("write failed") {}
};

// an output iterator that counts its writes and throws WriteFailure at the write with index
// `throwAt` (0 for the first; a negative value never throws); copies share the count
class ThrowingOutput {
public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    ThrowingOutput(long* writes, long throwAt) : writes(writes), throwAt(throwAt) {}
    ThrowingOutput& operator*() { return *this; }
    ThrowingOutput& operator++() { return *this; }
    ThrowingOutput operator++(int) { return *this; }
    template <class T>
    ThrowingOutput& operator=(const T&) {
        if (*writes == throwAt) throw WriteFailure();
        ++*writes;
        return *this;
    }

private:
    long* writes;
    long throwAt;
};

// a noisy zig-zag with repeated points, so that every routine keeps some points and drops others
std::vector<double> Noisy(std::size_t points) {
    std::vector<double> out;
    unsigned state = 12345u;
    for (std::size_t i = 0; i < points; ++i) {
        state = state * 1103515245u + 12345u;
        const double noise = static_cast<double>((state >> 16) % 100) / 25.0;
        out.push_back(static_cast<double>(i) * 2.0);
        out.push_back((i % 4 < 2 ? 3.0 : -3.0) + noise);
        if (i % 7 == 3) {
            out.push_back(out[out.size() - 2]);
            out.push_back(out[out.size() - 2]);
            ++i;
        }
    }
    return out;
}

// one routine, run on a given input kind through any output iterator
struct Routine {
    std::string name;
    std::function<void(const std::vector<double>&, int kind, ThrowingOutput)> run;
};

void PrintTo(const Routine& r, std::ostream* os) { *os << r.name; }

// calls routine(first, last, result) on the input held as "float []" (kind 0), const double*
// (1), std::vector<double> (2) or std::list<long long> (3); the container is built before the
// call so that only the routine's own allocations happen inside it
template <class F>
std::function<void(const std::vector<double>&, int, ThrowingOutput)> OnKinds(F f) {
    return [f](const std::vector<double>& in, int kind, ThrowingOutput out) {
        switch (kind) {
            case 0: {
                std::vector<float> a(in.begin(), in.end());
                float* first = a.data();
                f(first, first + a.size(), out);
                break;
            }
            case 1:
                f(in.data(), in.data() + in.size(), out);
                break;
            case 2: {
                const std::vector<double> v(in);
                f(v.begin(), v.end(), out);
                break;
            }
            default: {
                const std::list<long long> l(in.begin(), in.end());
                f(l.cbegin(), l.cend(), out);
                break;
            }
        }
    };
}

template <class It>
using ValueOf = typename std::iterator_traits<It>::value_type;

// a routine of the table with the arguments of `typical`
template <class Entry>
Routine Run(std::string name, const Entry& r, const lomir::routines::Typical& typical) {
    return {name, OnKinds([r, typical](auto f, auto l, auto out) {
                r.call(lomir::routines::Dim<2>{}, f, l, r.template ArgumentsFor<ValueOf<decltype(f)>>(typical), out);
            })};
}

// tolerance 2, reach 9, area 2, every 3rd point, windows of 6, 10 passes, 9 points kept
const lomir::routines::Typical kTypical{2, 9, 2, 3, 6, 10, 9};

// every routine of the table, and the corners of some: the repeated form with two passes and with
// a first pass that removes nothing (the copy then comes from the buffer), the smallest count of
// the count forms
const std::vector<Routine>& Routines() {
    static const std::vector<Routine> routines = [] {
        std::vector<Routine> all;
        lomir::routines::ForEachRoutine([&](const auto& r) {
            all.push_back(Run(r.name, r, kTypical));
            if (r.takes.count == lomir::routines::Count::kPasses) {
                all.push_back(Run("PerpendicularDistanceRepeat2", r, kTypical.WithPasses(2)));
                all.push_back(Run("PerpendicularDistanceUnchanged", r, kTypical.WithTol(0).WithPasses(5)));
            }
            if (r.takes.count == lomir::routines::Count::kKept)
                all.push_back(Run(std::string(r.name) + "Two", r, kTypical.WithKept(2)));
        });
        return all;
    }();
    return routines;
}

const char* const kKindNames[] = {"float []", "const double*", "std::vector <double>", "std::list <long long>"};

class ThrowingWrites : public ::testing::TestWithParam<Routine> {};

// every write k of every routine on every input kind fails in turn: the exception reaches the
// caller, nothing more is written, and every block the routine allocated is freed
TEST_P(ThrowingWrites, LeaveNothingAllocated) {
    const std::vector<double> in = Noisy(40);
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kKindNames[kind]);
        long total = 0;
        GetParam().run(in, kind, ThrowingOutput(&total, -1));
        ASSERT_GT(total, 0);
        for (long k = 0; k < total; ++k) {
            long writes = 0;
            const long before = liveBlocks.load();
            EXPECT_THROW(GetParam().run(in, kind, ThrowingOutput(&writes, k)), WriteFailure) << "write " << k;
            EXPECT_EQ(writes, k);
            EXPECT_EQ(liveBlocks.load(), before) << "blocks left after a failure at write " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoutine, ThrowingWrites, ::testing::ValuesIn(Routines()),
                         [](const auto& info) { return std::string(info.param.name); });

// runs `f` with the k-th allocation failing, for every k until one run needs no more than k
// allocations; each failure must reach the caller as std::bad_alloc with every block freed
template <class F>
void FailEachAllocation(F f) {
    for (long k = 0;; ++k) {
        const long before = liveBlocks.load();
        allocationsUntilFailure = k;
        bool failed = false;
        try {
            f();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        allocationsUntilFailure = -1;
        EXPECT_EQ(liveBlocks.load(), before) << "blocks left after allocation " << k << " failed";
        if (!failed) {
            EXPECT_GT(k, 0) << "the routine allocates nothing";
            return;
        }
    }
}

TEST(FailingAllocations, EveryAllocatingRoutineFreesWhatItHeld) {
    // long enough that no routine keeps its arrays on the stack (Douglas-Peucker does up to 1 KiB)
    const std::vector<double> in = Noisy(300);
    std::vector<double> out;
    out.reserve(in.size());  // the output itself never allocates
    const auto reset = [&] { out.clear(); };
    const std::list<long long> list(in.begin(), in.end());
    lomir::routines::ForEachRoutine([&](const auto& r) {
        if (!r.budget.Allocates()) return;
        SCOPED_TRACE(r.name);
        const auto a = r.template ArgumentsFor<long long>(kTypical.WithKept(20));
        FailEachAllocation([&] {
            reset();
            r.call(lomir::routines::Dim<2>{}, list.begin(), list.end(), a, std::back_inserter(out));
        });
    });
    FailEachAllocation([&] {
        bool valid = false;
        lomir::ComputePositionalErrorStatistics<2>(in.begin(), in.end(), in.begin(), in.end(), &valid);
    });
    std::vector<lomir::ReferencePoint> points;
    for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
        points.push_back({static_cast<float>(in[i]), static_cast<float>(in[i + 1])});
    }
    std::vector<lomir::ReferencePoint> result(points.size());
    FailEachAllocation([&] {
        lomir::SimplifyDouglasPeuckerReference(2.0f, points.data(), static_cast<int>(points.size()), result.data());
    });
}

// a zig-zag along the x axis whose amplitude grows with x: point i is (i, i) or (i, -i). The chord
// from the first point to any point k runs along the diagonal that holds k; the points on the
// other diagonal lie behind the first point and the farthest of them, k - 1, is the key point. So
// Douglas-Peucker splits off one point at a time and its split tree is as deep as the polyline
// is long.
std::vector<double> GrowingZigZag(std::size_t points) {
    std::vector<double> out;
    out.reserve(2 * points);
    for (std::size_t i = 0; i < points; ++i) {
        const double x = static_cast<double>(i);
        out.push_back(x);
        out.push_back(i % 2 == 0 ? x : -x);
    }
    return out;
}

// runs `f` on a thread with a small stack: far too small for recursion as deep as the split
// tree, so a routine that recursed would crash here
void OnSmallStack(const std::function<void()>& f) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 128 * 1024), 0);
    pthread_t thread;
    auto call = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&f)), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
}

TEST(DeepSplitTree, TheZigZagPeelsOnePointPerSplit) {
    const std::vector<double> in = GrowingZigZag(2000);
    for (std::ptrdiff_t k : {3, 4, 17, 1000, 1999}) {
        const lomir::KeyPoint<double> key = lomir::LocateKeyPoint<2>(in.data(), 0, 2 * k);
        EXPECT_EQ(key.index, 2 * (k - 1)) << "chord to point " << k;
        EXPECT_GT(key.dist2, 0.25);
    }
}

// a split tree this deep would need megabytes of call stack if the routines recursed; they get
// 128 KiB. Unoptimised and sanitizer builds take fewer points, since the run costs n * n / 2
// distances, and their frames are larger still.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kDeepPoints = 20000;
#else
constexpr std::size_t kDeepPoints = 5000;
#endif

TEST(DeepSplitTree, EveryDouglasPeuckerFinishesOnASmallStack) {
    const std::vector<double> in = GrowingZigZag(kDeepPoints);
    std::vector<double> dp;
    std::vector<double> variant;
    std::vector<lomir::ReferencePoint> reference(in.size() / 2);
    int referenceCount = 0;
    OnSmallStack([&] {
        lomir::SimplifyDouglasPeucker<2>(in.begin(), in.end(), 0.5, std::back_inserter(dp));
        lomir::SimplifyDouglasPeuckerVariant<2>(in.begin(), in.end(), kDeepPoints - 1, std::back_inserter(variant));
        std::vector<lomir::ReferencePoint> points;
        for (std::size_t i = 0; i < in.size(); i += 2) {
            points.push_back({static_cast<float>(in[i]), static_cast<float>(in[i + 1])});
        }
        referenceCount = lomir::SimplifyDouglasPeuckerReference(0.5f, points.data(), static_cast<int>(points.size()),
                                                                reference.data());
    });
    // every point lies beyond the tolerance of its chord, so all are kept
    EXPECT_EQ(dp, in);
    EXPECT_EQ(variant.size(), in.size() - 2);
    EXPECT_EQ(referenceCount, static_cast<int>(kDeepPoints));
}

// the same at 1,000,000 points; a depth-n split tree costs n * n / 2 distances (about 40 minutes),
// so it runs only on request: --gtest_also_run_disabled_tests --gtest_filter='*Million*'
TEST(DeepSplitTree, DISABLED_DouglasPeuckerAtAMillionPoints) {
    const std::vector<double> in = GrowingZigZag(1000000);
    std::vector<double> dp;
    OnSmallStack([&] { lomir::SimplifyDouglasPeucker<2>(in.begin(), in.end(), 0.5, std::back_inserter(dp)); });
    EXPECT_EQ(dp, in);
}

}  // namespace
