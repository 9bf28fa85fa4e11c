// SPDX-License-Identifier: MIT
#pragma once

// Generated sets of polygons and lines in the coordinates + offsets layout, for the topology
// tests and benchmarks: star-shaped rings in a grid of cells (with holes near their shells), a
// map-like partition whose cells share wiggly borders (with merged cells, where three meet, and
// islands in lakes), contour-like lines close together, and a shoreline-like archipelago.
// Every set is valid by construction: rings are simple, shells counter-clockwise, holes
// clockwise and inside their shells, and polygons meet only along shared borders.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace lomir::test {

struct PolygonSet {
    std::vector<double> coords;
    std::vector<std::uint32_t> ringOffsets{0};
    std::vector<std::uint32_t> polygonOffsets{0};
    // for a partition: its outer frame [0, width] x [0, height]
    double width = 0, height = 0;

    std::size_t Points() const { return coords.size() / 2; }
    std::size_t Rings() const { return ringOffsets.size() - 1; }
    std::size_t Polygons() const { return polygonOffsets.size() - 1; }

    // appends a closed ring given as n distinct vertices (closed here)
    void AddRing(const std::vector<double>& vertices) {
        coords.insert(coords.end(), vertices.begin(), vertices.end());
        coords.push_back(vertices[0]);
        coords.push_back(vertices[1]);
        ringOffsets.push_back(static_cast<std::uint32_t>(coords.size() / 2));
    }
    void EndPolygon() { polygonOffsets.push_back(static_cast<std::uint32_t>(Rings())); }
};

inline double Snap(double v) { return std::round(v * 65536.0) / 65536.0; }

// n vertices of a star-shaped ring around (cx, cy) with radii in [rMin, rMax], counter-clockwise
// (clockwise when `clockwise`), not closed
inline std::vector<double> StarVertices(std::mt19937_64& rng, std::size_t n, double cx, double cy, double rMin,
                                        double rMax, bool clockwise) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> angles(n);
    // spread the angles: jittered equal steps, so that no two coincide after snapping and no gap
    // reaches half a turn (the centre stays inside)
    const double jitter = std::min(0.8, static_cast<double>(n) / 2.0 - 1.05);
    for (std::size_t i = 0; i < n; ++i) {
        angles[i] = (static_cast<double>(i) + jitter * unit(rng)) * 2.0 * M_PI / static_cast<double>(n);
    }
    std::vector<double> v;
    for (std::size_t k = 0; k < n; ++k) {
        const double a = clockwise ? 2.0 * M_PI - angles[k] : angles[k];
        const double r = rMin + (rMax - rMin) * unit(rng);
        v.push_back(Snap(cx + r * std::cos(a)));
        v.push_back(Snap(cy + r * std::sin(a)));
    }
    return v;
}

// the distance from (cx, cy) to the nearest edge of the closed ring through `vertices`
inline double Inradius(const std::vector<double>& vertices, double cx, double cy) {
    double best = INFINITY;
    const std::size_t n = vertices.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const double ax = vertices[2 * i], ay = vertices[2 * i + 1];
        const double bx = vertices[2 * ((i + 1) % n)], by = vertices[2 * ((i + 1) % n) + 1];
        const double vx = bx - ax, vy = by - ay;
        const double t = std::clamp(((cx - ax) * vx + (cy - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
        best = std::min(best, std::hypot(cx - ax - t * vx, cy - ay - t * vy));
    }
    return best;
}

// Star-shaped polygons, one per unit cell of a cols x rows grid, reaching to within a hair of
// their neighbours; a share `holeShare` of them has a hole reaching to within a hair of the shell
inline PolygonSet StarCells(std::uint64_t seed, std::size_t cols, std::size_t rows, std::size_t minVertices,
                            std::size_t maxVertices, double holeShare) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::size_t> sizes(minVertices, maxVertices);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    PolygonSet set;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            const double cx = static_cast<double>(c) + 0.5, cy = static_cast<double>(r) + 0.5;
            const std::vector<double> shell = StarVertices(rng, sizes(rng), cx, cy, 0.25, 0.498, false);
            set.AddRing(shell);
            if (unit(rng) < holeShare) {
                // the hole reaches to 98 % of the shell's nearest approach to the centre
                const double reach = 0.98 * Inradius(shell, cx, cy);
                set.AddRing(StarVertices(rng, sizes(rng), cx, cy, 0.2 * reach, reach, true));
            }
            set.EndPolygon();
        }
    }
    return set;
}

