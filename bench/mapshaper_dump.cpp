// SPDX-License-Identifier: MIT
// Writes the benchmark's polylines for bench/mapshaper_vw.js: the small-polyline workload, or the
// noisy or clean demo curve, as a count of lines, then per line its point count and its x, y pairs
// (32-bit little-endian counts, 64-bit doubles).
//   mapshaper-dump small COUNT FILE | curve POINTS clean|noisy FILE

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "inputs.h"

namespace {

void Write(std::FILE* f, const std::vector<const std::vector<double>*>& lines) {
    const auto count = static_cast<std::uint32_t>(lines.size());
    std::fwrite(&count, sizeof count, 1, f);
    for (const std::vector<double>* line : lines) {
        const auto points = static_cast<std::uint32_t>(line->size() / 2);
        std::fwrite(&points, sizeof points, 1, f);
        std::fwrite(line->data(), sizeof(double), line->size(), f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s small COUNT FILE | curve POINTS clean|noisy FILE\n", argv[0]);
        return 2;
    }
    const bool small = std::strcmp(argv[1], "small") == 0;
    std::FILE* f = std::fopen(argv[small ? 3 : 4], "wb");
    if (!f) return 1;
    std::vector<const std::vector<double>*> lines;
    if (small) {
        for (const std::vector<double>& line : lomir::bench::Smalls(std::strtoull(argv[2], nullptr, 10)).lines)
            lines.push_back(&line);
    } else {
        lines.push_back(
            &lomir::bench::Curve(std::strtoull(argv[2], nullptr, 10), std::strcmp(argv[3], "noisy") == 0).xy);
    }
    Write(f, lines);
    return std::fclose(f) == 0 ? 0 : 1;
}
