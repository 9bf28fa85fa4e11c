// SPDX-License-Identifier: MIT
#pragma once

// What every lomir fuzzer shares: the bytes choose DIM (1 to 4), the input kind, the parameters
// and the coordinates; a routine then runs on that input, its output is checked against the
// conventions of core.h and its kept indices (lomir::Indices) against its coordinates. A broken
// invariant prints what went wrong and aborts, so libFuzzer keeps the input as a crash.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <type_traits>
#include <vector>

#include "routines.h"

namespace lomir::fuzz {

template <unsigned DIM>
using Dim = std::integral_constant<unsigned, DIM>;

template <class It>
using ValueOf = std::remove_cv_t<typename std::iterator_traits<It>::value_type>;

// the input kinds the program runs every routine on; the two double kinds always run together
enum class Kind : unsigned { kFloatArray, kDoubleStorage, kLongLongList };

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "lomir fuzz: invariant broken: %s\n", what);
    std::abort();
}

inline void Expect(bool condition, const char* what) {
    if (!condition) Fail(what);
}

// prints a polyline's coordinates to stderr, to explain a failure
template <class T>
void Print(const char* name, const std::vector<T>& coords) {
    std::fprintf(stderr, "%s (%zu):", name, coords.size());
    for (T v : coords) {
        if constexpr (std::is_floating_point_v<T>) {
            std::fprintf(stderr, " %.17g", static_cast<double>(v));
        } else {
            std::fprintf(stderr, " %lld", static_cast<long long>(v));
        }
    }
    std::fprintf(stderr, "\n");
}

// bit-for-bit equality, so that NaNs compare equal to themselves and -0 differs from 0
inline bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool Same(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!Same(a[i], b[i])) return false;
    }
    return true;
}

// one coordinate (or tolerance) of type T: small whole numbers (many duplicates and collinear
// points), repeats of earlier values, special values (NaN, infinities, extremes, denormals) and
// raw bit patterns
template <class T>
T Value(FuzzedDataProvider& data, const std::vector<T>& earlier) {
    const auto selector = data.ConsumeIntegral<std::uint8_t>();
    switch (selector % 8) {
        case 0:
        case 1:
        case 2:
            return static_cast<T>(data.ConsumeIntegralInRange<int>(-8, 8));
        case 3:
            if (!earlier.empty()) return earlier[data.ConsumeIntegralInRange<std::size_t>(0, earlier.size() - 1)];
            return T(0);
        case 4:
            if constexpr (std::is_floating_point_v<T>) {
                constexpr T specials[] = {std::numeric_limits<T>::quiet_NaN(),
                                          std::numeric_limits<T>::infinity(),
                                          -std::numeric_limits<T>::infinity(),
                                          std::numeric_limits<T>::max(),
                                          std::numeric_limits<T>::lowest(),
                                          std::numeric_limits<T>::min(),
                                          std::numeric_limits<T>::denorm_min(),
                                          -std::numeric_limits<T>::denorm_min(),
                                          T(-0.0),
                                          T(1e18),
                                          T(-1e18),
                                          T(1e-6),
                                          T(3e19),
                                          T(1.5e-20),
                                          T(16777217.0),
                                          T(0.5)};
                return specials[data.ConsumeIntegral<std::uint8_t>() % std::size(specials)];
            } else {
                constexpr T specials[] = {std::numeric_limits<T>::max(),
                                          std::numeric_limits<T>::min(),
                                          std::numeric_limits<T>::max() - 1,
                                          std::numeric_limits<T>::min() + 1,
                                          T(3037000499LL),  // the largest square that fits
                                          T(3037000500LL),  // the smallest square that wraps
                                          T(-3037000500LL),
                                          T(1LL << 32),
                                          -T(1LL << 32),
                                          T(1LL << 31),
                                          T((1LL << 29) - 1),
                                          T(16777217LL),
                                          T(-16777217LL),
                                          T(0),
                                          T(1),
                                          T(-1)};
                return specials[data.ConsumeIntegral<std::uint8_t>() % std::size(specials)];
            }
        case 5:
            if constexpr (std::is_floating_point_v<T>) {
                return static_cast<T>(data.ConsumeIntegral<std::int16_t>()) / T(16);
            } else {
                return static_cast<T>(data.ConsumeIntegral<std::int16_t>());
            }
        case 6:
            if constexpr (std::is_floating_point_v<T>) {
                return static_cast<T>(data.ConsumeIntegral<std::int32_t>()) * T(1024);
            } else {
                return static_cast<T>(data.ConsumeIntegral<std::int32_t>());
            }
        default: {
            // raw bits: any float, double or long long at all
            T value{};
            const auto bytes = data.ConsumeBytes<unsigned char>(sizeof(T));
            if (!bytes.empty()) std::memcpy(&value, bytes.data(), bytes.size());
            return value;
        }
    }
}

