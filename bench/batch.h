// SPDX-License-Identifier: MIT
#pragma once

// The batch workloads: polyline sets in the layout columnar formats use (one coordinate array and
// n + 1 point offsets), built once per process outside every timed loop, and the runs on them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lomir::bench {

struct PolylineSet {
    std::vector<double> xy;             // x0, y0, x1, y1, ... of every polyline
    std::vector<std::int32_t> offsets;  // n + 1 point offsets, as GeoArrow's 32-bit offsets
    std::size_t points = 0;

    std::size_t Lines() const { return offsets.size() - 1; }
    const double* Begin(std::size_t i) const { return xy.data() + 2 * static_cast<std::size_t>(offsets[i]); }
    const double* End(std::size_t i) const { return xy.data() + 2 * static_cast<std::size_t>(offsets[i + 1]); }
};

// The layers of map data that the many-polylines workload stands in for, in degrees of longitude
// and latitude: shorelines, 150,000 closed rings (first point = last point) of median 5 points,
// a quarter of them 4, p99 about 100, the longest 2,263, 1.69M points in all; rivers, 35,000 open
// lines of median 9 points; borders, 4,700 open lines of median 11. At 0.001 degrees
// Douglas-Peucker keeps about 95 %, 99 % and 99 % of their points, at 0.01 about 35 %, 37 % and
// 38 %, as on the real layers; fixed seeds.
enum class Layer { kShorelines, kRivers, kBorders };
constexpr Layer kLayers[] = {Layer::kShorelines, Layer::kRivers, Layer::kBorders};

const char* LayerName(Layer layer);
const PolylineSet& MapLayer(Layer layer);

// the tolerances of a layer in degrees: 0.001, 0.01 and 0.1 or 0.03, those that keep about 50 %
// and 20 %, and 1, where every polyline is down to its ends (the lowest share)
const std::vector<double>& LayerTolerances(Layer layer);

// the random walks of Smalls(count) (inputs.h) in one array with offsets
const PolylineSet& FlatWalks(std::size_t count);

// on every layer and tolerance: the copy floor (every polyline copied with memcpy into one
// preallocated array), lomir's Douglas-Peucker and its classic form one call per polyline and
// through SimplifyEach on one thread, Visvalingam-Whyatt at the same kept share, and the ring
// form on the shorelines; Boost.Geometry and GEOS one call per polyline
void RegisterLomirMap();
void RegisterBoostMap();
void RegisterGeosMap();

// SimplifyEach with Douglas-Peucker on 1, 2, 4, 8 and every hardware thread: on the random walks
// of Smalls(count) at SmallTolerances(), or on every map layer at its tolerances, where the same
// work split into one slice per thread by hand runs beside it
void RegisterBatchWalks(std::size_t count);
void RegisterBatchMap();

}  // namespace lomir::bench
