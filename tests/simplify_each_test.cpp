// SPDX-License-Identifier: MIT
// SimplifyEach: the same output as one call per polyline, for every routine of the one list
// (routines.h), thread count, input kind and DIM; global kept indices; offsets checked before any
// work; and on a failed write or allocation, the caller's containers as they were and every
// thread stopped.

#include <lomir/lomir.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "routines.h"
#include "test_support.h"

namespace {

using lomir::test::AllocationCounter;
using lomir::test::FailingAllocation;
using lomir::test::RandomPolyline;
using lomir::test::ValueOf;

using lomir::routines::ForEachRoutine;

constexpr unsigned kThreadCounts[] = {1, 2, 3, 8, 0};

// the arguments every routine of the one list runs with: each keeps part of a random walk
constexpr lomir::routines::Typical kTypical{6.0, 30.0, 20.0, 4, 6, 3, 5};

// a set of polylines in the batch layout; the coordinates may hold points before the first
// offset and after the last, as a slice of a larger array does
struct Set {
    std::vector<double> coords;
    std::vector<std::size_t> offsets;
};

// `lines` random walks in DIM dimensions with whole-number coordinates (exact in float and long
// long): about one in ten empty and one in ten of one or two points, most of 3 to 40 points, a
// few of up to 400; `lead` unused points before the first polyline and `trail` after the last
Set RandomSet(std::uint32_t seed, std::size_t lines, unsigned dim, std::size_t lead = 0, std::size_t trail = 0) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> kind(0, 99);
    Set set;
    const std::vector<double> head = RandomPolyline(seed + 1, lead, true, dim);
    set.coords = head;
    set.offsets.push_back(lead);
    for (std::size_t i = 0; i < lines; ++i) {
        const int k = kind(rng);
        std::size_t points = 0;
        if (k < 10) {
            points = 0;
        } else if (k < 15) {
            points = 1;
        } else if (k < 20) {
            points = 2;
        } else if (k < 90) {
            points = std::uniform_int_distribution<std::size_t>(3, 40)(rng);
        } else {
            points = std::uniform_int_distribution<std::size_t>(41, 400)(rng);
        }
        const std::vector<double> line = RandomPolyline(seed * 7919 + static_cast<std::uint32_t>(i), points, true, dim);
        set.coords.insert(set.coords.end(), line.begin(), line.end());
        set.offsets.push_back(set.offsets.back() + points);
    }
    const std::vector<double> tail = RandomPolyline(seed + 2, trail, true, dim);
    set.coords.insert(set.coords.end(), tail.begin(), tail.end());
    return set;
}

// the coordinate arrays SimplifyEach takes
enum class Storage { kFloat, kDouble, kVector, kLongLong };
constexpr Storage kStorages[] = {Storage::kFloat, Storage::kDouble, Storage::kVector, Storage::kLongLong};

const char* StorageName(Storage storage) {
    switch (storage) {
        case Storage::kFloat:
            return "float []";
        case Storage::kDouble:
            return "const double*";
        case Storage::kVector:
            return "std::vector<double>::const_iterator";
        case Storage::kLongLong:
            return "long long []";
    }
    return "?";
}

// calls f(first, last) over the coordinates stored as `storage`
template <class F>
void WithCoordinates(Storage storage, const std::vector<double>& coords, F f) {
    switch (storage) {
        case Storage::kFloat: {
            const std::vector<float> floats(coords.begin(), coords.end());
            const float* first = floats.data();
            f(first, first + floats.size());
            break;
        }
        case Storage::kDouble:
            f(coords.data(), coords.data() + coords.size());
            break;
        case Storage::kVector:
            f(coords.cbegin(), coords.cend());
            break;
        case Storage::kLongLong: {
            const std::vector<long long> longs(coords.begin(), coords.end());
            const long long* first = longs.data();
            f(first, first + longs.size());
            break;
        }
    }
}

// a polyline set's output: coordinates (or indices) and offsets
template <class Value, class Offset = std::size_t>
struct Output {
    std::vector<Value> values;
    std::vector<Offset> offsets;
    bool operator==(const Output& other) const { return values == other.values && offsets == other.offsets; }
};