// an unsigned count: small, near the point count, or anything up to the largest unsigned
struct CountChoice {
    unsigned mode;
    unsigned raw;
    unsigned Resolve(std::size_t pointCount) const {
        switch (mode % 4) {
            case 0:
                return raw % 12;
            case 1: {
                const long long near = static_cast<long long>(pointCount) + static_cast<long long>(raw % 7) - 3;
                return near < 0 ? 0u : static_cast<unsigned>(near);
            }
            case 2:
                return raw;
            default:
                return std::numeric_limits<unsigned>::max() - raw % 3;
        }
    }
};

// the parameters of one run, drawn in the input's value type, and an area (a double) for the
// routines that take one
template <class T>
struct Parameters {
    T tol[2];
    CountChoice count[2];
    double area;
};

template <class T>
Parameters<T> ConsumeParameters(FuzzedDataProvider& data, bool area) {
    Parameters<T> p{};
    const std::vector<T> none;
    p.tol[0] = Value<T>(data, none);
    p.tol[1] = Value<T>(data, none);
    for (CountChoice& c : p.count) {
        c.mode = data.ConsumeIntegral<std::uint8_t>();
        c.raw = data.ConsumeIntegral<unsigned>();
    }
    if (area) p.area = Value<double>(data, {});
    return p;
}

// the coordinates: whole points usually, a partial last point now and then
template <class T>
std::vector<T> ConsumeCoordinates(FuzzedDataProvider& data, unsigned dim, bool wholePoints, std::size_t limit) {
    std::vector<T> coords;
    while (data.remaining_bytes() > 0 && coords.size() < limit) coords.push_back(Value<T>(data, coords));
    if (wholePoints) coords.resize(coords.size() - coords.size() % dim);
    return coords;
}

template <class T>
std::vector<double> Widened(const std::vector<T>& coords) {
    return std::vector<double>(coords.begin(), coords.end());
}

// a point count and each point's coordinates, widened to double as every write widens them
struct Polyline {
    unsigned dim;
    std::vector<double> coords;
    std::size_t Points() const { return coords.size() / dim; }
    bool Whole() const { return coords.size() % dim == 0; }
    bool SamePoint(std::size_t i, const std::vector<double>& other, std::size_t j) const {
        for (unsigned d = 0; d < dim; ++d) {
            if (!Same(coords[i * dim + d], other[j * dim + d])) return false;
        }
        return true;
    }
};

