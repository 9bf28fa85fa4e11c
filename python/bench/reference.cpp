// SPDX-License-Identifier: MIT
// The C++ side of make bench-python:
//   lomir-python-bench call FILE TOLERANCE REPETITIONS
//       times SimplifyDouglasPeuckerClassic<2> on the (n, 2) float64 points in FILE (raw doubles),
//       the kept coordinates appended to a std::vector<double>, as a C++ user calls it; prints
//       the seconds of each repetition and the number of kept points
//   lomir-python-bench shoreline|partition PREFIX
//       writes the generated polygon set of the tests and the topology benchmark as raw arrays:
//       PREFIX.coords (doubles), PREFIX.rings and PREFIX.polygons (uint32 offsets)
#include <lomir/douglas_peucker_classic.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "polygon_sets.h"

namespace {

template <class T>
void Write(const std::string& path, const std::vector<T>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
    if (!out) {
        std::fprintf(stderr, "lomir-python-bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

int Call(const char* file, double tolerance, int repetitions) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<std::size_t>(in.tellg());
    std::vector<double> points(bytes / sizeof(double));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(points.data()), static_cast<std::streamsize>(points.size() * sizeof(double)));
    if (!in) {
        std::fprintf(stderr, "lomir-python-bench: cannot read %s\n", file);
        return 1;
    }
    for (int r = 0; r < repetitions; ++r) {
        std::vector<double> kept;
        const auto start = std::chrono::steady_clock::now();
        lomir::SimplifyDouglasPeuckerClassic<2>(points.data(), points.data() + points.size(), tolerance,
                                                std::back_inserter(kept));
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        std::printf("%.9f %zu\n", seconds.count(), kept.size() / 2);
    }
    return 0;
}

int Set(const std::string& kind, const std::string& prefix) {
    const lomir::test::PolygonSet set =
        kind == "shoreline" ? lomir::test::Shoreline(1, 1000, 150) : lomir::test::Partition(2, 100, 100, 60, 0.3, 0.05);
    Write(prefix + ".coords", set.coords);
    Write(prefix + ".rings", set.ringOffsets);
    Write(prefix + ".polygons", set.polygonOffsets);
    std::printf("%zu polygons, %zu rings, %zu points\n", set.Polygons(), set.Rings(), set.Points());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "call" && argc == 5) return Call(argv[2], std::atof(argv[3]), std::atoi(argv[4]));
    if ((mode == "shoreline" || mode == "partition") && argc == 3) return Set(mode, argv[2]);
    std::fprintf(stderr,
                 "usage: lomir-python-bench call FILE TOLERANCE REPETITIONS\n"
                 "       lomir-python-bench shoreline|partition PREFIX\n");
    return 2;
}
