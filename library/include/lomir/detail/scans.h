// SPDX-License-Identifier: MIT
#pragma once

// The scans the routines share on contiguous two-dimensional input (leave a radius, a strip, a
// corridor; find a key point; split at key points), and the one place that chooses which kernel
// runs them: AVX2 where the processor has it and enough points are left, then SSE2, then the
// portable one-point-at-a-time loop for the rest. Every path gives the same result bit for bit.
// Each scan returns the first of the points from i to n (exclusive) that leaves, or n.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "block_bounds.h"
#include "config.h"
#include "finite.h"
#include "geometry.h"
#include "iterators.h"
#include "records.h"
#include "small_split.h"
#include "split.h"
#include "x86/avx2.h"
#include "x86/sse2.h"

namespace lomir::detail {

// whether a routine hands its input to the scans below: contiguous two-dimensional doubles or
// floats, in a build with the vector kernels
template <unsigned DIM, class ForwardIterator, class T = ValueType<ForwardIterator>>
constexpr bool UsesPairScans = kVectorised&& DIM == 2 && IsContiguous<ForwardIterator> &&
                               (std::is_same_v<T, double> || std::is_same_v<T, float>);

// the first point not closer than min2 to the point `key` (NaN included)
template <class T>
inline std::ptrdiff_t LeaveRadius(const T* points, std::ptrdiff_t key, std::ptrdiff_t i, std::ptrdiff_t n, T min2) {
#if LOMIR_AVX2
    if constexpr (std::is_same_v<T, float>) {
        if (n - i >= 16 && HaveAvx2() && LeaveRadiusAvx2(points, key, i, n, min2)) return i;
    }
#endif
#if LOMIR_SSE2
    if (LeaveRadiusSse2(points, key, i, n, min2)) return i;
#endif
    for (; i < n; ++i) {
        if (!(SquaredDistanceArray<2>(points + 2 * key, points + 2 * i) < min2)) return i;
    }
    return n;
}

// the first point not closer than tol2 to the line through the points `key` and `direction` (NaN
// included)
template <class T>
inline std::ptrdiff_t LeaveStrip(const T* points, std::ptrdiff_t key, std::ptrdiff_t direction, std::ptrdiff_t i,
                                 std::ptrdiff_t n, T tol2) {
    const Segment<T> line(points + 2 * key, points + 2 * direction);
    // a degenerate line takes t = 0 without dividing, which only the portable loop does
    if (line.cv != T(0)) {
#if LOMIR_AVX2
        constexpr std::ptrdiff_t wide = std::is_same_v<T, float> ? 16 : 8;
        if (n - i >= wide && HaveAvx2() && LeaveStripAvx2(points, line, i, n, tol2)) return i;
#endif
#if LOMIR_SSE2
        if (LeaveStripSse2(points, line, i, n, tol2)) return i;
#endif
    }
    for (; i < n; ++i) {
        if (!(SquaredLineDistanceArray<2>(line.start, line.end, points + 2 * i) < tol2)) return i;
    }
    return n;
}

// the first point that is not both closer than max2 to the point r0 and closer than min2 to the
// ray from r0 through r1
template <class T>
inline std::ptrdiff_t LeaveCorridor(const T* points, std::ptrdiff_t r0, std::ptrdiff_t r1, std::ptrdiff_t i,
                                    std::ptrdiff_t n, T min2, T max2) {
    const Segment<T> ray(points + 2 * r0, points + 2 * r1);
    // a ray of length 0 takes t = 0 without dividing, which only the portable loop does
    if (ray.cv != T(0)) {
#if LOMIR_AVX2
        constexpr std::ptrdiff_t wide = std::is_same_v<T, float> ? 16 : 8;
        if (n - i >= wide && HaveAvx2() && LeaveCorridorAvx2(points, ray, i, n, min2, max2)) return i;
#endif
#if LOMIR_SSE2
        if (LeaveCorridorSse2(points, ray, i, n, min2, max2)) return i;
#endif
    }
    for (; i < n; ++i) {
        const T* p = points + 2 * i;
        if (!(SquaredDistanceArray<2>(ray.start, p) < max2 && SquaredRayDistanceArray<2>(ray.start, ray.end, p) < min2))
            return i;
    }
    return n;
}

// whether every one of the `count` values at `values` is finite (AllFiniteValues): AVX2 where the
// processor has it and enough values are left, then SSE2, then the portable loop for the rest
template <class T>
inline bool ValuesFinite(const T* values, std::size_t count) {
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
        std::size_t i = 0;
#if LOMIR_AVX2
        if (count >= 128 && HaveAvx2()) {
            if (!AllFiniteValuesAvx2(values, i, count)) return false;
        }
#endif
#if LOMIR_SSE2
        if (!AllFiniteValuesSse2(values, i, count)) return false;
#endif
        return AllFiniteValues(values + i, count - i);
    } else {
        return AllFiniteValues(values, count);
    }
}

