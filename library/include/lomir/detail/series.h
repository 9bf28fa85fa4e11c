// SPDX-License-Identifier: MIT
#pragma once

// Plot series as the downsamplers read them: DIM 1 is y alone with the index as x, DIM 2 is x, y
// pairs. Points with a non-finite coordinate are the chart's gaps: of each run of them the first
// and the last are kept, and the finite runs between them are downsampled on their own. This
// header holds what the downsamplers share: the points, the gaps, the columns of x, the kept
// indices of a piece of the series, and the threads that take the pieces.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "iterators.h"
#include "output.h"
#include "scratch.h"

namespace lomir::detail {

// whether every coordinate of the point at `p` is finite (always so for integers)
template <unsigned DIM, class T>
inline bool FinitePoint(const T* p) {
    if constexpr (std::is_floating_point_v<T>) {
        for (unsigned d = 0; d < DIM; ++d) {
            if (!std::isfinite(p[d])) return false;
        }
    } else {
        (void)p;
    }
    return true;
}

// the n points of a series held contiguously, DIM 1 (y) or DIM 2 (x, y)
template <unsigned DIM, class T>
struct Series {
    static_assert(DIM == 1 || DIM == 2, "lomir: a plot series has DIM 1 (y) or DIM 2 (x, y)");
    const T* data;
    std::size_t n;

    const T* At(std::size_t i) const { return data + i * DIM; }
    bool Finite(std::size_t i) const { return FinitePoint<DIM>(At(i)); }
    T Y(std::size_t i) const { return data[i * DIM + DIM - 1]; }
    // x in double: the index for DIM 1
    double X(std::size_t i) const {
        if constexpr (DIM == 1) {
            return static_cast<double>(i);
        } else {
            return static_cast<double>(data[2 * i]);
        }
    }
    double YDouble(std::size_t i) const { return static_cast<double>(Y(i)); }

    // whether the non-finite point i is the first or the last of its run of non-finite points
    bool GapEnd(std::size_t i) const { return i == 0 || i + 1 == n || Finite(i - 1) || Finite(i + 1); }
    // whether the finite point i starts or ends its run of finite points
    bool RunStart(std::size_t i) const { return i == 0 || !Finite(i - 1); }
    bool RunEnd(std::size_t i) const { return i + 1 == n || !Finite(i + 1); }
};

// x - x0 in double for x at or after x0: exact for integers before the one rounding to double, so
// that int64 nanosecond times neither overflow nor lose their differences
template <class T>
inline double XOffset(T x, T x0) {
    if constexpr (std::is_integral_v<T>) {
        if (x < x0) return -1.0;
        using U = std::make_unsigned_t<T>;
        return static_cast<double>(static_cast<U>(static_cast<U>(x) - static_cast<U>(x0)));
    } else {
        return static_cast<double>(x) - static_cast<double>(x0);
    }
}

// The columns of x for MinMax and M4 in DIM 2, as a chart maps x to its `columns` pixel columns:
// a point's column is min(columns - 1, floor((x - x0) * columns / (xLast - x0))) in double, x0
// and xLast the x of the first and the last finite point. A span xLast - x0 that is not positive
// puts every point in the last column, and so does a quotient that is not a number (a span that
// overflows).
template <class T>
struct Columns {
    T x0{};
    double span = 0.0;
    double columns = 1.0;
    std::size_t last = 0;

    Columns() = default;
    Columns(T x0, T xLast, std::size_t count) : x0(x0), columns(static_cast<double>(count)), last(count - 1) {
        span = xLast < x0 ? -1.0 : XOffset(xLast, x0);
    }

