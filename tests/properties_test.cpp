// SPDX-License-Identifier: MIT
// Properties every routine keeps on seeded random polylines of the four input kinds, models of
// the repeated and the recursive forms, and inputs that must neither crash nor hang.

#include <lomir/lomir.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <forward_list>
#include <iterator>
#include <limits>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "routines.h"
#include "test_support.h"

namespace {

using namespace lomir::test;

using lomir::routines::Arguments;
using lomir::routines::ForEachRoutine;

// the arguments of one run: tolerances as double (converted to the value type), and the one
// unsigned parameter (n, repeat, look_ahead or count) where the routine has one
struct Params {
    double tol;
    double maxTol;
    double area;
    unsigned count;
};

template <unsigned DIM, class Routine, class It, class Out>
Out Apply(const Routine& r, It first, It last, const Params& p, Out result) {
    using T = ValueOf<It>;
    const Arguments<T> a{As<It>(p.tol), As<It>(p.maxTol), p.area, p.count};
    return r.call(Dim<DIM>{}, first, last, a, result);
}

// the parameters are never 0 here: tolerances and areas are positive
template <class Routine>
Params RandomParams(const Routine& r, std::mt19937& rng, Kind kind, std::size_t points) {
    Params p{};
    if (kind == kLongLongList) {
        p.tol = std::uniform_int_distribution<int>(1, 30)(rng);
        p.maxTol = std::uniform_int_distribution<int>(1, 80)(rng);
    } else {
        p.tol = std::uniform_int_distribution<int>(1, 640)(rng) / 32.0;
        p.maxTol = std::uniform_int_distribution<int>(1, 2560)(rng) / 32.0;
    }
    p.count = std::uniform_int_distribution<unsigned>(0, static_cast<unsigned>(points) + 2)(rng);
    if (r.takes.area) p.area = std::uniform_int_distribution<int>(1, 4000)(rng) / 8.0;
    return p;
}

// the coordinates of the points `kept` of `in` (a partial last point as far as it goes)
std::vector<double> Gathered(const std::vector<double>& in, const std::vector<std::size_t>& kept, unsigned dim) {
    std::vector<double> out;
    for (std::size_t k : kept) {
        for (std::size_t c = k * dim; c < (k + 1) * dim && c < in.size(); ++c) out.push_back(in[c]);
    }
    return out;
}

// The kept indices of `run`, which calls a routine with the result it is given: through
// lomir::Indices into a back-inserter and into an array (whose returned end must follow the last
// index written), each strictly greater than the one before and naming a point of `coordinates`
// coordinates in DIM; the indices of both outputs are expected to be the same.
template <unsigned DIM, class Run>
std::vector<std::size_t> KeptIndices(std::size_t coordinates, Run run) {
    std::vector<std::size_t> kept;
    run(lomir::Indices(std::back_inserter(kept)));
    std::vector<std::size_t> buffer(coordinates / DIM + 2, 12345);
    std::size_t* const end = run(lomir::Indices(buffer.data())).base();
    EXPECT_EQ(std::vector<std::size_t>(buffer.data(), end), kept) << "back-inserter and array";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_LT(kept[i], (coordinates + DIM - 1) / DIM) << "index " << i;
        if (i > 0) {
            EXPECT_GT(kept[i], kept[i - 1]) << "index " << i;
        }
    }
    return kept;
}

// the routine r, run through lomir::Indices on the input of `kind`, writes the indices of exactly
// the points `out` that its coordinate output wrote (as the kind holds them); the Douglas-Peucker
// family is skipped while its calls take no indices (see routines.h)
template <unsigned DIM, class Routine>
void ExpectIndicesOfOutput(const Routine& r, Kind kind, const std::vector<double>& in, const Params& p,
                           const std::vector<double>& out) {
    if constexpr (lomir::routines::TakesIndices<Routine>) {
        std::vector<std::size_t> kept;
        WithInput(kind, in, [&](auto first, auto last) {
            kept = KeptIndices<DIM>(in.size(), [&](auto result) { return Apply<DIM>(r, first, last, p, result); });
        });
        EXPECT_TRUE(SameValues(Gathered(Stored(kind, in), kept, DIM), out)) << "indices of DIM " << DIM;
    }
}

