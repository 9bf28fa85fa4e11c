// SPDX-License-Identifier: MIT
// SimplifyEach: offsets of every shape, many of them broken, on 1 to 4 threads in short runs.
// Broken offsets are refused with std::invalid_argument before any polyline is touched and the
// containers stay as they were; valid ones give the output of one call per polyline, with
// coordinates or with global kept indices.

#include <lomir/douglas_peucker.h>
#include <lomir/simplify_each.h>

#include <atomic>
#include <stdexcept>

#include "fuzz_support.h"

using namespace lomir::fuzz;

namespace {

// every other point and the last, as indices or coordinates
template <unsigned DIM>
struct EveryOther {
    // The second condition keeps the last point of an even count: five points give 0, 2, 4 and
    // four give 0, 2, 3. An empty polyline writes nothing.
    template <class It, class Out>
    void operator()(It first, It last, Out result) const {
        const auto n = static_cast<std::size_t>(last - first) / DIM;
        for (std::size_t i = 0; i < n; ++i) {
            if (i % 2 == 0 || i + 1 == n) {
                // Gets both the position and the index, so one functor serves coordinate and index
                // outputs. The returned iterator is carried on to the next write.
                result = lomir::detail::WriteKept<DIM>(first + static_cast<std::ptrdiff_t>(i * DIM), i, result);
            }
        }
    }
};

// Draws the settings and input, works out by itself whether the offsets are valid, then compares
// the threaded run with a plain loop over the polylines.
template <unsigned DIM>
void Check(FuzzedDataProvider& data) {
    const unsigned threads = data.ConsumeIntegralInRange<unsigned>(1, 4);
    const std::size_t run = data.ConsumeIntegralInRange<std::size_t>(1, 64);
    const bool indices = data.ConsumeBool();
    const double tol = data.ConsumeIntegralInRange<int>(0, 40) / 4.0;
    // offsets as deltas, now and then a step back or a negative start
    std::vector<std::int32_t> offsets;
    const std::size_t entries = data.ConsumeIntegralInRange<std::size_t>(0, 40);
    for (std::size_t i = 0; i < entries; ++i) {
        // Steps of 3, 4 and -2 give the offsets 3, 7, 5, which must be refused; a step of 0 gives
        // an empty polyline, which is valid.
        const int step = data.ConsumeIntegralInRange<int>(i == 0 ? -1 : -2, 12);
        offsets.push_back(i == 0 ? step : offsets.back() + step);
    }
    // Takes whatever bytes are left, so the count need not be a multiple of DIM, and the offsets
    // may reach past the end.
    std::vector<double> coords;
    while (data.remaining_bytes() > 0) coords.push_back(data.ConsumeIntegral<std::int8_t>());

    bool valid = true;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        valid = valid && offsets[i] >= 0 && (i == 0 || offsets[i] >= offsets[i - 1]);
    }
    // Checking the last offset is enough once the offsets are known not to decrease. The earlier
    // result is tested first, so a negative offset is not cast to a huge unsigned value. With DIM
    // 2 and seven coordinates the limit is 3.
    valid = valid && (offsets.empty() || static_cast<std::size_t>(offsets.back()) <= coords.size() / DIM);

    const double* first = coords.data();
    const double* last = first + coords.size();
    // Atomic because several threads may run the callables at once.
    std::atomic<int> calls{0};
    const auto douglasPeucker = [&calls, tol](auto f, auto l, auto result) {
        ++calls;
        lomir::SimplifyDouglasPeucker<DIM>(f, l, tol, result);
    };
    const auto everyOther = [&calls](auto f, auto l, auto result) {
        ++calls;
        EveryOther<DIM>{}(f, l, result);
    };
    // the outputs start with what a caller had in them
    std::vector<double> out(DIM, 5.0);
    // These starting values show that results are appended after a caller's data and that a
    // refusal leaves it alone.
    std::vector<std::size_t> kept = {3};
    std::vector<long> ends = {9};
    try {
        if (indices) {
            lomir::detail::SimplifyEachInRuns<DIM>(first, last, offsets.begin(), offsets.end(), everyOther, threads,
                                                   lomir::Indices(std::back_inserter(kept)), ends, run);
        } else {
            lomir::detail::SimplifyEachInRuns<DIM>(first, last, offsets.begin(), offsets.end(), douglasPeucker, threads,
                                                   out, ends, run);
        }
        Expect(valid, "broken offsets accepted");
    } catch (const std::invalid_argument&) {
        Expect(!valid, "valid offsets refused");
        Expect(calls.load() == 0, "a polyline simplified before the offsets were refused");
        Expect(
            out == std::vector<double>(DIM, 5.0) && kept == std::vector<std::size_t>{3} && ends == std::vector<long>{9},
            "the containers changed although the offsets were refused");
        return;
    }

    // one call per polyline
    std::vector<double> wantOut(DIM, 5.0);
    std::vector<std::size_t> wantKept = {3};
    // The 1 is the start of the first new polyline: the output already holds one point, or one
    // index. It is expected even when there are no offsets at all.
    std::vector<long> wantEnds = {9, 1};
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
        const double* f = first + static_cast<std::ptrdiff_t>(offsets[i]) * DIM;
        const double* l = first + static_cast<std::ptrdiff_t>(offsets[i + 1]) * DIM;
        if (indices) {
            std::vector<std::size_t> local;
            EveryOther<DIM>{}(f, l, lomir::Indices(std::back_inserter(local)));
            // The local indices count from the start of their polyline, so its offset makes them
            // global: offset 4 turns 0, 2, 3 into 4, 6, 7.
            for (std::size_t k : local) wantKept.push_back(static_cast<std::size_t>(offsets[i]) + k);
            // The size includes the caller's first entry, so the ends are positions in the whole
            // container and not in the new part.
            wantEnds.push_back(static_cast<long>(wantKept.size()));
        } else {
            lomir::SimplifyDouglasPeucker<DIM>(f, l, tol, std::back_inserter(wantOut));
            wantEnds.push_back(static_cast<long>(wantOut.size() / DIM));
        }
    }
    Expect(ends == wantEnds, "offsets differ from one call per polyline");
    if (indices) {
        Expect(kept == wantKept, "kept indices differ from one call per polyline");
    } else {
        // Must come before the loop, which indexes both vectors by the size of one.
        Expect(out.size() == wantOut.size(), "coordinate count differs from one call per polyline");
        for (std::size_t i = 0; i < out.size(); ++i) Expect(Same(out[i], wantOut[i]), "coordinates differ");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    switch (data.ConsumeIntegralInRange<unsigned>(1, 3)) {
        case 1:
            Check<1>(data);
            break;
        case 2:
            Check<2>(data);
            break;
        default:
            Check<3>(data);
            break;
    }
    return 0;
}
