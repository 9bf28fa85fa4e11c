// SPDX-License-Identifier: MIT
// Writes a GeoJSON FeatureCollection shaped like real map data: small rings (islands, lakes,
// buildings) and longer lines (roads, rivers), on longitude/latitude, with two attributes.
//   lomir-generate-features OUT.geojson [--rings N] [--lines N] [--seed S] [--copies K]
// Ring and line lengths are log-normal (medians 5 and 9 points); the default 150,000 rings and
// 35,000 lines make about 2.3 million vertices. Every ring is star-shaped around its centre, so
// every polygon is valid. Coordinates carry 7 decimals, as real data does. --copies K writes the
// features K times over (quickly: a large file for the memory tests).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Options {
    const char* out = nullptr;
    long rings = 150000;
    long lines = 35000;
    unsigned long seed = 1;
    long copies = 1;
};

bool ParseCount(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0;
}

// a point count of median `median`, at least `least`, from a log-normal law
long PointCount(std::mt19937_64& random, double median, long least) {
    std::lognormal_distribution<double> law(std::log(median), 1.2);
    const double n = std::round(law(random));
    return std::clamp(static_cast<long>(n), least, 20000L);
}

void WritePosition(std::FILE* f, double x, double y, bool first) {
    std::fprintf(f, first ? "[%.7f,%.7f]" : ",[%.7f,%.7f]", x, y);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--rings") == 0 && hasValue) {
            if (!ParseCount(argv[++i], options.rings)) return std::fprintf(stderr, "bad --rings\n"), 2;
        } else if (std::strcmp(argv[i], "--lines") == 0 && hasValue) {
            if (!ParseCount(argv[++i], options.lines)) return std::fprintf(stderr, "bad --lines\n"), 2;
        } else if (std::strcmp(argv[i], "--copies") == 0 && hasValue) {
            if (!ParseCount(argv[++i], options.copies) || options.copies < 1)
                return std::fprintf(stderr, "bad --copies\n"), 2;
        } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue) {
            options.seed = std::strtoul(argv[++i], nullptr, 10);
        } else if (argv[i][0] != '-' && !options.out) {
            options.out = argv[i];
        } else {
            std::fprintf(
                stderr, "usage: lomir-generate-features OUT.geojson [--rings N] [--lines N] [--seed S] [--copies K]\n");
            return 2;
        }
    }
    if (!options.out) {
        std::fprintf(stderr,
                     "usage: lomir-generate-features OUT.geojson [--rings N] [--lines N] [--seed S] [--copies K]\n");
        return 2;
    }
    std::FILE* out = std::strcmp(options.out, "-") == 0 ? stdout : std::fopen(options.out, "w");
    if (!out) return std::perror(options.out), 1;
    // the features go to memory first, to be written `copies` times
    char* features = nullptr;
    std::size_t featuresSize = 0;
    std::FILE* f = open_memstream(&features, &featuresSize);

    std::mt19937_64 random(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    static const char* const ringKinds[] = {"island", "lake", "building", "wood"};
    static const char* const lineKinds[] = {"road", "river", "rail", "path"};

    long vertices = 0;
    std::vector<double> angles;
    for (long i = 0; i < options.rings + options.lines; ++i) {
        const bool ring = i < options.rings;
        std::fprintf(f, "%s{\"type\":\"Feature\",\"properties\":{\"id\":%ld,\"kind\":\"%s\"},\"geometry\":",
                     i ? ",\n" : "", i + 1, ring ? ringKinds[i % 4] : lineKinds[i % 4]);
        const double cx = -10.0 + 40.0 * unit(random);
        const double cy = 35.0 + 35.0 * unit(random);
        if (ring) {
            // n points, the last repeating the first
            const long n = PointCount(random, 5.0, 4);
            const long distinct = n - 1;
            const double radius = 0.0005 * std::sqrt(static_cast<double>(distinct)) * (0.5 + unit(random));
            // angles spread around the centre with gaps below half a turn, so the ring is simple
            angles.resize(static_cast<std::size_t>(distinct));
            for (std::size_t k = 0; k < angles.size(); ++k) {
                angles[k] = 2.0 * kPi * (static_cast<double>(k) + 0.4 * unit(random)) / static_cast<double>(distinct);
            }
            std::fprintf(f, "{\"type\":\"Polygon\",\"coordinates\":[[");
            double fx = 0.0, fy = 0.0;
            for (long k = 0; k < distinct; ++k) {
                const double r = radius * (1.0 + 0.25 * normal(random) * 0.5);
                const double a = angles[static_cast<std::size_t>(k)];
                const double x = cx + r * std::cos(a) / std::cos(cy * kPi / 180.0);
                const double y = cy + r * std::sin(a);
                if (k == 0) fx = x, fy = y;
                WritePosition(f, x, y, k == 0);
            }
            WritePosition(f, fx, fy, false);
            std::fprintf(f, "]]}}");
            vertices += n;
        } else {
            const long n = PointCount(random, 9.0, 2);
            double x = cx, y = cy, heading = 2.0 * kPi * unit(random);
            const double step = 0.0003 * (0.5 + unit(random));
            std::fprintf(f, "{\"type\":\"LineString\",\"coordinates\":[");
            for (long k = 0; k < n; ++k) {
                WritePosition(f, x, y, k == 0);
                heading += 0.35 * normal(random);
                x += step * std::cos(heading) / std::cos(cy * kPi / 180.0);
                y += step * std::sin(heading);
            }
            std::fprintf(f, "]}}");
            vertices += n;
        }
    }
    std::fclose(f);
    std::fprintf(out, "{\"type\":\"FeatureCollection\",\"name\":\"generated\",\"features\":[\n");
    for (long c = 0; c < options.copies; ++c) {
        if (c > 0) std::fputs(",\n", out);
        std::fwrite(features, 1, featuresSize, out);
    }
    std::fprintf(out, "\n]}\n");
    std::free(features);
    if (out != stdout && std::fclose(out) != 0) return std::perror(options.out), 1;
    std::fprintf(stderr, "%ld features, %ld vertices\n", (options.rings + options.lines) * options.copies,
                 vertices * options.copies);
    return 0;
}