// every routine: an ordered selection of whole input points, each at most once, the ends kept
// when the validation passes, exactly `count` points from the variant, valid statistics for the
// double inputs, the same points in DIM 3, and the same properties for the coordinates taken as
// points of DIM 1
TEST(Properties, RandomPolylinesOfAllKinds) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        const std::size_t points = seed % 8 == 0 ? seed % 3 : 3 + (seed * 37) % 250;
        for (Kind kind : kKinds) {
            const std::vector<double> in = RandomPolyline(seed, points, kind == kLongLongList);
            ForEachRoutine([&](const auto& r) {
                const Params p = RandomParams(r, rng, kind, points);
                SCOPED_TRACE(std::string(r.name) + " on " + KindName(kind) + ", seed " + std::to_string(seed) +
                             ", tol " + std::to_string(p.tol) + ", count " + std::to_string(p.count));
                const std::vector<double> out = RunKind(
                    kind, in, [&](auto first, auto last, auto result) { return Apply<2>(r, first, last, p, result); });
                EXPECT_TRUE(IsSelection(in, out, 2));
                if (r.takes.Simplifies(p.count, points)) {
                    EXPECT_TRUE(KeepsEnds(in, out, 2));
                    if (r.takes.count == lomir::routines::Count::kKept) {
                        EXPECT_EQ(out.size(), 2u * p.count);
                    }
                    if (r.takes.count == lomir::routines::Count::kAtMost) {
                        EXPECT_LE(out.size(), 2u * p.count);
                    }
                    if (kind & kDoubleKinds) {
                        bool valid = false;
                        lomir::ComputePositionalErrorStatistics<2>(in.data(), in.data() + in.size(), out.data(),
                                                                   out.data() + out.size(), &valid);
                        EXPECT_TRUE(valid);
                    }
                } else {
                    EXPECT_EQ(out, in);
                }
                if constexpr (lomir::routines::TakesDim<decltype(r), 3>) {
                    const std::vector<double> out3 = RunKind(kind, Lift(in), [&](auto first, auto last, auto result) {
                        return Apply<3>(r, first, last, p, result);
                    });
                    EXPECT_EQ(out3, Lift(out)) << "DIM 3";
                    ExpectIndicesOfOutput<3>(r, kind, Lift(in), p, out3);
                }
                ExpectIndicesOfOutput<2>(r, kind, in, p, out);
                // the same coordinates as points of DIM 1
                const std::vector<double> out1 = RunKind(
                    kind, in, [&](auto first, auto last, auto result) { return Apply<1>(r, first, last, p, result); });
                EXPECT_TRUE(IsSelection(in, out1, 1)) << "DIM 1";
                if (r.takes.Simplifies(p.count, in.size())) {
                    EXPECT_TRUE(KeepsEnds(in, out1, 1)) << "DIM 1";
                    if (r.takes.count == lomir::routines::Count::kKept) {
                        EXPECT_EQ(out1.size(), p.count) << "DIM 1";
                    }
                    if (r.takes.count == lomir::routines::Count::kAtMost) {
                        EXPECT_LE(out1.size(), p.count) << "DIM 1";
                    }
                } else {
                    EXPECT_EQ(out1, in) << "DIM 1";
                }
                ExpectIndicesOfOutput<1>(r, kind, in, p, out1);
            });
        }
    }
}