// the output is the unchanged input, or an ordered selection of whole input points, each at
// most once, starting with the first and ending with the last; returns true for a selection that
// is not the whole input
inline bool ExpectSelection(const Polyline& in, const std::vector<double>& out) {
    if (Same(in.coords, out)) return false;
    Expect(in.Whole(), "partial points were not copied unchanged");
    Expect(out.size() % in.dim == 0, "output is not made of whole points");
    const std::size_t n = in.Points();
    const std::size_t m = out.size() / in.dim;
    Expect(n >= 3, "fewer than three points were not copied unchanged");
    Expect(m >= 2, "a simplification has fewer than two points");
    Expect(m <= n, "more points written than read");
    Expect(in.SamePoint(0, out, 0), "the first point is not written first");
    Expect(in.SamePoint(n - 1, out, m - 1), "the last point is not written last");
    // earliest matching: output point j goes to the first input point after the previous match
    std::size_t i = 0;
    for (std::size_t j = 1; j + 1 < m; ++j) {
        ++i;
        while (i < n - 1 && !in.SamePoint(i, out, j)) ++i;
        Expect(i < n - 1, "an interior output point is no later input point, or comes twice");
    }
    return true;
}

// where one routine's outputs go: a back-inserter into a vector, and a plain pointer into a heap
// array with room for exactly the input's coordinates (so that any excess write is caught), whose
// returned position must be just past the last write
struct Outputs {
    std::vector<double> inserted;
    std::vector<double> pointed;
};

template <class Routine, class It>
Outputs RunBoth(Routine& routine, It first, It last, std::size_t coordinateCount) {
    Outputs o;
    routine(first, last, std::back_inserter(o.inserted));
    std::unique_ptr<double[]> buffer(new double[coordinateCount + 1]);
    double* const end = routine(first, last, buffer.get());
    Expect(end >= buffer.get() && end <= buffer.get() + coordinateCount, "returned pointer out of range");
    o.pointed.assign(buffer.get(), end);
    Expect(Same(o.inserted, o.pointed), "a back-inserter and a pointer saw different writes");
    return o;
}

// the routine's kept indices on [first, last), through lomir::Indices into a back-inserter and into
// an array with room for one index per point (whose returned end must follow the last index
// written): the same indices both ways, each greater than the one before and naming a point of
// `in` (a partial last one included), and the coordinates of those points exactly `out`, what the
// routine wrote as coordinates
template <class Routine, class It>
void ExpectIndices(Routine& routine, It first, It last, const Polyline& in, const std::vector<double>& out) {
    std::vector<std::size_t> kept;
    routine(first, last, lomir::Indices(std::back_inserter(kept)));
    const std::size_t points = (in.coords.size() + in.dim - 1) / in.dim;
    std::unique_ptr<std::size_t[]> buffer(new std::size_t[points + 1]);
    std::size_t* const end = routine(first, last, lomir::Indices(buffer.get())).base();
    Expect(end >= buffer.get() && end <= buffer.get() + points, "returned index pointer out of range");
    Expect(std::equal(kept.begin(), kept.end(), buffer.get(), end),
           "a back-inserter and a pointer saw different indices");
    std::vector<double> gathered;
    for (std::size_t j = 0; j < kept.size(); ++j) {
        Expect(kept[j] < points, "a kept index names no point");
        Expect(j == 0 || kept[j] > kept[j - 1], "kept indices not increasing");
        for (std::size_t c = kept[j] * in.dim; c < (kept[j] + 1) * in.dim && c < in.coords.size(); ++c)
            gathered.push_back(in.coords[c]);
    }
    if (!Same(gathered, out)) {
        Print("in", in.coords);
        Print("out", out);
        Print("points of the kept indices", gathered);
        Fail("the kept indices name other points than the coordinates written");
    }
}

// calls f(first, last) on the input `in` of the given kind, rebuilt from its widened coordinates
// (exact, unless a long long lies beyond 2^53: then f is not called and false returned)
template <class F>
bool WithInputOf(Kind kind, const Polyline& in, const F& f) {
    switch (kind) {
        case Kind::kFloatArray: {
            const std::vector<float> values(in.coords.begin(), in.coords.end());
            f(values.data(), values.data() + values.size());
            return true;
        }
        case Kind::kDoubleStorage:
            f(in.coords.begin(), in.coords.end());
            return true;
        case Kind::kLongLongList: {
            std::list<long long> values;
            for (double v : in.coords) {
                if (!(v > -9007199254740992.0 && v < 9007199254740992.0)) return false;
                values.push_back(static_cast<long long>(v));
            }
            f(values.cbegin(), values.cend());
            return true;
        }
    }
    return false;
}

