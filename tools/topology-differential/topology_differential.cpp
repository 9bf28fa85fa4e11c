// SPDX-License-Identifier: MIT
// Prints a digest of SimplifyPreservingTopology's output on a fixed list of polygon and line sets
// (the benchmark's shoreline, map and rings sets at their tolerances, smaller sets of every kind
// the tests build, crowded random rings and lines, rings that touch themselves, repeated points,
// coordinates far from 1 in magnitude, float input, kept indices), one line per run. Built once
// against the headers of two trees (and on each vector path), the listings must be the same line
// for line: tools/topology-differential/run.sh.
//
//   topology-differential [large]   (large: the benchmark's full sets as well)

#include <lomir/topology.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "polygon_sets.h"

namespace {

using lomir::test::PolygonSet;

// FNV-1a over the bits of every value written
struct Digest {
    std::uint64_t hash = 1469598103934665603ULL;
    std::size_t count = 0;
    void Add(std::uint64_t bits) {
        for (int i = 0; i < 8; ++i) hash = (hash ^ ((bits >> (8 * i)) & 0xff)) * 1099511628211ULL;
        ++count;
    }
    void AddDouble(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Add(bits);
    }
};

// the set with every coordinate times 2^shift (exact)
PolygonSet Scaled(const PolygonSet& set, int shift) {
    PolygonSet out = set;
    for (double& c : out.coords) c = std::ldexp(c, shift);
    return out;
}

// Rings of random size in the cells of a grid, most of them small, with radii that let some
// boxes meet their neighbours' and leave others alone; a share of them with repeated
// consecutive points, and a few big rings whose boxes hold many of the small ones.
PolygonSet Crowded(std::uint64_t seed, std::size_t cols, std::size_t rows) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    PolygonSet set;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            const double u = unit(rng);
            const std::size_t n = u < 0.7 ? 3 + rng() % 6 : u < 0.95 ? 9 + rng() % 30 : 40 + rng() % 200;
            const double reach = unit(rng) < 0.5 ? 0.3 : 0.499;
            std::vector<double> v = lomir::test::StarVertices(rng, n, static_cast<double>(c) + 0.5,
                                                              static_cast<double>(r) + 0.5, 0.3 * reach, reach, false);
            if (unit(rng) < 0.15) {
                // a point repeated in place
                const std::size_t k = rng() % n;
                v.insert(v.begin() + static_cast<std::ptrdiff_t>(2 * k), {v[2 * k], v[2 * k + 1]});
            }
            set.AddRing(v);
            set.EndPolygon();
        }
    }
    // thin L-shaped rings along the borders of blocks of 4 x 4 cells, in the gaps between the
    // small rings: their boxes hold the small ones
    for (std::size_t r = 0; r + 4 <= rows; r += 4) {
        for (std::size_t c = 0; c + 4 <= cols; c += 4) {
            if (unit(rng) < 0.5) continue;
            const double x0 = static_cast<double>(c) + 0.01, y0 = static_cast<double>(r);
            const double x1 = static_cast<double>(c) + 4.0, y1 = static_cast<double>(r) + 3.99, w = 0.0003;
            const int k = 1 + static_cast<int>(rng() % 20);
            std::vector<double> v;
            const auto run = [&](double ax, double ay, double bx, double by) {
                for (int i = 0; i < k; ++i) {
                    const double t = static_cast<double>(i) / k;
                    v.push_back(lomir::test::Snap(ax + t * (bx - ax)));
                    v.push_back(lomir::test::Snap(ay + t * (by - ay)));
                }
            };
            run(x0, y0 - w, x1 + w, y0 - w);
            run(x1 + w, y0 - w, x1 + w, y1);
            run(x1 - w, y1, x1 - w, y0 + w);
            run(x1 - w, y0 + w, x0, y0 + w);
            set.AddRing(v);
            set.EndPolygon();
        }
    }
    return set;
}

// Rings that touch themselves at a vertex (two loops pinched together), some small enough to be
// taken on their own, with noise on every edge so that there is something to simplify
PolygonSet Pinched(std::uint64_t seed, std::size_t count) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    PolygonSet set;
    for (std::size_t i = 0; i < count; ++i) {
        const double cx = 5.0 * static_cast<double>(i % 30), cy = 3.0 * static_cast<double>(i / 30);
        const double loops[2][4][2] = {{{0, 0}, {-1, 1}, {-2, 0}, {-1, -1}}, {{0, 0}, {1, -1}, {2, 0}, {1, 1}}};
        const int per = 1 + static_cast<int>(rng() % (i % 2 ? 3 : 12));
        std::vector<double> v;
        for (const auto& loop : loops) {
            for (int e = 0; e < 4; ++e) {
                const double* a = loop[e];
                const double* b = loop[(e + 1) % 4];
                for (int k = 0; k < per; ++k) {
                    const double t = static_cast<double>(k) / per;
                    const double side = k == 0 ? 0.0 : 0.03 * (unit(rng) - 0.5);
                    v.push_back(lomir::test::Snap(cx + a[0] + t * (b[0] - a[0]) + side));
                    v.push_back(lomir::test::Snap(cy + a[1] + t * (b[1] - a[1]) - side));
                }
            }
        }
        set.AddRing(v);
        set.EndPolygon();
    }
    return set;
}

