// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core.h"
#include "detail/finite_runs.h"

namespace lomir {

namespace detail {

// One pass of Perpendicular distance over the points of [first, last), at least three, with the
// squared tolerance tol2: calls keep(p, offset + i) for each point it keeps, in order, with p at
// the point's coordinates and i its index among the points of the range.
//
// The runs of core.h cost a test only where a point is dropped for its distance from an end of the
// segment. A point p1 with a non-finite coordinate has a distance that is NaN or infinite, so it
// is kept, and so is the point after it (its distance to a segment from such a point is NaN or
// infinite too, or its neighbours are tested again), which starts the next run; and a NaN p2
// gives p1 a NaN distance, which keeps it as the end of its run. That is the pass on each run
// alone, but for an infinite p0 or p2, with which p1's distance from the other end can come out
// finite: where such a p1 would be dropped, the run ends (or starts) there, and the rest of the
// pass goes by runs.
template <class ForwardIterator>
struct KeepThrough;
template <unsigned DIM, class ForwardIterator, class T>
void PerpendicularPassByRuns(ForwardIterator at, ForwardIterator last, T tol2, KeepThrough<ForwardIterator> keep,
                             std::ptrdiff_t offset);

// a pass's `keep` called through a pointer: the pass by runs, rare, is compiled once per iterator
// type rather than once per caller
template <class ForwardIterator>
struct KeepThrough {
    void (*call)(void*, ForwardIterator, std::ptrdiff_t);
    void* keep;

    void operator()(ForwardIterator p, std::ptrdiff_t i) const { call(keep, p, i); }
};

template <class ForwardIterator, class Keep>
KeepThrough<ForwardIterator> KeepThroughOf(Keep& keep) {
    if constexpr (std::is_same_v<Keep, KeepThrough<ForwardIterator>>) {
        return keep;
    } else {
        return {[](void* k, ForwardIterator p, std::ptrdiff_t i) { (*static_cast<Keep*>(k))(p, i); },
                static_cast<void*>(std::addressof(keep))};
    }
}

template <unsigned DIM, class ForwardIterator, class T, class Keep>
void PerpendicularPass(ForwardIterator first, ForwardIterator last, T tol2, Keep& keep, std::ptrdiff_t offset = 0) {
    ForwardIterator p0 = first;
    ForwardIterator p1 = Next<DIM>(p0);
    ForwardIterator p2 = Next<DIM>(p1);
    std::ptrdiff_t i1 = 1;  // the index of p1
    keep(p0, offset);
    while (p2 != last) {
        const auto a = Load<DIM, T>(p0), b = Load<DIM, T>(p2), c = Load<DIM, T>(p1);
        bool atEnd = false;
        if (SquaredSegmentDistanceArray<DIM>(a.data(), b.data(), c.data(), atEnd) < tol2) {
            if constexpr (kMayHoldNonFinite<T>) {
                // a distance from an end of the segment, with an end that may not be finite: one test
                // for both ends, the difference of p0 and p2 is finite (or overflows, which is looked
                // at then) where both are
                if (atEnd && !FiniteDifference<DIM>(p0, p2)) {
                    if (!FinitePoint<DIM>(p2)) {
                        // the run ends at p1
                        keep(p1, offset + i1);
                        return PerpendicularPassByRuns<DIM>(p2, last, tol2, KeepThroughOf<ForwardIterator>(keep),
                                                            offset + i1 + 1);
                    }
                    // p0 is a kept non-finite point, and p1 starts the next run
                    if (!FinitePoint<DIM>(p0)) {
                        return PerpendicularPassByRuns<DIM>(p1, last, tol2, KeepThroughOf<ForwardIterator>(keep),
                                                            offset + i1);
                    }
                }
            }
            // p1 goes; the point after it is not tested in this pass
            keep(p2, offset + i1 + 1);
            p0 = p2;
            p1 = Next<DIM>(p2);
            i1 += 2;
            if (p1 == last) return;
            p2 = Next<DIM>(p1);
        } else {
            keep(p1, offset + i1);
            p0 = p1;
            p1 = p2;
            ++i1;
            p2 = Next<DIM>(p2);
        }
    }
    if (p1 != last) keep(p1, offset + i1);
}

// the rest of a pass from the non-finite point at `at`, point `offset` of the pass's input, by the
// runs of core.h: each run alone (a run of fewer than three points copied), the non-finite points
// as they are
template <unsigned DIM, class ForwardIterator, class T>
void PerpendicularPassByRuns(ForwardIterator at, ForwardIterator last, T tol2, KeepThrough<ForwardIterator> keep,
                             std::ptrdiff_t offset) {
    FinitePieces<DIM, ForwardIterator> pieces(at, CoordinateCount(at, last) / static_cast<std::ptrdiff_t>(DIM));
    while (pieces.Advance()) {
        if (pieces.count >= 3) {
            PerpendicularPass<DIM>(pieces.begin, pieces.end, tol2, keep, offset + pieces.start);
        } else {
            ForwardIterator p = pieces.begin;
            for (std::ptrdiff_t k = 0; k < pieces.count; ++k, p = Next<DIM>(p)) keep(p, offset + pieces.start + k);
        }
    }
}

}  // namespace detail

/// Perpendicular distance, one pass: removes a point closer than `tol` to the segment joining its
/// neighbours. Of two neighbouring points at most one is removed in a pass.
///
/// Requirements: see core.h. A point at exactly `tol` from the segment is kept. A squared
/// tolerance that is 0 or NaN copies the input; a negative `tol` acts as its magnitude. A point
/// with a non-finite coordinate is kept and splits the polyline, each run of finite points
/// simplified on its own (core.h).
/// Error: a dropped point lies below `tol` from the kept segment that spans it, as its two
/// neighbours are kept.
/// \param first, last  the input coordinates
/// \param tol          the perpendicular distance tolerance
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyPerpendicularDistance(ForwardIterator first, ForwardIterator last,
                                             detail::ValueType<ForwardIterator> tol, OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::CheckOutput<OutputIterator>());
    using T = detail::ValueType<ForwardIterator>;

