// SPDX-License-Identifier: MIT
#pragma once

/// \file lttb.h
/// Largest-Triangle-Three-Buckets (Steinarsson, "Downsampling Time Series for Visual
/// Representation", 2013) and MinMaxLTTB (Van Der Donckt et al., 2023: MinMax preselection, then
/// LTTB).
///
/// The buckets are Steinarsson's, for DIM 1 and DIM 2 alike: equal numbers of points, count - 2
/// buckets between the first and the last point, cut as his reference code cuts them: with
/// every = (n - 2) / (count - 2) in double, bucket k holds the points floor(k * every) + 1 to
/// floor((k + 1) * every) (the first bucket from point 1), and the points from
/// floor((count - 2) * every) + 1 on are the last bucket, whose mean the last step takes. Each
/// bucket keeps the point b that makes the largest triangle with the point a kept before it and
/// the mean c of the next bucket, all in double, x the index for DIM 1:
///
///     area = |(a.x - c.x) * (b.y - a.y) - (a.x - b.x) * (c.y - a.y)| * 0.5
///
/// the same on every path. The largest area wins, of equal ones the lowest index; an area that is
/// not a number (coordinates so large that the products overflow) never wins, and a bucket whose
/// areas are all such keeps its first point. The mean is each coordinate summed in double in
/// index order from 0, divided by the point count; in DIM 1 the mean x is the midpoint of the
/// bucket's indices, which is what that sum gives as long as it stays below 2^53.
///
/// Gaps: a point with a coordinate that is not finite is a gap of the chart. Of each run of such
/// points the first and the last are kept; each finite run between gaps keeps its first and last
/// point and is downsampled on its own with the same buckets: each bucket's points inside the run
/// (its first and last point excepted) keep one point, a starting from the run's first point, and c
/// the mean of the run's points in the next bucket (its last point included), or the run's last
/// point when the next bucket has none of them. Without gaps at most `count` points are written;
/// each run of non-finite points adds at most 5.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

#include "core.h"
#include "detail/extremes.h"
#include "detail/scans.h"
#include "detail/scratch.h"
#include "detail/series.h"

namespace lomir {
namespace detail {

// Steinarsson's buckets of m points for `count` kept points (3 <= count < m)
struct TriangleBuckets {
    std::size_t m, count;
    double every;

    TriangleBuckets(std::size_t m, std::size_t count)
        : m(m), count(count), every(static_cast<double>(m - 2) / static_cast<double>(count - 2)) {}

    // the first point of bucket k: 1 for the first, floor(k * every) + 1 up to the last bucket
    // (k = count - 2), m after it
    std::size_t Start(std::size_t k) const {
        if (k == 0) return 1;
        if (k + 1 >= count) return m;
        const auto start = static_cast<std::size_t>(std::floor(static_cast<double>(k) * every)) + 1;
        return start < m ? start : m;
    }
};

// what a walk writes: a gap's end or a run's last point, a run's first point (from which the
// triangles are exact whatever came before), or the point a bucket keeps
enum class Kept { kFixed, kRunStart, kSelected };

// a point in double
struct PointXY {
    double x, y;
};

// LTTB over the finite runs of a series
template <unsigned DIM, class T>
class LargestTriangles {
public:
    LargestTriangles(const Series<DIM, T>& series, std::size_t count) : s(series), buckets(series.n, count) {}

    std::size_t Buckets() const { return buckets.count - 2; }

    // the point just before bucket k (which the walk from bucket k reads as the point a when its
    // run goes on there: a guess for a piece of the series walked before the one before it is done)
    std::size_t Before(std::size_t k) const { return k == 0 ? 0 : buckets.Start(k) - 1; }

    // whether a walk from bucket k starts inside a run, its point a taken from before bucket k
    bool Continues(std::size_t k) const {
        const std::size_t lo = buckets.Start(k);
        return k > 0 && s.Finite(lo - 1) && lo < s.n && s.Finite(lo);
    }

