// SPDX-License-Identifier: MIT
#pragma once

// The machinery of SimplifyEach: where the kept points go (a container of coordinates, or of
// global indices), the checks of the offsets, the runs of polylines the threads take, and the
// ordered joining of their outputs into the caller's containers.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "../indices.h"
#include "iterators.h"
#include "offsets.h"
#include "scratch.h"

namespace lomir::detail {

template <class T>
constexpr bool kAlwaysFalse = false;

// the container behind a back-inserter: the standard gives std::back_insert_iterator a protected
// member `container`, which a pointer to member formed in a derived class may read
template <class Container>
Container& ContainerOf(const std::back_insert_iterator<Container>& inserter) {
    struct Access : std::back_insert_iterator<Container> {
        static Container* Of(const std::back_insert_iterator<Container>& it) { return it.*(&Access::container); }
    };
    return *Access::Of(inserter);
}

template <class T, class = void>
struct HasPushBack : std::false_type {};
template <class T>
struct HasPushBack<T, std::void_t<decltype(std::declval<T&>().push_back(std::declval<typename T::value_type>()))>>
    : std::true_type {};

template <class T, class = void>
struct HasReserve : std::false_type {};
template <class T>
struct HasReserve<T, std::void_t<decltype(std::declval<T&>().reserve(std::size_t()))>> : std::true_type {};

// where SimplifyEach appends its kept points: a container of coordinates (given itself or as a
// back-inserter), or a container of indices (given as lomir::Indices(std::back_inserter(c)))
template <class Output>
struct BatchTarget {
    static_assert(HasPushBack<Output>::value,
                  "lomir::SimplifyEach appends to a container: pass the container of coordinates itself (or "
                  "std::back_inserter(c)), or lomir::Indices(std::back_inserter(c)) for kept indices");
    using Container = Output;
    static constexpr bool kIndices = false;
    static Container& Of(Output& output) { return output; }
};
template <class C>
struct BatchTarget<std::back_insert_iterator<C>> {
    using Container = C;
    static constexpr bool kIndices = false;
    static Container& Of(const std::back_insert_iterator<C>& output) { return ContainerOf(output); }
};
template <class C>
struct BatchTarget<IndexOutput<std::back_insert_iterator<C>>> {
    static_assert(std::is_integral_v<typename C::value_type>, "lomir::SimplifyEach: kept indices need an integer type");
    using Container = C;
    static constexpr bool kIndices = true;
    static Container& Of(const IndexOutput<std::back_insert_iterator<C>>& output) { return ContainerOf(output.base()); }
};
template <class It>
struct BatchTarget<IndexOutput<It>> {
    static_assert(kAlwaysFalse<It>,
                  "lomir::SimplifyEach appends kept indices to a container: pass "
                  "lomir::Indices(std::back_inserter(container))");
};

// the output iterator SimplifyEach gives a routine for kept indices: each index, relative to the
// polyline, is written as the point's index in the whole coordinate array; an index outside the
// polyline is refused, so that a faulty routine cannot produce indices of other polylines
template <class Container>
class GlobalIndexWriter {
public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    GlobalIndexWriter(Container& out, std::size_t base, std::size_t points) : out(&out), base(base), points(points) {}