// what SimplifyEach must give: one direct call per polyline, appended to one point and offset 1
// already there, so its offsets start at 1
template <unsigned DIM, class It, class Routine>
Output<double> OneCallEach(It first, const std::vector<std::size_t>& offsets, const Routine& routine) {
    Output<double> out;
    out.values.assign(DIM, 7.0);
    out.offsets = {1, 1};
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
        routine(first + static_cast<std::ptrdiff_t>(offsets[i] * DIM),
                first + static_cast<std::ptrdiff_t>(offsets[i + 1] * DIM), std::back_inserter(out.values));
        out.offsets.push_back(out.values.size() / DIM);
    }
    return out;
}

// runs of polylines as short as this share even a small set out among the threads; SimplifyEach
// itself takes runs of detail::kMinimumRun
constexpr std::size_t kShortRun = 64;

// SimplifyEach, in runs of at least `run` units, appending to one point and offset 1 already there
template <unsigned DIM, class It, class Routine>
Output<double> Each(It first, It last, const std::vector<std::size_t>& offsets, const Routine& routine,
                    unsigned threads, std::size_t run = lomir::detail::kMinimumRun) {
    Output<double> out;
    out.values.assign(DIM, 7.0);
    out.offsets.push_back(1);
    const std::size_t kept = lomir::detail::SimplifyEachInRuns<DIM>(first, last, offsets.begin(), offsets.end(),
                                                                    routine, threads, out.values, out.offsets, run);
    EXPECT_EQ(kept, out.values.size() / DIM - 1);
    // n + 1 offsets appended, the first of them the point already there
    EXPECT_EQ(out.offsets.size(), offsets.size() + 1);
    if (out.offsets.size() > 1) {
        EXPECT_EQ(out.offsets[1], 1u);
    }
    return out;
}

template <unsigned DIM>
void ExpectSameAsOneCallEach(std::uint32_t seed) {
    const Set set = RandomSet(seed, 400, DIM, 5, 3);
    for (Storage storage : kStorages) {
        SCOPED_TRACE(StorageName(storage));
        WithCoordinates(storage, set.coords, [&](auto first, auto last) {
            using T = ValueOf<decltype(first)>;
            // every routine of the one list, with its typical arguments
            // (the downsamplers of plot series in DIM 1 and 2)
            ForEachRoutine([&](const auto& r) {
                if constexpr (lomir::routines::TakesDim<decltype(r), DIM>) {
                    SCOPED_TRACE(r.title);
                    const auto arguments = r.template ArgumentsFor<T>(kTypical);
                    const auto routine = [&r, arguments](auto f, auto l, auto out) {
                        r.call(lomir::test::Dim<DIM>{}, f, l, arguments, out);
                    };
                    const Output<double> expected = OneCallEach<DIM>(first, set.offsets, routine);
                    // something is dropped, so a mix-up of polylines would show
                    ASSERT_LT(expected.values.size(), set.coords.size());
                    for (unsigned threads : kThreadCounts) {
                        EXPECT_TRUE(Each<DIM>(first, last, set.offsets, routine, threads, kShortRun) == expected)
                            << threads << " threads";
                    }
                }
            });
        });
    }
}

TEST(SimplifyEach, SameAsOneCallPerPolylineOnEveryThreadCountKindAndDim) {
    ExpectSameAsOneCallEach<1>(11);
    ExpectSameAsOneCallEach<2>(12);
    ExpectSameAsOneCallEach<3>(13);
}