// whether the radial distance pass with the squared tolerance tol2 keeps every one of the m
// points: then every key is the point just before, and no point is closer to it than tol2. It
// answers false too where a distance between neighbours is not finite, so that a true answer
// also says that every point but the last is finite (the radial pass itself then looks at them).
template <unsigned DIM, class T>
bool RadialKeepsAll(const T* points, std::ptrdiff_t m, T tol2) {
    std::ptrdiff_t i = 1;
#if LOMIR_SSE2
    if constexpr (DIM == 2 && std::is_same_v<T, double>) {
        if (CloseNeighboursSse2(points, i, m, tol2)) return false;
    }
#endif
    for (; i < m - 1; ++i) {
        const T d = SquaredDistanceArray<DIM>(points + (i - 1) * DIM, points + i * DIM);
        if (d < tol2) return false;
        if constexpr (kMayHoldNonFinite<T>) {
            if (!(d < std::numeric_limits<T>::infinity())) return false;
        }
    }
    return true;
}

// the key point among the positions from `from` to `to` (exclusive) of the chord from position
// `first` to position `last`, on two-dimensional doubles
inline KeyPoint<double> LocateKeyPointRun(const double* coords, std::ptrdiff_t first, std::ptrdiff_t last,
                                          std::ptrdiff_t from, std::ptrdiff_t to) {
    const Segment<double> chord(coords + first, coords + last);
    KeyPoint<double> key{0, 0.0};
    std::ptrdiff_t p = from;
    // a zero-length chord takes t = 0 without dividing, which only the portable loop does; the
    // points after the last step come later than every lane's point
#if LOMIR_AVX2
    if (chord.cv != 0.0 && to - from >= 16 && HaveAvx2()) {
        key = LocateKeyPointAvx2(coords, chord, p, to);
        ScanKeyPoint<2>(coords, chord.start, chord.end, p, to, key);
        return key;
    }
#endif
#if LOMIR_SSE2
    if (chord.cv != 0.0 && p + 2 < to) key = LocateKeyPointSse2(coords, chord, p, to);
#endif
    ScanKeyPoint<2>(coords, chord.start, chord.end, p, to, key);
    return key;
}

// the same on two-dimensional floats; the vector steps take at most 2^31 positions at a time
inline KeyPoint<float> LocateKeyPointRun(const float* coords, std::ptrdiff_t first, std::ptrdiff_t last,
                                         std::ptrdiff_t from, std::ptrdiff_t to) {
    const Segment<float> chord(coords + first, coords + last);
    KeyPoint<float> key{0, 0.0f};
    std::ptrdiff_t p = from;
#if LOMIR_SSE2
    if (chord.cv != 0.0f) {
#if LOMIR_AVX2
        const bool wide = HaveAvx2();
#endif
        while (to - p >= 32) {
#if LOMIR_AVX2
            if (wide) {
                Merge(key, LocateKeyPointAvx2(coords, chord, p, to));
                continue;
            }
#endif
            Merge(key, LocateKeyPointSse2(coords, chord, p, to));
        }
    }
#endif
    ScanKeyPoint<2>(coords, chord.start, chord.end, p, to, key);
    return key;
}

// the same on two-dimensional long long points; when every coordinate is at most 2^24 in
// magnitude (`small`), every integer operation of the distance is exact in double, and the vector
// steps compute it there
inline KeyPoint<long long> LocateKeyPointRun(const long long* coords, std::ptrdiff_t first, std::ptrdiff_t last,
                                             std::ptrdiff_t from, std::ptrdiff_t to, bool small = false) {
    const Segment<long long> chord(coords + first, coords + last);
    KeyPoint<long long> key{0, 0};
    std::ptrdiff_t p = from;
    if (small && chord.cv != 0) {
#if LOMIR_AVX2
        if (to - from >= 16 && HaveAvx2()) {
            key = LocateKeyPointAvx2(coords, chord, p, to);
            ScanKeyPoint<2>(coords, chord.start, chord.end, p, to, key);
            return key;
        }
#endif
#if LOMIR_SSE2
        if (p + 2 < to) key = LocateKeyPointSse2(coords, chord, p, to);
#endif
    }
    ScanKeyPoint<2>(coords, chord.start, chord.end, p, to, key);
    return key;
}