    std::size_t Of(T x) const {
        const double offset = XOffset(x, x0);
        if (offset < 0.0) return 0;
        if (!(span > 0.0)) return last;
        const double q = offset * columns / span;
        if (!(q < columns)) return last;
        const auto column = static_cast<std::size_t>(q);
        return column < last ? column : last;
    }
};

// merges the lanes of a vector scan of extremes (each lane's least and greatest value with the
// index of its first) into the state: the least value, and of equal ones the lowest index
template <class T>
inline void MergeExtremes(const T* lows, const long long* lowAt, const T* highs, const long long* highAt, int lanes,
                          std::size_t& minIndex, std::size_t& maxIndex, T& least, T& greatest) {
    for (int l = 0; l < lanes; ++l) {
        const auto low = static_cast<std::size_t>(lowAt[l]), high = static_cast<std::size_t>(highAt[l]);
        if (lows[l] < least || (lows[l] == least && low < minIndex)) {
            least = lows[l];
            minIndex = low;
        }
        if (highs[l] > greatest || (highs[l] == greatest && high < maxIndex)) {
            greatest = highs[l];
            maxIndex = high;
        }
    }
}

// MergeExtremes for lanes that hold their indices as 32-bit offsets from `base`, -1 for the
// state's own index
template <class T>
inline void MergeOffsetExtremes(const T* lows, const int* lowOffset, const T* highs, const int* highOffset, int lanes,
                                std::size_t base, std::size_t& minIndex, std::size_t& maxIndex, T& least, T& greatest) {
    long long lowAt[16], highAt[16];
    for (int l = 0; l < lanes; ++l) {
        const auto at = static_cast<long long>(base);
        lowAt[l] = lowOffset[l] < 0 ? static_cast<long long>(minIndex) : at + lowOffset[l];
        highAt[l] = highOffset[l] < 0 ? static_cast<long long>(maxIndex) : at + highOffset[l];
    }
    MergeExtremes(lows, lowAt, highs, highAt, lanes, minIndex, maxIndex, least, greatest);
}

// merges the lanes of a vector scan of triangle areas into the state: the largest area, and of
// equal ones the lowest index
inline void MergeLargest(const double* areas, const long long* at, int lanes, double& best, std::size_t& index) {
    for (int l = 0; l < lanes; ++l) {
        const auto i = static_cast<std::size_t>(at[l]);
        if (areas[l] > best || (areas[l] == best && i < index)) {
            best = areas[l];
            index = i;
        }
    }
}

// sorts the up to four indices at `kept` and writes each distinct one through `sink`
template <class Sink>
inline void EmitSorted(std::size_t* kept, int count, Sink& sink) {
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && kept[j] < kept[j - 1]; --j) std::swap(kept[j], kept[j - 1]);
    }
    for (int i = 0; i < count; ++i) {
        if (i == 0 || kept[i] != kept[i - 1]) sink(kept[i]);
    }
}

// the thread count asked for: 0 is every hardware thread
inline std::size_t ThreadsWanted(unsigned threads) {
    if (threads != 0) return threads;
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}

// the points below which a piece is not worth a thread of its own
constexpr std::size_t kPiecePoints = std::size_t{1} << 16;

// the pieces for each thread: threads take the next piece as they finish one, so that a thread
// that starts late or shares its core with other work holds up the others for less than a piece
constexpr std::size_t kPiecesPerThread = 4;

// how many pieces of about equal work `points` points make for `threads` threads, each piece of
// whole `units` (buckets): one for one thread, else at least one
inline std::size_t PieceCount(std::size_t points, std::size_t units, unsigned threads) {
    const std::size_t wanted = ThreadsWanted(threads);
    if (wanted <= 1) return 1;
    const std::size_t byPoints = std::max<std::size_t>(1, points / kPiecePoints);
    return std::max<std::size_t>(1, std::min({wanted * kPiecesPerThread, byPoints, units}));
}

// the first unit of piece k of `pieces` over `units` units
inline std::size_t PieceStart(std::size_t k, std::size_t pieces, std::size_t units) {
    return static_cast<std::size_t>(static_cast<unsigned long long>(k) * units / pieces);
}

// Runs work(k) for every piece k below `pieces`, on up to `threads` threads (0: every hardware
// thread), the calling one included, each taking the next piece as it finishes one; a thread that
// cannot be started leaves its share to the others. Once every thread has stopped, the exception
// of the first piece that threw (a failed allocation) reaches the caller.
template <class Work>
void ForEachPiece(std::size_t pieces, unsigned threads, const Work& work) {
    if (pieces <= 1) {
        if (pieces == 1) work(std::size_t{0});
        return;
    }
    std::vector<std::exception_ptr> errors(pieces);
    std::atomic<std::size_t> next{0};
    const auto loop = [&]() noexcept {
        ScratchArena arena;
        ScratchScope scope(arena);
        for (std::size_t k = next.fetch_add(1); k < pieces; k = next.fetch_add(1)) {
            try {
                work(k);
            } catch (...) {
                errors[k] = std::current_exception();
            }
        }
    };
    {
        struct Joined {
            std::vector<std::thread> threads;
            ~Joined() {
                for (std::thread& t : threads) t.join();
            }
        } pool;
        const std::size_t started = std::min(pieces, ThreadsWanted(threads));
        pool.threads.reserve(started - 1);
        for (std::size_t t = 1; t < started; ++t) {
            try {
                pool.threads.emplace_back(loop);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: those running take this one's share
            }
        }
        loop();
    }
    for (const std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
    }
}