TEST(SimplifyEach, SameOutputOnEveryRun) {
    const Set set = RandomSet(21, 4000, 2);
    // the threads that ran a polyline
    std::mutex lock;
    std::set<std::thread::id> seen;
    const auto routine = [&](auto f, auto l, auto r) {
        {
            const std::lock_guard<std::mutex> guard(lock);
            seen.insert(std::this_thread::get_id());
        }
        lomir::SimplifyDouglasPeucker<2>(f, l, 4.0, r);
    };
    const double* first = set.coords.data();
    const double* last = first + set.coords.size();
    const Output<double> once = Each<2>(first, last, set.offsets, routine, 1);
    EXPECT_EQ(seen, std::set<std::thread::id>{std::this_thread::get_id()});
    for (int run = 0; run < 20; ++run) {
        EXPECT_TRUE(Each<2>(first, last, set.offsets, routine, 8) == once) << "run " << run;
    }
    // the set is large enough to be shared out
    EXPECT_GT(seen.size(), 2u);
}

// other containers: a back-inserter, a std::deque of float, offsets as 32-bit Arrow offsets
TEST(SimplifyEach, AppendsToAnyContainer) {
    const Set set = RandomSet(31, 3000, 2);
    const std::vector<std::int32_t> offsets(set.offsets.begin(), set.offsets.end());
    const auto routine = [](auto f, auto l, auto r) { lomir::SimplifyDouglasPeucker<2>(f, l, 5.0, r); };
    const Output<double> expected = OneCallEach<2>(set.coords.data(), set.offsets, routine);
    const double* first = set.coords.data();
    const double* last = first + set.coords.size();
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<double> values(expected.values.begin(), expected.values.begin() + 2);
        std::vector<std::int32_t> ends = {1};
        lomir::SimplifyEach<2>(first, last, offsets.begin(), offsets.end(), routine, threads,
                               std::back_inserter(values), ends);
        EXPECT_EQ(values, expected.values);
        EXPECT_EQ(ends, std::vector<std::int32_t>(expected.offsets.begin(), expected.offsets.end()));

        std::deque<float> floats = {7.0f, 7.0f};
        std::deque<std::uint64_t> deque = {1};
        lomir::SimplifyEach<2>(first, last, offsets.begin(), offsets.end(), routine, threads, floats, deque);
        EXPECT_EQ(std::vector<double>(floats.begin(), floats.end()), expected.values);
        EXPECT_EQ(std::vector<std::size_t>(deque.begin(), deque.end()), expected.offsets);
    }
}

// keeps every other point and the last, written through WriteKept, so that it works for an index
// output as for coordinates
template <unsigned DIM>
struct EveryOther {
    template <class It, class Out>
    void operator()(It first, It last, Out result) const {
        const auto n = static_cast<std::size_t>(last - first) / DIM;
        for (std::size_t i = 0; i < n; ++i) {
            if (i % 2 == 0 || i + 1 == n) {
                result = lomir::detail::WriteKept<DIM>(first + static_cast<std::ptrdiff_t>(i * DIM), i, result);
            }
        }
    }
};

TEST(SimplifyEach, KeptIndicesAreIndicesIntoTheWholeCoordinateArray) {
    // a slice: 9 points before the first polyline
    const Set set = RandomSet(41, 3000, 3, 9, 4);
    const std::vector<std::int64_t> offsets(set.offsets.begin(), set.offsets.end());
    std::vector<std::uint32_t> expected = {77};
    std::vector<std::int32_t> expectedEnds = {1};
    for (std::size_t i = 0; i + 1 < set.offsets.size(); ++i) {
        const std::size_t n = set.offsets[i + 1] - set.offsets[i];
        for (std::size_t k = 0; k < n; ++k) {
            if (k % 2 == 0 || k + 1 == n) expected.push_back(static_cast<std::uint32_t>(set.offsets[i] + k));
        }
        expectedEnds.push_back(static_cast<std::int32_t>(expected.size()));
    }
    const double* first = set.coords.data();
    const double* last = first + set.coords.size();
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<std::uint32_t> kept = {77};
        std::vector<std::int32_t> ends = {9};
        const std::size_t count = lomir::SimplifyEach<3>(first, last, offsets.begin(), offsets.end(), EveryOther<3>{},
                                                         threads, lomir::Indices(std::back_inserter(kept)), ends);
        EXPECT_EQ(count, kept.size() - 1);
        EXPECT_EQ(kept, expected);
        ends.erase(ends.begin());
        EXPECT_EQ(ends, expectedEnds);

        // the coordinates gathered at those indices are the coordinate output
        std::vector<double> coords;
        std::vector<std::size_t> coordEnds;
        lomir::SimplifyEach<3>(first, last, offsets.begin(), offsets.end(), EveryOther<3>{}, threads, coords,
                               coordEnds);
        std::vector<double> gathered;
        for (std::size_t k = 1; k < kept.size(); ++k) {
            gathered.insert(gathered.end(), set.coords.begin() + 3 * kept[k], set.coords.begin() + 3 * kept[k] + 3);
        }
        EXPECT_EQ(coords, gathered);
    }
}