// the largest magnitude of the `count` values at `values`
inline std::uint64_t LargestMagnitude(const long long* values, std::ptrdiff_t count) {
    std::uint64_t largest = 0;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint64_t>(values[i]);
        const std::uint64_t magnitude = values[i] < 0 ? 0 - v : v;
        largest = magnitude > largest ? magnitude : largest;
    }
    return largest;
}

// the key point among the positions from `from` to `to` (exclusive) of the chord from position
// `first` to position `last` of `coords`: of several points at the same greatest distance the last
// one wins
template <unsigned DIM, class T>
KeyPoint<T> LocateKeyPointIn(const T* coords, std::ptrdiff_t first, std::ptrdiff_t last, std::ptrdiff_t from,
                             std::ptrdiff_t to) {
    if constexpr (DIM == 2 && (std::is_same_v<T, double> || std::is_same_v<T, float>)) {
        return LocateKeyPointRun(coords, first, last, from, to);
    } else {
        KeyPoint<T> key{0, T(0)};
        ScanKeyPoint<DIM>(coords, coords + first, coords + last, from, to, key);
        return key;
    }
}

// the key point of the sub-polyline from position `first` to position `last` of `coords`: of
// several points at the same greatest distance the last one wins
template <unsigned DIM, class T>
KeyPoint<T> LocateKeyPoint(const T* coords, std::ptrdiff_t first, std::ptrdiff_t last) {
    return LocateKeyPointIn<DIM>(coords, first, last, first + static_cast<std::ptrdiff_t>(DIM), last);
}

// LocateKeyPoint on the points at `coords`, as a search of a part or of part of its interior
template <unsigned DIM, class T>
struct KeyPointSearch {
    const T* coords;

    KeyPoint<T> operator()(std::ptrdiff_t first, std::ptrdiff_t last) const {
        return LocateKeyPoint<DIM>(coords, first, last);
    }
    KeyPoint<T> operator()(std::ptrdiff_t first, std::ptrdiff_t last, std::ptrdiff_t from, std::ptrdiff_t to) const {
        return LocateKeyPointIn<DIM>(coords, first, last, from, to);
    }
};

// the block bounds of the m two-dimensional points at `coords`, when there are enough of them,
// the scratch has room for their radii after one bit per point, and the coordinates allow them;
// `bounds` is then prepared and the flags are bits
template <class T>
bool PrepareBounds(BlockBounds<T>& bounds, const T* coords, std::ptrdiff_t m, unsigned char* scratch,
                   std::size_t bytes) {
    const std::size_t bits = (static_cast<std::size_t>(m) + 7) / 8;
    const std::size_t offset = (bits + 7) / 8 * 8;
    if (m < BlockBounds<T>::kMinPoints || offset + BlockBounds<T>::Bytes(m) > bytes) return false;
    return bounds.Prepare(coords, m, scratch + offset);
}

// The key point search of Douglas-Peucker's split on two-dimensional points of T (double, float or
// long long): parts long enough go through the block bounds when they are prepared, the others
// through LocateKeyPoint. `threshold` is that of BoundsThreshold: the search is exact whenever the
// key point lies farther than the threshold. For long long, `small` says that every coordinate is
// at most 2^24 in magnitude (LocateKeyPointRun).
template <class T>
class PairSearch {
public:
    PairSearch(const T* coords, const BlockBounds<T>* bounds, double threshold, bool small = false)
        : coords(coords), bounds(bounds), threshold(threshold), small(small) {}

    // the parts that take the bounds (or, for floats, a search in pieces of at most 2^31 positions)
    std::ptrdiff_t LongSpan() const {
        if (bounds != nullptr) return BlockBounds<T>::kMinSpan;
        return std::is_same_v<T, float> ? std::ptrdiff_t{1} << 31 : std::numeric_limits<std::ptrdiff_t>::max();
    }

    KeyPoint<T> operator()(std::ptrdiff_t first, std::ptrdiff_t last) const {
        return (*this)(first, last, first + 2, last);
    }

