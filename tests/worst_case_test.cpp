// SPDX-License-Identifier: MIT
// Worst cases: a split tree as deep as the polyline is long, outputs that throw at any write and
// allocations that fail at any point, and the hostile inputs of hostile_inputs.h (stops, equal
// and alternating points, straight runs, zig-zags, squares that overflow or underflow, plain and
// jittered), on which the searches take their shortcuts. Every routine must end, free what it
// allocated, leave nothing behind, and on hostile input give what the plain models give.

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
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

#include "douglas_peucker_models.h"
#include "hostile_inputs.h"
#include "routines.h"
#include "visvalingam_whyatt_model.h"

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

// every hostile class in DIM 2 and 3
struct Hostile {
    lomir::hostile::Class c;
    unsigned dim;
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.c.Name() << " d" << h.dim; }

std::vector<Hostile> HostileCases() {
    std::vector<Hostile> all;
    for (const lomir::hostile::Class& c : lomir::hostile::Classes()) {
        for (unsigned dim : {2u, 3u}) all.push_back({c, dim});
    }
    return all;
}

std::string HostileName(const Hostile& h) {
    std::string name = h.c.Name() + "_d" + std::to_string(h.dim);
    for (char& ch : name) {
        if (ch == '+') ch = '_';
    }
    return name;
}

class HostileInput : public ::testing::TestWithParam<Hostile> {};

// calls f(Dim<DIM>{}, points) with the n points of the case's class in its DIM
template <class F>
void OnPoints(const Hostile& h, std::size_t n, F f) {
    if (h.dim == 2) {
        f(lomir::routines::Dim<2>{}, lomir::hostile::Points<2>(h.c, n));
    } else {
        f(lomir::routines::Dim<3>{}, lomir::hostile::Points<3>(h.c, n));
    }
}

// the kept indices of a run through lomir::Indices
template <class Call>
std::vector<std::size_t> KeptIndices(Call call) {
    std::vector<std::size_t> kept;
    call(lomir::Indices(std::back_inserter(kept)));
    return kept;
}

// Douglas-Peucker and its classic form at tolerance 0.5 against the models, on the points `c` in
// place and from a list
template <unsigned DIM, class T>
void ExpectToleranceFormsLikeModels(const std::vector<T>& c) {
    using namespace lomir::test;
    const std::list<T> list(c.begin(), c.end());
    const T tol = T(0.5), tol2 = tol * tol;
    const auto onBoth = [&](const char* what, const std::vector<std::size_t>& model, auto run) {
        EXPECT_EQ(KeptIndices([&](auto out) { run(c.data(), c.data() + c.size(), out); }), model) << what;
        EXPECT_EQ(KeptIndices([&](auto out) { run(list.begin(), list.end(), out); }), model) << what << ", list";
    };
    onBoth("Douglas-Peucker", ModelDouglasPeucker<DIM>(c, tol2, true),
           [&](auto f, auto l, auto out) { lomir::SimplifyDouglasPeucker<DIM>(f, l, tol, out); });
    onBoth("classic", ModelDouglasPeucker<DIM>(c, tol2, false),
           [&](auto f, auto l, auto out) { lomir::SimplifyDouglasPeuckerClassic<DIM>(f, l, tol, out); });
}

// The Douglas-Peucker family, the ranks and their selections against the models, on the input as
// T (contiguous, so searched in place with the vector kernels and, in DIM 2, the block bounds,
// which start at 1,024 points) and as a std::list (copied, one point at a time).
template <unsigned DIM, class T>
void ExpectDouglasPeuckerLikeModels(const std::vector<double>& points) {
    using namespace lomir::test;
    std::vector<T> c;
    for (double v : points) c.push_back(lomir::routines::ValueOf<T>(v));
    const std::list<T> list(c.begin(), c.end());
    const std::size_t n = c.size() / DIM;
    const T tol = T(0.5), tol2 = tol * tol;
    const std::vector<std::size_t> classic = ModelDouglasPeucker<DIM>(c, tol2, false);
    const auto onBoth = [&](const char* what, const std::vector<std::size_t>& model, auto run) {
        EXPECT_EQ(KeptIndices([&](auto out) { run(c.data(), c.data() + c.size(), out); }), model) << what;
        EXPECT_EQ(KeptIndices([&](auto out) { run(list.begin(), list.end(), out); }), model) << what << ", list";
    };
    ExpectToleranceFormsLikeModels<DIM>(c);
    std::vector<lomir::Rank> ranks;
    lomir::RankDouglasPeucker<DIM>(c.begin(), c.end(), std::back_inserter(ranks));
    EXPECT_EQ(KeptIndices([&](auto out) {
                  lomir::SelectByLevel<DIM>(c.begin(), c.end(), ranks.begin(), static_cast<double>(tol2), out);
              }),
              classic)
        << "ranks by level";
    for (const std::size_t count : {std::size_t{3}, n / 4, n - 2}) {
        const std::vector<std::size_t> variant = ModelVariant<DIM>(c, static_cast<unsigned>(count));
        onBoth("variant", variant, [&](auto f, auto l, auto out) {
            lomir::SimplifyDouglasPeuckerVariant<DIM>(f, l, static_cast<unsigned>(count), out);
        });
        // where distances that are not numbers leave parts without a key point, the variant stops
        // short and the ranks put those parts' points after its own, in input order
        const std::vector<std::size_t> selected =
            KeptIndices([&](auto out) { lomir::SelectByOrder<DIM>(c.begin(), c.end(), ranks.begin(), count, out); });
        if (variant.size() == count) {
            EXPECT_EQ(selected, variant) << "ranks by order, count " << count;
        } else {
            EXPECT_TRUE(std::includes(selected.begin(), selected.end(), variant.begin(), variant.end()))
                << "ranks by order, count " << count;
        }
    }
}

