// SPDX-License-Identifier: MIT
#pragma once

// The bucket scan MinMax and M4 share: the series is cut into buckets (DIM 1 by index, DIM 2 by
// the columns of x), each bucket's finite points between gaps into cells, and each cell writes
// its extremes (its first, least, greatest and last point for M4; its least and greatest, and
// the ends of a finite run, for MinMax), sorted and each once. Pieces of whole buckets run on
// threads of their own.

#include <cstddef>
#include <vector>

#include "scans.h"
#include "series.h"

namespace lomir::detail {

template <unsigned DIM, class T>
class BucketExtremes {
public:
    // M4 (`m4`) or MinMax with `buckets` buckets; `extremes` false writes only the ends of the
    // finite runs (MinMax without a bucket)
    BucketExtremes(const Series<DIM, T>& series, bool m4, std::size_t buckets, bool extremes)
        : s(series),
          m4(m4),
          buckets(buckets),
          extremes(extremes),
          quotient(series.n / buckets),
          remainder(series.n % buckets) {
        if constexpr (DIM == 2) {
            std::size_t first = 0, last = s.n;
            while (first < s.n && !s.Finite(first)) ++first;
            while (last > first && !s.Finite(last - 1)) --last;
            if (first < s.n) columns = Columns<T>(s.data[2 * first], s.data[2 * (last - 1)], buckets);
        }
    }

    // writes the kept indices of the whole series through `sink`, on up to `threads` threads
    template <class Writer>
    void Run(unsigned threads, Writer& writer) const {
        const std::size_t pieces = PieceCount(s.n, buckets, threads);
        if constexpr (DIM == 1) {
            RunPieces(
                pieces, threads,
                [&](std::size_t k, auto& sink) { Buckets(Start(k, pieces), Start(k + 1, pieces), sink); }, writer);
        } else {
            RunColumns(pieces, threads, writer);
        }
    }

private:
    // DIM 1: the first point of bucket b, floor(b * n / buckets) without overflow
    std::size_t BucketStart(std::size_t b) const { return b * quotient + b * remainder / buckets; }
    std::size_t Start(std::size_t k, std::size_t pieces) const { return PieceStart(k, pieces, buckets); }

    // what one cell from point a to point z, its least at mn and its greatest at mx, writes
    template <class Sink>
    void Cell(std::size_t a, std::size_t z, std::size_t mn, std::size_t mx, Sink& sink) const {
        std::size_t kept[4];
        int count = 0;
        if (m4) {
            kept[count++] = a;
            kept[count++] = mn;
            kept[count++] = mx;
            kept[count++] = z;
        } else {
            if (extremes) {
                kept[count++] = mn;
                kept[count++] = mx;
            }
            if (s.RunStart(a)) kept[count++] = a;
            if (s.RunEnd(z)) kept[count++] = z;
        }
        EmitSorted(kept, count, sink);
    }

    // the points from lo to hi (exclusive) one at a time: the gaps' ends, and a cell for each run
    // of finite points of one column, the column of a point being the running maximum of
    // columnOf(i) from `column` on; returns that running maximum at hi, and the column of the
    // first finite point in `firstColumn` (unchanged when there is none)
    template <class ColumnOf, class Sink>
    std::size_t Walk(std::size_t lo, std::size_t hi, std::size_t column, const ColumnOf& columnOf, Sink& sink,
                     std::size_t* firstColumn = nullptr) const {
        bool open = false;
        std::size_t a = 0, z = 0, mn = 0, mx = 0, cellColumn = 0;
        T least{}, greatest{};
        for (std::size_t i = lo; i < hi; ++i) {
            const T* p = s.At(i);
            if (!FinitePoint<DIM>(p)) {
                if (open) Cell(a, z, mn, mx, sink);
                open = false;
                if (s.GapEnd(i)) sink(i);
                continue;
            }
            const std::size_t own = columnOf(i);
            if (firstColumn != nullptr) {
                *firstColumn = own;
                firstColumn = nullptr;
            }
            column = own > column ? own : column;
            const T y = p[DIM - 1];
            if (open && column == cellColumn) {
                z = i;
                if (y < least) {
                    least = y;
                    mn = i;
                }
                if (y > greatest) {
                    greatest = y;
                    mx = i;
                }
            } else {
                if (open) Cell(a, z, mn, mx, sink);
                open = true;
                cellColumn = column;
                a = z = mn = mx = i;
                least = greatest = y;
            }
        }
        if (open) Cell(a, z, mn, mx, sink);
        return column;
    }