// Input that a routine copies unchanged gives the indices 0, 1, ..., n - 1 through lomir::Indices,
// a partial last point included as its coordinates are: too few points, a partial point, and
// parameters that fail the routine's checks (a tolerance of 0, a count of 0)
TEST(Properties, AnUnchangedCopyGivesEveryIndex) {
    const std::vector<std::vector<double>> inputs = {{}, {1, 2}, {1, 2, 3, 4}, {1, 2, 3, 4, 5, 6, 7}, Numbered(9)};
    for (const std::vector<double>& in : inputs) {
        for (Kind kind : kKinds) {
            ForEachRoutine([&](const auto& r) {
                if constexpr (lomir::routines::TakesIndices<decltype(r)>) {
                    const Params p{0, 0, 0, 0};
                    const bool copies = in.size() % 2 != 0 || in.size() < 6 || !r.takes.Simplifies(p.count, 9) ||
                                        r.takes.tolerance || r.takes.area;
                    if (!copies) return;
                    std::vector<std::size_t> every((in.size() + 1) / 2);
                    for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
                    WithInput(kind, in, [&](auto first, auto last) {
                        EXPECT_EQ(
                            KeptIndices<2>(in.size(), [&](auto result) { return Apply<2>(r, first, last, p, result); }),
                            every)
                            << r.name << " on " << KindName(kind) << ", " << in.size() << " coordinates";
                    });
                }
            });
        }
    }
}

// a tolerance that is not a number copies the input unchanged, in each tolerance a routine takes,
// on the floating-point kinds and on every path: it measures nothing, so it can drop nothing
TEST(Properties, NaNToleranceCopiesTheInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        // long enough for every vector kernel; a few points repeat, so a copy cannot be mistaken
        const std::vector<double> in = RandomPolyline(seed, seed == 3 ? 3 : 40 * seed, false);
        for (Kind kind : {kFloatArray, kDoublePointer, kDoubleVector}) {
            ForEachRoutine([&](const auto& r) {
                // the Douglas-Peucker family keeps to the rule once it takes indices (see routines.h)
                if constexpr (lomir::routines::TakesIndices<decltype(r)>) {
                    if (!r.takes.tolerance) return;
                    std::vector<Params> runs = {{nan, 50, 0, 8}};
                    if (r.takes.maximum) runs.push_back({2, nan, 0, 8});
                    for (const Params& p : runs) {
                        SCOPED_TRACE(std::string(r.name) + " on " + KindName(kind) + ", seed " + std::to_string(seed) +
                                     (std::isnan(p.tol) ? ", NaN tolerance" : ", NaN second tolerance"));
                        const std::vector<double> out = RunKind(kind, in, [&](auto first, auto last, auto result) {
                            return Apply<2>(r, first, last, p, result);
                        });
                        EXPECT_EQ(out, Stored(kind, in));
                        if constexpr (lomir::routines::TakesDim<decltype(r), 3>) {
                            const std::vector<double> out3 =
                                RunKind(kind, Lift(in), [&](auto first, auto last, auto result) {
                                    return Apply<3>(r, first, last, p, result);
                                });
                            EXPECT_EQ(out3, Stored(kind, Lift(in))) << "DIM 3";
                        }
                        ExpectIndicesOfOutput<2>(r, kind, in, p, out);
                    }
                }
            });
        }
    }
}

// every routine that takes forward iterators runs on a std::forward_list, in DIM 2 and 3, and
// keeps the same points as on a std::vector of the same values
TEST(Properties, ForwardIteratorsSuffice) {
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        std::mt19937 rng(seed);
        const std::size_t points = 3 + seed * 23;
        const std::vector<double> in = RandomPolyline(seed, points, false);
        ForEachRoutine([&](const auto& r) {
            if constexpr (!lomir::routines::NeedsBidirectional<decltype(r)>) {
                const Params p = RandomParams(r, rng, kDoubleVector, points);
                const auto run = [&](auto dim, const std::vector<double>& values) {
                    const std::forward_list<double> list(values.begin(), values.end());
                    std::vector<double> fromList, fromVector;
                    Apply<decltype(dim)::value>(r, list.begin(), list.end(), p, std::back_inserter(fromList));
                    Apply<decltype(dim)::value>(r, values.begin(), values.end(), p, std::back_inserter(fromVector));
                    EXPECT_EQ(fromList, fromVector) << r.name << ", seed " << seed << ", DIM " << decltype(dim)::value;
                };
                run(Dim<2>{}, in);
                if constexpr (lomir::routines::TakesDim<decltype(r), 3>) run(Dim<3>{}, Lift(in));
            }
        });
    }
}