// the routine's calls, counted from every thread
struct Counting {
    std::atomic<int>* calls;
    template <class It, class Out>
    void operator()(It first, It last, Out result) const {
        ++*calls;
        lomir::SimplifyRadialDistance<2>(first, last, ValueOf<It>(1), result);
    }
};

struct BadOffsets {
    const char* name;
    std::vector<long long> offsets;
    std::size_t coordinates;  // of DIM 2
    const char* message;
};

void PrintTo(const BadOffsets& c, std::ostream* os) { *os << c.name; }

const BadOffsets kBadOffsets[] = {
    {"Decreasing", {0, 4, 3, 6}, 12, "offsets[2] = 3 is below offsets[1] = 4; offsets must not decrease"},
    {"DecreasingAtTheEnd", {0, 6, 5}, 12, "offsets[2] = 5 is below offsets[1] = 6"},
    {"PastTheEnd",
     {0, 3, 7},
     12,
     "offsets[2] = 7 points is past the end of the coordinates, which hold 6 points of 2 coordinates"},
    // 11 coordinates hold 5 whole points
    {"IntoAPartialPoint", {0, 6}, 11, "offsets[1] = 6 points is past the end of the coordinates, which hold 5 points"},
    {"OnlyOffsetPastTheEnd", {9}, 12, "offsets[0] = 9 points is past the end"},
    {"PastTheEndOfNoCoordinates", {0, 1}, 0, "offsets[1] = 1 points is past the end of the coordinates, which hold 0"},
    {"Negative", {-1, 2}, 12, "offsets[0] = -1 is negative"},
    {"NegativeLater", {0, 2, -5}, 12, "offsets[2] = -5 is negative"},
};

class SimplifyEachBadOffsets : public ::testing::TestWithParam<BadOffsets> {};

// thrown before any polyline is simplified, whatever the offset type; the containers unchanged
template <class Offset>
void ExpectRefused(const BadOffsets& c) {
    const std::vector<double> coords(c.coordinates, 1.0);
    const std::vector<Offset> offsets(c.offsets.begin(), c.offsets.end());
    for (unsigned threads : {1u, 8u}) {
        std::atomic<int> calls{0};
        std::vector<double> out = {5, 5};
        std::vector<unsigned> ends = {3};
        try {
            lomir::SimplifyEach<2>(coords.data(), coords.data() + coords.size(), offsets.begin(), offsets.end(),
                                   Counting{&calls}, threads, out, ends);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("lomir::SimplifyEach: ", 0), 0u) << e.what();
        }
        EXPECT_EQ(calls.load(), 0);
        EXPECT_EQ(out, (std::vector<double>{5, 5}));
        EXPECT_EQ(ends, std::vector<unsigned>{3});
    }
}