    // Walks the buckets from k0 to k1 (exclusive), from the point a, and writes each kept point i
    // as take(i, kind), which returns false to stop the walk; the first walk (k0 = 0) also takes
    // point 0, the last (k1 = the bucket count) the last bucket. Returns the point a reached.
    // `sums`, when not null, holds each bucket's SumInOrder (DIM 1): a walk with `known` false
    // stores there the sums of the buckets after its own that it finds (k0 + 1 to k1), one with
    // `known` true reads them instead of summing again.
    template <class Emit>
    std::size_t Walk(std::size_t k0, std::size_t k1, std::size_t a, Emit& take, double* sums = nullptr,
                     bool known = false) const {
        bool go = true;
        if (k0 == 0) a = Fixed(0, 1, a, take, go);
        if constexpr (DIM == 1) {
            a = Values(k0, k1, a, take, go, sums, known);
        } else {
            for (std::size_t k = k0; k < k1 && go; ++k) a = Bucket(k, a, take, go);
        }
        if (go && k1 == Buckets()) a = Fixed(buckets.Start(k1), s.n, a, take, go);
        return a;
    }

private:
    // DIM 1: the buckets from k0 to k1. A bucket whose points, whose predecessor and whose next
    // bucket's points are all finite keeps the point of the largest triangle with the next bucket's
    // mean, found in one step with the sum of the bucket after that (which a finite sum shows to be
    // all finite too); any other bucket is walked by Bucket. Both give the same points.
    template <class Emit>
    std::size_t Values(std::size_t k0, std::size_t k1, std::size_t a, Emit& take, bool& go, double* sums,
                       bool known) const {
        const T* y = s.data;
        bool finite = false;
        if (k0 < k1) {
            const std::size_t lo = buckets.Start(k0), hi = buckets.Start(k0 + 1);
            finite = known && k0 > 0 ? std::isfinite(sums[k0]) : FiniteEnd(lo, hi) == hi;
        }
        bool summed = false;
        double next = 0.0;
        for (std::size_t k = k0; k < k1 && go; ++k) {
            const std::size_t lo = buckets.Start(k), hi = buckets.Start(k + 1), after = buckets.Start(k + 2);
            if (known) {
                next = sums[k + 1];
            } else {
                if (!summed) next = SumInOrder(y, hi, after);
                if (sums != nullptr) sums[k + 1] = next;
            }
            const bool nextFinite = std::isfinite(next);
            summed = false;
            if (finite && nextFinite && s.Finite(lo - 1)) {
                const PointXY c{static_cast<double>(hi + after - 1) * 0.5, next / static_cast<double>(after - hi)};
                const PointXY from = At(a);
                if (!known && k + 1 < k1 && k + 3 <= buckets.count) {
                    a = LocateLargestTriangleSumming(y, lo, hi, from.x, from.y, c.x, c.y, after, buckets.Start(k + 3),
                                                     next);
                    summed = true;
                } else {
                    a = LocateLargestTriangle(y, lo, hi, from.x, from.y, c.x, c.y);
                }
                go = take(a, Kept::kSelected);
            } else {
                a = Bucket(k, a, take, go);
            }
            finite = nextFinite;
        }
        return a;
    }

    // the first point from i that is not finite, or hi
    std::size_t FiniteEnd(std::size_t i, std::size_t hi) const {
        if constexpr (DIM == 1) {
            return FirstNonFinite(s.data, i, hi);
        } else if constexpr (std::is_floating_point_v<T>) {
            while (i < hi && s.Finite(i)) ++i;
            return i;
        } else {
            (void)i;
            return hi;
        }
    }

    PointXY At(std::size_t i) const { return {s.X(i), s.YDouble(i)}; }

    // the mean of the points from lo to hi (exclusive), each coordinate summed in index order
    PointXY Mean(std::size_t lo, std::size_t hi) const {
        const auto count = static_cast<double>(hi - lo);
        double y = 0.0;
        if constexpr (DIM == 1) {
            y = SumInOrder(s.data, lo, hi);
            return {static_cast<double>(lo + hi - 1) * 0.5, y / count};
        } else {
            double x = 0.0;
            for (std::size_t i = lo; i < hi; ++i) {
                x += s.X(i);
                y += s.YDouble(i);
            }
            return {x / count, y / count};
        }
    }