    GlobalIndexWriter& operator*() { return *this; }
    GlobalIndexWriter& operator++() { return *this; }
    GlobalIndexWriter operator++(int) { return *this; }
    GlobalIndexWriter& operator=(std::size_t index) {
        if (index >= points) {
            throw std::out_of_range("lomir::SimplifyEach: the routine wrote the point index " + std::to_string(index) +
                                    " for a polyline of " + std::to_string(points) + " points");
        }
        out->push_back(static_cast<typename Container::value_type>(base + index));
        return *this;
    }

private:
    Container* out;
    std::size_t base;
    std::size_t points;
};

// checks the offsets against the coordinates before anything runs: at least one entry, none
// negative, none below its predecessor, the last within the whole points of [first, last);
// returns the number of polylines, or throws std::invalid_argument saying what is wrong
template <unsigned DIM, class RandomAccessIterator, class OffsetIterator>
std::size_t CheckOffsets(RandomAccessIterator first, RandomAccessIterator last, OffsetIterator offsetsFirst,
                         OffsetIterator offsetsLast) {
    const std::string where = "lomir::SimplifyEach: ";
    if (last - first < 0) throw std::invalid_argument(where + "the coordinate range ends before it begins");
    const auto points = static_cast<std::size_t>(last - first) / DIM;
    return CheckOffsetRange(
        offsetsFirst, offsetsLast, points, where, "offsets", "points",
        "the coordinates, which hold " + std::to_string(points) + " points of " + std::to_string(DIM) + " coordinates");
}

template <class OffsetIterator>
std::size_t OffsetAt(OffsetIterator offsets, std::size_t i) {
    return static_cast<std::size_t>(offsets[static_cast<std::ptrdiff_t>(i)]);
}

// an output offset in the caller's offset type, or std::overflow_error when it does not fit
template <class O>
O ToOffset(std::size_t value) {
    if (static_cast<unsigned long long>(value) > static_cast<unsigned long long>(std::numeric_limits<O>::max())) {
        throw std::overflow_error("lomir::SimplifyEach: the output offset " + std::to_string(value) +
                                  " does not fit the offset type");
    }
    return static_cast<O>(value);
}

// drops what was appended to `c` after its first `size` elements
template <class Container>
void DropAppended(Container& c, std::size_t size) noexcept {
    c.erase(std::next(c.begin(), static_cast<std::ptrdiff_t>(size)), c.end());
}

template <class Container>
void ReserveMore(Container& c, std::size_t more) {
    if constexpr (HasReserve<Container>::value) c.reserve(c.size() + more);
}

// a run of consecutive polylines that one thread simplifies in one go
struct BatchChunk {
    std::size_t firstLine = 0, endLine = 0;
    std::exception_ptr error;  // what its first failing polyline threw
};

// the least work of a run of polylines, in units of a point each and eight per call: about half a
// millisecond of Douglas-Peucker, so that a small set does not start threads that cost more than
// they save
inline constexpr std::size_t kMinimumRun = 16384;

// splits the polylines into runs of about equal work, eight runs for each of `threads` threads so
// that a slow run does not hold up the end, each of at least `minimum` units but the last
template <class OffsetIterator>
std::vector<BatchChunk> MakeChunks(OffsetIterator offsets, std::size_t lines, std::size_t threads,
                                   std::size_t minimum) {
    constexpr std::size_t kPerLine = 8, kPerThread = 8;
    const std::size_t kMinimum = std::max<std::size_t>(minimum, 1);
    std::vector<BatchChunk> chunks;
    if (lines == 0) return chunks;
    const std::size_t total = OffsetAt(offsets, lines) - OffsetAt(offsets, 0) + kPerLine * lines;
    const std::size_t target = std::max(kMinimum, total / (threads * kPerThread) + 1);
    chunks.reserve(total / target + 1);
    std::size_t begin = 0, weight = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        weight += OffsetAt(offsets, i + 1) - OffsetAt(offsets, i) + kPerLine;
        if (weight >= target || i + 1 == lines) {
            BatchChunk chunk;
            chunk.firstLine = begin;
            chunk.endLine = i + 1;
            chunks.push_back(chunk);
            begin = i + 1;
            weight = 0;
        }
    }
    return chunks;
}

// lowers `target` to `value` unless it is already lower
inline void LowerTo(std::atomic<std::size_t>& target, std::size_t value) noexcept {
    std::size_t seen = target.load(std::memory_order_relaxed);
    while (value < seen && !target.compare_exchange_weak(seen, value, std::memory_order_acq_rel)) {
    }
}

// runs the routine on polyline i, appending its kept points (coordinates, or global indices) to
// `out`; returns the number of points it appended
template <unsigned DIM, bool Indices, class RandomAccessIterator, class OffsetIterator, class Routine, class Container>
std::size_t SimplifyOne(RandomAccessIterator first, OffsetIterator offsets, std::size_t i, const Routine& routine,
                        Container& out) {
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
    const std::size_t begin = OffsetAt(offsets, i), end = OffsetAt(offsets, i + 1);
    const RandomAccessIterator lineFirst = first + static_cast<std::ptrdiff_t>(begin) * dim;
    const RandomAccessIterator lineLast = first + static_cast<std::ptrdiff_t>(end) * dim;
    const std::size_t before = out.size();
    if constexpr (Indices) {
        routine(lineFirst, lineLast, lomir::Indices(GlobalIndexWriter<Container>(out, begin, end - begin)));
        return out.size() - before;
    } else {
        routine(lineFirst, lineLast, std::back_inserter(out));
        const std::size_t written = out.size() - before;
        if (written % DIM != 0) {
            throw std::logic_error("lomir::SimplifyEach: the routine wrote " + std::to_string(written) +
                                   " coordinates for polyline " + std::to_string(i) + ", not whole points of " +
                                   std::to_string(DIM));
        }
        return written / DIM;
    }
}