TEST_P(SimplifyEachBadOffsets, RefusedBeforeAnyWork) {
    const BadOffsets& c = GetParam();
    ExpectRefused<long long>(c);
    ExpectRefused<std::int32_t>(c);
    ExpectRefused<std::int8_t>(c);
    bool negative = false;
    for (long long o : c.offsets) negative = negative || o < 0;
    if (!negative) {
        ExpectRefused<std::uint64_t>(c);
        ExpectRefused<std::uint16_t>(c);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SimplifyEachBadOffsets, ::testing::ValuesIn(kBadOffsets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimplifyEach, OffsetsWithoutPolylines) {
    const std::vector<double> coords = {0, 0, 1, 1, 2, 0, 3, 3};
    struct Row {
        std::vector<int> offsets;
        std::vector<int> ends;  // after the one already there
        int calls;
    };
    // no entry at all is taken as no polylines; empty polylines are passed to the routine
    const Row rows[] = {{{}, {4}, 0}, {{3}, {4}, 0}, {{4}, {4}, 0}, {{1, 1, 1}, {4, 4, 4}, 2}, {{0, 4}, {4, 8}, 1}};
    for (const Row& row : rows) {
        for (unsigned threads : kThreadCounts) {
            std::atomic<int> calls{0};
            std::vector<double> out(8, 9.0);
            std::vector<int> ends = {-1};
            lomir::SimplifyEach<2>(coords.begin(), coords.end(), row.offsets.begin(), row.offsets.end(),
                                   Counting{&calls}, threads, out, ends);
            ends.erase(ends.begin());
            EXPECT_EQ(ends, row.ends);
            EXPECT_EQ(calls.load(), row.calls);
        }
    }
}

TEST(SimplifyEach, RefusesOutputItCannotExtend) {
    const std::vector<double> coords(600, 1.0);
    const std::vector<int> offsets = {0, 300};
    std::atomic<int> calls{0};
    {
        // three coordinates are not whole points of DIM 2
        std::vector<double> out = {1, 2, 3};
        std::vector<int> ends;
        EXPECT_THROW(lomir::SimplifyEach<2>(coords.begin(), coords.end(), offsets.begin(), offsets.end(),
                                            Counting{&calls}, 1, out, ends),
                     std::invalid_argument);
        EXPECT_EQ(out.size(), 3u);
        EXPECT_TRUE(ends.empty());
    }
    {
        // point index 299 does not fit an 8-bit index
        std::vector<std::uint8_t> kept;
        std::vector<int> ends;
        EXPECT_THROW(lomir::SimplifyEach<2>(coords.begin(), coords.end(), offsets.begin(), offsets.end(),
                                            EveryOther<2>{}, 1, lomir::Indices(std::back_inserter(kept)), ends),
                     std::invalid_argument);
    }
    EXPECT_EQ(calls.load(), 0);
}

// every other point, but the polylines that start at the given points write their first point
// and throw, each with its own message; the first of them only after a pause, so that on several
// threads the later ones have thrown already
template <unsigned DIM, class It>
struct ThrowingAt {
    It start;
    std::vector<std::size_t> failing;  // first points of the polylines that throw
    template <class Out>
    void operator()(It first, It last, Out result) const {
        const auto at = static_cast<std::size_t>(first - start) / DIM;
        for (std::size_t f : failing) {
            if (at == f) {
                result = lomir::detail::WriteKept<DIM>(first, 0, result);
                if (f == failing.front()) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                throw std::runtime_error("write failed at point " + std::to_string(at));
            }
        }
        EveryOther<DIM>{}(first, last, result);
    }
};

// the points of polyline i of the set
std::size_t Points(const Set& set, std::size_t i) { return set.offsets[i + 1] - set.offsets[i]; }

TEST(SimplifyEach, AThrowingPolylineLeavesTheContainersAsTheyWere) {
    const Set set = RandomSet(51, 3000, 2);
    // the first polyline of at least three points after number 1000, and after number 2500
    std::size_t early = 1000, late = 2500;
    while (Points(set, early) < 3) ++early;
    while (Points(set, late) < 3) ++late;
    const double* first = set.coords.data();
    const double* last = first + set.coords.size();
    const ThrowingAt<2, const double*> routine{first, {set.offsets[early], set.offsets[late]}};
    const std::string message = "write failed at point " + std::to_string(set.offsets[early]);
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        {
            std::vector<double> out = {1, 2};
            std::deque<long> ends = {4, 5};
            try {
                lomir::SimplifyEach<2>(first, last, set.offsets.begin(), set.offsets.end(), routine, threads, out,
                                       ends);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                // the earlier of the two, whichever thread met it first
                EXPECT_EQ(e.what(), message);
            }
            EXPECT_EQ(out, (std::vector<double>{1, 2}));
            EXPECT_EQ(ends, (std::deque<long>{4, 5}));
        }
        {
            std::vector<std::size_t> kept = {8};
            std::vector<long> ends = {4};
            try {
                lomir::SimplifyEach<2>(first, last, set.offsets.begin(), set.offsets.end(), routine, threads,
                                       lomir::Indices(std::back_inserter(kept)), ends);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(e.what(), message);
            }
            EXPECT_EQ(kept, std::vector<std::size_t>{8});
            EXPECT_EQ(ends, std::vector<long>{4});
        }
    }
}

TEST(SimplifyEach, FaultyRoutinesAndOverflowingOffsetsLeaveTheContainersAsTheyWere) {
    const Set set = RandomSet(61, 3000, 2);
    const double* first = set.coords.data();
    const double* last = first + set.coords.size();
    // one polyline in the middle writes half a point more
    std::size_t middle = 1500;
    while (Points(set, middle) == 0) ++middle;
    const double* odd = first + 2 * set.offsets[middle];
    const auto partial = [odd](auto f, auto l, auto result) {
        EveryOther<2>{}(f, l, result);
        if (f == odd) *result = 1.0;
    };
    const auto outside = [](auto f, auto l, auto result) {
        EveryOther<2>{}(f, l, result);
        if (l - f > 300) result.Write(static_cast<std::size_t>(l - f));
    };
    const auto keepAll = [](auto f, auto l, auto result) { lomir::detail::CopyKept<2>(f, l, result); };
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<double> out = {1, 2};
        std::vector<std::uint32_t> ends = {4};
        EXPECT_THROW(
            lomir::SimplifyEach<2>(first, last, set.offsets.begin(), set.offsets.end(), partial, threads, out, ends),
            std::logic_error);
        EXPECT_EQ(out, (std::vector<double>{1, 2}));
        EXPECT_EQ(ends, std::vector<std::uint32_t>{4});

        std::vector<std::size_t> kept = {3};
        EXPECT_THROW(lomir::SimplifyEach<2>(first, last, set.offsets.begin(), set.offsets.end(), outside, threads,
                                            lomir::Indices(std::back_inserter(kept)), ends),
                     std::out_of_range);
        EXPECT_EQ(kept, std::vector<std::size_t>{3});
        EXPECT_EQ(ends, std::vector<std::uint32_t>{4});

        // more kept points than a 16-bit offset holds
        std::vector<std::uint16_t> small = {4};
        ASSERT_GT(set.offsets.back(), 65535u);
        EXPECT_THROW(
            lomir::SimplifyEach<2>(first, last, set.offsets.begin(), set.offsets.end(), keepAll, threads, out, small),
            std::overflow_error);
        EXPECT_EQ(out, (std::vector<double>{1, 2}));
        EXPECT_EQ(small, std::vector<std::uint16_t>{4});
    }
}