// raising the variant's count by one adds exactly one point to the previous output
TEST(Properties, VariantGrowsByOnePoint) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        for (Kind kind : kKinds) {
            const std::size_t points = 3 + seed * 5;
            const std::vector<double> in = RandomPolyline(seed, points, kind == kLongLongList);
            std::vector<double> previous;
            for (unsigned count = 2; count < points; ++count) {
                const std::vector<double> out = RunKind(kind, in, [&](auto first, auto last, auto result) {
                    return lomir::SimplifyDouglasPeuckerVariant<2>(first, last, count, result);
                });
                ASSERT_EQ(out.size(), 2u * count);
                if (!previous.empty()) {
                    EXPECT_TRUE(IsSelection(out, previous, 2)) << KindName(kind) << ", count " << count;
                }
                previous = out;
            }
        }
    }
}

// the repeated form of Perpendicular distance is the single pass applied again and again, on
// the value type, until `repeat` passes ran or one removed nothing
template <class T>
std::vector<double> IteratedPasses(const std::vector<double>& in, T tol, unsigned repeat) {
    std::vector<T> current;
    for (double v : in) current.push_back(static_cast<T>(v));
    for (unsigned pass = 0; pass < repeat; ++pass) {
        std::vector<T> next;
        lomir::SimplifyPerpendicularDistance<2>(current.begin(), current.end(), tol, std::back_inserter(next));
        if (next.size() == current.size()) break;
        current = next;
    }
    return std::vector<double>(current.begin(), current.end());
}

TEST(Properties, RepeatedPerpendicularDistanceIsIteratedSinglePass) {
    for (std::uint32_t seed = 1; seed <= 25; ++seed) {
        const std::size_t points = 3 + seed * 11;
        for (Kind kind : kKinds) {
            const std::vector<double> in = RandomPolyline(seed, points, kind == kLongLongList);
            const double tol = kind == kLongLongList ? 1 + seed % 9 : 0.25 * (1 + seed % 40);
            for (unsigned repeat : {0u, 1u, 2u, 3u, 4u, 7u, 100u}) {
                const std::vector<double> out = RunKind(kind, in, [&](auto first, auto last, auto result) {
                    return lomir::SimplifyPerpendicularDistance<2>(first, last, As<decltype(first)>(tol), repeat,
                                                                   result);
                });
                std::vector<double> expected;
                if (kind == kFloatArray) {
                    expected = IteratedPasses<float>(in, static_cast<float>(tol), repeat);
                } else if (kind == kLongLongList) {
                    expected = IteratedPasses<long long>(in, static_cast<long long>(tol), repeat);
                } else {
                    expected = IteratedPasses<double>(in, tol, repeat);
                }
                EXPECT_EQ(out, expected) << KindName(kind) << ", seed " << seed << ", repeat " << repeat;
            }
        }
    }
}

// Douglas-Peucker written recursively: the radial thinning, then the split on the last of the
// farthest interior points while it lies farther than the tolerance
template <class T>
void Split(const std::vector<T>& w, std::size_t first, std::size_t last, T tol2, std::vector<bool>& keep) {
    std::size_t key = 0;
    T best = T(0);
    for (std::size_t p = first + 1; p < last; ++p) {
        const T d = lomir::SquaredSegmentDistance<2>(&w[2 * first], &w[2 * last], &w[2 * p]);
        if (d >= best) {
            key = p;
            best = d;
        }
    }
    if (key == 0 || !(best > tol2)) return;
    keep[key] = true;
    Split(w, first, key, tol2, keep);
    Split(w, key, last, tol2, keep);
}

