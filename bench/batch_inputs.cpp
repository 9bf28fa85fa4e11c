// SPDX-License-Identifier: MIT
#include "batch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>

#include "inputs.h"

namespace lomir::bench {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegree = 0.017453292519943295;

// the point count of a shoreline ring (closing point included) from a uniform u in [0, 1): 30 %
// of 4, 25 % of 5 (the median), then a power-law tail to 2,263 at the top
std::size_t ShorelinePoints(double u) {
    if (u < 0.3) return 4;
    if (u < 0.55) return 5;
    return static_cast<std::size_t>(std::min(2263.0, std::round(5.0 * std::pow(0.45 / (1.0 - u), 0.78))));
}

// A digitised outline's vertices sit where it bends: each is offset across the outline by 0.24 to
// 0.6 of the local spacing, mostly to the other side from the one before, so that at 0.001 degrees
// almost every vertex stays and at 0.01 about a third does, as in real map layers.
struct Zigzag {
    double side = 1.0;
    double operator()(std::mt19937_64& random, double spacing) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double size = 0.6 * spacing * (0.4 + 0.6 * unit(random));
        if (unit(random) < 0.95) side = -side;
        return side * size;
    }
};

// a point of the map in degrees: longitude from -170 to 170, latitude from -55 to 75
void MapOrigin(std::mt19937_64& random, double& x, double& y) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    x = -170.0 + 340.0 * unit(random);
    y = -55.0 + 130.0 * unit(random);
}

void Shorelines(PolylineSet& set) {
    std::mt19937_64 random(20260117);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> walk;
    for (std::size_t r = 0; r < 150000; ++r) {
        const std::size_t n = ShorelinePoints(unit(random));
        const std::size_t vertices = n - 1;
        // vertices about 0.0065 degrees apart (log-normal), on a loop of that perimeter whose radius
        // wanders as a closed random walk (a bay, a headland), each vertex off it by the zigzag
        const double spacing = 0.0065 * std::exp(0.3 * normal(random));
        const double radius = spacing * static_cast<double>(vertices) / kTwoPi;
        double cx, cy;
        MapOrigin(random, cx, cy);
        const double stretch = 1.0 / std::cos(cy * kDegree);
        walk.assign(vertices + 1, 0.0);
        for (std::size_t k = 1; k <= vertices; ++k) walk[k] = walk[k - 1] + 0.3 * spacing / radius * normal(random);
        const double start = kTwoPi * unit(random);
        Zigzag zigzag;
        const std::size_t first = set.xy.size();
        for (std::size_t k = 0; k < vertices; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(vertices);
            const double rho = radius * std::exp(walk[k] - walk[vertices] * t) + zigzag(random, spacing);
            const double a =
                start + kTwoPi * (static_cast<double>(k) + 0.35 * (unit(random) - 0.5)) / static_cast<double>(vertices);
            set.xy.push_back(cx + rho * std::cos(a) * stretch);
            set.xy.push_back(cy + rho * std::sin(a));
        }
        // closed: the first point again
        set.xy.push_back(set.xy[first]);
        set.xy.push_back(set.xy[first + 1]);
        set.points += n;
        set.offsets.push_back(static_cast<std::int32_t>(set.points));
    }
}

// `count` open lines of median `median` points (log-normal, 2 to 5,000), vertices about `spacing`
// degrees apart along a path that turns smoothly, each vertex off it by the zigzag
void Lines(PolylineSet& set, std::uint64_t seed, std::size_t count, double median, double spacing) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (std::size_t l = 0; l < count; ++l) {
        const auto n =
            static_cast<std::size_t>(std::clamp(std::round(median * std::exp(0.9 * normal(random))), 2.0, 5000.0));
        const double step = spacing * std::exp(0.5 * normal(random));
        double x, y;
        MapOrigin(random, x, y);
        const double stretch = 1.0 / std::cos(y * kDegree);
        double heading = kTwoPi * unit(random), turn = 0.0;
        Zigzag zigzag;
        for (std::size_t k = 0; k < n; ++k) {
            const double across = zigzag(random, step);
            set.xy.push_back(x - across * std::sin(heading) * stretch);
            set.xy.push_back(y + across * std::cos(heading));
            turn = 0.7 * turn + 0.15 * normal(random);
            heading += turn;
            const double stride = step * (0.6 + 0.8 * unit(random));
            x += stride * std::cos(heading) * stretch;
            y += stride * std::sin(heading);
        }
        set.points += n;
        set.offsets.push_back(static_cast<std::int32_t>(set.points));
    }
}

}  // namespace

const char* LayerName(Layer layer) {
    switch (layer) {
        case Layer::kShorelines:
            return "shorelines";
        case Layer::kRivers:
            return "rivers";
        case Layer::kBorders:
            return "borders";
    }
    return "?";
}

const PolylineSet& MapLayer(Layer layer) {
    static std::map<Layer, std::unique_ptr<PolylineSet>> cache;
    auto& slot = cache[layer];
    if (!slot) {
        slot = std::make_unique<PolylineSet>();
        slot->offsets.push_back(0);
        switch (layer) {
            case Layer::kShorelines:
                Shorelines(*slot);
                break;
            case Layer::kRivers:
                Lines(*slot, 7, 35000, 9.0, 0.008);
                break;
            case Layer::kBorders:
                Lines(*slot, 8, 4700, 11.0, 0.0085);
                break;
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

const std::vector<double>& LayerTolerances(Layer layer) {
    static const std::vector<double> shorelines = {0.001, 0.006, 0.01, 0.1, 1.0};
    static const std::vector<double> lines = {0.001, 0.006, 0.01, 0.03, 1.0};
    return layer == Layer::kShorelines ? shorelines : lines;
}

}  // namespace lomir::bench