    // the same over the interior positions from `from` to `to` (exclusive) alone
    KeyPoint<T> operator()(std::ptrdiff_t first, std::ptrdiff_t last, std::ptrdiff_t from, std::ptrdiff_t to) const {
        const T* points = coords;
        const bool exact = small;
        const auto run = [points, exact](std::ptrdiff_t f, std::ptrdiff_t l, std::ptrdiff_t a, std::ptrdiff_t b) {
            if constexpr (std::is_integral_v<T>) {
                return LocateKeyPointRun(points, f, l, a, b, exact);
            } else {
                (void)exact;
                return LocateKeyPointRun(points, f, l, a, b);
            }
        };
        if (bounds != nullptr && to - from + 2 >= BlockBounds<T>::kMinSpan) {
            return bounds->LocateRange(first, last, from, to, threshold, run);
        }
        return run(first, last, from, to);
    }

private:
    const T* coords;
    const BlockBounds<T>* bounds;
    double threshold;
    bool small;
};

// The search of the m two-dimensional points at `coords`, for the threshold `threshold`: with the
// block bounds in `scratch` (`bytes` of room, after one bit per point) when they apply, then the
// flags are bits. For long long the coordinates' magnitude decides both the bounds (at most 2^29)
// and the exact search in double (at most 2^24).
template <class T>
struct PairSearchSetup {
    BlockBounds<T> bounds;
    bool bounded = false;
    bool small = false;

    PairSearchSetup(const T* coords, std::ptrdiff_t m, unsigned char* scratch, std::size_t bytes, bool wanted) {
        if (!wanted) return;
        bool allowed = true;
        if constexpr (std::is_integral_v<T>) {
            const std::uint64_t magnitude = LargestMagnitude(coords, 2 * m);
            allowed = allowed && magnitude <= (std::uint64_t{1} << 29);
            small = magnitude <= (std::uint64_t{1} << 24);
        }
        bounded = allowed && PrepareBounds(bounds, coords, m, scratch, bytes);
    }

    PairSearch<T> Search(const T* coords, double threshold) const {
        return PairSearch<T>(coords, bounded ? &bounds : nullptr, threshold, small);
    }
};

// whether the m points at `coords` are finite, once a search setup has looked at them: the block
// bounds are only prepared for finite points, so `finite` stays false only where neither they nor
// a pass over the points show it
template <unsigned DIM, class T>
void LearnFinite(const T* coords, std::ptrdiff_t m, bool bounded, bool& finite) {
    if (!finite) finite = bounded || ValuesFinite(coords, static_cast<std::size_t>(m) * DIM);
}

// SplitAtKeyPoints on two-dimensional doubles, floats or long long: long input gets the block
// bounds, whose radii take the scratch after one bit per point, and with AVX2 the split loop of
// doubles and floats runs compiled for it as a whole
template <class T>
PointFlags SplitPairsAtKeyPoints(const T* coords, std::ptrdiff_t m, T tol2, unsigned char* scratch, std::size_t bytes,
                                 bool& finite) {
    const PairSearchSetup<T> setup(coords, m, scratch, bytes, true);
    PointFlags flags(scratch, setup.bounded);
    LearnFinite<2>(coords, m, setup.bounded, finite);
    if (!finite) return flags;
    flags.Clear(m);
    flags.Mark(0);
    flags.Mark(m - 1);
    const PairSearch<T> search = setup.Search(coords, BoundsThreshold(tol2));
#if LOMIR_AVX2
    if constexpr (!std::is_integral_v<T>) {
        if (HaveAvx2()) {
            SplitAvx2(coords, m, tol2, flags, search.LongSpan(), search);
            return flags;
        }
    }
#endif
    SplitParts<2>(coords, m, tol2, flags, search);
    return flags;
}

// Douglas-Peucker's split of the m thinned points at `coords`, with the squared tolerance tol2:
// the flags of the points it keeps, held in `scratch` (`bytes` of room, at least one per point).
// `finite` says whether the points are known to be finite; where they are not, the split finds
// out first, and where one is not finite it does not start (core.h: the caller splits the input
// into its runs), leaving `finite` false and the flags meaningless.
template <unsigned DIM, class T>
PointFlags SplitAtKeyPoints(const T* coords, std::ptrdiff_t m, T tol2, unsigned char* scratch, std::size_t bytes,
                            bool& finite) {
    if constexpr (DIM == 2 && kHasBlockBounds<T>) {
        return SplitPairsAtKeyPoints(coords, m, tol2, scratch, bytes, finite);
    } else {
        (void)bytes;
        PointFlags flags(scratch, false);
        LearnFinite<DIM>(coords, m, false, finite);
        if (!finite) return flags;
        flags.Clear(m);
        flags.Mark(0);
        flags.Mark(m - 1);
        SplitParts<DIM>(coords, m, tol2, flags, KeyPointSearch<DIM, T>{coords});
        return flags;
    }
}