template <class T>
std::vector<double> RecursiveDouglasPeucker(const std::vector<double>& in, T tol) {
    std::vector<T> values;
    for (double v : in) values.push_back(static_cast<T>(v));
    std::vector<T> w;
    lomir::SimplifyRadialDistance<2>(values.begin(), values.end(), tol, std::back_inserter(w));
    const std::size_t m = w.size() / 2;
    std::vector<bool> keep(m, false);
    keep[0] = keep[m - 1] = true;
    Split(w, 0, m - 1, static_cast<T>(tol * tol), keep);
    std::vector<double> out;
    for (std::size_t i = 0; i < m; ++i) {
        if (keep[i]) {
            out.push_back(static_cast<double>(w[2 * i]));
            out.push_back(static_cast<double>(w[2 * i + 1]));
        }
    }
    return out;
}

TEST(Properties, DouglasPeuckerMatchesRecursiveForm) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        const std::size_t points = 3 + seed * 13;
        for (Kind kind : kKinds) {
            const std::vector<double> in = RandomPolyline(seed, points, kind == kLongLongList);
            const double tol = kind == kLongLongList ? 1 + seed % 20 : 0.5 * (1 + seed % 40);
            const std::vector<double> out = RunKind(kind, in, [&](auto first, auto last, auto result) {
                return lomir::SimplifyDouglasPeucker<2>(first, last, As<decltype(first)>(tol), result);
            });
            std::vector<double> expected;
            if (kind == kFloatArray) {
                expected = RecursiveDouglasPeucker<float>(in, static_cast<float>(tol));
            } else if (kind == kLongLongList) {
                expected = RecursiveDouglasPeucker<long long>(in, static_cast<long long>(tol));
            } else {
                expected = RecursiveDouglasPeucker<double>(in, tol);
            }
            EXPECT_EQ(out, expected) << KindName(kind) << ", seed " << seed;
        }
    }
}

// the reference routine: the ends kept, input points in order, at most n records
TEST(Properties, ReferenceKeepsEndsAndOrder) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        const std::size_t points = 1 + seed * 9;
        const std::vector<double> in = RandomPolyline(seed, points, false);
        std::vector<lomir::ReferencePoint> records;
        for (std::size_t i = 0; i < points; ++i) {
            records.push_back({static_cast<float>(in[2 * i]), static_cast<float>(in[2 * i + 1])});
        }
        std::vector<lomir::ReferencePoint> result(points);
        const int m = lomir::SimplifyDouglasPeuckerReference(0.5f * static_cast<float>(seed % 30), records.data(),
                                                             static_cast<int>(points), result.data());
        ASSERT_GE(m, points == 1 ? 1 : 2);
        ASSERT_LE(m, static_cast<int>(points));
        std::vector<double> out;
        for (int i = 0; i < m; ++i) {
            out.push_back(result[i].x);
            out.push_back(result[i].y);
        }
        EXPECT_TRUE(IsSelection(in, out, 2)) << "seed " << seed;
        EXPECT_TRUE(KeepsEnds(in, out, 2) || points == 1) << "seed " << seed;
    }
}

