// SPDX-License-Identifier: MIT
#include "batch.h"

#include <cmath>
#include <map>
#include <memory>
#include <random>

#include "inputs.h"

namespace lomir::bench {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// the point count of a ring from a uniform u in [0, 1): a quarter of 4, a quarter of 5, then
// log-linear from 5 at the median to 11 at p90, 150 at p99 and 2,000 at the top
std::size_t RingPoints(double u) {
    struct Knot {
        // u is the share of rings with at most this many points.
        double u, points;
    };
    // Must stay ascending in u, since the loop below takes the first knot above u.
    static const Knot knots[] = {{0.5, 5}, {0.9, 11}, {0.99, 150}, {1.0, 2000}};
    if (u < 0.25) return 4;
    if (u < 0.5) return 5;
    for (std::size_t k = 1; k < std::size(knots); ++k) {
        if (u < knots[k].u) {
            // s is the position between two knots, and the count is interpolated in its logarithm.
            // For u = 0.7, s = 0.2 / 0.4 = 0.5 and 5 * sqrt(11 / 5) = 7.4 gives 7 points.
            const double s = (u - knots[k - 1].u) / (knots[k].u - knots[k - 1].u);
            return static_cast<std::size_t>(std::lround(
                std::exp(std::log(knots[k - 1].points) + s * std::log(knots[k].points / knots[k - 1].points))));
        }
    }
    // Reached when u is not below 1.0, which rounding in the distribution can produce.
    return 2000;
}

}  // namespace

const PolylineSet& Rings(std::size_t count) {
    static std::map<std::size_t, std::unique_ptr<PolylineSet>> cache;
    // The first lookup inserts a null pointer, which marks the set as not built. The set sits on
    // the heap, so references handed out earlier survive further insertions.
    auto& slot = cache[count];
    if (!slot) {
        slot = std::make_unique<PolylineSet>();
        PolylineSet& set = *slot;
        // Seeded anew for each count, and rings are drawn one after another, so a smaller set
        // equals the start of a larger one. Adding or reordering a draw changes all rings after
        // it.
        std::mt19937_64 random(20260117);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::normal_distribution<double> jitter(0.0, 1.0);
        set.offsets.push_back(0);
        for (std::size_t r = 0; r < count; ++r) {
            const std::size_t n = RingPoints(unit(random));
            // The last point repeats the first, so a ring of 4 points is a triangle.
            const std::size_t vertices = n - 1;
            // a loop whose perimeter gives about 10 units per vertex, its radius wobbling with a few
            // random harmonics (a bay, a headland) and every vertex a little off
            const double radius = 10.0 * static_cast<double>(vertices) / kTwoPi;
            const double cx = unit(random) * 1e5, cy = unit(random) * 1e5;
            double amplitude[4], phase[4];
            for (int h = 0; h < 4; ++h) {
                // The amplitudes stay below 0.25, 0.125, 0.083 and 0.0625, together 0.52, so the
                // wobble alone leaves the radius factor above 0.47.
                amplitude[h] = 0.25 * unit(random) / (h + 1);
                phase[h] = kTwoPi * unit(random);
            }
            const double start = kTwoPi * unit(random);
            // An index rather than a pointer, because the pushes below may move the array.
            const std::size_t first = set.xy.size();
            for (std::size_t k = 0; k < vertices; ++k) {
                // The angle strays at most 0.15 of a step either way, so the vertices keep their
                // order around the loop.
                const double a = start + kTwoPi * (static_cast<double>(k) + 0.3 * (unit(random) - 0.5)) /
                                             static_cast<double>(vertices);
                double rho = 1.0;
                // Whole multiples of the angle, 2 to 5, make the outline meet itself after a full
                // turn.
                for (int h = 0; h < 4; ++h) rho += amplitude[h] * std::sin((h + 2) * a + phase[h]);
                rho = radius * rho + 1.5 * jitter(random);
                set.xy.push_back(cx + rho * std::cos(a));
                set.xy.push_back(cy + rho * std::sin(a));
            }
            // closed: the first point again
            set.xy.push_back(set.xy[first]);
            set.xy.push_back(set.xy[first + 1]);
            set.points += n;
            // Offsets count points, not doubles: rings of 4 and 5 points give 0, 4, 9. The total
            // has to fit in 32 bits.
            set.offsets.push_back(static_cast<std::int32_t>(set.points));
        }
    }
    return *slot;
}

const PolylineSet& FlatWalks(std::size_t count) {
    static std::map<std::size_t, std::unique_ptr<PolylineSet>> cache;
    auto& slot = cache[count];
    if (!slot) {
        slot = std::make_unique<PolylineSet>();
        const SmallPolylines& walks = Smalls(count);
        // Two doubles per point, so the inserts below do not reallocate.
        slot->xy.reserve(2 * walks.points);
        slot->offsets.push_back(0);
        for (const std::vector<double>& line : walks.lines) {
            slot->xy.insert(slot->xy.end(), line.begin(), line.end());
            // The running total doubles as the end of this walk and the start of the next.
            slot->points += line.size() / 2;
            slot->offsets.push_back(static_cast<std::int32_t>(slot->points));
        }
    }
    return *slot;
}

const std::vector<double>& RingTolerances() {
    static const std::vector<double> tolerances = {2.6, 13.0, 100.0};
    return tolerances;
}

}  // namespace lomir::bench