// the split of SmallSplitter on the m points at `coords` (at most 64 × WORDS), with the squared
// tolerance tol2: two-dimensional doubles and floats compiled for AVX2 as a whole where the
// processor has it, everything else through LocateKeyPoint
template <unsigned DIM, std::ptrdiff_t WORDS, class T>
KeptBits<WORDS> SplitSmallPolyline(const T* coords, std::ptrdiff_t m, T tol2) {
#if LOMIR_AVX2
    if constexpr (DIM == 2 && (std::is_same_v<T, double> || std::is_same_v<T, float>)) {
        if (HaveAvx2()) return SplitSmallAvx2<WORDS>(coords, m, tol2);
    }
#endif
#if LOMIR_SSE2
    constexpr bool pairs = DIM == 2 && std::is_same_v<T, double>;
    using Measure = std::conditional_t<pairs, PairSegmentDistance, SegmentDistance<DIM>>;
#else
    constexpr bool pairs = false;
    using Measure = SegmentDistance<DIM>;
#endif
    SmallSplitter<DIM, T, WORDS, Measure> splitter(coords, m, tol2);
    for (std::ptrdiff_t first, last; splitter.Next(first, last);) {
        // a part of up to three interior points is searched one point at a time, in place
        if (last - first <= 4 * static_cast<std::ptrdiff_t>(DIM)) {
            KeyPoint<T> key{0, T(0)};
            const std::ptrdiff_t from = first + static_cast<std::ptrdiff_t>(DIM);
            if constexpr (pairs) {
#if LOMIR_SSE2
                ScanKeyPointSse2(coords, coords + first, coords + last, from, last, key);
#endif
            } else {
                ScanKeyPoint<DIM>(coords, coords + first, coords + last, from, last, key);
            }
            splitter.Split(key);
        } else {
            splitter.Split(LocateKeyPoint<DIM>(coords, first, last));
        }
    }
    return splitter.Kept();
}

// --- plot series ---

// the extremes of the values y[lo] to y[hi - 1] one at a time, from the state given: the first
// index of the least and of the greatest value (strict comparisons keep the earlier of equal
// values); false when a value is not finite, and the state is then of no use
template <class T>
inline bool ScanExtremes(const T* y, std::size_t lo, std::size_t hi, std::size_t& minIndex, std::size_t& maxIndex,
                         T& least, T& greatest) {
    bool finite = true;
    for (std::size_t i = lo; i < hi; ++i) {
        const T v = y[i];
        if constexpr (std::is_floating_point_v<T>) finite = finite && v - v == T(0);
        if (v < least) {
            least = v;
            minIndex = i;
        }
        if (v > greatest) {
            greatest = v;
            maxIndex = i;
        }
    }
    return finite;
}

// the type whose kernels scan one-dimensional values of T: double, float, int for 32-bit and
// long long for 64-bit signed integers, void for the others (the portable loop alone)
template <class T>
using SeriesKernelType = std::conditional_t<
    std::is_same_v<T, double> || std::is_same_v<T, float>, T,
    std::conditional_t<
        std::is_integral_v<T> && std::is_signed_v<T> && sizeof(T) == 4, int,
        std::conditional_t<std::is_integral_v<T> && std::is_signed_v<T> && sizeof(T) == 8, long long, void>>>;