    // the point from lo to hi (exclusive) with the largest triangle with a and c
    std::size_t Largest(std::size_t lo, std::size_t hi, PointXY a, PointXY c) const {
        if constexpr (DIM == 1) {
            return LocateLargestTriangle(s.data, lo, hi, a.x, a.y, c.x, c.y);
        } else {
            double best = -1.0;
            std::size_t index = lo;
            for (std::size_t i = lo; i < hi; ++i) {
                const double area = TriangleArea(a.x, a.y, s.X(i), s.YDouble(i), c.x, c.y);
                if (area > best) {
                    best = area;
                    index = i;
                }
            }
            return index;
        }
    }

    // the points from lo to hi (exclusive) that no bucket selects from: the ends of gaps and runs
    template <class Emit>
    std::size_t Fixed(std::size_t lo, std::size_t hi, std::size_t a, Emit& take, bool& go) const {
        for (std::size_t i = lo; i < hi && go; ++i) {
            if (!s.Finite(i)) {
                if (s.GapEnd(i)) go = take(i, Kept::kFixed);
            } else if (s.RunStart(i)) {
                a = i;
                go = take(i, Kept::kRunStart);
            } else if (s.RunEnd(i)) {
                go = take(i, Kept::kFixed);
            }
        }
        return a;
    }

    // bucket k: its gaps' ends, and for each of its parts inside a finite run the run's ends there
    // and the point of the largest triangle
    template <class Emit>
    std::size_t Bucket(std::size_t k, std::size_t a, Emit& take, bool& go) const {
        const std::size_t hi = buckets.Start(k + 1);
        std::size_t i = buckets.Start(k);
        while (i < hi && go) {
            if (!s.Finite(i)) {
                if (s.GapEnd(i)) go = take(i, Kept::kFixed);
                ++i;
                continue;
            }
            const std::size_t j = FiniteEnd(i, hi);
            std::size_t from = i;
            if (s.RunStart(i)) {
                a = i;
                go = take(i, Kept::kRunStart);
                ++from;
            }
            const bool ends = s.RunEnd(j - 1);
            const std::size_t to = ends ? j - 1 : j;
            if (go && from < to) {
                // the run's points in the next bucket, or its last point
                const PointXY c = ends ? At(j - 1) : Mean(hi, FiniteEnd(hi, buckets.Start(k + 2)));
                a = Largest(from, to, At(a), c);
                go = take(a, Kept::kSelected);
            }
            if (go && ends && j - 1 >= from) go = take(j - 1, Kept::kFixed);
            i = j;
        }
        return a;
    }

    Series<DIM, T> s;
    TriangleBuckets buckets;
};

// an emitter that passes every kept index to a writer
template <class Writer>
struct EmitTo {
    Writer* writer;
    bool operator()(std::size_t i, Kept) {
        (*writer)(i);
        return true;
    }
};

// The second look at a piece of the series that was walked from another point a: walked again
// from the true one, it overwrites the points its buckets keep until one keeps the point it kept
// before, or a run starts, from where on everything is as it was. (What a piece holds is always
// one walk from its first bucket on, so a look from yet another point may follow.)
struct Revision {
    std::vector<std::size_t>* kept;
    std::size_t position = 0;
    bool settled = false;