// the checks at the top of every downsampler
template <unsigned DIM, class ForwardIterator>
constexpr bool CheckSeriesInput() {
    static_assert(DIM == 1 || DIM == 2,
                  "lomir: the downsamplers read plot series: DIM 1 (y alone, the index as x) or DIM 2 (x, y pairs)");
    static_assert(IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    return true;
}

// writes the kept points of a series through `result`: coordinates, or indices for lomir::Indices
template <unsigned DIM, class T, class OutputIterator>
struct KeptWriter {
    const T* data;
    OutputIterator result;
    void operator()(std::size_t i) { result = WriteKept<DIM>(data + i * DIM, i, result); }
};

// where a downsampler writes its kept indices, in order: a writer behind one indirect call, so
// that the engines are compiled once for each DIM and value type, whatever the input's iterator
// and the output are
class KeptSink {
public:
    template <class Writer>
    explicit KeptSink(Writer& writer)
        : target(&writer), write([](void* w, std::size_t i) { (*static_cast<Writer*>(w))(i); }) {}

    void operator()(std::size_t i) { write(target, i); }

private:
    void* target;
    void (*write)(void*, std::size_t);
};

// collects kept indices of a piece
struct KeptCollector {
    std::vector<std::size_t>* kept;
    void operator()(std::size_t i) { kept->push_back(i); }
};

// The front of every downsampler: input that is not whole points, or that `copies` says is kept
// whole, is copied; otherwise `run(series, sink)` writes the kept indices of the series, in order,
// through `sink` (a KeptSink), on the input itself when it is contiguous, else on a copy of it
// (freed on exit).
template <unsigned DIM, class ForwardIterator, class OutputIterator, class Copies, class Run>
OutputIterator DownsampleInput(ForwardIterator first, ForwardIterator last, const Copies& copies, const Run& run,
                               OutputIterator result) {
    if constexpr (!ReadsCoordinates<ForwardIterator>) {
        return result;  // refused with a plain message
    } else {
        using T = ValueType<ForwardIterator>;
        const std::ptrdiff_t coordinateCount = CoordinateCount(first, last);
        const auto n = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
        if (coordinateCount % static_cast<std::ptrdiff_t>(DIM) != 0 || copies(n)) {
            return CopyKept<DIM>(first, last, result);
        }
        const T* data = nullptr;
        ScratchBuffer<T> copy(IsContiguous<ForwardIterator> ? 0 : static_cast<std::size_t>(coordinateCount));
        if constexpr (IsContiguous<ForwardIterator>) {
            data = ContiguousData(first);
        } else {
            CopyCoordinates(first, last, copy.data());
            data = copy.data();
        }
        KeptWriter<DIM, T, OutputIterator> writer{data, result};
        KeptSink sink(writer);
        run(Series<DIM, T>{data, n}, sink);
        return writer.result;
    }
}

// writes the kept indices of the pieces in order
template <class Writer>
void WritePieces(const std::vector<std::vector<std::size_t>>& kept, Writer& writer) {
    for (const std::vector<std::size_t>& part : kept) {
        for (std::size_t i : part) writer(i);
    }
}

// Runs `pieces` pieces of a downsampling on up to `threads` threads, piece k through
// piece(k, sink); one piece writes straight through `writer`, more collect their kept indices on
// their threads and are written in order once all are done
template <class Piece, class Writer>
void RunPieces(std::size_t pieces, unsigned threads, const Piece& piece, Writer& writer) {
    if (pieces <= 1) {
        piece(std::size_t{0}, writer);
        return;
    }
    std::vector<std::vector<std::size_t>> kept(pieces);
    ForEachPiece(pieces, threads, [&](std::size_t k) {
        KeptCollector collector{&kept[k]};
        KeptSink sink(collector);
        piece(k, sink);
    });
    WritePieces(kept, writer);
}

}  // namespace lomir::detail
