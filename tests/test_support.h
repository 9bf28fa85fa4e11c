// SPDX-License-Identifier: MIT
#pragma once

// Helpers shared by the library tests: running a routine on the four input kinds, a throwing
// output iterator and seeded random polylines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace lomir::test {

// the four inputs the program runs every routine on
enum Kind : unsigned {
    kFloatArray = 1u,
    kDoublePointer = 2u,
    kDoubleVector = 4u,
    kLongLongList = 8u,
};

constexpr unsigned kDoubleKinds = kDoublePointer | kDoubleVector;
constexpr unsigned kFloatingKinds = kFloatArray | kDoubleKinds;
constexpr unsigned kAllKinds = kFloatingKinds | kLongLongList;
constexpr Kind kKinds[] = {kFloatArray, kDoublePointer, kDoubleVector, kLongLongList};

inline const char* KindName(Kind kind) {
    switch (kind) {
        case kFloatArray:
            return "float []";
        case kDoublePointer:
            return "const double*";
        case kDoubleVector:
            return "std::vector <double>";
        case kLongLongList:
            return "std::list <long long>";
    }
    return "?";
}

template <unsigned DIM>
using Dim = std::integral_constant<unsigned, DIM>;

template <class It>
using ValueOf = std::remove_cv_t<typename std::iterator_traits<It>::value_type>;

// a double as float, out-of-range values becoming infinities (a plain conversion of those would
// be undefined behaviour)
inline float ToFloat(double value) {
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// a parameter given as double, in the value type of the input `It` (0.5 becomes 0 for long long)
template <class It>
ValueOf<It> As(double value) {
    if constexpr (std::is_same_v<ValueOf<It>, float>) {
        return ToFloat(value);
    } else {
        return static_cast<ValueOf<It>>(value);
    }
}

inline bool Integral(double value) { return std::isfinite(value) && value == std::trunc(value); }

inline bool Integral(const std::vector<double>& values) {
    for (double v : values) {
        if (!Integral(v)) return false;
    }
    return true;
}

// the kinds a table row runs on: the floating kinds always, the long long list when the row's
// coordinates and parameters are whole numbers, so that converting them changes nothing
inline std::vector<Kind> KindsFor(const std::vector<double>& in, const std::vector<double>& params,
                                  unsigned mask = kAllKinds) {
    std::vector<Kind> kinds;
    for (Kind kind : kKinds) {
        if (!(mask & kind)) continue;
        if (kind == kLongLongList && !(Integral(in) && Integral(params))) continue;
        kinds.push_back(kind);
    }
    return kinds;
}

// the coordinates as the input of `kind` holds them, widened back to double
inline std::vector<double> Stored(Kind kind, const std::vector<double>& values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values) {
        if (kind == kFloatArray) {
            out.push_back(static_cast<double>(ToFloat(v)));
        } else if (kind == kLongLongList) {
            out.push_back(static_cast<double>(static_cast<long long>(v)));
        } else {
            out.push_back(v);
        }
    }
    return out;
}

// (x, y) points become (x, 5, y): the same distances in DIM 3, with the second coordinate of the
// plane moved to the third place so that a routine that ignores it goes wrong
inline std::vector<double> Lift(const std::vector<double>& in) {
    std::vector<double> out;
    out.reserve(in.size() / 2 * 3);
    for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
        out.push_back(in[i]);
        out.push_back(5.0);
        out.push_back(in[i + 1]);
    }
    return out;
}

// the points with the given indices of a polyline in DIM 2
inline std::vector<double> Select(const std::vector<double>& in, std::initializer_list<std::size_t> indices) {
    std::vector<double> out;
    for (std::size_t i : indices) {
        out.push_back(in.at(2 * i));
        out.push_back(in.at(2 * i + 1));
    }
    return out;
}

// `points` points whose coordinates are distinct whole numbers, for routines that only count
inline std::vector<double> Numbered(std::size_t points) {
    std::vector<double> out;
    for (std::size_t i = 0; i < points; ++i) {
        out.push_back(static_cast<double>(i));
        out.push_back(static_cast<double>(100 + 3 * i * i % 17));
    }
    return out;
}

// calls f(first, last) with first, last iterators of the given kind over the coordinates `in`
// (converted to float or long long for those kinds)
template <class F>
void WithInput(Kind kind, const std::vector<double>& in, F f) {
    switch (kind) {
        case kFloatArray: {
            std::unique_ptr<float[]> a(new float[in.size() + 1]);
            for (std::size_t i = 0; i < in.size(); ++i) a[i] = ToFloat(in[i]);
            float* first = a.get();
            f(first, first + in.size());
            break;
        }
        case kDoublePointer: {
            const double* first = in.data();
            f(first, first + in.size());
            break;
        }
        case kDoubleVector: {
            const std::vector<double> v(in);
            f(v.begin(), v.end());
            break;
        }
        case kLongLongList: {
            std::list<long long> l;
            for (double x : in) l.push_back(static_cast<long long>(x));
            f(l.cbegin(), l.cend());
            break;
        }
    }
}