// the rings of a set as lines and rings (no polygon level); with `open`, every other ring loses
// its closing point and becomes a line
PolygonSet AsParts(const PolygonSet& set, bool open) {
    PolygonSet out;
    for (std::size_t r = 0; r < set.Rings(); ++r) {
        std::uint32_t end = set.ringOffsets[r + 1];
        if (open && r % 2 == 1 && end - set.ringOffsets[r] > 2) --end;
        out.coords.insert(out.coords.end(), set.coords.begin() + 2 * set.ringOffsets[r], set.coords.begin() + 2 * end);
        out.ringOffsets.push_back(static_cast<std::uint32_t>(out.Points()));
    }
    return out;
}

struct Output {
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;
    Digest* digest;
    Output& operator*() { return *this; }
    Output& operator++() { return *this; }
    Output operator++(int) { return *this; }
    Output& operator=(double v) {
        digest->AddDouble(v);
        return *this;
    }
    Output& operator=(float v) {
        digest->AddDouble(static_cast<double>(v));
        return *this;
    }
    Output& operator=(std::size_t v) {
        digest->Add(v);
        return *this;
    }
};

template <class T>
void Report(const std::string& name, const PolygonSet& set, bool polygons, double tol, bool indices) {
    std::vector<T> coords(set.coords.begin(), set.coords.end());
    Digest points, offsets;
    std::string error;
    try {
        const T* first = coords.data();
        const T* last = coords.data() + coords.size();
        if (indices) {
            std::vector<std::size_t> kept;
            if (polygons) {
                lomir::SimplifyPreservingTopology(first, last, set.ringOffsets, set.polygonOffsets, static_cast<T>(tol),
                                                  lomir::Indices(std::back_inserter(kept)), Output{&offsets});
            } else {
                lomir::SimplifyPreservingTopology(first, last, set.ringOffsets, static_cast<T>(tol),
                                                  lomir::Indices(std::back_inserter(kept)), Output{&offsets});
            }
            for (std::size_t k : kept) points.Add(k);
        } else if (polygons) {
            lomir::SimplifyPreservingTopology(first, last, set.ringOffsets, set.polygonOffsets, static_cast<T>(tol),
                                              Output{&points}, Output{&offsets});
        } else {
            lomir::SimplifyPreservingTopology(first, last, set.ringOffsets, static_cast<T>(tol), Output{&points},
                                              Output{&offsets});
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    std::printf("%s %s %s%s tol=%.17g %016llx %zu %016llx %s\n", name.c_str(), polygons ? "polygons" : "parts",
                sizeof(T) == 4 ? "float" : "double", indices ? "-indices" : "", tol,
                static_cast<unsigned long long>(points.hash), points.count,
                static_cast<unsigned long long>(offsets.hash), error.c_str());
    std::fflush(stdout);
}

// every way of running one set at one tolerance
void RunSet(const std::string& name, const PolygonSet& set, const std::vector<double>& tolerances, bool all) {
    // whether the set keeps the rules itself (on input that breaks them, outputs may differ)
    const lomir::TopologyFault fault = lomir::FindTopologyFaults(set.coords, set.ringOffsets, set.polygonOffsets);
    std::printf("%s %s\n", name.c_str(), fault ? lomir::Describe(fault).c_str() : "keeps the rules");
    for (double tol : tolerances) {
        Report<double>(name, set, true, tol, false);
        if (!all) continue;
        Report<double>(name, set, true, tol, true);
        Report<float>(name, set, true, tol, false);
        Report<double>(name, AsParts(set, false), false, tol, false);
        Report<double>(name + "-open", AsParts(set, true), false, tol, false);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool large = argc > 1 && std::strcmp(argv[1], "large") == 0;
    using namespace lomir::test;
    if (large) {
        RunSet("shoreline", Shoreline(1, 1000, 150), {0.1, 0.01, 0.001}, false);
        RunSet("map", Partition(2, 100, 100, 60, 0.3, 0.05), {0.0277, 0.0794, 0.107}, false);
        RunSet("rings", StarCells(3, 400, 250, 40, 240, 0.0), {0.0335, 0.1236, 0.176}, false);
    }
    const std::vector<double> wide = {0.0, 1e-4, 0.001, 0.01, 0.03, 0.1, 0.3, 1.0, 10.0};
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        const std::string s = std::to_string(seed);
        RunSet("shoreline" + s, Shoreline(10 + seed, 12, 150, 200.0), wide, true);
        RunSet("partition" + s, Partition(20 + seed, 12, 10, 12, 0.3, 0.2), wide, true);
        RunSet("starcells" + s, StarCells(30 + seed, 12, 10, 4, 60, 0.4), wide, true);
        RunSet("contours" + s, Contours(40 + seed, 12, 200, 30.0), wide, true);
        RunSet("crowded" + s, Crowded(50 + seed, 16, 16), wide, true);
        RunSet("pinched" + s, Pinched(60 + seed, 60), wide, true);
    }
    const PolygonSet shore = Shoreline(70, 6, 150, 200.0);
    RunSet("huge", Scaled(shore, 300), {std::ldexp(0.01, 300), std::ldexp(0.1, 300)}, true);
    RunSet("tiny", Scaled(shore, -300), {std::ldexp(0.01, -300), std::ldexp(0.1, -300)}, true);
    return 0;
}