// the threads of this process, as the kernel counts them
int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            int count = -1;
            status >> count;
            return count;
        }
    }
    return -1;
}

// a thread that has just been joined may still be counted for a moment: waits up to a second for
// the count to come down to `wanted`
int ThreadsSettlingAt(int wanted) {
    int count = ThreadCount();
    for (int attempt = 0; attempt < 100 && count > wanted; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = ThreadCount();
    }
    return count;
}

// every allocation in turn fails: std::bad_alloc reaches the caller, the containers are as they
// were, nothing is leaked and no thread is left; or, when the call made fewer allocations, the
// output is complete. Returns how many allocations failed before one call got through.
template <class Routine>
long FailEveryAllocationInTurn(const Set& set, const Routine& routine, unsigned threads) {
    constexpr std::size_t kRun = 256;
    const double* first = set.coords.data();
    const double* last = first + set.coords.size();
    const Output<double> expected = Each<2>(first, last, set.offsets, routine, 1);
    const int threadsBefore = ThreadCount();
    long failures = 0;
    for (long k = 0;; ++k) {
        Output<double> out;
        out.values.assign(2, 7.0);
        out.offsets.push_back(1);
        const long live = AllocationCounter::live.load();
        bool failed = false;
        {
            const FailingAllocation fail(k);
            try {
                lomir::detail::SimplifyEachInRuns<2>(first, last, set.offsets.begin(), set.offsets.end(), routine,
                                                     threads, out.values, out.offsets, kRun);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            EXPECT_EQ(failed, fail.Happened()) << "allocation " << k;
        }
        EXPECT_EQ(AllocationCounter::live.load(), live) << "leak after allocation " << k << " failed";
        EXPECT_EQ(ThreadsSettlingAt(threadsBefore), threadsBefore) << "a thread left after allocation " << k;
        if (!failed) {
            EXPECT_TRUE(out == expected);
            return failures;
        }
        ++failures;
        EXPECT_EQ(out.values, (std::vector<double>{7.0, 7.0})) << "allocation " << k;
        EXPECT_EQ(out.offsets, std::vector<std::size_t>{1}) << "allocation " << k;
        if (::testing::Test::HasFailure()) return failures;
    }
}

TEST(SimplifyEach, AFailedAllocationAnywhereLeavesNothingBehind) {
    // about 6,000 points in runs of about 256: every thread has several runs, and some polylines
    // are too long for Douglas-Peucker's arrays on the stack, so it takes them from the arena
    const Set set = RandomSet(71, 150, 2);
    const auto douglasPeucker = [](auto f, auto l, auto r) { lomir::SimplifyDouglasPeucker<2>(f, l, 5.0, r); };
    // Nth point allocates nothing: its failures are the batch's own
    const auto nthPoint = [](auto f, auto l, auto r) { lomir::SimplifyNthPoint<2>(f, l, 3, r); };
    for (unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const long batch = FailEveryAllocationInTurn(set, nthPoint, threads);
        const long withRoutine = FailEveryAllocationInTurn(set, douglasPeucker, threads);
        EXPECT_GT(withRoutine, batch) << "the routine's own allocations were not reached";
    }
}

// a stand-in for a routine that takes its working copy from a scratch buffer
struct ScratchCopy {
    template <class It, class Out>
    void operator()(It first, It last, Out result) const {
        lomir::detail::ScratchBuffer<double> copy(static_cast<std::size_t>(last - first));
        std::copy(first, last, copy.data());
        lomir::CopyUnchanged(copy.begin(), copy.end(), result);
    }
};

TEST(SimplifyEach, ScratchIsReusedFromPolylineToPolyline) {
    // 1,000 polylines of 200 to 300 points: each needs more than the buffer holds inline
    std::vector<double> coords;
    std::vector<std::size_t> offsets = {0};
    std::mt19937 rng(81);
    for (int i = 0; i < 1000; ++i) {
        const std::size_t points = std::uniform_int_distribution<std::size_t>(200, 300)(rng);
        const std::vector<double> line = RandomPolyline(static_cast<std::uint32_t>(i), points, false);
        coords.insert(coords.end(), line.begin(), line.end());
        offsets.push_back(offsets.back() + points);
    }
    std::vector<double> out;
    out.reserve(coords.size());
    const long direct = AllocationCounter::total.load();
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
        ScratchCopy{}(coords.begin() + 2 * offsets[i], coords.begin() + 2 * offsets[i + 1], std::back_inserter(out));
    }
    EXPECT_GE(AllocationCounter::total.load() - direct, 1000);
    for (unsigned threads : {1u, 4u}) {
        std::vector<double> each;
        std::vector<std::size_t> ends;
        each.reserve(coords.size());
        ends.reserve(offsets.size());
        const long before = AllocationCounter::total.load();
        lomir::SimplifyEach<2>(coords.begin(), coords.end(), offsets.begin(), offsets.end(), ScratchCopy{}, threads,
                               each, ends);
        // a few blocks and output buffers per thread, the threads themselves; not one per polyline
        EXPECT_LT(AllocationCounter::total.load() - before, 100) << threads << " threads";
        EXPECT_EQ(each, out);
    }
}

}  // namespace