// calls routine(first, last, out) on the input of the given kind, with an output `out` that is
// either a back-inserter into a std::vector<double> or a plain double pointer; checks that both
// see the same writes and that the pointer returned is just past the last one written
template <class Routine>
std::vector<double> RunKind(Kind kind, const std::vector<double>& in, Routine routine) {
    std::vector<double> collected;
    std::vector<double> buffer(in.size() + 8, -12345.0);
    std::ptrdiff_t returned = -1;
    WithInput(kind, in, [&](auto first, auto last) {
        routine(first, last, std::back_inserter(collected));
        returned = routine(first, last, buffer.data()) - buffer.data();
    });
    EXPECT_EQ(returned, static_cast<std::ptrdiff_t>(collected.size())) << "returned iterator, " << KindName(kind);
    if (returned == static_cast<std::ptrdiff_t>(collected.size())) {
        for (std::size_t i = 0; i < collected.size(); ++i) {
            const bool same = buffer[i] == collected[i] || (std::isnan(buffer[i]) && std::isnan(collected[i]));
            EXPECT_TRUE(same) << "coordinate " << i << " differs between the two outputs, " << KindName(kind);
        }
    }
    return collected;
}

// runs routine(Dim<DIM>{}, first, last, result) on each kind, in DIM 2 and, with the points lifted
// by Lift, in DIM 3, and expects the points `out` (as the kind stores them) in both
template <class Routine>
void ExpectOnKinds(const std::vector<Kind>& kinds, const std::vector<double>& in, const std::vector<double>& out,
                   Routine routine, bool alsoDim3 = true) {
    for (Kind kind : kinds) {
        SCOPED_TRACE(KindName(kind));
        EXPECT_EQ(RunKind(kind, in,
                          [&](auto first, auto last, auto result) { return routine(Dim<2>{}, first, last, result); }),
                  Stored(kind, out))
            << "DIM 2";
        if (alsoDim3 && in.size() % 2 == 0) {
            EXPECT_EQ(
                RunKind(kind, Lift(in),
                        [&](auto first, auto last, auto result) { return routine(Dim<3>{}, first, last, result); }),
                Stored(kind, Lift(out)))
                << "DIM 3";
        }
    }
}

// an output iterator that counts its writes and throws std::runtime_error at the write with
// index `throwAt` (0 for the first); the count is shared by all copies
class ThrowingOutput {
public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    ThrowingOutput(std::size_t throwAt, std::size_t* writes) : throwAt(throwAt), writes(writes) {}

    ThrowingOutput& operator*() { return *this; }
    ThrowingOutput& operator++() { return *this; }
    ThrowingOutput operator++(int) { return *this; }
    template <class T>
    ThrowingOutput& operator=(const T&) {
        if (*writes == throwAt) throw std::runtime_error("write failed");
        ++*writes;
        return *this;
    }

private:
    std::size_t throwAt;
    std::size_t* writes;
};

// a random walk of `points` points in the plane, seeded, with coordinates that are whole numbers
// when `integral` (small enough that no square of a difference overflows), otherwise with
// fractions; a few points repeat their predecessor so that ties and zero-length segments occur
inline std::vector<double> RandomPolyline(std::uint32_t seed, std::size_t points, bool integral, unsigned dim = 2) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> stepDist(-20, 20);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::uniform_int_distribution<int> repeat(0, 15);
    std::vector<double> coords;
    coords.reserve(points * dim);
    std::vector<double> at(dim, 0.0);
    for (std::size_t i = 0; i < points; ++i) {
        if (i == 0 || repeat(rng) != 0) {
            for (unsigned d = 0; d < dim; ++d) {
                double step = stepDist(rng);
                if (!integral) step += std::round(fraction(rng) * 64.0) / 64.0;  // exact in float
                at[d] += step;
            }
        }
        coords.insert(coords.end(), at.begin(), at.end());
    }
    return coords;
}

// whether `out` is an ordered selection of whole points of `in`, each used at most once; NaN
// coordinates match NaN coordinates
inline ::testing::AssertionResult IsSelection(const std::vector<double>& in, const std::vector<double>& out,
                                              unsigned dim) {
    if (out.size() % dim != 0)
        return ::testing::AssertionFailure() << "partial point: " << out.size() << " coordinates";
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    std::size_t i = 0;
    for (std::size_t o = 0; o < out.size(); o += dim) {
        for (;; i += dim) {
            if (i + dim > in.size()) {
                return ::testing::AssertionFailure() << "output point " << o / dim << " is not a later input point";
            }
            bool match = true;
            for (unsigned d = 0; d < dim; ++d) match = match && same(in[i + d], out[o + d]);
            if (match) break;
        }
        i += dim;
    }
    return ::testing::AssertionSuccess();
}

