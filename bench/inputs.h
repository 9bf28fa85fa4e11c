// SPDX-License-Identifier: MIT
#pragma once

// The benchmark's inputs, built once per process and outside every timed loop: the demo's curve
// (clean and noisy) in the four containers, and a set of many small polylines.

#include <cstddef>
#include <list>
#include <string>
#include <vector>

namespace lomir::bench {

// one polyline in the four containers the demo runs every routine on
struct CurveInput {
    std::vector<double> xy;      // also the storage behind the `const double*` runs
    std::vector<float> floats;   // the "float []" input
    std::list<long long> longs;  // coordinates truncated toward zero
    std::size_t points = 0;
};

// the demo's curve with the frequencies a = 1, b = 3, c = 5, x = 0 ... n - 1, y scaled like the
// demo's generator; `noisy` adds uniform noise of +-2 in y from a fixed-seed mt19937_64
const CurveInput& Curve(std::size_t n, bool noisy);

// many small polylines, each its own std::vector<double>, as map and GPS data come
struct SmallPolylines {
    std::vector<std::vector<double>> lines;
    std::size_t points = 0;
};

// `count` random walks with smooth turns, 3 to 2000 points each (log-uniform lengths), fixed seed
const SmallPolylines& Smalls(std::size_t count);

// counts of the global operator new, so that a benchmark can report allocations per call
std::size_t AllocationCount();

}  // namespace lomir::bench