// the first index of the least and of the greatest of the values y[lo] to y[hi - 1] (hi > lo),
// or false when one of them is not finite (NaN or infinite): AVX2 where the processor has it and
// enough values are left, then SSE2 (not for 64-bit integers), then the portable loop
template <class T>
inline bool LocateExtremes(const T* y, std::size_t lo, std::size_t hi, std::size_t& minIndex, std::size_t& maxIndex) {
    minIndex = maxIndex = lo;
    T least = y[lo], greatest = y[lo];
    std::size_t i = lo + 1;
    bool finite = true;
    using K = SeriesKernelType<T>;
    if constexpr (!std::is_void_v<K>) {
        const K* values = reinterpret_cast<const K*>(y);
        K low = static_cast<K>(least), high = static_cast<K>(greatest);
#if LOMIR_AVX2
        if (hi - i >= 32 && HaveAvx2()) finite = ExtremesAvx2(values, i, hi, minIndex, maxIndex, low, high);
#endif
#if LOMIR_SSE2
        if constexpr (!std::is_same_v<K, long long>) {
            finite = ExtremesSse2(values, i, hi, minIndex, maxIndex, low, high) && finite;
        }
#endif
        (void)values;
        least = static_cast<T>(low);
        greatest = static_cast<T>(high);
    }
    finite = ScanExtremes(y, i, hi, minIndex, maxIndex, least, greatest) && finite;
    if constexpr (std::is_floating_point_v<T>) return finite && least - least == T(0) && greatest - greatest == T(0);
    return finite;
}

// the first of the one-dimensional values y[i] to y[hi - 1] that is not finite, or hi
template <class T>
inline std::size_t FirstNonFinite(const T* y, std::size_t i, std::size_t hi) {
    if constexpr (std::is_floating_point_v<T>) {
        if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
#if LOMIR_AVX2
            if (hi - i >= 32 && HaveAvx2()) NonFiniteAvx2(y, i, hi);
#endif
#if LOMIR_SSE2
            if (hi - i >= 4) NonFiniteSse2(y, i, hi);
#endif
        }
        while (i < hi && y[i] - y[i] == T(0)) ++i;
        return i;
    } else {
        (void)y;
        (void)i;
        return hi;
    }
}

// whether every coordinate of the n points at `points` (n >= 2) is finite, with in `apart`, when
// they are, RadialKeepsAll's answer for the squared tolerance tol2: one pass for both
template <unsigned DIM, class T>
bool FiniteApart(const T* points, std::ptrdiff_t n, T tol2, bool& apart) {
#if LOMIR_SSE2
    if constexpr (DIM == 2 && std::is_same_v<T, double>) return FiniteApartSse2(points, n, tol2, apart);
#endif
    const auto count = static_cast<std::size_t>(n) * DIM;
    if (FirstNonFinite(points, 0, count) != count) return false;
    apart = RadialKeepsAll<DIM>(points, n, tol2);
    return true;
}

// the area of the triangle a, b, c as LTTB measures it, in double
inline double TriangleArea(double ax, double ay, double bx, double by, double cx, double cy) {
    return std::fabs((ax - cx) * (by - ay) - (ax - bx) * (cy - ay)) * 0.5;
}

// the values y[lo] to y[hi - 1] summed in double, in index order from 0
template <class T>
inline double SumInOrder(const T* y, std::size_t lo, std::size_t hi) {
    double sum = 0.0;
    for (std::size_t i = lo; i < hi; ++i) sum += static_cast<double>(y[i]);
    return sum;
}

// the portable loop of LocateLargestTriangle from i, from the state (best, index)
template <class T>
inline std::size_t LargestTriangleFrom(const T* y, std::size_t i, std::size_t hi, double ax, double ay, double cx,
                                       double cy, double best, std::size_t index) {
    const double u = ax - cx, w = cy - ay;
    for (; i < hi; ++i) {
        // TriangleArea with its two products' common factors formed once
        const double area = std::fabs(u * (static_cast<double>(y[i]) - ay) - (ax - static_cast<double>(i)) * w) * 0.5;
        if (area > best) {
            best = area;
            index = i;
        }
    }
    return index;
}

// of the points i from lo to hi (exclusive, hi > lo) of a series of y values, x the index, the
// first with the largest TriangleArea with (ax, ay) and (cx, cy), or lo when no area is a number:
// AVX2 where the processor has it and enough points are left, then SSE2 (for doubles, floats and
// 32-bit integers), then the portable loop
template <class T>
inline std::size_t LocateLargestTriangle(const T* y, std::size_t lo, std::size_t hi, double ax, double ay, double cx,
                                         double cy) {
    double best = -1.0;
    std::size_t index = lo, i = lo;
    using K = SeriesKernelType<T>;
    if constexpr (!std::is_void_v<K> && !std::is_same_v<K, long long>) {
        const K* values = reinterpret_cast<const K*>(y);
#if LOMIR_AVX2
        if (hi - i >= 16 && HaveAvx2()) LargestTriangleAvx2(values, i, hi, ax, ay, cx, cy, best, index);
#endif
#if LOMIR_SSE2
        LargestTriangleSse2(values, i, hi, ax, ay, cx, cy, best, index);
#endif
        (void)values;
    }
    return LargestTriangleFrom(y, i, hi, ax, ay, cx, cy, best, index);
}