// Long enough for the block bounds, short enough for the models, whose every part is searched
// whole: the peeling of tied parts costs them n * n / 2 distances.
TEST_P(HostileInput, DouglasPeuckerFamilyLikeTheModels) {
    OnPoints(GetParam(), 1500, [](auto dim, const std::vector<double>& in) {
        ExpectDouglasPeuckerLikeModels<decltype(dim)::value, double>(in);
        ExpectDouglasPeuckerLikeModels<decltype(dim)::value, float>(in);
    });
}

// A walk that stops for a while, then toggles between two fixes (the second `toggle` away in y),
// then walks on: runs of repeats that parts cover whole or in part.
std::vector<double> StopAndToggle(double toggle) {
    using lomir::hostile::Shape;
    std::vector<double> in = lomir::hostile::Points<2>(Shape::kWalk, 500, 5);
    const double x = in[in.size() - 2], y = in.back();
    for (std::size_t i = 0; i < 300; ++i) in.insert(in.end(), {x, y});
    for (std::size_t i = 0; i < 600; ++i) {
        const bool second = i % 2 == 1;
        in.insert(in.end(), {x + (second ? 1.0 : 0.0), y + (second ? toggle : 0.0)});
    }
    const std::vector<double> after = lomir::hostile::Points<2>(Shape::kWalk, 500, 6);
    for (std::size_t i = 0; i < after.size(); i += 2) in.insert(in.end(), {after[i] + x - 1234.5, after[i + 1]});
    return in;
}

// The guarded search passes over each run of repeats in its last two points, which must include
// whichever of the two fixes lies farther: on chords that end anywhere, it finds the key point of
// the plain search bit for bit, plain and through the block bounds.
TEST(HostileInputRepeats, EveryChordLikeThePlainSearch) {
    for (const double toggle : {-40.0, -3.0, 2.0, 30.0}) {
        SCOPED_TRACE(toggle);
        const std::vector<double> in = StopAndToggle(toggle);
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(in.size() / 2);
        std::vector<unsigned char> scratch(static_cast<std::size_t>(n));
        const lomir::detail::PairSearchSetup<double> setup(in.data(), n, scratch.data(), scratch.size(), true);
        ASSERT_TRUE(setup.bounded);
        const lomir::detail::KeyPointSearch<2, double> plain{in.data()};
        const auto bounded = setup.Search(in.data(), -1.0);
        lomir::detail::TieGuard<2, double> guard(in.data(), n), guardBounded(in.data(), n);
        // a part inside the stop, whose key point lies at 0, sets the guards looking for runs
        ASSERT_EQ(guard.Locate(2 * 600, 2 * 700, plain).dist2, 0.0);
        ASSERT_EQ(guardBounded.Locate(2 * 600, 2 * 700, bounded).dist2, 0.0);
        for (std::ptrdiff_t f = 0; f < n; f += 29) {
            for (std::ptrdiff_t l = f + 2; l < n; l += 31) {
                const lomir::KeyPoint<double> want = lomir::LocateKeyPoint<2>(in.data(), 2 * f, 2 * l);
                const lomir::KeyPoint<double> got = guard.Locate(2 * f, 2 * l, plain);
                const lomir::KeyPoint<double> gotBounded = guardBounded.Locate(2 * f, 2 * l, bounded);
                ASSERT_EQ(got.index, want.index) << "chord " << f << " to " << l;
                ASSERT_EQ(got.dist2, want.dist2) << "chord " << f << " to " << l;
                ASSERT_EQ(gotBounded.index, want.index) << "chord " << f << " to " << l << ", bounded";
                ASSERT_EQ(gotBounded.dist2, want.dist2) << "chord " << f << " to " << l << ", bounded";
            }
        }
        ExpectDouglasPeuckerLikeModels<2, double>(in);
    }
}