    bool operator()(std::size_t i, Kept kind) {
        std::size_t& was = (*kept)[position++];
        if (kind == Kept::kRunStart) settled = true;
        if (kind == Kept::kSelected) {
            settled = was == i;
            was = i;
        }
        return !settled;
    }
};

// LTTB in `pieces` pieces of whole buckets on up to `threads` threads, through `writer`. Each
// piece is walked from a guess of the point a its first bucket takes (the point before it),
// keeping the bucket sums it finds. Whichever of two neighbouring pieces is done second takes the
// second look at the later one, from the point the earlier one's walk reached, which only the
// buckets' areas need, the sums being known; the looks settle within a few buckets. Once all are
// done, a piece whose look started from a point that the earlier piece's own look has since moved
// is looked at again, in order.
template <unsigned DIM, class T, class Writer>
void TrianglesInPieces(const LargestTriangles<DIM, T>& lttb, std::size_t pieces, unsigned threads, Writer& writer) {
    const std::size_t units = lttb.Buckets();
    const auto first = [&](std::size_t k) { return PieceStart(k, pieces, units); };
    std::vector<double> sums(units + 1);
    std::vector<std::vector<std::size_t>> kept(pieces);
    // the point each piece's first walk reached; the point from which what it holds is walked,
    // and the point that reaches
    std::vector<std::size_t> reached(pieces), from(pieces), ends(pieces);
    std::vector<std::atomic<int>> done(pieces);
    // looks at piece k from the point a
    const auto look = [&](std::size_t k, std::size_t a) {
        if (!lttb.Continues(first(k)) || a == from[k]) return;
        Revision revision{&kept[k]};
        const std::size_t end = lttb.Walk(first(k), first(k + 1), a, revision, sums.data(), true);
        from[k] = a;
        if (!revision.settled) ends[k] = end;
    };
    ForEachPiece(pieces, threads, [&](std::size_t k) {
        KeptCollector collector{&kept[k]};
        EmitTo<KeptCollector> take{&collector};
        from[k] = lttb.Before(first(k));
        ends[k] = reached[k] = lttb.Walk(first(k), first(k + 1), from[k], take, sums.data());
        if (k > 0 && done[k].fetch_add(1, std::memory_order_acq_rel) == 1) look(k, reached[k - 1]);
        if (k + 1 < pieces && done[k + 1].fetch_add(1, std::memory_order_acq_rel) == 1) look(k + 1, reached[k]);
    });
    for (std::size_t k = 1; k < pieces; ++k) look(k, ends[k - 1]);
    WritePieces(kept, writer);
}

// LTTB of a series with `count` kept points (3 <= count < n) through `writer`, on up to `threads`
// threads, in pieces of whole buckets
template <unsigned DIM, class T, class Writer>
void DownsampleTriangles(const Series<DIM, T>& series, std::size_t count, unsigned threads, Writer& writer) {
    const LargestTriangles<DIM, T> lttb(series, count);
    const std::size_t pieces = PieceCount(series.n, lttb.Buckets(), threads);
    if (pieces <= 1) {
        EmitTo<Writer> take{&writer};
        lttb.Walk(0, lttb.Buckets(), 0, take);
        return;
    }
    TrianglesInPieces(lttb, pieces, threads, writer);
}

// writes the index picked[j] of the input for the index j of the points picked from it
template <class Writer>
struct PickedWriter {
    const std::size_t* picked;
    Writer* writer;
    void operator()(std::size_t j) { (*writer)(picked[j]); }
};

// MinMaxLTTB of a series: MinMax at ratio * count points, then LTTB with `count` on them, their x
// and y in double
template <unsigned DIM, class T, class Writer>
void DownsampleMinMaxTriangles(const Series<DIM, T>& series, std::size_t count, std::size_t ratio, unsigned threads,
                               Writer& writer) {
    const std::uint64_t preselected = std::uint64_t{count} * ratio;
    if (preselected >= series.n) {
        DownsampleTriangles(series, count, threads, writer);
        return;
    }
    std::vector<std::size_t> picked;
    KeptCollector collector{&picked};
    KeptSink preselection(collector);
    const auto buckets = static_cast<std::size_t>((preselected - 2) / 2);
    DownsampleExtremes<false>(series, buckets > 0 ? buckets : 1, buckets > 0, threads, preselection);
    if (picked.size() <= count) {
        for (std::size_t i : picked) writer(i);
        return;
    }
    std::vector<double> xy(2 * picked.size());
    for (std::size_t j = 0; j < picked.size(); ++j) {
        xy[2 * j] = series.X(picked[j]);
        xy[2 * j + 1] = series.YDouble(picked[j]);
    }
    PickedWriter<Writer> mapped{picked.data(), &writer};
    KeptSink sink(mapped);
    DownsampleTriangles(Series<2, double>{xy.data(), picked.size()}, count, 1, sink);
}

}  // namespace detail

/// LTTB: keeps the first and the last point and, of each of count - 2 buckets of equal numbers of
/// points between them, the point that makes the largest triangle with the point kept before it
/// and the mean of the next bucket (the buckets, the arithmetic and the gaps are at the top of
/// this header).
///
/// A plot series is DIM 1 (y alone, its index as x) or DIM 2 (x, y pairs, x the times of the
/// samples; the buckets count points, so x is read only for the areas, and a decreasing x changes
/// nothing but them); another DIM is refused at compile time. The output is in input order, the
/// same on every path (portable, SSE2, AVX2) and for every thread count.
///
/// Requirements: see core.h, except that the areas are in double whatever the input. `count`
/// below 3 or not below the point count copies the input. The input is read in place when it is
/// contiguous, else copied once; more than one thread collects each piece's kept indices before
/// they are written. All of it is freed on every exit.
/// \param first, last  the input coordinates
/// \param count        the most points to keep
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \param threads      the threads to use: 1 the calling thread only, 0 every hardware thread
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator DownsampleLttb(ForwardIterator first, ForwardIterator last, unsigned count, OutputIterator result,
                              unsigned threads = 1) {
    static_assert(detail::CheckSeriesInput<DIM, ForwardIterator>());
    const auto copies = [count](std::size_t n) { return count < 3 || std::uintmax_t{count} >= n; };
    const auto run = [count, threads](const auto& series, auto& writer) {
        detail::DownsampleTriangles(series, count, threads, writer);
    };
    return detail::DownsampleInput<DIM>(first, last, copies, run, result);
}

/// MinMaxLTTB: MinMax (DownsampleMinMax) at ratio * count points, then LTTB (DownsampleLttb) with
/// `count` on the points MinMax kept, their x the input's (the index for DIM 1); the buckets of
/// the second step count the points the first kept, and its gaps are the gaps' ends the first kept.
///
/// Requirements: see core.h, DownsampleMinMax and DownsampleLttb. `count` below 3 or not below the
/// point count, or a `ratio` of 0, copies the input; when ratio * count is not below the point
/// count the first step keeps every point, and when the first step keeps at most `count` points,
/// the second keeps them all. Besides what MinMax allocates, the points it keeps are held as
/// indices and as x, y in double (24 bytes each).
/// \param first, last  the input coordinates
/// \param count        the most points to keep
/// \param ratio        the preselection factor: MinMax keeps ratio * count points (4 is usual)
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \param threads      the threads to use: 1 the calling thread only, 0 every hardware thread
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator DownsampleMinMaxLttb(ForwardIterator first, ForwardIterator last, unsigned count, unsigned ratio,
                                    OutputIterator result, unsigned threads = 1) {
    static_assert(detail::CheckSeriesInput<DIM, ForwardIterator>());
    const auto copies = [count, ratio](std::size_t n) { return count < 3 || ratio == 0 || std::uintmax_t{count} >= n; };
    const auto run = [count, ratio, threads](const auto& series, auto& writer) {
        detail::DownsampleMinMaxTriangles(series, count, ratio, threads, writer);
    };
    return detail::DownsampleInput<DIM>(first, last, copies, run, result);
}

/// LTTB on a range: `points` is anything with begin() and end() (a container, a built-in array, a
/// lomir::Coordinates view, which must be made for the same DIM).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator DownsampleLttb(const Range& points, unsigned count, OutputIterator result, unsigned threads = 1) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return DownsampleLttb<DIM>(std::begin(points), std::end(points), count, result, threads);
}

/// MinMaxLTTB on a range: `points` is anything with begin() and end() (a container, a built-in
/// array, a lomir::Coordinates view, which must be made for the same DIM).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator DownsampleMinMaxLttb(const Range& points, unsigned count, unsigned ratio, OutputIterator result,
                                    unsigned threads = 1) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return DownsampleMinMaxLttb<DIM>(std::begin(points), std::end(points), count, ratio, result, threads);
}

}  // namespace lomir
