// SPDX-License-Identifier: MIT
#pragma once

// Inputs that real devices produce and that push the engines to their worst: a GPS logger that
// writes the same fix at every stop, a sensor that alternates between two values, a CAD export
// that is one straight line, coordinates whose squares overflow or underflow. Each class comes
// plain and with every coordinate jittered by a relative 1e-9, as real stops jitter. The ordinary
// random walk is the reference. The tests (worst_case_test.cpp), the differential tool and the
// worst-case benchmark (bench/worst_bench.cpp) share these generators; every one is fixed by its
// seed, so the same call gives the same points everywhere.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lomir::hostile {

enum class Shape {
    kWalk,         // a random walk with smooth turns, steps of 1: the reference
    kStops,        // a walk that stops: fixes repeated up to 8 times, and one stop of half the points
    kEqual,        // every point the same
    kCollinear,    // eight straight runs of evenly spaced, exactly collinear points
    kZigZag,       // (i, +-1): at a tolerance below 1 every point is kept
    kAlternating,  // two points, one after the other
    kHuge,         // a walk with steps of 1e298 around 1e300: every square overflows to infinity
    kSubnormal,    // a walk with steps of 1e-313 around 1e-310: every product underflows to 0
};

inline constexpr Shape kShapes[] = {Shape::kWalk,   Shape::kStops,       Shape::kEqual, Shape::kCollinear,
                                    Shape::kZigZag, Shape::kAlternating, Shape::kHuge,  Shape::kSubnormal};

inline const char* ShapeName(Shape shape) {
    switch (shape) {
        case Shape::kWalk:
            return "walk";
        case Shape::kStops:
            return "stops";
        case Shape::kEqual:
            return "equal";
        case Shape::kCollinear:
            return "collinear";
        case Shape::kZigZag:
            return "zigzag";
        case Shape::kAlternating:
            return "alternating";
        case Shape::kHuge:
            return "huge";
        case Shape::kSubnormal:
            return "subnormal";
    }
    return "?";
}

// one input class: a shape, plain or jittered
struct Class {
    Shape shape;
    bool jittered;

    std::string Name() const { return std::string(ShapeName(shape)) + (jittered ? "+jitter" : ""); }
};

namespace detail {

// the base point of every shape, away from 0 so that a relative jitter moves every coordinate
constexpr double kBase[3] = {1234.5, -678.25, 42.125};

// a walk of n points in DIM dimensions from `origin` with steps of `step`, its heading turning
// smoothly; in three dimensions the height climbs and falls with a second heading
template <unsigned DIM>
void Walk(std::size_t n, double step, const double* origin, std::mt19937_64& rng, std::vector<double>& out,
          std::size_t repeatAtMost = 1, std::size_t stopAt = 0, std::size_t stopLength = 0) {
    std::normal_distribution<double> turn(0.0, 0.08);
    std::uniform_int_distribution<std::size_t> repeat(1, repeatAtMost);
    double p[3] = {origin[0], origin[1], DIM > 2 ? origin[2] : 0.0};
    double heading = 0.0, pitch = 0.0;
    std::size_t written = 0;
    while (written < n) {
        std::size_t copies = repeatAtMost > 1 ? repeat(rng) : 1;
        if (stopLength > 0 && written <= stopAt && stopAt < written + copies + 1) copies = stopLength;
        for (std::size_t c = 0; c < copies && written < n; ++c, ++written) {
            for (unsigned d = 0; d < DIM; ++d) out.push_back(p[d]);
        }
        heading += turn(rng);
        pitch = 0.9 * pitch + turn(rng);
        p[0] += step * std::cos(heading) * std::cos(pitch);
        p[1] += step * std::sin(heading) * std::cos(pitch);
        p[2] += step * std::sin(pitch);
    }
}

}  // namespace detail

// the n points of `shape` in DIM dimensions (2 or 3), interleaved
template <unsigned DIM>
std::vector<double> Points(Shape shape, std::size_t n, std::uint64_t seed = 20260119) {
    static_assert(DIM == 2 || DIM == 3, "lomir: the hostile inputs are two- or three-dimensional");
    std::mt19937_64 rng(seed);
    std::vector<double> out;
    out.reserve(DIM * n);
    const double* base = detail::kBase;
    switch (shape) {
        case Shape::kWalk:
            detail::Walk<DIM>(n, 1.0, base, rng, out);
            break;
        case Shape::kStops:
            detail::Walk<DIM>(n, 1.0, base, rng, out, 8, n / 4, n / 2);
            break;
        case Shape::kEqual:
            for (std::size_t i = 0; i < n; ++i) {
                for (unsigned d = 0; d < DIM; ++d) out.push_back(base[d]);
            }
            break;
        case Shape::kCollinear: {
            // integer steps, so every run is exactly collinear; each run turns from the last
            static const double directions[4][3] = {{3, 4, 1}, {5, -1, -2}, {-2, 3, 1}, {1, -4, 3}};
            const std::size_t run = n / 8 > 2 ? n / 8 : 2;
            double p[3] = {base[0], base[1], base[2]};
            for (std::size_t i = 0; i < n; ++i) {
                for (unsigned d = 0; d < DIM; ++d) out.push_back(p[d]);
                const double* v = directions[(i / run) % 4];
                for (unsigned d = 0; d < DIM; ++d) p[d] += v[d];
            }
            break;
        }
        case Shape::kZigZag:
            for (std::size_t i = 0; i < n; ++i) {
                out.push_back(base[0] + static_cast<double>(i));
                out.push_back(base[1] + (i % 2 == 0 ? 1.0 : -1.0));
                if (DIM > 2) out.push_back(base[2]);
            }
            break;
        case Shape::kAlternating:
            for (std::size_t i = 0; i < n; ++i) {
                for (unsigned d = 0; d < DIM; ++d) out.push_back(base[d] + (i % 2 == 0 ? 0.0 : 1.0));
            }
            break;
        case Shape::kHuge: {
            const double origin[3] = {1e300, -1e300, 5e299};
            detail::Walk<DIM>(n, 1e298, origin, rng, out);
            break;
        }
        case Shape::kSubnormal: {
            const double origin[3] = {1e-310, -2e-310, 3e-310};
            detail::Walk<DIM>(n, 1e-313, origin, rng, out);
            break;
        }
    }
    return out;
}

// every coordinate times 1 + u * 1e-9, u uniform in [-1, 1], from its own fixed seed
inline void Jitter(std::vector<double>& coordinates, std::uint64_t seed = 977) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& v : coordinates) v *= 1.0 + 1e-9 * u(rng);
}

// the n points of the class `c` in DIM dimensions; other `copy` numbers draw other walks and
// jitters of the same class
template <unsigned DIM>
std::vector<double> Points(const Class& c, std::size_t n, unsigned copy = 0) {
    std::vector<double> out = Points<DIM>(c.shape, n, 20260119 + copy);
    if (c.jittered) Jitter(out, 977 + copy);
    return out;
}

// every class: each shape plain, then jittered
inline std::vector<Class> Classes() {
    std::vector<Class> all;
    for (bool jittered : {false, true}) {
        for (Shape shape : kShapes) all.push_back({shape, jittered});
    }
    return all;
}

}  // namespace lomir::hostile
