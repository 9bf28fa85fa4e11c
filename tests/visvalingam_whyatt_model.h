// SPDX-License-Identifier: MIT
#pragma once

// What the Visvalingam-Whyatt and rank tests share: the elimination written down plainly from
// its rules (every step scans all points), and a check that a routine's kept indices name the
// points it writes.

#include <gtest/gtest.h>

#include <lomir/visvalingam_whyatt.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "test_support.h"

namespace lomir::test {

// the measure of the triangle prev, p, next in `dim` dimensions, as the rules define it
inline double ModelMeasure(const double* prev, const double* p, const double* next, unsigned dim) {
    double a[8], b[8];
    for (unsigned d = 0; d < dim; ++d) {
        a[d] = p[d] - prev[d];
        b[d] = next[d] - prev[d];
    }
    double m;
    if (dim == 2) {
        const double cross = a[0] * b[1] - a[1] * b[0];
        m = cross * cross;
    } else {
        double aa = 0, bb = 0, ab = 0;
        for (unsigned d = 0; d < dim; ++d) {
            aa += a[d] * a[d];
            bb += b[d] * b[d];
            ab += a[d] * b[d];
        }
        m = aa * bb - ab * ab;
    }
    if (std::isnan(m)) return std::numeric_limits<double>::infinity();
    return m < 0 ? 0.0 : m + 0.0;
}

// one run of the model: the points removed, in order, with the measure each went at
struct ModelRun {
    std::vector<std::size_t> removed;
    std::vector<double> level;  // per point: its removal measure, +infinity if it stays
    std::vector<bool> kept;
};

// Visvalingam-Whyatt on the points `c` (dim per point): removes the smallest measure (of equal
// ones the lower index) while it is at most `limit` and more than `keep` points remain; the
// measures are kept per point and only the two neighbours of a removed point get new ones, never
// below the measure just removed. The points `fixed` names stay, as the ends do.
inline ModelRun ModelVisvalingamWhyatt(const std::vector<double>& c, unsigned dim, double limit, std::size_t keep,
                                       const std::vector<std::size_t>& fixed = {}) {
    const std::size_t n = c.size() / dim;
    ModelRun run;
    run.kept.assign(n, true);
    run.level.assign(n, std::numeric_limits<double>::infinity());
    std::vector<double> key(n, 0.0);
    const auto neighbour = [&](std::size_t i, int step) {
        std::size_t j = i;
        do {
            j = step < 0 ? j - 1 : j + 1;
        } while (!run.kept[j]);
        return j;
    };
    const auto measure = [&](std::size_t i) {
        return ModelMeasure(&c[neighbour(i, -1) * dim], &c[i * dim], &c[neighbour(i, 1) * dim], dim);
    };
    std::vector<bool> stays(n, false);
    for (std::size_t i : fixed) stays[i] = true;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (!stays[i]) key[i] = measure(i);
    }
    std::size_t alive = n;
    while (alive > keep) {
        std::size_t best = 0;
        for (std::size_t i = 1; i + 1 < n; ++i) {
            if (run.kept[i] && !stays[i] && (best == 0 || key[i] < key[best])) best = i;
        }
        if (best == 0 || key[best] > limit) break;
        const std::size_t before = neighbour(best, -1), after = neighbour(best, 1);
        run.kept[best] = false;
        run.level[best] = key[best];
        run.removed.push_back(best);
        --alive;
        for (std::size_t q : {before, after}) {
            if (q != 0 && q != n - 1 && !stays[q]) key[q] = std::max(measure(q), key[best]);
        }
    }
    return run;
}

// the points of `c` whose flag is set
inline std::vector<double> Kept(const std::vector<double>& c, unsigned dim, const std::vector<bool>& kept) {
    std::vector<double> out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i])
            out.insert(out.end(), c.begin() + static_cast<std::ptrdiff_t>(i * dim),
                       c.begin() + static_cast<std::ptrdiff_t>((i + 1) * dim));
    }
    return out;
}

// runs routine(first, last, result) on the input of `kind` twice, once for coordinates and once
// for kept indices through lomir::Indices, and expects the indices to name the points written
// (every index of a partial last point included, as an unchanged copy writes it)
template <class Routine>
void ExpectIndicesName(Kind kind, const std::vector<double>& in, unsigned dim, Routine routine) {
    std::vector<double> coords;
    std::vector<std::size_t> indices;
    WithInput(kind, in, [&](auto first, auto last) {
        routine(first, last, std::back_inserter(coords));
        routine(first, last, lomir::Indices(std::back_inserter(indices)));
    });
    const std::vector<double> stored = Stored(kind, in);
    std::vector<double> named;
    for (std::size_t i : indices) {
        for (std::size_t k = i * dim; k < (i + 1) * dim && k < stored.size(); ++k) named.push_back(stored[k]);
    }
    EXPECT_TRUE(SameValues(named, coords)) << "indices and coordinates differ, " << KindName(kind);
}