    const T tol2 = detail::Mul(tol, tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (!detail::Simplifiable<DIM>(coordinateCount) || detail::NoTolerance(tol2)) {
        return detail::CopyKept<DIM>(first, last, result);
    }
    auto keep = [&result](ForwardIterator p, std::ptrdiff_t i) {
        result = detail::WriteKept<DIM>(p, static_cast<std::size_t>(i), result);
    };
    detail::PerpendicularPass<DIM>(first, last, tol2, keep);
    return result;
}

namespace detail {

// the number of set bits of a word, and the position of its lowest one (the word is not 0)
inline unsigned SetBits(std::uint64_t word) noexcept {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_popcountll(word));
#else
    unsigned count = 0;
    for (; word != 0; word &= word - 1) ++count;
    return count;
#endif
}

inline unsigned LowestSetBit(std::uint64_t word) noexcept {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(word));
#else
    unsigned bit = 0;
    for (; (word & 1) == 0; word >>= 1) ++bit;
    return bit;
#endif
}

// Which points the passes of the repeated form kept, for an index output: a bit per point that
// each pass read, set where the pass kept it. A point's place in a pass's output is its rank
// among that pass's set bits, so the input index of a point the last pass kept is found by
// walking back through the passes; a bit per point and pass costs far less than an index copied
// beside every point of every pass. When the bits would pass a byte per input point (passes that
// remove few points each), the passes so far are folded into the input index of each point they
// kept, so that the memory stays bounded however many passes run.
template <bool Indexed>
class PassRecord {
public:
    explicit PassRecord(std::size_t points) : byteLimit(points) {}

    // starts the record of a pass over `count` points: the input, or the output of the pass before
    void Begin(std::size_t count) {
        const std::size_t words = (count + 63) / 64;
        if (!passes.empty() && (bits.size() + words) * 8 > byteLimit) Fold();
        passes.push_back(bits.size());
        bits.resize(bits.size() + words, 0);
        recording = bits.data() + passes.back();
    }

