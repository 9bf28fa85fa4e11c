// SPDX-License-Identifier: MIT
// ComputePositionalErrorStatistics: `valid` is true exactly when the simplified polyline passes
// the up-front checks and every simplified point after the first is found, in order, at or after
// the source point where the previous one was found, and no source point with a non-finite
// coordinate lies between two of those places or after the last (core.h: it was lost); rejected
// input gives four zeros. The
// simplified polyline is mostly a selection of source points, now and then with a point repeated,
// moved by one unit in the last place, foreign, or out of order; it is held either like the
// source or, as a routine's output is, as doubles.

#include <lomir/positional_errors.h>

#include "fuzz_support.h"

using namespace lomir::fuzz;

namespace {

// the rule, written out: exact comparison, a NaN equal only to a NaN of the same bits once both
// are widened to double
template <class S, class P>
bool Equal(const std::vector<S>& source, std::size_t i, const std::vector<P>& simplified, std::size_t j, unsigned dim) {
    for (unsigned d = 0; d < dim; ++d) {
        const auto a = source[i * dim + d];
        const auto b = simplified[j * dim + d];
        if (a == b) continue;
        if (!(std::isnan(static_cast<double>(a)) && std::isnan(static_cast<double>(b)) &&
              Same(static_cast<double>(a), static_cast<double>(b))))
            return false;
    }
    return true;
}

template <class S>
bool FinitePoint(const std::vector<S>& source, std::size_t i, unsigned dim) {
    for (unsigned d = 0; d < dim; ++d) {
        if (!std::isfinite(static_cast<double>(source[i * dim + d]))) return false;
    }
    return true;
}

template <class S, class P>
bool ValidByRule(const std::vector<S>& source, const std::vector<P>& simplified, unsigned dim, bool* rejected) {
    const std::size_t n = source.size() / dim;
    const std::size_t m = simplified.size() / dim;
    *rejected = source.size() % dim != 0 || n < 2 || simplified.size() % dim != 0 || m < 2 || n < m ||
                !Equal(source, 0, simplified, 0, dim);
    if (*rejected) return false;
    // a simplified point found at a non-finite source point is done with it: the next one is
    // looked for after it
    std::size_t cursor = 0;
    for (std::size_t j = 1; j < m; ++j) {
        const std::size_t found = cursor;
        if (!FinitePoint(source, found, dim)) ++cursor;
        while (cursor < n && !Equal(source, cursor, simplified, j, dim)) ++cursor;
        if (cursor == n) return false;
        for (std::size_t k = found + 1; k < cursor; ++k) {
            if (!FinitePoint(source, k, dim)) return false;
        }
    }
    for (std::size_t k = cursor + 1; k < n; ++k) {
        if (!FinitePoint(source, k, dim)) return false;
    }
    return true;
}

// mostly source points in order, with the occasional repeat, nudge, stranger or swap
template <class T>
std::vector<T> Simplified(FuzzedDataProvider& data, const std::vector<T>& source, unsigned dim) {
    std::vector<T> out;
    const std::size_t n = source.size() / dim;
    const auto mode = data.ConsumeIntegral<std::uint8_t>();
    if (mode % 8 == 0) {
        // anything at all
        const std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, source.size() + 3);
        for (std::size_t i = 0; i < count && data.remaining_bytes() > 0; ++i) out.push_back(Value<T>(data, source));
        return out;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = data.ConsumeIntegral<std::uint8_t>();
        const bool end = i == 0 || i + 1 == n;
        if (!(b & 1) && !(end && (mode & 2))) continue;
        const std::size_t at = out.size();
        out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(i * dim),
                   source.begin() + static_cast<std::ptrdiff_t>((i + 1) * dim));
        if ((b & 0x0e) == 0x0e) {
            T& c = out[at + (b >> 4) % dim];
            if constexpr (std::is_floating_point_v<T>) {
                c = std::nextafter(c, std::numeric_limits<T>::infinity());
            } else {
                c = static_cast<T>(static_cast<unsigned long long>(c) + 1ull);
            }
        } else if ((b & 0x0e) == 0x0c) {
            out.insert(out.end(), out.begin() + static_cast<std::ptrdiff_t>(at),
                       out.begin() + static_cast<std::ptrdiff_t>(at + dim));
        } else if ((b & 0x0e) == 0x0a) {
            for (unsigned d = 0; d < dim; ++d) out.push_back(Value<T>(data, source));
        } else if ((b & 0x0e) == 0x08 && at >= dim) {
            std::swap_ranges(out.begin() + static_cast<std::ptrdiff_t>(at - dim),
                             out.begin() + static_cast<std::ptrdiff_t>(at),
                             out.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    if (mode & 4 && !out.empty()) out.pop_back();  // a partial point, or one point fewer
    return out;
}

template <class T, class P>
void Check(const std::vector<T>& source, const std::vector<P>& simplified, unsigned dim,
           const lomir::PositionalErrorStatistics& stats, bool valid) {
    bool rejected = false;
    const bool expected = ValidByRule(source, simplified, dim, &rejected);
    if (valid != expected) {
        Print("source", source);
        Print("simplified", simplified);
        std::fprintf(stderr, "DIM %u, valid %d, by the rule %d\n", dim, valid, expected);
        Fail("positional errors: valid differs from the rule");
    }
    if (rejected) {
        Expect(stats.max == 0.0 && stats.sum == 0.0 && stats.mean == 0.0 && stats.std == 0.0,
               "positional errors: rejected input does not give four zeros");
    }
}

template <unsigned DIM, class T, class It1>
void RunSource(FuzzedDataProvider& data, It1 first, It1 last, const std::vector<T>& source, bool asDoubles) {
    const auto run = [&](auto sFirst, auto sLast, const auto& simplified) {
        bool valid = true;
        const lomir::PositionalErrorStatistics stats =
            lomir::ComputePositionalErrorStatistics<DIM>(first, last, sFirst, sLast, &valid);
        Check(source, simplified, DIM, stats, valid);
        // a null flag is never written, and the statistics do not depend on it
        const lomir::PositionalErrorStatistics again =
            lomir::ComputePositionalErrorStatistics<DIM>(first, last, sFirst, sLast, nullptr);
        Expect(Same(stats.max, again.max) && Same(stats.sum, again.sum) && Same(stats.mean, again.mean) &&
                   Same(stats.std, again.std),
               "positional errors: the statistics depend on the flag");
    };
    const std::vector<T> simplified = Simplified<T>(data, source, DIM);
    if (asDoubles) {
        const std::vector<double> widened(simplified.begin(), simplified.end());
        run(widened.data(), widened.data() + widened.size(), widened);
    } else if constexpr (std::is_same_v<T, long long>) {
        const std::list<long long> list(simplified.begin(), simplified.end());
        run(list.cbegin(), list.cend(), simplified);
    } else {
        run(simplified.data(), simplified.data() + simplified.size(), simplified);
    }
}

template <unsigned DIM>
void RunDim(FuzzedDataProvider& sourceBytes, FuzzedDataProvider& data, Kind kind, bool wholePoints, bool asDoubles) {
    switch (kind) {
        case Kind::kFloatArray: {
            const auto source = ConsumeCoordinates<float>(sourceBytes, DIM, wholePoints, 1024);
            RunSource<DIM>(data, source.data(), source.data() + source.size(), source, asDoubles);
            break;
        }
        case Kind::kDoubleStorage: {
            const auto source = ConsumeCoordinates<double>(sourceBytes, DIM, wholePoints, 1024);
            RunSource<DIM>(data, source.data(), source.data() + source.size(), source, asDoubles);
            RunSource<DIM>(data, source.begin(), source.end(), source, asDoubles);
            break;
        }
        case Kind::kLongLongList: {
            const auto source = ConsumeCoordinates<long long>(sourceBytes, DIM, wholePoints, 1024);
            const std::list<long long> list(source.begin(), source.end());
            RunSource<DIM>(data, list.cbegin(), list.cend(), source, asDoubles);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const auto head = data.ConsumeIntegral<std::uint8_t>();
    const unsigned dim = 1 + head % 4;
    const Kind kind = static_cast<Kind>((head / 4) % 3);
    const bool wholePoints = (head / 16) % 8 != 0;
    const bool asDoubles = head >= 128;
    // the source takes about half of the bytes, the simplification the rest
    const std::size_t split = data.ConsumeIntegralInRange<std::size_t>(0, data.remaining_bytes());
    const std::vector<std::uint8_t> sourcePart = data.ConsumeBytes<std::uint8_t>(split);
    FuzzedDataProvider sourceBytes(sourcePart.data(), sourcePart.size());
    switch (dim) {
        case 1:
            RunDim<1>(sourceBytes, data, kind, wholePoints, asDoubles);
            break;
        case 2:
            RunDim<2>(sourceBytes, data, kind, wholePoints, asDoubles);
            break;
        case 3:
            RunDim<3>(sourceBytes, data, kind, wholePoints, asDoubles);
            break;
        default:
            RunDim<4>(sourceBytes, data, kind, wholePoints, asDoubles);
            break;
    }
    return 0;
}