// Inputs that must neither crash, nor hang, nor read out of bounds: NaN and infinite coordinates
// and tolerances, squares that overflow, counts far above the point count. Whatever a routine
// keeps, it writes only input points, in order.
TEST(Properties, HostileFloatingPointInputs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> inputs = {
        {nan, 0, 1, 1, 2, 0, 3, nan, 4, 0},
        {nan, nan, nan, nan, nan, nan, nan, nan},
        {0, 0, inf, 1, -inf, 2, 3, 3, inf, inf},
        {0, 0, 1e308, 1e308, -1e308, 5, 3, -1e308, 1e300, 0},
        {0, 0, 1e30, 1e30, -1e30, 5, 3, -1e30, 1e20, 0},  // squares overflow float
        {5, 5, 5, 5, 5, 5, 5, 5},
    };
    const std::vector<double> tolerances = {nan, inf, -inf, 1e200, 1e30, 1e-310, 1e-30, -0.0, 1};
    const std::vector<unsigned> counts = {0, 2, 3, 4, UINT_MAX};
    for (const auto& in : inputs) {
        for (Kind kind : {kFloatArray, kDoublePointer}) {
            for (double tol : tolerances) {
                for (unsigned count : counts) {
                    ForEachRoutine([&](const auto& r) {
                        const Params p{tol, tol == 1 ? 1e30 : tol, tol, count};
                        const std::vector<double> out = RunKind(kind, in, [&](auto first, auto last, auto result) {
                            return Apply<2>(r, first, last, p, result);
                        });
                        EXPECT_LE(out.size(), in.size()) << r.name;
                        EXPECT_TRUE(IsSelection(Stored(kind, in), out, 2)) << r.name << ", tol " << tol;
                        ExpectIndicesOfOutput<2>(r, kind, in, p, out);
                    });
                }
            }
            bool valid = true;
            const std::vector<double> half(in.begin(), in.begin() + 4);
            lomir::ComputePositionalErrorStatistics<2>(in.data(), in.data() + in.size(), half.data(),
                                                       half.data() + half.size(), &valid);
        }
        std::vector<lomir::ReferencePoint> records;
        for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
            records.push_back({ToFloat(in[i]), ToFloat(in[i + 1])});
        }
        std::vector<lomir::ReferencePoint> result(records.size());
        for (double tol : tolerances) {
            const int m = lomir::SimplifyDouglasPeuckerReference(ToFloat(tol), records.data(),
                                                                 static_cast<int>(records.size()), result.data());
            EXPECT_GE(m, 1);
            EXPECT_LE(m, static_cast<int>(records.size()));
        }
    }
}

TEST(Properties, HostileIntegerInputs) {
    const long long lo = LLONG_MIN, hi = LLONG_MAX;
    const std::vector<std::vector<long long>> inputs = {
        {lo, hi, hi, lo, 0, 0, lo, lo, hi, hi},
        {0, 0, 1LL << 32, 0, 1LL << 33, 1LL << 40, -(1LL << 50), 3, 7, 7},
        {hi, hi, hi, hi, hi, hi, hi, hi},
    };
    const std::vector<long long> tolerances = {1, hi, lo, 3037000500LL, 1LL << 32, -(1LL << 31), 1LL << 62};
    const std::vector<unsigned> counts = {0, 2, 3, 4, UINT_MAX};
    for (const auto& values : inputs) {
        const std::list<long long> in(values.begin(), values.end());
        const std::vector<double> asDouble(values.begin(), values.end());
        for (long long tol : tolerances) {
            for (unsigned count : counts) {
                ForEachRoutine([&](const auto& r) {
                    std::vector<double> out;
                    // the tolerance goes in as long long, unrounded; the second one is smaller
                    const Arguments<long long> a{tol, tol / 2 + 1, static_cast<double>(tol), count};
                    r.call(Dim<2>{}, in.begin(), in.end(), a, std::back_inserter(out));
                    EXPECT_TRUE(IsSelection(asDouble, out, 2)) << r.name << ", tol " << tol;
                    if constexpr (lomir::routines::TakesIndices<decltype(r)>) {
                        const std::vector<std::size_t> kept = KeptIndices<2>(values.size(), [&](auto result) {
                            return r.call(Dim<2>{}, in.begin(), in.end(), a, result);
                        });
                        EXPECT_EQ(Gathered(asDouble, kept, 2), out) << r.name << ", tol " << tol << " as indices";
                    }
                });
            }
        }
    }
}

