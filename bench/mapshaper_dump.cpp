// SPDX-License-Identifier: MIT
// Writes the benchmark's polylines for bench/mapshaper_vw.js: the small-polyline workload, the
// noisy or clean demo curve, or a map layer (batch.h), as a count of lines, then per line its
// point count and its x, y pairs (32-bit little-endian counts, 64-bit doubles).
//   mapshaper-dump small COUNT FILE | curve POINTS clean|noisy FILE | layer shorelines|rivers|borders FILE

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batch.h"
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
    const char* usage = "usage: %s small COUNT FILE | curve POINTS clean|noisy FILE | layer NAME FILE\n";
    if (argc < 4) {
        std::fprintf(stderr, usage, argv[0]);
        return 2;
    }
    const bool curve = std::strcmp(argv[1], "curve") == 0;
    std::vector<const std::vector<double>*> lines;
    std::vector<std::vector<double>> copies;
    if (std::strcmp(argv[1], "small") == 0) {
        for (const std::vector<double>& line : lomir::bench::Smalls(std::strtoull(argv[2], nullptr, 10)).lines)
            lines.push_back(&line);
    } else if (curve && argc >= 5) {
        lines.push_back(
            &lomir::bench::Curve(std::strtoull(argv[2], nullptr, 10), std::strcmp(argv[3], "noisy") == 0).xy);
    } else if (std::strcmp(argv[1], "layer") == 0) {
        for (lomir::bench::Layer layer : lomir::bench::kLayers) {
            if (std::strcmp(argv[2], lomir::bench::LayerName(layer)) != 0) continue;
            const lomir::bench::PolylineSet& set = lomir::bench::MapLayer(layer);
            for (std::size_t i = 0; i < set.Lines(); ++i) copies.emplace_back(set.Begin(i), set.End(i));
        }
        if (copies.empty()) {
            std::fprintf(stderr, usage, argv[0]);
            return 2;
        }
        for (const std::vector<double>& line : copies) lines.push_back(&line);
    } else {
        std::fprintf(stderr, usage, argv[0]);
        return 2;
    }
    std::FILE* f = std::fopen(argv[curve ? 4 : 3], "wb");
    if (!f) return 1;
    Write(f, lines);
    return std::fclose(f) == 0 ? 0 : 1;
}
