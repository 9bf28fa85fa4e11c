// SPDX-License-Identifier: MIT
// Long inputs, where the routines take their fast paths (vectorised searches, skipped blocks):
// each result must equal that of a plain point-by-point model built on the public primitives.

#include <lomir/lomir.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "routines.h"
#include "test_support.h"

namespace {

// Douglas-Peucker one point at a time: radial thinning, then an explicit stack of chords, each
// split at the last of its farthest interior points while that lies farther than the tolerance
std::vector<double> ModelDouglasPeucker(const std::vector<double>& in, double tol) {
    std::vector<double> w;
    lomir::SimplifyRadialDistance<2>(in.begin(), in.end(), tol, std::back_inserter(w));
    const std::size_t m = w.size() / 2;
    std::vector<bool> keep(m, false);
    keep[0] = keep[m - 1] = true;
    const double tol2 = tol * tol;
    std::vector<std::pair<std::size_t, std::size_t>> pending{{0, m - 1}};
    while (!pending.empty()) {
        const auto [first, last] = pending.back();
        pending.pop_back();
        std::size_t key = 0;
        double best = 0.0;
        for (std::size_t p = first + 1; p < last; ++p) {
            const double d = lomir::SquaredSegmentDistance<2>(&w[2 * first], &w[2 * last], &w[2 * p]);
            if (d >= best) key = p, best = d;
        }
        if (key == 0 || !(best > tol2)) continue;
        keep[key] = true;
        pending.emplace_back(first, key);
        pending.emplace_back(key, last);
    }
    std::vector<double> out;
    for (std::size_t i = 0; i < m; ++i) {
        if (keep[i]) out.insert(out.end(), {w[2 * i], w[2 * i + 1]});
    }
    return out;
}

struct Shape {
    const char* name;
    std::vector<double> (*make)(std::size_t points, std::uint64_t seed);
};

// the demo's curve, a = 1, b = 3, c = 5, scaled to twice as wide as high
std::vector<double> Curve(std::size_t points, std::uint64_t seed) {
    std::vector<double> c(2 * points);
    double lo = 1e300, hi = -1e300;
    for (std::size_t i = 0; i < points; ++i) {
        const double t = static_cast<double>(i) * (6.283185307179586 / static_cast<double>(points));
        const double y = std::cos(t) / 3 + std::sin(3 * t) / 5 + std::sin(5 * t) / 10;
        c[2 * i] = static_cast<double>(i);
        c[2 * i + 1] = y;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> noise(-2.0, 2.0);
    const bool noisy = seed % 2 == 1;
    for (std::size_t i = 0; i < points; ++i) {
        c[2 * i + 1] = (c[2 * i + 1] - lo) * 0.5 * (static_cast<double>(points - 1) / (hi - lo));
        if (noisy) c[2 * i + 1] += noise(rng);
    }
    return c;
}

// a random walk with smooth turns
std::vector<double> Walk(std::size_t points, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> turn(0.0, 0.05);
    std::vector<double> c;
    double x = 0, y = 0, heading = 0;
    for (std::size_t i = 0; i < points; ++i) {
        c.insert(c.end(), {x, y});
        heading += turn(rng);
        x += std::cos(heading);
        y += std::sin(heading);
    }
    return c;
}

// nearly straight: distances close to the rounding of the arithmetic itself
std::vector<double> NearLine(std::size_t points, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> noise(-1e-9, 1e-9);
    std::vector<double> c;
    for (std::size_t i = 0; i < points; ++i) c.insert(c.end(), {0.25 * i, 0.5 * i + noise(rng)});
    return c;
}

// far from the origin, so that differences cancel most digits
std::vector<double> FarAway(std::size_t points, std::uint64_t seed) {
    std::vector<double> c = Walk(points, seed);
    for (std::size_t i = 0; i < c.size(); i += 2) c[i] += 1e12, c[i + 1] -= 3e11;
    return c;
}

// whole numbers with long runs of repeated points and a closed end
std::vector<double> GridLoop(std::size_t points, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> step(-3, 3), hold(0, 3);
    std::vector<double> c;
    double x = 0, y = 0;
    for (std::size_t i = 0; i + 1 < points; ++i) {
        c.insert(c.end(), {x, y});
        if (hold(rng) != 0) x += step(rng), y += step(rng);
    }
    c.insert(c.end(), {0.0, 0.0});
    return c;
}

const Shape kShapes[] = {
    {"curve", Curve}, {"walk", Walk}, {"near_line", NearLine}, {"far_away", FarAway}, {"grid_loop", GridLoop},
};

TEST(LargeInput, DouglasPeuckerMatchesPointByPointModel) {
    const std::size_t sizes[] = {1500, 20000, 120000};
    const double tolerances[] = {1e-7, 0.01, 0.5, 1, 5, 50, 1000};
    for (const Shape& shape : kShapes) {
        for (std::size_t points : sizes) {
            for (std::uint64_t seed = 1; seed <= 2; ++seed) {
                const std::vector<double> in = shape.make(points, seed);
                for (double tol : tolerances) {
                    std::vector<double> out;
                    lomir::SimplifyDouglasPeucker<2>(in.begin(), in.end(), tol, std::back_inserter(out));
                    ASSERT_EQ(out, ModelDouglasPeucker(in, tol))
                        << shape.name << ", " << points << " points, seed " << seed << ", tol " << tol;
                }
            }
        }
    }
}

// a curve that steepens sharply at its end, so that each split leaves a long part after it
// waiting: many more pending parts than any small fixed stack holds
TEST(LargeInput, DouglasPeuckerWithManyPendingParts) {
    for (std::size_t points : {5000, 20000}) {
        std::vector<double> in;
        for (std::size_t i = 0; i < points; ++i) {
            const double x = static_cast<double>(i) / static_cast<double>(points - 1);
            in.insert(in.end(), {x * static_cast<double>(points), std::pow(x, 40) * static_cast<double>(points)});
        }
        for (double tol : {1e-12, 1e-7, 1e-3}) {
            std::vector<double> out;
            lomir::SimplifyDouglasPeucker<2>(in.begin(), in.end(), tol, std::back_inserter(out));
            ASSERT_EQ(out, ModelDouglasPeucker(in, tol)) << points << " points, tol " << tol;
        }
    }
}

// Every routine through a contiguous range (pointer or vector, where the fast paths are) and
// through a list of the same values (one point at a time): the outputs must be the same.
template <class T, class Routine>
void ExpectContiguousMatchesList(const std::vector<double>& coords, const Routine& routine, const std::string& what) {
    const std::vector<T> values(coords.begin(), coords.end());
    const std::list<T> list(values.begin(), values.end());
    std::vector<double> fromVector, fromPointer, fromList;
    routine(values.begin(), values.end(), std::back_inserter(fromVector));
    routine(values.data(), values.data() + values.size(), std::back_inserter(fromPointer));
    routine(list.begin(), list.end(), std::back_inserter(fromList));
    EXPECT_EQ(fromVector, fromList) << what;
    EXPECT_EQ(fromPointer, fromList) << what;
}

// every routine of the table, with Opheim's reach 8 times its radius, and once more with a reach
// below the radius
template <class T>
void ExpectEveryRoutineMatchesList(const std::vector<double>& in, double tolerance, const std::string& what) {
    // every 7th point, windows of 16, 5 passes, 999 points kept
    const lomir::routines::Typical typical{tolerance, 8 * tolerance, tolerance, 7, 16, 5, 999};
    lomir::routines::ForEachRoutine([&](const auto& r) {
        const auto a = r.template ArgumentsFor<T>(typical);
        ExpectContiguousMatchesList<T>(
            in, [&](auto f, auto l, auto out) { r.call(lomir::routines::Dim<2>{}, f, l, a, out); },
            what + ", " + r.title);
    });
    const T tol = static_cast<T>(tolerance);
    ExpectContiguousMatchesList<T>(
        in, [&](auto f, auto l, auto r) { lomir::SimplifyOpheim<2>(f, l, tol, static_cast<T>(tol / 2), r); },
        what + ", Opheim, max below min");
}

// points a hair inside or outside the strip (or the corridor): every one is a decision at the
// boundary, where a fast scan that estimates distances must defer to the exact arithmetic
template <class T>
std::vector<double> NearBoundary(std::mt19937_64& rng, double tol, double origin, double scale) {
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::uniform_int_distribution<int> ulps(-6, 6);
    const double heading = angle(rng);
    const double ux = std::cos(heading), uy = std::sin(heading);
    std::vector<double> c;
    for (int i = 0; i < 300; ++i) {
        // a few points right on the line keep the strip going; the rest sit at the boundary
        const double offset = i < 2 || i % 7 == 0 ? 0.0 : tol * (1.0 + ulps(rng) * 0x1p-24) * (i % 2 ? 1 : -1);
        const double along = scale * i;
        c.push_back(static_cast<double>(static_cast<T>(origin + along * ux - offset * uy)));
        c.push_back(static_cast<double>(static_cast<T>(origin + along * uy + offset * ux)));
    }
    return c;
}

template <class T>
void ExpectBoundaryDecisionsMatchList(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const double origins[] = {0.0, 1000.0, 0x1p23, -3e6};
    const double scales[] = {0.01, 1.0, 37.5};
    for (double origin : origins) {
        for (double scale : scales) {
            for (double tol : {0.001, 0.25, 3.0, 100.0}) {
                const std::vector<double> in = NearBoundary<T>(rng, tol, origin, scale);
                const T t = static_cast<T>(tol);
                const std::string what = "origin " + std::to_string(origin) + ", scale " + std::to_string(scale) +
                                         ", tol " + std::to_string(tol);
                ExpectContiguousMatchesList<T>(
                    in, [&](auto f, auto l, auto r) { lomir::SimplifyReumannWitkam<2>(f, l, t, r); },
                    what + ", Reumann-Witkam");
                ExpectContiguousMatchesList<T>(
                    in, [&](auto f, auto l, auto r) { lomir::SimplifyOpheim<2>(f, l, t, static_cast<T>(1e9), r); },
                    what + ", Opheim");
                ExpectContiguousMatchesList<T>(
                    in, [&](auto f, auto l, auto r) { lomir::SimplifyRadialDistance<2>(f, l, t, r); },
                    what + ", radial");
                ExpectContiguousMatchesList<T>(
                    in, [&](auto f, auto l, auto r) { lomir::SimplifyDouglasPeucker<2>(f, l, t, r); },
                    what + ", Douglas-Peucker");
            }
        }
    }
}

TEST(LargeInput, BoundaryDecisionsSameOnContiguousAndListInput) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        ExpectBoundaryDecisionsMatchList<float>(seed);
        ExpectBoundaryDecisionsMatchList<double>(seed);
    }
}

TEST(LargeInput, EveryRoutineSameOnContiguousAndListInput) {
    for (const Shape& shape : kShapes) {
        for (std::size_t points : {3000, 12000}) {
            const std::vector<double> in = shape.make(points, 5);
            for (double tol : {0.01, 0.5, 5.0, 50.0}) {
                const std::string what =
                    std::string(shape.name) + ", " + std::to_string(points) + " points, tol " + std::to_string(tol);
                ExpectEveryRoutineMatchesList<double>(in, tol, what + ", double");
                ExpectEveryRoutineMatchesList<float>(in, tol, what + ", float");
            }
            // integer tolerances for the integer type
            for (double tol : {1.0, 4.0, 40.0}) {
                ExpectEveryRoutineMatchesList<long long>(
                    in, tol, std::string(shape.name) + ", " + std::to_string(points) + " points, long long");
            }
        }
    }
}

}  // namespace