    // the pass being recorded keeps the point at position i of what it reads
    void Keep(std::ptrdiff_t i) {
        const auto bit = static_cast<std::size_t>(i);
        recording[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }

    // calls write(index) with the input index of each point the last recorded pass kept, in order
    template <class Write>
    void ForEachKept(Write&& write) const {
        std::size_t kept = 0;
        for (std::size_t w = passes.back(); w < bits.size(); ++w) kept += SetBits(bits[w]);
        std::vector<Cursor> cursors;
        cursors.reserve(passes.size());
        for (std::size_t offset : passes) cursors.emplace_back(bits.data() + offset);
        for (std::size_t k = 0; k < kept; ++k) {
            // the k-th point of the last pass's output, back through each pass to the first one's input
            std::size_t position = k;
            for (std::size_t p = cursors.size(); p-- > 0;) position = cursors[p].Select(position);
            write(base.empty() ? position : base[position]);
        }
    }

private:
    // the set bits of one pass read in order: the position of the point of rank x among those
    // kept, for ranks that never decrease from one call to the next
    class Cursor {
    public:
        explicit Cursor(const std::uint64_t* words) : words(words), word(words[0]) {}

        std::size_t Select(std::size_t x) {
            for (unsigned c = SetBits(word); rank + c <= x; c = SetBits(word)) {
                rank += c;
                word = words[++w];
            }
            for (; rank < x; ++rank) word &= word - 1;
            return w * 64 + LowestSetBit(word);
        }

    private:
        const std::uint64_t* words;
        std::size_t w = 0;   // the word being read
        std::uint64_t word;  // its set bits from the one of rank `rank` on
        std::size_t rank = 0;
    };

    void Fold() {
        std::vector<std::size_t> folded;
        ForEachKept([&folded](std::size_t index) { folded.push_back(index); });
        base.swap(folded);
        passes.clear();
        bits.clear();
    }

    std::vector<std::uint64_t> bits;     // the bits of every pass since the last fold, one after another
    std::vector<std::size_t> passes;     // where each pass's bits start
    std::vector<std::size_t> base;       // the input index of each point the folded passes kept, if any
    std::uint64_t* recording = nullptr;  // the bits of the pass being recorded
    std::size_t byteLimit;
};

// a coordinate output records nothing
template <>
class PassRecord<false> {
public:
    explicit PassRecord(std::size_t) {}
    void Begin(std::size_t) {}
    void Keep(std::ptrdiff_t) {}
};

}  // namespace detail