// Visvalingam-Whyatt on the ring of points `c`: every point queued, the neighbours taken around
// the ring, removals while the smallest measure is at most `limit` and more than `keep` (at least
// 3) points remain
inline ModelRun ModelRing(const std::vector<double>& c, unsigned dim, double limit, std::size_t keep) {
    const std::size_t n = c.size() / dim;
    ModelRun run;
    run.kept.assign(n, true);
    run.level.assign(n, std::numeric_limits<double>::infinity());
    std::vector<double> key(n, 0.0);
    const auto neighbour = [&](std::size_t i, int step) {
        std::size_t j = i;
        do {
            j = step < 0 ? (j + n - 1) % n : (j + 1) % n;
        } while (!run.kept[j]);
        return j;
    };
    const auto measure = [&](std::size_t i) {
        return ModelMeasure(&c[neighbour(i, -1) * dim], &c[i * dim], &c[neighbour(i, 1) * dim], dim);
    };
    for (std::size_t i = 0; i < n; ++i) key[i] = measure(i);
    std::size_t alive = n;
    while (alive > keep) {
        std::size_t best = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (run.kept[i] && (best == n || key[i] < key[best])) best = i;
        }
        if (key[best] > limit) break;
        const std::size_t before = neighbour(best, -1), after = neighbour(best, 1);
        run.kept[best] = false;
        run.level[best] = key[best];
        run.removed.push_back(best);
        --alive;
        for (std::size_t q : {before, after}) key[q] = std::max(measure(q), key[best]);
    }
    return run;
}

// Inputs full of equal measures, for the engines to disagree on if they can: small integer
// grids, zig-zags and staircases (every triangle alike), collinear runs with repeated points,
// equal bumps, whole numbers far from the origin, random walks with fractions, and walks with a
// NaN and an infinite coordinate; `dim` coordinates per point
inline std::vector<double> TiedInput(std::uint32_t seed, unsigned shape, std::size_t n, unsigned dim) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> small(0, 3);
    std::vector<double> c;
    for (std::size_t i = 0; i < n; ++i) {
        for (unsigned d = 0; d < dim; ++d) {
            const double along = d == 0 ? static_cast<double>(i) : 0.0;
            double v = 0.0;
            switch (shape % 8) {
                case 0:
                    v = small(rng);
                    break;
                case 1:
                    v = d == 0 ? along : static_cast<double>(i % 2);
                    break;
                case 2:
                    v = static_cast<double>(d == 0 ? (i + 1) / 2 : i / 2);
                    break;
                case 3:
                    v = d == 0 ? static_cast<double>(i - i % 3) : (i % 7 == 0 ? small(rng) : 0.0);
                    break;
                case 4:
                    v = d == 0 ? along : static_cast<double>(i % 4 == 1);
                    break;
                case 5:
                    v = 1e15 + small(rng);
                    break;
                default:
                    break;
            }
            c.push_back(v);
        }
    }
    if (shape % 8 >= 6) c = RandomPolyline(seed, n, false, dim);
    if (shape % 8 == 7 && n > 4) {
        c[dim * (n / 2)] = std::numeric_limits<double>::quiet_NaN();
        c[dim * (n / 3) + dim - 1] = std::numeric_limits<double>::infinity();
    }
    return c;
}

// what an engine leaves of the line `c`: the points alive, and, for the elimination to the ends,
// each interior point's removal number and level
struct EngineRun {
    std::vector<bool> alive;
    std::vector<std::size_t> removal;
    std::vector<double> level;
};

template <unsigned DIM>
EngineRun RunEngine(const std::vector<double>& c, double limit, std::size_t keep,
                    const lomir::detail::BlockShape& shape) {
    const std::size_t n = c.size() / DIM;
    const bool numbered = keep == 2 && limit == std::numeric_limits<double>::infinity();
    EngineRun run;
    lomir::detail::EliminateLine<DIM>(c.begin(), n, limit, keep, numbered, shape, [&](const auto& line) {
        run.alive.assign(n, false);
        line.ForEachAlive([&](std::size_t i) { run.alive[i] = true; });
        if (!numbered) return;
        for (std::size_t i = 1; i + 1 < n; ++i) {
            run.removal.push_back(line.Removal(i));
            run.level.push_back(lomir::detail::KeyMeasure(line.LevelKey(i)));
        }
    });
    return run;
}

// the block shapes the tests run: blocks of 2 to 8 points, new runs that take 1 to 8 points
// from a side, so that every way of joining and cutting runs comes up on short inputs
inline const std::vector<lomir::detail::BlockShape>& TinyShapes() {
    static const std::vector<lomir::detail::BlockShape> shapes = {
        {2, 1, 1}, {2, 3, 2}, {3, 2, 1}, {3, 3, 3}, {4, 2, 2}, {4, 6, 4}, {5, 1, 1}, {5, 4, 2}, {8, 3, 3}, {8, 12, 8},
    };
    return shapes;
}

}  // namespace lomir::test
