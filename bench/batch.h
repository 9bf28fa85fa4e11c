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

// `count` closed rings shaped like a shoreline set: median 5 points, a quarter of 4, p90 11, p99
// 150, the longest about 2,000; each a wobbly loop with vertices about 10 apart, first point =
// last point; fixed seed
const PolylineSet& Rings(std::size_t count);

// the random walks of Smalls(count) (inputs.h) in one array with offsets
const PolylineSet& FlatWalks(std::size_t count);

// the tolerances of the rings, keeping about 50 % and 20 % of the points, and a coarse one at
// which most rings are down to their two ends (12.6 %: two points of every ring are 11.5 %)
const std::vector<double>& RingTolerances();

// one call per ring: lomir's Douglas-Peucker and the streaming floor, Boost.Geometry, GEOS
void RegisterLomirRings(std::size_t count);
void RegisterBoostRings(std::size_t count);
void RegisterGeosRings(std::size_t count);

// SimplifyEach with Douglas-Peucker on 1, 2, 4, 8 and every hardware thread: on the random walks
// of Smalls(count) at SmallTolerances(), or on Rings(count) at RingTolerances(), where the same
// work split into one slice per thread by hand runs beside it
void RegisterBatchWalks(std::size_t count);
void RegisterBatchRings(std::size_t count);

}  // namespace lomir::bench