// whether point i of `in` is finite
inline bool FiniteAt(const Polyline& in, std::size_t i) {
    for (unsigned d = 0; d < in.dim; ++d) {
        if (!std::isfinite(in.coords[i * in.dim + d])) return false;
    }
    return true;
}

// the indices of the points every simplification of whole points keeps by the rule of core.h: the
// two ends, every point with a non-finite coordinate and every finite point next to one
inline std::vector<std::size_t> MustKeep(const Polyline& in) {
    const std::size_t n = in.Points();
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < n; ++i) {
        const bool bound = !FiniteAt(in, i) || (i > 0 && !FiniteAt(in, i - 1)) || (i + 1 < n && !FiniteAt(in, i + 1));
        if (bound || i == 0 || i + 1 == n) keep.push_back(i);
    }
    return keep;
}

// whether every point of `in` is finite
inline bool AllFinite(const Polyline& in) {
    for (double v : in.coords) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// the points of `in` from `start`, `count` of them
inline Polyline PointsOf(const Polyline& in, std::size_t start, std::size_t count) {
    return Polyline{in.dim,
                    std::vector<double>(in.coords.begin() + static_cast<std::ptrdiff_t>(start * in.dim),
                                        in.coords.begin() + static_cast<std::ptrdiff_t>((start + count) * in.dim))};
}

// runs `routine(first, last, parameters, result)` on the input the bytes describe and checks the
// selection invariant, and with `Indices` its kept indices against its coordinates;
// `extra(dim, kind, input, parameters, output)` adds the routine's own checks
template <unsigned DIM, bool Indices, class Routine, class Extra>
void RunKind(FuzzedDataProvider& data, Kind kind, bool wholePoints, bool area, Routine routine, Extra extra) {
    constexpr std::size_t limit = 4096;
    const auto check = [&](const auto& params, const Polyline& in, const std::vector<double>& out) {
        ExpectSelection(in, out);
        extra(Dim<DIM>{}, kind, in, params, out);
    };
    switch (kind) {
        case Kind::kFloatArray: {
            const auto params = ConsumeParameters<float>(data, area);
            std::vector<float> coords = ConsumeCoordinates<float>(data, DIM, wholePoints, limit);
            const Polyline in{DIM, Widened(coords)};
            auto bound = [&](auto first, auto last, auto result) {
                return routine(Dim<DIM>{}, first, last, params, result);
            };
            // a plain array of float, as the program's "float []"
            std::unique_ptr<float[]> array(new float[coords.size() + 1]);
            std::copy(coords.begin(), coords.end(), array.get());
            float* first = array.get();
            const Outputs o = RunBoth(bound, first, first + coords.size(), coords.size());
            if constexpr (Indices) ExpectIndices(bound, first, first + coords.size(), in, o.inserted);
            Expect(std::equal(coords.begin(), coords.end(), array.get(),
                              [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }),
                   "the input was modified");
            check(params, in, o.inserted);
            break;
        }
        case Kind::kDoubleStorage: {
            const auto params = ConsumeParameters<double>(data, area);
            const std::vector<double> coords = ConsumeCoordinates<double>(data, DIM, wholePoints, limit);
            const Polyline in{DIM, coords};
            auto bound = [&](auto first, auto last, auto result) {
                return routine(Dim<DIM>{}, first, last, params, result);
            };
            const double* pointer = coords.data();
            const Outputs fromPointer = RunBoth(bound, pointer, pointer + coords.size(), coords.size());
            const Outputs fromVector = RunBoth(bound, coords.begin(), coords.end(), coords.size());
            Expect(Same(fromPointer.inserted, fromVector.inserted), "const double* and std::vector<double> differ");
            if constexpr (Indices) {
                ExpectIndices(bound, pointer, pointer + coords.size(), in, fromPointer.inserted);
                ExpectIndices(bound, coords.begin(), coords.end(), in, fromVector.inserted);
            }
            Expect(Same(in.coords, coords), "the input was modified");
            check(params, in, fromVector.inserted);
            break;
        }
        case Kind::kLongLongList: {
            const auto params = ConsumeParameters<long long>(data, area);
            const std::vector<long long> coords = ConsumeCoordinates<long long>(data, DIM, wholePoints, limit);
            const std::list<long long> list(coords.begin(), coords.end());
            const Polyline in{DIM, Widened(coords)};
            auto bound = [&](auto first, auto last, auto result) {
                return routine(Dim<DIM>{}, first, last, params, result);
            };
            const Outputs o = RunBoth(bound, list.cbegin(), list.cend(), coords.size());
            if constexpr (Indices) ExpectIndices(bound, list.cbegin(), list.cend(), in, o.inserted);
            Expect(std::equal(list.begin(), list.end(), coords.begin(), coords.end()), "the input was modified");
            check(params, in, o.inserted);
            break;
        }
    }
}

// the entry of every routine's fuzzer: the first byte picks DIM (1 to `Dims`: 2 for the
// downsamplers of plot series, 4 for the others), the kind and the shape; `area` says whether the
// parameters include an area, `Indices` whether the routine takes lomir::Indices
template <bool Indices, unsigned Dims = 4, class Routine, class Extra>
int Fuzz(const std::uint8_t* bytes, std::size_t size, Routine routine, Extra extra, bool area = false) {
    FuzzedDataProvider data(bytes, size);
    const auto head = data.ConsumeIntegral<std::uint8_t>();
    const unsigned dim = 1 + head % Dims;
    const Kind kind = static_cast<Kind>((head / 4) % 3);
    const bool wholePoints = (head / 16) % 8 != 0;
    switch (dim) {
        case 1:
            RunKind<1, Indices>(data, kind, wholePoints, area, routine, extra);
            break;
        case 2:
            RunKind<2, Indices>(data, kind, wholePoints, area, routine, extra);
            break;
        case 3:
            if constexpr (Dims >= 3) RunKind<3, Indices>(data, kind, wholePoints, area, routine, extra);
            break;
        default:
            if constexpr (Dims >= 4) RunKind<4, Indices>(data, kind, wholePoints, area, routine, extra);
            break;
    }
    return 0;
}

inline const auto kNoExtraChecks = [](auto, Kind, const Polyline&, const auto&, const std::vector<double>&) {};

// the count argument of a run on `points` points
template <class T>
unsigned CountFor(const Parameters<T>& p, std::size_t points) {
    return p.count[0].Resolve(points);
}

// The rule of core.h on a routine of the table that wrote `out` for `in`: where a point is not
// finite, a count form keeps the points every run keeps and, for a count above their number, that
// many; any other routine writes what it writes on each run of finite points alone, with the same
// arguments, the non-finite points between.
template <unsigned DIM, class Entry, class P>
void ExpectTheRule(const Entry& routine, Kind kind, const Polyline& in, const P& p, const std::vector<double>& out) {
    if (!in.Whole() || in.Points() < 3 || AllFinite(in)) return;
    const std::size_t n = in.Points();
    const unsigned count = CountFor(p, n);
    if (routine.takes.count == lomir::routines::Count::kKept) {
        if (!routine.takes.Simplifies(count, n)) return;
        const std::vector<std::size_t> keep = MustKeep(in);
        std::vector<double> kept;
        for (std::size_t i : keep)
            kept.insert(kept.end(), in.coords.begin() + i * DIM, in.coords.begin() + (i + 1) * DIM);
        Expect(out.size() == DIM * std::max<std::size_t>(count, keep.size()),
               "non-finite points: a count form keeps another number of points");
        ExpectSelection(Polyline{DIM, out}, kept);
        return;
    }
    std::vector<double> expected;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i < n && FiniteAt(in, i)) continue;
        if (start < i) {
            WithInputOf(kind, PointsOf(in, start, i - start), [&](auto first, auto last) {
                using T = ValueOf<decltype(first)>;
                // `kind` is the kind of p's value type: the other kinds' calls are never made
                if constexpr (std::is_same_v<T, std::decay_t<decltype(p.tol[0])>>) {
                    routine.call(Dim<DIM>{}, first, last,
                                 lomir::routines::Arguments<T>{p.tol[0], p.tol[1], p.area, count},
                                 std::back_inserter(expected));
                }
            });
        }
        if (i < n) expected.insert(expected.end(), in.coords.begin() + i * DIM, in.coords.begin() + (i + 1) * DIM);
        start = i + 1;
    }
    if (!Same(expected, out)) {
        Print("in", in.coords);
        Print("out", out);
        Print("by runs", expected);
        Fail("non-finite points: not the routine on each run of finite points alone");
    }
}

