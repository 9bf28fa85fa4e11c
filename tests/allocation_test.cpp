// SPDX-License-Identifier: MIT
// Scratch memory: freed on every exit, also when a write through `result` throws or an
// allocation fails; and the buffers of the repeated Perpendicular distance.

#include <lomir/lomir.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <limits>
#include <list>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "routines.h"
#include "test_support.h"

// This executable counts its own heap allocations: every operator new and delete goes through
// these, so a test can see what a single call allocates and whether it gives everything back.
// They stay out of line: inlined, GCC takes the free() in delete for a mismatch with new.
namespace {
std::size_t liveAllocations = 0;
bool recording = false;
std::vector<std::size_t>* recordedSizes = nullptr;  // filled only while recording
long failAfter = -1;                                // the allocation that fails, counting down
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    if (failAfter == 0) {
        failAfter = -1;
        throw std::bad_alloc();
    }
    if (failAfter > 0) --failAfter;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    ++liveAllocations;
    if (recording) {
        recording = false;  // the vector's own growth is not the routine's
        recordedSizes->push_back(size);
        recording = true;
    }
    return p;
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    --liveAllocations;
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept { ::operator delete(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

using namespace lomir::test;

// a routine run through an output iterator that throws at a chosen write
using ThrowingRun = std::function<void(ThrowingOutput)>;

struct Case {
    std::string name;
    // builds the run on an input of the given kind that lives as long as the returned function
    std::function<ThrowingRun(Kind)> make;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// a polyline that every routine simplifies somewhat, with several levels of splitting
const std::vector<double> kInput = RandomPolyline(7, 60, true);

const lomir::detail::BlockShape kBlocksOfFour{4, 4, 2};

// holds the input of one kind and runs `routine(first, last, result)` on it
template <class Routine>
ThrowingRun OnKind(Kind kind, Routine routine) {
    struct Inputs {
        std::vector<float> f;
        std::vector<double> d;
        std::list<long long> l;
    };
    auto inputs = std::make_shared<Inputs>();
    inputs->f.assign(kInput.begin(), kInput.end());
    inputs->d = kInput;
    inputs->l.assign(kInput.begin(), kInput.end());
    return [inputs, kind, routine](ThrowingOutput out) {
        switch (kind) {
            case kFloatArray: {
                const float* first = inputs->f.data();
                routine(first, first + inputs->f.size(), out);
                break;
            }
            case kDoublePointer: {
                const double* first = inputs->d.data();
                routine(first, first + inputs->d.size(), out);
                break;
            }
            case kDoubleVector:
                routine(inputs->d.begin(), inputs->d.end(), out);
                break;
            case kLongLongList:
                routine(inputs->l.begin(), inputs->l.end(), out);
                break;
        }
    };
}

// a routine of the table with the arguments of `typical`, on an input of the given kind
template <class Entry>
Case Run(std::string name, const Entry& r, const lomir::routines::Typical& typical) {
    return {name, [r, typical](Kind kind) {
                return OnKind(kind, [r, typical](auto first, auto last, auto result) {
                    r.call(lomir::routines::Dim<2>{}, first, last,
                           r.template ArgumentsFor<ValueOf<decltype(first)>>(typical), result);
                });
            }};
}

// every routine of the table, and the corners of the ones that allocate: the repeated form with
// two passes, with many, and with a first pass that removes nothing (the copy then comes out of
// the first buffer); the variant keeping many points, and only the two ends
std::vector<Case> Cases() {
    // tolerance 4, reach 30, area 4, every 4th point, windows of 6, 3 passes, 5 points kept
    const lomir::routines::Typical typical{4, 30, 4, 4, 6, 3, 5};
    std::vector<Case> cases;
    lomir::routines::ForEachRoutine([&](const auto& r) {
        cases.push_back(Run(r.name, r, typical));
        if (r.takes.count == lomir::routines::Count::kPasses) {
            cases.push_back(Run("PerpendicularDistanceRepeatTwo", r, typical.WithTol(3).WithPasses(2)));
            cases.push_back(Run("PerpendicularDistanceRepeatMany", r, typical.WithTol(3).WithPasses(50)));
            cases.push_back(Run("PerpendicularDistanceNothingRemoved", r, typical.WithTol(0).WithPasses(5)));
        }
        if (r.takes.count == lomir::routines::Count::kKept) {
            cases.push_back(Run(std::string(r.name) + "Many", r, typical.WithKept(40)));
            cases.push_back(Run(std::string(r.name) + "Two", r, typical.WithKept(2)));
        }
    });
    // the ranks, and the block engine of long lines in blocks of four points, so that the input
    // has many
    const auto add = [&](const char* name, auto routine) {
        cases.push_back({name, [routine](Kind kind) { return OnKind(kind, routine); }});
    };
    add("RankDouglasPeucker",
        [](auto first, auto last, auto result) { lomir::RankDouglasPeucker<2>(first, last, result); });
    add("RankVisvalingamWhyatt",
        [](auto first, auto last, auto result) { lomir::RankVisvalingamWhyatt<2>(first, last, result); });
    add("VisvalingamWhyattBlocks", [](auto first, auto last, auto result) {
        lomir::detail::VisvalingamWhyattLine<2>(first, lomir::detail::CoordinateCount(first, last), 144.0, 2,
                                                kBlocksOfFour, result);
    });
    add("VisvalingamWhyattCountBlocks", [](auto first, auto last, auto result) {
        lomir::detail::VisvalingamWhyattLine<2>(first, lomir::detail::CoordinateCount(first, last),
                                                std::numeric_limits<double>::infinity(), 12, kBlocksOfFour, result);
    });
    add("RankVisvalingamWhyattBlocks", [](auto first, auto last, auto result) {
        const auto n = static_cast<std::size_t>(lomir::detail::CoordinateCount(first, last)) / 2;
        lomir::detail::RankVisvalingamWhyattLine<lomir::Rank, 2>(first, n, kBlocksOfFour, result);
    });
    return cases;
}

class ThrowingOutputTest : public ::testing::TestWithParam<Case> {};

// a write that throws at any position propagates, and every allocation of the call is freed
TEST_P(ThrowingOutputTest, ThrowAtEveryWriteFreesScratch) {
    for (Kind kind : kKinds) {
        SCOPED_TRACE(KindName(kind));
        const ThrowingRun run = GetParam().make(kind);
        std::size_t total = 0;
        run(ThrowingOutput(static_cast<std::size_t>(-1), &total));
        ASSERT_GT(total, 0u);
        for (std::size_t k = 0; k <= total; ++k) {
            std::size_t writes = 0;
            const std::size_t before = liveAllocations;
            if (k < total) {
                EXPECT_THROW(run(ThrowingOutput(k, &writes)), std::runtime_error) << "write " << k;
                EXPECT_EQ(writes, k);
            } else {
                EXPECT_NO_THROW(run(ThrowingOutput(k, &writes)));
                EXPECT_EQ(writes, total);
            }
            EXPECT_EQ(liveAllocations, before) << "leak after a throw at write " << k;
        }
    }
}

// an allocation that fails inside the call propagates as std::bad_alloc, after the memory the
// call already held is freed
TEST_P(ThrowingOutputTest, FailedAllocationFreesScratch) {
    for (Kind kind : kKinds) {
        SCOPED_TRACE(KindName(kind));
        const ThrowingRun run = GetParam().make(kind);
        std::size_t total = 0;
        std::vector<std::size_t> sizes;
        recordedSizes = &sizes;
        recording = true;
        run(ThrowingOutput(static_cast<std::size_t>(-1), &total));
        recording = false;
        for (long k = 0; k < static_cast<long>(sizes.size()); ++k) {
            std::size_t writes = 0;
            const std::size_t before = liveAllocations;
            failAfter = k;
            EXPECT_THROW(run(ThrowingOutput(static_cast<std::size_t>(-1), &writes)), std::bad_alloc)
                << "allocation " << k;
            failAfter = -1;
            EXPECT_EQ(liveAllocations, before) << "leak after allocation " << k << " failed";
            // every allocation comes before the first write
            EXPECT_EQ(writes, 0u) << "allocation " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ThrowingOutputTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// the sizes in bytes of the allocations that one call makes
template <class Call>
std::vector<std::size_t> Allocations(Call call) {
    std::vector<std::size_t> sizes;
    sizes.reserve(16);
    recordedSizes = &sizes;
    const std::size_t before = liveAllocations;
    recording = true;
    call();
    recording = false;
    EXPECT_EQ(liveAllocations, before) << "memory kept after the call";
    return sizes;
}

// The repeated form holds at most two buffers of the input's value type: the first as long as the
// input, the second as long as the first pass's result. Nine collinear points lose 4, 2 and then
// 1 point in the first three passes.
template <class T, class It>
void CheckBuffers(It first, It last) {
    std::vector<double> out(32);
    const auto run = [&](unsigned repeat) {
        return Allocations([&] { lomir::SimplifyPerpendicularDistance<2>(first, last, T(1), repeat, out.data()); });
    };
    using Sizes = std::vector<std::size_t>;
    EXPECT_EQ(run(0), Sizes{});
    EXPECT_EQ(run(1), Sizes{});
    EXPECT_EQ(run(2), (Sizes{18 * sizeof(T)}));
    EXPECT_EQ(run(3), (Sizes{18 * sizeof(T), 10 * sizeof(T)}));
    EXPECT_EQ(run(6), (Sizes{18 * sizeof(T), 10 * sizeof(T)}));
    EXPECT_EQ(run(1000), (Sizes{18 * sizeof(T), 10 * sizeof(T)}));
}

TEST(PerpendicularDistanceBuffers, TwoBuffersOfTheValueType) {
    const std::vector<double> nine = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0};
    const std::vector<float> f(nine.begin(), nine.end());
    const std::list<long long> l(nine.begin(), nine.end());
    {
        SCOPED_TRACE("float []");
        CheckBuffers<float>(f.data(), f.data() + f.size());
    }
    {
        SCOPED_TRACE("std::vector <double>");
        CheckBuffers<double>(nine.begin(), nine.end());
    }
    {
        SCOPED_TRACE("std::list <long long>");
        CheckBuffers<long long>(l.begin(), l.end());
    }
}

TEST(PerpendicularDistanceBuffers, FirstPassRemovingNothingNeedsOneBuffer) {
    const std::vector<double> zigzag = {0, 0, 1, 5, 2, 0, 3, 5, 4, 0};
    std::vector<double> out(16);
    const auto sizes = Allocations(
        [&] { lomir::SimplifyPerpendicularDistance<2>(zigzag.begin(), zigzag.end(), 1.0, 5u, out.data()); });
    EXPECT_EQ(sizes, std::vector<std::size_t>{10 * sizeof(double)});
}

// The Douglas-Peucker family keeps the working copy and the flags of a small polyline, and the
// variant a short queue, on the stack, so one call per polyline of a few dozen points allocates nothing, on every input
// kind (the list always needs the copy) and for kept indices; past 1 KiB of coordinates the copy
// is allocated as before. A zigzag keeps every point, the most the split can do.
template <class T, class Call>
void CheckSmallPolylines(const Call& call) {
    for (std::size_t points : {std::size_t{3}, std::size_t{17}, 1024 / (2 * sizeof(T))}) {
        std::vector<double> zigzag;
        for (std::size_t i = 0; i < points; ++i) zigzag.insert(zigzag.end(), {double(i), double(i % 2) * 9});
        const std::vector<T> values(zigzag.begin(), zigzag.end());
        const std::list<T> listed(zigzag.begin(), zigzag.end());
        SCOPED_TRACE(std::to_string(points) + " points");
        EXPECT_EQ(Allocations([&] { call(values.data(), values.data() + values.size()); }).size(), 0u);
        EXPECT_EQ(Allocations([&] { call(listed.begin(), listed.end()); }).size(), 0u);
    }
    // one point more: the list's copy no longer fits
    std::vector<T> values;
    for (std::size_t i = 0; i <= 1024 / (2 * sizeof(T)); ++i) values.insert(values.end(), {T(i), T(i % 2 * 9)});
    const std::list<T> listed(values.begin(), values.end());
    EXPECT_GT(Allocations([&] { call(listed.begin(), listed.end()); }).size(), 0u);
}

TEST(DouglasPeuckerBuffers, SmallPolylinesAllocateNothing) {
    std::vector<std::size_t> kept(4096);
    std::vector<double> out(8192);
    const auto each = [&](auto tag) {
        using T = decltype(tag);
        CheckSmallPolylines<T>([&](auto first, auto last) {
            lomir::SimplifyDouglasPeucker<2>(first, last, T(1), out.data());
            lomir::SimplifyDouglasPeucker<2>(first, last, T(1), lomir::Indices(kept.data()));
            lomir::SimplifyDouglasPeuckerClassic<2>(first, last, T(1), out.data());
            lomir::SimplifyDouglasPeuckerVariant<2>(first, last, 2u, out.data());
            // a queue of up to 32 parts stays on the stack
            lomir::SimplifyDouglasPeuckerVariant<2>(first, last, 34u, out.data());
        });
    };
    each(0.0);
    each(0.0f);
    each(0LL);
}

// The ring forms keep their scratch on the thread: the first long ring allocates it, the next ring
// no longer than it allocates nothing, and the thread's end frees it all
TEST(RingBuffers, KeptOnTheThreadAndFreedWithIt) {
    std::vector<double> ring;
    for (int i = 0; i < 600; ++i) {
        const double angle = 6.283185307179586 * i / 600, r = 1.0 + 0.1 * (i % 7);
        ring.insert(ring.end(), {r * std::cos(angle), r * std::sin(angle)});
    }
    ring.insert(ring.end(), {ring[0], ring[1]});
    const std::vector<double> shorter(ring.begin() + 200, ring.end() - 2);
    std::vector<double> closedShorter = shorter;
    closedShorter.insert(closedShorter.end(), {shorter[0], shorter[1]});
    std::vector<double> out(ring.size());
    const std::size_t before = liveAllocations;
    std::thread([&] {
        const std::size_t start = liveAllocations;
        lomir::SimplifyRingDouglasPeucker<2>(ring.begin(), ring.end(), 0.01, out.data());
        EXPECT_GT(liveAllocations, start) << "nothing kept for the next ring";
        std::vector<std::size_t> sizes;
        recordedSizes = &sizes;
        recording = true;
        lomir::SimplifyRingDouglasPeucker<2>(ring.begin(), ring.end(), 0.01, out.data());
        lomir::SimplifyRingDouglasPeuckerClassic<2>(closedShorter.begin(), closedShorter.end(), 0.01, out.data());
        recording = false;
        EXPECT_EQ(sizes, std::vector<std::size_t>{});
    }).join();
    EXPECT_EQ(liveAllocations, before) << "memory kept after the thread ended";
}

}  // namespace