// A cols x rows partition of [0, cols] x [0, rows]: jittered nodes, borders of up to `wiggle`
// interior points offset sideways (straight along the frame), a share `mergeShare` of cells
// merged with their right neighbour (so that three cells meet at the merged border's ends), and
// a share `islandShare` of cells holding an island in a lake (the lake's ring is the island's,
// reversed)
inline PolygonSet Partition(std::uint64_t seed, std::size_t cols, std::size_t rows, std::size_t wiggle,
                            double mergeShare, double islandShare) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<std::size_t> counts(0, wiggle);
    const auto node = [&](std::size_t c, std::size_t r) { return r * (cols + 1) + c; };
    std::vector<double> nodes(2 * (cols + 1) * (rows + 1));
    for (std::size_t r = 0; r <= rows; ++r) {
        for (std::size_t c = 0; c <= cols; ++c) {
            double x = static_cast<double>(c), y = static_cast<double>(r);
            const bool fx = c == 0 || c == cols, fy = r == 0 || r == rows;
            if (!fx) x += 0.2 * (unit(rng) - 0.5);
            if (!fy) y += 0.2 * (unit(rng) - 0.5);
            nodes[2 * node(c, r)] = Snap(x);
            nodes[2 * node(c, r) + 1] = Snap(y);
        }
    }
    // the interior points of the border from node a to node b
    const auto border = [&](std::size_t a, std::size_t b, bool straight) {
        std::vector<double> pts;
        const std::size_t k = counts(rng);
        const double ax = nodes[2 * a], ay = nodes[2 * a + 1], bx = nodes[2 * b], by = nodes[2 * b + 1];
        const double nx = -(by - ay), ny = bx - ax;
        for (std::size_t i = 1; i <= k; ++i) {
            const double t = (static_cast<double>(i) + 0.6 * (unit(rng) - 0.5)) / static_cast<double>(k + 1);
            const double side = straight ? 0.0 : 0.1 * std::sin(M_PI * t) * (2.0 * unit(rng) - 1.0);
            pts.push_back(Snap(ax + t * (bx - ax) + side * nx));
            pts.push_back(Snap(ay + t * (by - ay) + side * ny));
        }
        return pts;
    };
    // horizontal borders h(c, r) from node (c, r) to (c + 1, r), vertical v(c, r) to (c, r + 1)
    std::vector<std::vector<double>> h((cols) * (rows + 1)), v((cols + 1) * (rows));
    for (std::size_t r = 0; r <= rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c)
            h[r * cols + c] = border(node(c, r), node(c + 1, r), r == 0 || r == rows);
    }
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c <= cols; ++c)
            v[r * (cols + 1) + c] = border(node(c, r), node(c, r + 1), c == 0 || c == cols);
    }
    const auto append = [&](std::vector<double>& ring, std::size_t from, const std::vector<double>& inner,
                            bool reversed) {
        ring.push_back(nodes[2 * from]);
        ring.push_back(nodes[2 * from + 1]);
        const std::size_t k = inner.size() / 2;
        for (std::size_t i = 0; i < k; ++i) {
            const std::size_t j = reversed ? k - 1 - i : i;
            ring.push_back(inner[2 * j]);
            ring.push_back(inner[2 * j + 1]);
        }
    };
    PolygonSet set;
    set.width = static_cast<double>(cols);
    set.height = static_cast<double>(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols;) {
            // the cell, or the cell and its right neighbour: columns c to c + span - 1
            const std::size_t span = (c + 1 < cols && unit(rng) < mergeShare) ? 2 : 1;
            std::vector<double> ring;
            for (std::size_t i = 0; i < span; ++i) append(ring, node(c + i, r), h[r * cols + c + i], false);
            append(ring, node(c + span, r), v[r * (cols + 1) + c + span], false);
            for (std::size_t i = span; i-- > 0;) append(ring, node(c + i + 1, r + 1), h[(r + 1) * cols + c + i], true);
            append(ring, node(c, r + 1), v[r * (cols + 1) + c], true);
            set.AddRing(ring);
            std::vector<double> island;
            if (unit(rng) < islandShare) {
                island = StarVertices(rng, 3 + counts(rng), static_cast<double>(c) + 0.5, static_cast<double>(r) + 0.5,
                                      0.05, 0.2, false);
                // the lake: the island's ring run the other way
                std::vector<double> lake;
                for (std::size_t i = island.size() / 2; i-- > 0;) {
                    lake.push_back(island[2 * i]);
                    lake.push_back(island[2 * i + 1]);
                }
                set.AddRing(lake);
            }
            set.EndPolygon();
            if (!island.empty()) {
                set.AddRing(island);
                set.EndPolygon();
            }
            c += span;
        }
    }
    return set;
}