/// Perpendicular distance, repeated: runs up to `repeat` passes, each on the previous pass's
/// result, and stops early after a pass that removed nothing.
///
/// Requirements: see core.h. Allocates two arrays of the value type (the input's length and the
/// length after the first pass), and for an index output a bit per point and pass, at most a byte
/// per input point before the passes so far are folded into an index per point they kept; all is
/// freed on every exit. `repeat` 0, and a squared tolerance that is 0 or NaN, copy the input; a
/// negative `tol` acts as its magnitude. Every pass keeps the points with a non-finite coordinate
/// and the ends of each run of finite points, so the passes simplify each run on its own (core.h).
/// Error: a dropped point lies below `tol` times the number of passes run (at most `repeat`) from
/// the kept segment that spans it: each pass adds less than `tol` to the distance from the
/// previous pass's result.
/// \param first, last  the input coordinates
/// \param tol          the perpendicular distance tolerance
/// \param repeat       the largest number of passes
/// \param result       where the kept points (or, through lomir::Indices, their indices) are written
/// \return             `result` advanced past the last coordinate (or index) written
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator SimplifyPerpendicularDistance(ForwardIterator first, ForwardIterator last,
                                             detail::ValueType<ForwardIterator> tol, unsigned repeat,
                                             OutputIterator result) {
    static_assert(DIM >= 1, "lomir: DIM must be at least 1");
    static_assert(detail::IsA<ForwardIterator, std::forward_iterator_tag>, "lomir: forward iterator required");
    static_assert(detail::CheckOutput<OutputIterator>());
    using T = detail::ValueType<ForwardIterator>;
    constexpr auto dim = static_cast<std::ptrdiff_t>(DIM);
    constexpr bool indexed = detail::IsIndexOutput<OutputIterator>;

    if (repeat == 1) return SimplifyPerpendicularDistance<DIM>(first, last, tol, result);
    const T tol2 = detail::Mul(tol, tol);
    const std::ptrdiff_t coordinateCount = detail::CoordinateCount(first, last);
    if (repeat == 0 || !detail::Simplifiable<DIM>(coordinateCount) || detail::NoTolerance(tol2)) {
        return detail::CopyKept<DIM>(first, last, result);
    }

    // the passes after the first run on a copy of the points kept so far; for an index output the
    // record says which points those are in the input
    const std::ptrdiff_t n = coordinateCount / dim;
    std::unique_ptr<T[]> current(new T[static_cast<std::size_t>(coordinateCount)]);
    detail::PassRecord<indexed> record(static_cast<std::size_t>(n));
    std::ptrdiff_t count = 0;
    record.Begin(static_cast<std::size_t>(n));
    auto keepFirst = [&](ForwardIterator p, std::ptrdiff_t i) {
        detail::WriteCoordinates<DIM>(p, current.get() + count * dim);
        record.Keep(i);
        ++count;
    };
    detail::PerpendicularPass<DIM>(first, last, tol2, keepFirst);
    // the points kept so far are the result: after a pass that removed nothing, or with fewer
    // than three left, which a pass copies
    const auto writeCurrent = [&]() {
        if constexpr (indexed) {
            record.ForEachKept([&result](std::size_t index) { result.Write(index); });
            return result;
        } else {
            return detail::CopyCoordinates(current.get(), current.get() + count * dim, result);
        }
    };

    std::unique_ptr<T[]> other;
    for (unsigned pass = 1; pass < repeat; ++pass) {
        if (count == n || count < 3) return writeCurrent();
        const T* points = current.get();
        record.Begin(static_cast<std::size_t>(count));
        if (pass + 1 == repeat) {
            // the last pass: coordinates go to the result, an index output needs only the record
            other.reset();
            auto keepLast = [&](const T* p, std::ptrdiff_t i) {
                if constexpr (indexed) {
                    record.Keep(i);
                } else {
                    result = detail::WriteKept<DIM>(p, static_cast<std::size_t>(i), result);
                }
            };
            detail::PerpendicularPass<DIM>(points, points + count * dim, tol2, keepLast);
            if constexpr (indexed) record.ForEachKept([&result](std::size_t index) { result.Write(index); });
            return result;
        }
        if (!other) other.reset(new T[static_cast<std::size_t>(count * dim)]);
        std::ptrdiff_t written = 0;
        auto keepNext = [&](const T* p, std::ptrdiff_t i) {
            detail::WriteCoordinates<DIM>(p, other.get() + written * dim);
            record.Keep(i);
            ++written;
        };
        detail::PerpendicularPass<DIM>(points, points + count * dim, tol2, keepNext);
        if (written == count) return writeCurrent();
        current.swap(other);
        count = written;
    }
    return writeCurrent();
}

/// Perpendicular distance, one pass, on a range: `points` is anything with begin() and end()
/// (core.h).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyPerpendicularDistance(const Range& points, detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                                             OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyPerpendicularDistance<DIM>(std::begin(points), std::end(points), tol, result);
}

/// Perpendicular distance, repeated, on a range: `points` is anything with begin() and end()
/// (core.h).
template <unsigned DIM, class Range, class OutputIterator, detail::EnableIfRange<Range> = 0>
OutputIterator SimplifyPerpendicularDistance(const Range& points, detail::ToleranceOf<detail::RangeIterator<Range>> tol,
                                             unsigned repeat, OutputIterator result) {
    static_assert(detail::CheckRangeDim<DIM, Range>());
    return SimplifyPerpendicularDistance<DIM>(std::begin(points), std::end(points), tol, repeat, result);
}

}  // namespace lomir