// Zig-zags that peel: those whose every point is kept are found so without the split, the others
// (too flat or too steep for the tolerance, whose split keeps some points and drops others, or
// only just clear of it) must be left to the split. Along x and, turned, along y backwards; in
// DIM 2 and lifted to DIM 3; double and float.
TEST(HostileInputZigZags, KeptOrNotLikeTheModels) {
    constexpr std::size_t n = 700;
    for (const double step : {0.1, 0.37, 1.0, 3.0}) {
        // amplitudes about the tolerance 0.5, and exactly where the chord two points on lies 0.5 away
        for (const double amplitude : {0.2, 0.49, 0.5, 0.75, 1.0, 4.0}) {
            for (const bool turned : {false, true}) {
                SCOPED_TRACE(std::to_string(step) + " " + std::to_string(amplitude) + (turned ? " turned" : ""));
                std::vector<double> in;
                for (std::size_t i = 0; i < n; ++i) {
                    const double x = 1234.5 + step * static_cast<double>(i);
                    const double y = -678.25 + (i % 2 == 0 ? amplitude : -amplitude);
                    in.insert(in.end(), {turned ? y : x, turned ? -x : y});
                }
                std::vector<float> floats;
                for (double v : in) floats.push_back(static_cast<float>(v));
                ExpectToleranceFormsLikeModels<2>(in);
                ExpectToleranceFormsLikeModels<2>(floats);
                ExpectToleranceFormsLikeModels<3>(lomir::test::Lift(in));
            }
        }
    }
}

// The test that a split keeps every point, on a zig-zag it must pass and on zig-zags with one flaw
// that it must not pass: a point ahead, past the nearest eight, on the line from the first point
// through the second (found through the box of the farther points), and a second point within the
// tolerance of the first with the points after it behind it, seen from the first (then every chord
// from the first passes within the tolerance of the second)
TEST(HostileInputZigZags, TheTestOfKeepingEveryPoint) {
    const auto keepsAll = [](const std::vector<double>& in) {
        return lomir::detail::KeepsAll<2>(in.data(), 0, static_cast<std::ptrdiff_t>(in.size()) - 2, 0.25);
    };
    // (0, 0), then (1, -5), then a zig-zag about y = 0 from x = 2
    std::vector<double> in = {0.0, 0.0, 1.0, -5.0};
    for (int i = 2; i < 10; ++i) in.insert(in.end(), {static_cast<double>(i), i % 2 == 0 ? 1.0 : -1.0});
    std::vector<double> plain = in;
    plain.insert(plain.end(), {10.0, 1.0, 11.0, -1.0});
    EXPECT_TRUE(keepsAll(plain));
    in.insert(in.end(), {10.0, -50.0, 11.0, -1.0});
    EXPECT_FALSE(keepsAll(in)) << "a point ahead on the line through the first two";
    // (0, 0), then (0.05, -0.15), then the zig-zag up and to the right
    std::vector<double> hook = {0.0, 0.0, 0.05, -0.15};
    for (int i = 2; i < 10; ++i) hook.insert(hook.end(), {static_cast<double>(i), i % 2 == 0 ? 6.0 : 4.0});
    EXPECT_FALSE(keepsAll(hook)) << "a second point within the tolerance";
    ExpectToleranceFormsLikeModels<2>(plain);
    ExpectToleranceFormsLikeModels<2>(in);
    ExpectToleranceFormsLikeModels<2>(hook);
}

// Once a key point lies at +infinity, parts are searched from their ends in windows that double:
// the same key point as the search of the whole part, on every chord of input whose squares
// overflow (points at +infinity and stretches whose distances are not numbers) and of a walk.
template <unsigned DIM>
void ExpectFromTheEndLikeThePlainSearch(const std::vector<double>& in) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(in.size() / DIM), dim = DIM;
    const lomir::detail::KeyPointSearch<DIM, double> plain{in.data()};
    for (std::ptrdiff_t f = 0; f < n; f += 23) {
        for (std::ptrdiff_t l = f + 2; l < n; l += 37) {
            const lomir::KeyPoint<double> want = lomir::LocateKeyPoint<DIM>(in.data(), dim * f, dim * l);
            const lomir::KeyPoint<double> got = lomir::detail::LocateFromTheEnd<DIM, double>(dim * f, dim * l, plain);
            ASSERT_EQ(got.index, want.index) << "chord " << f << " to " << l;
            ASSERT_TRUE(got.dist2 == want.dist2 || (got.index == 0 && want.index == 0)) << "chord " << f << " to " << l;
        }
    }
}