// The fuzzer of a routine of the table (tests/routines.h): its arguments are drawn as its entry
// says, the tolerances in the value type, the count resolved against the point count, an area
// where it takes one; `extra` adds the routine's own checks to the general ones and the rule for
// non-finite points. Where its call takes lomir::Indices, the kept indices are checked against the
// coordinates on every run.
template <class Entry, class Extra>
int FuzzRoutine(const std::uint8_t* bytes, std::size_t size, const Entry& routine, Extra extra) {
    return Fuzz < lomir::routines::TakesIndices<Entry>,
           lomir::routines::ReadsSeries<Entry>
               ? 2
               : 4 > (
                         bytes, size,
                         [&routine](auto dim, auto first, auto last, const auto& p, auto result) {
                             constexpr unsigned DIM = decltype(dim)::value;
                             using T = ValueOf<decltype(first)>;
                             const unsigned count =
                                 CountFor(p, static_cast<std::size_t>(std::distance(first, last)) / DIM);
                             return routine.call(dim, first, last,
                                                 lomir::routines::Arguments<T>{p.tol[0], p.tol[1], p.area, count},
                                                 result);
                         },
                         [&routine, &extra](auto dim, Kind kind, const Polyline& in, const auto& p,
                                            const std::vector<double>& out) {
                             // the downsamplers of plot series keep their own rule for gaps (their fuzzers check it)
                             if constexpr (!lomir::routines::ReadsSeries<Entry>) {
                                 ExpectTheRule<decltype(dim)::value>(routine, kind, in, p, out);
                             } else {
                                 (void)routine;
                             }
                             extra(dim, kind, in, p, out);
                         },
                         routine.takes.area);
}

// true when every squared distance a routine can form from these coordinates is a number: all
// finite, none so large that a dot product overflows the float the fraction is rounded to, and none
// so small (but not 0) that a squared difference vanishes in float; for long long, small enough
// that no square wraps around. With `betweenFinitePoints`, the points with a non-finite
// coordinate, which split the polyline (core.h), are left out.
inline bool DistancesAreNumbers(Kind kind, const Polyline& in, bool betweenFinitePoints = false) {
    for (std::size_t c = 0; c < in.coords.size(); ++c) {
        const double v = in.coords[c];
        if (kind == Kind::kLongLongList) {
            if (!(std::fabs(v) < 536870912.0)) return false;  // 2^29
        } else {
            if (betweenFinitePoints && in.Whole() && !FiniteAt(in, c / in.dim)) continue;
            if (!std::isfinite(v)) return false;
            if (v != 0.0 && !(std::fabs(v) >= 1e-6 && std::fabs(v) <= 1e18)) return false;
        }
    }
    return true;
}

}  // namespace lomir::fuzz