// SimplifyEach with runs of at least `minimumRun` units; the tests and fuzzers take short runs, so
// that small sets are shared among threads too
template <unsigned DIM, class RandomAccessIterator, class OffsetIterator, class Routine, class Output,
          class OffsetContainer>
std::size_t SimplifyEachInRuns(RandomAccessIterator first, RandomAccessIterator last, OffsetIterator offsetsFirst,
                               OffsetIterator offsetsLast, const Routine& routine, unsigned threads, Output&& result,
                               OffsetContainer& resultOffsets, std::size_t minimumRun) {
    using Given = std::remove_cv_t<std::remove_reference_t<Output>>;
    using Target = BatchTarget<Given>;
    using Container = typename Target::Container;
    using Value = typename Container::value_type;
    using Offset = typename OffsetContainer::value_type;
    constexpr bool kIndices = Target::kIndices;

    const std::size_t lines = CheckOffsets<DIM>(first, last, offsetsFirst, offsetsLast);
    Container& out = Target::Of(result);
    const std::string where = "lomir::SimplifyEach: ";
    if (!kIndices && out.size() % DIM != 0) {
        throw std::invalid_argument(where + "the output holds " + std::to_string(out.size()) +
                                    " coordinates, not whole points of " + std::to_string(DIM));
    }
    if constexpr (kIndices) {
        if (lines > 0) {
            const std::size_t largest = OffsetAt(offsetsFirst, lines);
            if (largest > 0 && static_cast<unsigned long long>(largest - 1) >
                                   static_cast<unsigned long long>(std::numeric_limits<Value>::max())) {
                throw std::invalid_argument(where + "the point indices reach " + std::to_string(largest - 1) +
                                            ", beyond the largest value of the index type");
            }
        }
    }
    const std::size_t base = kIndices ? out.size() : out.size() / DIM;
    const std::size_t sizeBefore = out.size(), offsetsBefore = resultOffsets.size();

    std::size_t wanted = threads;
    if (wanted == 0) wanted = std::max(1u, std::thread::hardware_concurrency());
    std::vector<BatchChunk> chunks;
    if (wanted > 1) chunks = MakeChunks(offsetsFirst, lines, wanted, minimumRun);
    const std::size_t workers = std::min(wanted, chunks.size());

    if (workers <= 1) {
        // everything on the calling thread, straight into the caller's containers
        try {
            ReserveMore(resultOffsets, lines + 1);
            resultOffsets.push_back(ToOffset<Offset>(base));
            std::size_t kept = base;
            // the routines' scratch, kept from one polyline to the next
            ScratchArena arena;
            ScratchScope scope(arena);
            for (std::size_t i = 0; i < lines; ++i) {
                kept += SimplifyOne<DIM, kIndices>(first, offsetsFirst, i, routine, out);
                resultOffsets.push_back(ToOffset<Offset>(kept));
            }
            return kept - base;
        } catch (...) {
            DropAppended(out, sizeBefore);
            DropAppended(resultOffsets, offsetsBefore);
            throw;
        }
    }

    // The threads take runs in order; each run's output is collected on its own, and the calling
    // thread appends the finished runs in order while the others still work.
    const std::size_t runs = chunks.size();
    std::vector<std::size_t> counts(lines);
    std::vector<std::vector<Value>> collected(runs);
    std::vector<char> finished(runs, 0);  // guarded by `lock`
    // what the threads share, on cache lines of their own: the calling thread's other variables
    // change all the time, and a thread that read one of their lines for every polyline would wait
    struct alignas(64) Shared {
        std::atomic<std::size_t> next{0};
        // runs from this one on are not wanted: the first that failed (or 0 to stop every thread)
        alignas(64) std::atomic<std::size_t> firstFailed{0};
        alignas(64) std::mutex lock;
        std::condition_variable ready;
    } shared;
    shared.firstFailed.store(runs);
    std::atomic<std::size_t>& firstFailed = shared.firstFailed;
    std::mutex& lock = shared.lock;
    std::condition_variable& ready = shared.ready;
    // each thread has its own copy of these and reads nothing else for every polyline
    Shared* const state = &shared;
    const Routine* const call = &routine;
    BatchChunk* const chunkAt = chunks.data();
    std::vector<Value>* const collectedAt = collected.data();
    std::size_t* const countAt = counts.data();
    char* const finishedAt = finished.data();
    const auto take = [state, runs]() noexcept {
        const std::size_t k = state->next.fetch_add(1, std::memory_order_relaxed);
        return k < runs && k < state->firstFailed.load(std::memory_order_acquire) ? k : runs;
    };
    const auto run = [=](std::size_t k) noexcept {
        BatchChunk& chunk = chunkAt[k];
        // collected in a vector of this thread's own, since the runs' vectors lie side by side and
        // a write to one would take the cache line from the threads writing its neighbours
        std::vector<Value> mine;
        try {
            // room for the run's whole input, which a routine never exceeds
            mine.reserve((OffsetAt(offsetsFirst, chunk.endLine) - OffsetAt(offsetsFirst, chunk.firstLine)) *
                         (kIndices ? 1 : DIM));
            for (std::size_t i = chunk.firstLine; i < chunk.endLine; ++i) {
                // an earlier run failed, so this one's output is never used
                if (k >= state->firstFailed.load(std::memory_order_relaxed)) break;
                countAt[i] = SimplifyOne<DIM, kIndices>(first, offsetsFirst, i, *call, mine);
            }
        } catch (...) {
            chunk.error = std::current_exception();
            LowerTo(state->firstFailed, k);
        }
        collectedAt[k] = std::move(mine);
        {
            const std::lock_guard<std::mutex> guard(state->lock);
            finishedAt[k] = 1;
        }
        state->ready.notify_one();
    };
    const auto work = [take, run, runs]() noexcept {
        ScratchArena arena;
        ScratchScope scope(arena);
        for (std::size_t k = take(); k < runs; k = take()) run(k);
    };

    std::size_t appended = 0, kept = base;
    // appends the finished runs that are next in order, or with `wait`, every run still wanted
    const auto append = [&](bool wait) {
        while (appended < runs) {
            {
                std::unique_lock<std::mutex> guard(lock);
                const auto done = [&] {
                    return finished[appended] != 0 || appended >= firstFailed.load(std::memory_order_acquire);
                };
                if (wait) {
                    ready.wait(guard, done);
                } else if (!done()) {
                    return;
                }
            }
            if (appended >= firstFailed.load(std::memory_order_acquire)) return;
            const BatchChunk& chunk = chunks[appended];
            std::vector<Value>& from = collected[appended];
            out.insert(out.end(), from.begin(), from.end());
            std::vector<Value>().swap(from);
            for (std::size_t i = chunk.firstLine; i < chunk.endLine; ++i) {
                kept += counts[i];
                resultOffsets.push_back(ToOffset<Offset>(kept));
            }
            ++appended;
        }
    };

    try {
        ReserveMore(resultOffsets, lines + 1);
        resultOffsets.push_back(ToOffset<Offset>(base));
        {
            // joins every thread on every way out; on an exception it first tells them to stop
            struct Pool {
                std::vector<std::thread> threads;
                std::atomic<std::size_t>& stop;
                bool done = false;
                ~Pool() {
                    if (!done) stop.store(0, std::memory_order_release);
                    for (std::thread& t : threads) t.join();
                }
            } pool{{}, firstFailed};
            pool.threads.reserve(workers - 1);
            for (std::size_t w = 1; w < workers; ++w) {
                try {
                    pool.threads.emplace_back(work);
                } catch (const std::system_error&) {
                    // no more threads to be had: those running take this one's share
                    break;
                }
            }
            {
                ScratchArena arena;
                ScratchScope scope(arena);
                for (std::size_t k = take(); k < runs; k = take()) {
                    run(k);
                    append(false);
                }
            }
            append(true);
            pool.done = true;
        }
        if (firstFailed.load() < runs) std::rethrow_exception(chunks[firstFailed.load()].error);
    } catch (...) {
        DropAppended(out, sizeBefore);
        DropAppended(resultOffsets, offsetsBefore);
        throw;
    }
    return kept - base;
}

}  // namespace lomir::detail