// LocateLargestTriangle from lo to hi, and `sum` set to SumInOrder of the values from s to sEnd:
// with AVX2 the two run in one loop, the areas in the shadow of the additions
template <class T>
inline std::size_t LocateLargestTriangleSumming(const T* y, std::size_t lo, std::size_t hi, double ax, double ay,
                                                double cx, double cy, std::size_t s, std::size_t sEnd, double& sum) {
    using K = SeriesKernelType<T>;
    if constexpr (!std::is_void_v<K> && !std::is_same_v<K, long long>) {
#if LOMIR_AVX2
        if (hi - lo >= 16 && HaveAvx2()) {
            const K* values = reinterpret_cast<const K*>(y);
            double best = -1.0, total = 0.0;
            std::size_t index = lo, i = lo, j = s;
            LargestTriangleSumAvx2(values, i, hi, ax, ay, cx, cy, best, index, j, sEnd, total);
            LargestTriangleAvx2(values, i, hi, ax, ay, cx, cy, best, index);
            for (; j < sEnd; ++j) total += static_cast<double>(y[j]);
            sum = total;
            return LargestTriangleFrom(y, i, hi, ax, ay, cx, cy, best, index);
        }
#endif
    }
    sum = SumInOrder(y, s, sEnd);
    return LocateLargestTriangle(y, lo, hi, ax, ay, cx, cy);
}

// --- the search of the topology engine ---

// The farthest from the segment pa-pb of the two-dimensional double points at the positions from
// `from` to `to` (exclusive) of `xy`, as SimplifyPreservingTopology measures it: the squared
// distance to the segment times the segment's squared length (times 1 for a segment of length 0),
// which saves a division per point: the squared distance to pa times it for a point before pa
// along the segment, to pb for one past pb, and the square of the cross product otherwise. Of
// equal distances the later one wins. `best` and `key` are taken as they stand (best -1: none
// yet), and the box `bounds` (min x, min y, max x, max y) grows over the points.
inline void SegmentFarthest(const double* xy, std::uint32_t from, std::uint32_t to, const double* pa, const double* pb,
                            double& best, std::uint32_t& key, double* bounds) {
    const double vx = pb[0] - pa[0], vy = pb[1] - pa[1];
    const double length2 = vx * vx + vy * vy;
    const double scale = length2 > 0.0 ? length2 : 1.0;
    for (std::uint32_t k = from; k < to; ++k) {
        const double* p = xy + 2 * static_cast<std::size_t>(k);
        const double wx = p[0] - pa[0], wy = p[1] - pa[1];
        const double along = vx * wx + vy * wy;
        double d;
        if (along <= 0.0) {
            d = (wx * wx + wy * wy) * scale;
        } else if (length2 <= along) {
            const double ux = p[0] - pb[0], uy = p[1] - pb[1];
            d = (ux * ux + uy * uy) * scale;
        } else {
            const double cross = vx * wy - vy * wx;
            d = cross * cross;
        }
        if (d >= best) {
            best = d;
            key = k;
        }
        bounds[0] = bounds[0] < p[0] ? bounds[0] : p[0];
        bounds[1] = bounds[1] < p[1] ? bounds[1] : p[1];
        bounds[2] = bounds[2] > p[0] ? bounds[2] : p[0];
        bounds[3] = bounds[3] > p[1] ? bounds[3] : p[1];
    }
}

// SegmentFarthest through the widest kernel there is for most of the points, the rest one by one
inline void FarthestFromSegment(const double* xy, std::uint32_t from, std::uint32_t to, const double* pa,
                                const double* pb, double& best, std::uint32_t& key, double* bounds) {
#if LOMIR_AVX2
    if (to - from >= 8 && HaveAvx2()) {
        SegmentFarthestAvx2(xy, from, to, pa, pb, best, key, bounds);
    }
#endif
#if LOMIR_SSE2
    if (to - from >= 4) SegmentFarthestSse2(xy, from, to, pa, pb, best, key, bounds);
#endif
    SegmentFarthest(xy, from, to, pa, pb, best, key, bounds);
}

}  // namespace lomir::detail