// whether `out` starts with the first point of `in` and ends with its last point
inline ::testing::AssertionResult KeepsEnds(const std::vector<double>& in, const std::vector<double>& out,
                                            unsigned dim) {
    if (out.size() < 2 * dim) return ::testing::AssertionFailure() << "fewer than two points";
    for (unsigned d = 0; d < dim; ++d) {
        if (out[d] != in[d]) return ::testing::AssertionFailure() << "first point not kept first";
        if (out[out.size() - dim + d] != in[in.size() - dim + d]) {
            return ::testing::AssertionFailure() << "last point not kept last";
        }
    }
    return ::testing::AssertionSuccess();
}

// whether two lists of coordinates are the same, a NaN equal to a NaN
inline bool SameValues(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    }
    return true;
}

// whether point `point` of `in`, points of `dim` coordinates, is finite
inline bool FinitePointAt(const std::vector<double>& in, std::size_t point, unsigned dim) {
    for (unsigned d = 0; d < dim; ++d) {
        if (!std::isfinite(in[point * dim + d])) return false;
    }
    return true;
}

// The shapes of non-finite points the rule of core.h is tested on, put into `in` (points of `dim`
// coordinates, at least eight of them): 0 a NaN first point, 1 a NaN last point, 2 one NaN inside,
// 3 a run of three NaN points, 4 +infinity and -infinity in one coordinate each of two points, 5
// NaN second and second to last (runs of one point at the ends), 6 every other point NaN over a
// stretch (runs of one point), 7 a NaN in one coordinate here and there and an infinity, 8 every
// point NaN, 9 two NaN points side by side at each end.
inline std::vector<double> WithNonFinite(std::vector<double> in, unsigned shape, unsigned dim = 2) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::size_t n = in.size() / dim;
    const auto set = [&](std::size_t point, unsigned d, double value) { in[point * dim + d % dim] = value; };
    const auto nanPoint = [&](std::size_t point) {
        for (unsigned d = 0; d < dim; ++d) set(point, d, nan);
    };
    switch (shape % 10) {
        case 0:
            nanPoint(0);
            break;
        case 1:
            nanPoint(n - 1);
            break;
        case 2:
            nanPoint(n / 2);
            break;
        case 3:
            for (std::size_t i = n / 3; i < n / 3 + 3; ++i) nanPoint(i);
            break;
        case 4:
            set(n / 4, 0, inf);
            set(2 * n / 3, 1, -inf);
            break;
        case 5:
            nanPoint(1);
            nanPoint(n - 2);
            break;
        case 6:
            for (std::size_t i = n / 4; i < n / 2; i += 2) nanPoint(i);
            break;
        case 7:
            for (std::size_t i = 3; i < n; i += 7) set(i, static_cast<unsigned>(i), nan);
            set(n / 2 + 1, 0, -inf);
            break;
        case 8:
            for (std::size_t i = 0; i < n; ++i) nanPoint(i);
            break;
        default:
            nanPoint(0);
            nanPoint(1);
            nanPoint(n - 2);
            nanPoint(n - 1);
            break;
    }
    return in;
}

// calls run(start, count) for each maximal run of finite points of `in` and point(i) for each
// point with a non-finite coordinate, in input order
template <class Run, class Point>
void ForEachRunOf(const std::vector<double>& in, unsigned dim, Run run, Point point) {
    const std::size_t n = in.size() / dim;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i < n && FinitePointAt(in, i, dim)) continue;
        if (start < i) run(start, i - start);
        if (i < n) point(i);
        start = i + 1;
    }
}

// the coordinates of the points [start, start + count) of `in`
inline std::vector<double> PointsOf(const std::vector<double>& in, std::size_t start, std::size_t count, unsigned dim) {
    return std::vector<double>(in.begin() + static_cast<std::ptrdiff_t>(start * dim),
                               in.begin() + static_cast<std::ptrdiff_t>((start + count) * dim));
}

// the indices of the points every simplification keeps by the rule: the two ends, every point with
// a non-finite coordinate and every finite point next to one
inline std::vector<std::size_t> MustKeep(const std::vector<double>& in, unsigned dim) {
    const std::size_t n = in.size() / dim;
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < n; ++i) {
        const bool bound = !FinitePointAt(in, i, dim) || (i > 0 && !FinitePointAt(in, i - 1, dim)) ||
                           (i + 1 < n && !FinitePointAt(in, i + 1, dim));
        if (bound || i == 0 || i + 1 == n) keep.push_back(i);
    }
    return keep;
}

}  // namespace lomir::test