// `count` lines across [0, width], a unit apart in y, like contours of one hillside: a common
// wander (steep, large against their spacing) plus each line's own, up to 0.4, so that
// neighbours come close but never meet
inline PolygonSet Contours(std::uint64_t seed, std::size_t count, std::size_t points, double width) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> common(points);
    double f = 0;
    for (double& c : common) c = f += 0.6 * (unit(rng) - 0.5);
    PolygonSet set;
    for (std::size_t i = 0; i < count; ++i) {
        double own = 0;
        for (std::size_t k = 0; k < points; ++k) {
            own = std::clamp(own + 0.15 * (unit(rng) - 0.5), -0.4, 0.4);
            set.coords.push_back(Snap(width * static_cast<double>(k) / static_cast<double>(points - 1)));
            set.coords.push_back(Snap(static_cast<double>(i) + common[k] + own));
        }
        set.ringOffsets.push_back(static_cast<std::uint32_t>(set.Points()));
    }
    return set;
}

// n vertices of a coastline-like star-shaped ring: a radius made of decaying harmonics with
// random phases, scaled to `radius` at most, plus bays and headlands at every scale (a slowly
// returning random walk of steps of `noise`, closed on itself) and a little noise per vertex
inline std::vector<double> CoastVertices(std::mt19937_64& rng, std::size_t n, double cx, double cy, double radius,
                                         double noise, bool clockwise) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> step(0.0, noise);
    const int harmonics = 12;
    double phase[harmonics], amplitude[harmonics], total = 0;
    for (int k = 0; k < harmonics; ++k) {
        phase[k] = 2.0 * M_PI * unit(rng);
        amplitude[k] = unit(rng) / (k + 1.0);
        total += amplitude[k];
    }
    std::vector<double> walk(n + 1, 0.0);
    for (std::size_t i = 1; i <= n; ++i) walk[i] = 0.99 * walk[i - 1] + step(rng);
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = (static_cast<double>(i) + 0.5 * unit(rng)) * 2.0 * M_PI / static_cast<double>(n);
        double r = 1.0;
        for (int k = 0; k < harmonics; ++k) r += 0.6 / total * amplitude[k] * std::sin((k + 1) * t + phase[k]);
        const double bay = walk[i] - walk[n] * static_cast<double>(i) / static_cast<double>(n);
        r = std::max(radius / 1.7 * r + bay + 2.0 * noise * (unit(rng) - 0.5), 0.2 * radius);
        const double a = clockwise ? -t : t;
        v.push_back(Snap(cx + r * std::cos(a)));
        v.push_back(Snap(cy + r * std::sin(a)));
    }
    return v;
}