TEST(HostileInputOverflow, EveryChordFromTheEndLikeThePlainSearch) {
    using lomir::hostile::Shape;
    for (const Shape shape : {Shape::kHuge, Shape::kWalk}) {
        SCOPED_TRACE(lomir::hostile::ShapeName(shape));
        ExpectFromTheEndLikeThePlainSearch<2>(lomir::hostile::Points<2>(shape, 3000));
        ExpectFromTheEndLikeThePlainSearch<3>(lomir::hostile::Points<3>(shape, 3000));
    }
}

// Visvalingam-Whyatt's plain engine and its block engine (with blocks of 64 and 256 points, so
// that runs are cut, joined, woken and restarted many times on a short line) against the model,
// removal by removal, to the ends, by count and by area.
template <unsigned DIM>
void ExpectEliminationLikeModel(const std::vector<double>& in) {
    using lomir::detail::BlockShape;
    using namespace lomir::test;
    const std::size_t n = in.size() / DIM;
    const double inf = std::numeric_limits<double>::infinity();
    const ModelRun model = ModelVisvalingamWhyatt(in, DIM, inf, 2);
    std::vector<std::size_t> removal(n - 2);
    std::vector<double> level(n - 2);
    for (std::size_t k = 0; k < model.removed.size(); ++k) {
        removal[model.removed[k] - 1] = k;
        level[model.removed[k] - 1] = model.level[model.removed[k]];
    }
    for (const BlockShape& shape : {BlockShape{0, 0, 0}, BlockShape{64, 16, 8}, BlockShape{256, 32, 16}}) {
        SCOPED_TRACE(shape.block);
        const EngineRun run = RunEngine<DIM>(in, inf, 2, shape);
        EXPECT_EQ(run.removal, removal);
        EXPECT_EQ(run.level, level);
        for (const std::size_t keep : {std::size_t{3}, n / 4}) {
            EXPECT_EQ(RunEngine<DIM>(in, inf, keep, shape).alive, ModelVisvalingamWhyatt(in, DIM, inf, keep).kept)
                << "count " << keep;
        }
        EXPECT_EQ(RunEngine<DIM>(in, 1.0, 2, shape).alive, ModelVisvalingamWhyatt(in, DIM, 1.0, 2).kept) << "area";
    }
}

TEST_P(HostileInput, VisvalingamWhyattLikeTheModel) {
    OnPoints(GetParam(), 1200,
             [](auto dim, const std::vector<double>& in) { ExpectEliminationLikeModel<decltype(dim)::value>(in); });
}

// Past 65,536 points the routines take the block engine with its own shape: the same points, the
// same ranks, as the plain engine (which the model checks above).
template <unsigned DIM>
void ExpectDefaultBlocksLikePlain(const std::vector<double>& in) {
    using lomir::detail::BlockShape;
    const std::size_t n = in.size() / DIM;
    ASSERT_GT(n, 65536u);
    const BlockShape plain{0, 0, 0};
    const auto kept = [&](double limit, std::size_t keep, const BlockShape& shape) {
        return KeptIndices([&](auto out) {
            lomir::detail::VisvalingamWhyattLine<DIM>(in.begin(), static_cast<std::ptrdiff_t>(in.size()), limit, keep,
                                                      shape, out);
        });
    };
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(KeptIndices([&](auto out) { lomir::SimplifyVisvalingamWhyatt<DIM>(in.begin(), in.end(), 0.5, out); }),
              kept(1.0, 2, plain));
    EXPECT_EQ(KeptIndices([&](auto out) {
                  lomir::SimplifyVisvalingamWhyattCount<DIM>(in.begin(), in.end(), static_cast<unsigned>(n / 4), out);
              }),
              kept(inf, n / 4, plain));
    std::vector<lomir::Rank> blocks, whole;
    lomir::RankVisvalingamWhyatt<DIM>(in.begin(), in.end(), std::back_inserter(blocks));
    lomir::detail::RankVisvalingamWhyattLine<lomir::Rank, DIM>(in.begin(), n, plain, std::back_inserter(whole));
    ASSERT_EQ(blocks.size(), whole.size());
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(blocks[i].order, whole[i].order) << "point " << i;
        ASSERT_EQ(blocks[i].level, whole[i].level) << "point " << i;
    }
}

TEST_P(HostileInput, VisvalingamWhyattPastTheBlockEngineLikeThePlainOne) {
    OnPoints(GetParam(), 70000,
             [](auto dim, const std::vector<double>& in) { ExpectDefaultBlocksLikePlain<decltype(dim)::value>(in); });
}

INSTANTIATE_TEST_SUITE_P(EveryClass, HostileInput, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return HostileName(info.param); });

}  // namespace
