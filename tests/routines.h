// SPDX-License-Identifier: MIT
#pragma once

// The one list of lomir's routines, from which the tests, the fuzzers (fuzz/), the benchmark
// (bench/) and the stress program (stress/) take the routines they run. A routine is one entry of
// kRoutines: its name, what it takes besides its input and output, whether it needs bidirectional
// iterators, what it may allocate, and its call. The call works on any input kind, in any DIM,
// through any output the routine takes: coordinates through a back-inserter or a pointer, and
// kept indices through lomir::Indices for every entry whose kTakesIndices is set (TakesIndices).
//
// The downsamplers of plot series (Series{}) take DIM 1 and 2 alone (TakesDim), and their count is
// the most points they keep (Count::kAtMost).
//
// Adding a routine adds its entry here; each consumer then runs it with the arguments it uses for
// every routine (`Typical`), or draws them (the fuzzers, the property tests).

#include <lomir/lomir.h>

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace lomir::routines {

// what a routine's unsigned count counts
enum class Count {
    kNone,    // it takes no count
    kStep,    // keep every n-th point (Nth point)
    kWindow,  // the points of a window (Lang's look-ahead)
    kPasses,  // the most passes (Perpendicular distance, repeated)
    kKept,    // the points to keep (the Douglas-Peucker variant, Visvalingam-Whyatt by count)
    kAtMost,  // the most points to keep (the downsamplers of plot series)
};

// what a routine takes besides its input and its output, and which counts let it simplify
struct Takes {
    bool tolerance;    // a distance tolerance in the input's value type
    bool maximum;      // a second one, larger as a rule (Opheim's max_tol)
    bool area;         // an area tolerance, a double
    Count count;       // what its unsigned count counts
    unsigned least;    // the smallest count that simplifies
    bool belowPoints;  // whether the count must also be below the point count

    // whether a run with this count on `points` points gets past the routine's validation, the
    // tolerances and the area being neither 0 nor NaN
    constexpr bool Simplifies(unsigned countArgument, std::size_t points) const {
        if (points < 3) return false;
        if (count == Count::kNone) return true;
        return countArgument >= least && (!belowPoints || countArgument < points);
    }
};

constexpr Takes kTolerance{true, false, false, Count::kNone, 0, false};
constexpr Takes kTwoTolerances{true, true, false, Count::kNone, 0, false};
constexpr Takes kToleranceAndPasses{true, false, false, Count::kPasses, 1, false};
constexpr Takes kToleranceAndWindow{true, false, false, Count::kWindow, 2, false};
constexpr Takes kStep{false, false, false, Count::kStep, 2, false};
constexpr Takes kKept{false, false, false, Count::kKept, 2, true};
constexpr Takes kArea{false, false, true, Count::kNone, 0, false};
constexpr Takes kAtMostThree{false, false, false, Count::kAtMost, 3, true};
constexpr Takes kAtMostFour{false, false, false, Count::kAtMost, 4, true};

// the arguments of one run, the tolerances in the input's value type T; a routine reads the ones
// it takes
template <class T>
struct Arguments {
    T tol;
    T maxTol;
    double area;
    unsigned count;
};

// a typical run's arguments as a consumer chooses them for every routine; each routine takes
// what it needs, its count by what the count counts
struct Typical {
    double tol;       // a distance tolerance
    double maxTol;    // a second, larger one
    double area;      // an area tolerance
    unsigned step;    // Count::kStep
    unsigned window;  // Count::kWindow
    unsigned passes;  // Count::kPasses
    unsigned kept;    // Count::kKept

    // the same run with another tolerance, number of passes or number of points kept
    Typical WithTol(double value) const { return With(&Typical::tol, value); }
    Typical WithPasses(unsigned value) const { return With(&Typical::passes, value); }
    Typical WithKept(unsigned value) const { return With(&Typical::kept, value); }

    template <class Field, class Value>
    Typical With(Field Typical::*field, Value value) const {
        Typical t = *this;
        t.*field = value;
        return t;
    }
};

// a double in the value type T: out-of-range values become infinities for float (a plain
// conversion would be undefined behaviour), and an integer type truncates toward zero
template <class T>
T ValueOf(double value) {
    if constexpr (std::is_same_v<T, float>) {
        constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
        if (value > largest) return std::numeric_limits<float>::infinity();
        if (value < -largest) return -std::numeric_limits<float>::infinity();
        return static_cast<float>(value);
    } else {
        return static_cast<T>(value);
    }
}

// what a routine may allocate during one call, for `coordinates` input values of `size` bytes
// each, making `points` points, with `count` its count argument
struct Budget {
    const char* what;
    double (*bytes)(double coordinates, double points, double size, double count);  // null: nothing

    constexpr bool Allocates() const { return bytes != nullptr; }
    double Bytes(double coordinates, double points, double size, double count) const {
        return bytes != nullptr ? bytes(coordinates, points, size, count) : 0.0;
    }
};

constexpr double kMiB = 1024.0 * 1024.0;

constexpr Budget kNothing{"nothing", nullptr};
constexpr Budget kTwoValueArrays{"two arrays of the value type",
                                 [](double n, double, double size, double) { return 2.0 * n * size; }};
// the stack of pending parts holds a part per level of the split tree: 1 MiB is 65536 levels
constexpr Budget kValueArrayFlagsStack{"value array + 1 byte/point + 1 MiB stack",
                                       [](double n, double p, double size, double) { return n * size + p + kMiB; }};
// Visvalingam-Whyatt: up to 65536 points a record per point (its coordinates in double and two
// links, 8 * DIM + 8 bytes) and a tree of the measures (up to 40 bytes); longer lines a measure
// (8 bytes) and about one recorded removal (24 bytes) per point, buffers for a block and, unless
// the input is contiguous doubles, its coordinates in double. In two dimensions at most the
// coordinates in double and 52 bytes per point.
constexpr Budget kEliminationRecords{"coordinates in double + 52 bytes/point",
                                     [](double n, double p, double, double) { return 8.0 * n + 52.0 * p; }};
// the queue holds at most `count` records of at most 40 bytes, and growing its array by doubling
// needs up to three times that for a moment
// the downsamplers: a copy of input that is not contiguous; MinMaxLTTB also holds the points its
// MinMax step keeps (at most kSeriesRatio * count of them and six per gap, as an index and x, y in
// double, the indices' vector growing by doubling)
constexpr Budget kSeriesCopy{"a copy of input that is not contiguous",
                             [](double n, double, double size, double) { return n * size; }};
constexpr unsigned kSeriesRatio = 4;
constexpr Budget kSeriesPreselection{"a copy of input that is not contiguous + 40 bytes per preselected point",
                                     [](double n, double p, double size, double count) {
                                         return n * size + 40.0 * (kSeriesRatio * count + 6.0 * p / 2.0) + 1024.0;
                                     }};
constexpr Budget kValueArrayFlagsQueue{
    "value array + 1 byte/point + queue",
    [](double n, double p, double size, double count) { return n * size + p + 3.0 * count * 40.0; }};

// one routine: see the top of this file
template <class Call, bool Bidirectional, bool Indices = true, bool Series = false>
struct Routine {
    // whether it needs bidirectional iterators (forward ones otherwise)
    static constexpr bool kBidirectional = Bidirectional;
    // whether it reads plot series: DIM 1 (y) and DIM 2 (x, y) only, x the time
    static constexpr bool kSeries = Series;
    // whether its call takes lomir::Indices as its result
    static constexpr bool kTakesIndices = Indices;

    const char* name;    // its name in test, benchmark and fuzz reports: SimplifyDouglasPeucker is "DouglasPeucker"
    const char* title;   // as a person writes it: "Douglas-Peucker"
    const char* target;  // its fuzz target, fuzz/<target>_fuzz
    Takes takes;
    Budget budget;
    Call call;  // call(Dim<DIM>{}, first, last, Arguments<value type>, result) returns the advanced result

    // the arguments of the typical run `t` in the value type T
    template <class T>
    Arguments<T> ArgumentsFor(const Typical& t) const {
        unsigned count = 0;
        switch (takes.count) {
            case Count::kNone:
                break;
            case Count::kStep:
                count = t.step;
                break;
            case Count::kWindow:
                count = t.window;
                break;
            case Count::kPasses:
                count = t.passes;
                break;
            case Count::kKept:
            case Count::kAtMost:
                count = t.kept;
                break;
        }
        return {ValueOf<T>(t.tol), ValueOf<T>(t.maxTol), t.area, count};
    }
};

template <unsigned DIM>
using Dim = std::integral_constant<unsigned, DIM>;

// the iterators a routine needs, and (Series) whether it reads plot series, forward
struct Forward {
    static constexpr bool kBidirectional = false;
    static constexpr bool kSeries = false;
};
struct Bidirectional {
    static constexpr bool kBidirectional = true;
    static constexpr bool kSeries = false;
};
struct Series {
    static constexpr bool kBidirectional = false;
    static constexpr bool kSeries = true;
};

template <class Iterators, class Call>
constexpr Routine<Call, Iterators::kBidirectional, true, Iterators::kSeries> Define(const char* name, const char* title,
                                                                                    const char* target, Takes takes,
                                                                                    Iterators, Budget budget,
                                                                                    Call call) {
    return {name, title, target, takes, budget, call};
}

// whether the routine r, of type R, needs bidirectional iterators: if constexpr (NeedsBidirectional<decltype(r)>)
template <class R>
constexpr bool NeedsBidirectional = std::decay_t<R>::kBidirectional;

// whether the call of the routine r, of type R, takes lomir::Indices: if constexpr (TakesIndices<decltype(r)>)
template <class R>
constexpr bool TakesIndices = std::decay_t<R>::kTakesIndices;

// whether the routine r, of type R, runs in DIM: the downsamplers of plot series take DIM 1 and 2
// alone, every other routine any DIM: if constexpr (TakesDim<decltype(r), 3>)
template <class R, unsigned DIM>
constexpr bool TakesDim = !std::decay_t<R>::kSeries || DIM <= 2;

// whether the routine r, of type R, reads plot series
template <class R>
constexpr bool ReadsSeries = std::decay_t<R>::kSeries;

// a routine's call as one expression of DIM, first, last, the arguments a and result
#define LOMIR_CALL(expression)                                        \
    [](auto dim, auto first, auto last, const auto& a, auto result) { \
        constexpr unsigned DIM = decltype(dim)::value;                \
        (void)a;                                                      \
        return expression;                                            \
    }

// clang-format off
inline constexpr auto kRoutines = std::make_tuple(
    Define("NthPoint", "Nth point", "nth_point", kStep, Forward{}, kNothing,
           LOMIR_CALL(lomir::SimplifyNthPoint<DIM>(first, last, a.count, result))),
    Define("RadialDistance", "Radial distance", "radial_distance", kTolerance, Forward{}, kNothing,
           LOMIR_CALL(lomir::SimplifyRadialDistance<DIM>(first, last, a.tol, result))),
    Define("PerpendicularDistance", "Perpendicular distance", "perpendicular_distance", kTolerance, Forward{}, kNothing,
           LOMIR_CALL(lomir::SimplifyPerpendicularDistance<DIM>(first, last, a.tol, result))),
    Define("PerpendicularDistanceRepeated", "Perpendicular distance, repeated", "perpendicular_distance_repeated",
           kToleranceAndPasses, Forward{}, kTwoValueArrays,
           LOMIR_CALL(lomir::SimplifyPerpendicularDistance<DIM>(first, last, a.tol, a.count, result))),
    Define("ReumannWitkam", "Reumann-Witkam", "reumann_witkam", kTolerance, Forward{}, kNothing,
           LOMIR_CALL(lomir::SimplifyReumannWitkam<DIM>(first, last, a.tol, result))),
    Define("Opheim", "Opheim", "opheim", kTwoTolerances, Forward{}, kNothing,
           LOMIR_CALL(lomir::SimplifyOpheim<DIM>(first, last, a.tol, a.maxTol, result))),
    Define("Lang", "Lang", "lang", kToleranceAndWindow, Bidirectional{}, kNothing,
           LOMIR_CALL(lomir::SimplifyLang<DIM>(first, last, a.tol, a.count, result))),
    Define("DouglasPeucker", "Douglas-Peucker", "douglas_peucker", kTolerance, Forward{}, kValueArrayFlagsStack,
           LOMIR_CALL(lomir::SimplifyDouglasPeucker<DIM>(first, last, a.tol, result))),
    Define("DouglasPeuckerClassic", "Douglas-Peucker, classic", "douglas_peucker_classic", kTolerance, Forward{},
           kValueArrayFlagsStack, LOMIR_CALL(lomir::SimplifyDouglasPeuckerClassic<DIM>(first, last, a.tol, result))),
    Define("DouglasPeuckerVariant", "Douglas-Peucker variant", "douglas_peucker_variant", kKept, Forward{},
           kValueArrayFlagsQueue,
           LOMIR_CALL(lomir::SimplifyDouglasPeuckerVariant<DIM>(first, last, a.count, result))),
    Define("VisvalingamWhyatt", "Visvalingam-Whyatt", "visvalingam_whyatt", kArea, Forward{}, kEliminationRecords,
           LOMIR_CALL(lomir::SimplifyVisvalingamWhyatt<DIM>(first, last, a.area, result))),
    Define("VisvalingamWhyattCount", "Visvalingam-Whyatt by count", "visvalingam_whyatt_count", kKept, Forward{},
           kEliminationRecords, LOMIR_CALL(lomir::SimplifyVisvalingamWhyattCount<DIM>(first, last, a.count, result))),
    Define("DownsampleMinMax", "MinMax", "downsample_min_max", kAtMostThree, Series{}, kSeriesCopy,
           LOMIR_CALL(lomir::DownsampleMinMax<DIM>(first, last, a.count, result))),
    Define("DownsampleM4", "M4", "downsample_m4", kAtMostFour, Series{}, kSeriesCopy,
           LOMIR_CALL(lomir::DownsampleM4<DIM>(first, last, a.count, result))),
    Define("DownsampleLttb", "LTTB", "downsample_lttb", kAtMostThree, Series{}, kSeriesCopy,
           LOMIR_CALL(lomir::DownsampleLttb<DIM>(first, last, a.count, result))),
    Define("DownsampleMinMaxLttb", "MinMaxLTTB", "downsample_min_max_lttb", kAtMostThree, Series{},
           kSeriesPreselection,
           LOMIR_CALL(lomir::DownsampleMinMaxLttb<DIM>(first, last, a.count, kSeriesRatio, result))));
// clang-format on

#undef LOMIR_CALL

constexpr std::size_t kRoutineCount = std::tuple_size_v<std::remove_const_t<decltype(kRoutines)>>;

// calls f(routine) for every routine, in the order of kRoutines
template <class F>
void ForEachRoutine(F&& f) {
    std::apply([&](const auto&... routine) { (f(routine), ...); }, kRoutines);
}

// the fuzz targets of kRoutines, in its order
inline constexpr auto kTargets = std::apply(
    [](const auto&... routine) { return std::array<std::string_view, sizeof...(routine)>{routine.target...}; },
    kRoutines);

// the index in kRoutines of the routine whose fuzz target is `target`, or kRoutineCount
constexpr std::size_t IndexOfTarget(std::string_view target) {
    for (std::size_t i = 0; i < kRoutineCount; ++i) {
        if (kTargets[i] == target) return i;
    }
    return kRoutineCount;
}

}  // namespace lomir::routines