// The rule of core.h on every routine of the table, on the floating-point kinds, in DIM 1, 2 and 3
// (this file is built for every vector path): the points with a non-finite coordinate are kept and
// split the polyline. A routine by tolerance, by step, window or passes writes what it writes on
// each run of finite points alone, the non-finite points between; a count form writes the points
// every run must keep and, for a count above their number, others up to the count (rank_test
// checks which); the kept indices name the same points.
template <unsigned DIM, class Routine>
void ExpectTheRule(const Routine& r, Kind kind, const std::vector<double>& in, const Params& p) {
    const auto apply = [&](auto first, auto last, auto result) { return Apply<DIM>(r, first, last, p, result); };
    const std::vector<double> out = RunKind(kind, in, apply);
    const std::size_t n = in.size() / DIM;
    ExpectIndicesOfOutput<DIM>(r, kind, in, p, out);
    if (!r.takes.Simplifies(p.count, n)) {
        EXPECT_TRUE(SameValues(out, Stored(kind, in))) << "copied, DIM " << DIM;
        return;
    }
    const std::vector<double> stored = Stored(kind, in);
    const std::vector<std::size_t> mustKeep = MustKeep(stored, DIM);
    std::vector<double> kept;
    for (std::size_t i : mustKeep) {
        const std::vector<double> point = PointsOf(stored, i, 1, DIM);
        kept.insert(kept.end(), point.begin(), point.end());
    }
    if (r.takes.count == lomir::routines::Count::kKept) {
        EXPECT_TRUE(IsSelection(out, kept, DIM)) << "a point every run keeps is missing, DIM " << DIM;
        EXPECT_EQ(out.size(), DIM * std::max<std::size_t>(p.count, mustKeep.size())) << "DIM " << DIM;
        if (p.count <= mustKeep.size()) {
            EXPECT_TRUE(SameValues(out, kept)) << "a count below the points every run keeps, DIM " << DIM;
        }
        return;
    }
    std::vector<double> expected;
    ForEachRunOf(
        stored, DIM,
        [&](std::size_t start, std::size_t count) {
            const std::vector<double> run = RunKind(kind, PointsOf(stored, start, count, DIM), apply);
            expected.insert(expected.end(), run.begin(), run.end());
        },
        [&](std::size_t i) {
            const std::vector<double> point = PointsOf(stored, i, 1, DIM);
            expected.insert(expected.end(), point.begin(), point.end());
        });
    EXPECT_TRUE(SameValues(out, expected)) << "not the routine on each run alone, DIM " << DIM << ": "
                                           << out.size() / DIM << " points against " << expected.size() / DIM;
}

TEST(Properties, NonFinitePointsSplitThePolyline) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        // long enough for every vector kernel, short ones for runs of a few points
        const std::size_t points = seed % 5 == 0 ? 8 + seed % 7 : 40 + (seed * 53) % 300;
        const std::vector<double> base = RandomPolyline(seed, points, false);
        for (unsigned shape = 0; shape < 10; ++shape) {
            const std::vector<double> in = WithNonFinite(base, shape + seed);
            for (Kind kind : {kFloatArray, kDoublePointer, kDoubleVector}) {
                ForEachRoutine([&](const auto& r) {
                    // the downsamplers of plot series keep their own rule for gaps (min_max.h)
                    if constexpr (!lomir::routines::ReadsSeries<decltype(r)>) {
                        Params p = RandomParams(r, rng, kind, points);
                        // a count below the points every run must keep, now and then
                        if (r.takes.count == lomir::routines::Count::kKept && shape % 3 == 0) p.count = 2 + shape % 4;
                        SCOPED_TRACE(std::string(r.name) + " on " + KindName(kind) + ", seed " + std::to_string(seed) +
                                     ", shape " + std::to_string((shape + seed) % 10) + ", tol " +
                                     std::to_string(p.tol) + ", count " + std::to_string(p.count));
                        ExpectTheRule<2>(r, kind, in, p);
                        ExpectTheRule<3>(r, kind, Lift(in), p);
                        ExpectTheRule<1>(r, kind, in, p);
                    }
                });
            }
        }
    }
}

}  // namespace