// A shoreline-like archipelago in degrees, shaped as real shoreline sets are: most rings tiny
// islets (3 to 7 distinct vertices, median ring 5 points, 0.005 to 0.01 degrees across), a tail
// of larger islands into the thousands of vertices (a Pareto tail of `typical` vertices and up,
// cut at 2,263) with a vertex every 0.006 degrees or so, some with lakes, and most of the
// vertices on those tails. One island per cell of 2 x 2 degrees, `islets` islets around it on a
// grid of 0.02 degrees outside its reach, most of them near its coast. Plain Douglas-Peucker keeps about 84 %, 30 % and
// 18 % of the vertices at 0.001, 0.01 and 0.1 degrees.
inline PolygonSet Shoreline(std::uint64_t seed, std::size_t islands, std::size_t islets, double typical = 320.0) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    PolygonSet set;
    constexpr double cell = 2.0, step = 1.0 / 50.0, spacing = 0.006, noise = 0.008;
    constexpr int sites = 100;  // islet sites per side of a cell
    const auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(1.5 * static_cast<double>(islands))));
    for (std::size_t b = 0; b < islands; ++b) {
        const double cx = cell * (static_cast<double>(b % columns) + 0.5);
        const double cy = cell * (static_cast<double>(b / columns) + 0.5);
        const double u = unit(rng);
        const auto n = static_cast<std::size_t>(std::min(2263.0, typical / std::pow(1.0 - u, 0.85)));
        const double radius = std::min(0.45 * cell, spacing * static_cast<double>(n) / (2.0 * M_PI));
        const std::vector<double> main = CoastVertices(rng, n, cx, cy, radius, noise, false);
        set.AddRing(main);
        double reach = 0, inner = cell;
        for (std::size_t i = 0; i < main.size(); i += 2) {
            const double d = std::hypot(main[i] - cx, main[i + 1] - cy);
            reach = std::max(reach, d);
            inner = std::min(inner, d);
        }
        const int lakes = unit(rng) < 0.3 ? 1 + static_cast<int>(3 * unit(rng)) : 0;
        for (int l = 0; l < lakes; ++l) {
            // lakes on a circle inside the coast, apart from each other
            const double a = 2.0 * M_PI * (l + 0.3 * unit(rng)) / 3.0;
            const double d = 0.5 * inner;
            const double lake = std::min(0.3 * inner, 0.6 * d * std::sin(M_PI / 3.0));
            const auto m = std::max<std::size_t>(8, static_cast<std::size_t>(lake * 2.0 * M_PI / spacing));
            set.AddRing(CoastVertices(rng, m, cx + d * std::cos(a), cy + d * std::sin(a), lake, 0.05 * lake, true));
        }
        set.EndPolygon();
        // islets on the fine grid of the cell, outside the island's reach and crowding its coast
        // as real islets do: sites drawn with weights falling off with the distance from it
        std::vector<std::pair<double, std::pair<double, double>>> free;
        for (int i = 0; i < sites; ++i) {
            for (int j = 0; j < sites; ++j) {
                const double x = cx - 0.5 * cell + (i + 0.5) * step, y = cy - 0.5 * cell + (j + 0.5) * step;
                const double d = std::hypot(x - cx, y - cy) - reach;
                // a weighted draw without replacement: the largest u^(1 / weight) win
                if (d > 0.75 * step) free.push_back({std::log(unit(rng)) * std::exp(d / 0.1), {x, y}});
            }
        }
        const std::size_t count = std::min(islets, free.size());
        std::partial_sort(free.begin(), free.begin() + static_cast<std::ptrdiff_t>(count), free.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t m =
                3 + std::min<std::size_t>(4, static_cast<std::size_t>(-std::log(1 - unit(rng)) * 1.6));
            const double size = step * std::exp(std::log(0.25) + std::log(0.49 / 0.25) * unit(rng));
            set.AddRing(StarVertices(rng, m, free[k].second.first, free[k].second.second, 0.3 * size, size, false));
            set.EndPolygon();
        }
    }
    return set;
}

}  // namespace lomir::test