    // DIM 1: the buckets from b0 to b1 (exclusive); a bucket of finite values is one cell, found
    // by the vector scans
    template <class Sink>
    void Buckets(std::size_t b0, std::size_t b1, Sink& sink) const {
        const auto same = [](std::size_t) { return std::size_t{0}; };
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t lo = BucketStart(b), hi = BucketStart(b + 1);
            std::size_t mn = lo, mx = lo;
            if (LocateExtremes(s.data, lo, hi, mn, mx)) {
                Cell(lo, hi - 1, mn, mx, sink);
            } else {
                Walk(lo, hi, 0, same, sink);
            }
        }
    }

    // DIM 2: the first point at or after which the first finite point has a column of at least
    // b, by bisection, exact when x does not decrease (which the run checks)
    std::size_t ColumnStart(std::size_t b) const {
        std::size_t lo = 0, hi = s.n;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            std::size_t j = mid;
            while (j < hi && !s.Finite(j)) ++j;
            if (j == hi || columns.Of(s.data[2 * j]) >= b) {
                hi = mid;
            } else {
                lo = j + 1;
            }
        }
        return lo;
    }

    // DIM 2: pieces of whole columns, cut where x would reach them if it never decreased; a piece
    // whose first finite point is not in its first column, or that follows a piece that reached
    // it, shows that x decreased there, and the series then runs as one piece
    template <class Writer>
    void RunColumns(std::size_t pieces, unsigned threads, Writer& writer) const {
        const auto columnOf = [this](std::size_t i) { return columns.Of(s.data[2 * i]); };
        if (pieces > 1) {
            std::vector<std::size_t> starts(pieces + 1, s.n);
            starts[0] = 0;
            for (std::size_t k = 1; k < pieces; ++k) starts[k] = ColumnStart(Start(k, pieces));
            constexpr std::size_t kNone = static_cast<std::size_t>(-1);
            std::vector<std::size_t> firsts(pieces, kNone), reached(pieces, 0);
            std::vector<std::vector<std::size_t>> kept(pieces);
            ForEachPiece(pieces, threads, [&](std::size_t k) {
                KeptCollector collector{&kept[k]};
                KeptSink sink(collector);
                reached[k] = Walk(starts[k], starts[k + 1], 0, columnOf, sink, &firsts[k]);
            });
            bool exact = true;
            std::size_t running = 0;
            for (std::size_t k = 0; k < pieces && exact; ++k) {
                if (firsts[k] == kNone) continue;
                if (k > 0) exact = running < Start(k, pieces) && firsts[k] >= Start(k, pieces);
                running = reached[k];
            }
            if (exact) {
                WritePieces(kept, writer);
                return;
            }
        }
        Walk(0, s.n, 0, columnOf, writer);
    }

    Series<DIM, T> s;
    bool m4;
    std::size_t buckets;
    bool extremes;
    std::size_t quotient, remainder;
    Columns<T> columns;
};

// MinMax (M4 false) or M4 on a series, with `buckets` buckets, through `writer`
template <bool M4, unsigned DIM, class T, class Writer>
void DownsampleExtremes(const Series<DIM, T>& series, std::size_t buckets, bool extremes, unsigned threads,
                        Writer& writer) {
    BucketExtremes<DIM, T>(series, M4, buckets, extremes).Run(threads, writer);
}

}  // namespace lomir::detail
