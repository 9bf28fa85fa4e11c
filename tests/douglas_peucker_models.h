// SPDX-License-Identifier: MIT
#pragma once

// The Douglas-Peucker family written plainly, one point at a time on the public primitives, for
// the tests that compare the routines' fast paths with them: Douglas-Peucker with or without the
// radial pass, and the variant with its queue written down from its description. Each returns the
// kept points' input indices; Select turns them into coordinates.

#include <lomir/core.h>

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace lomir::test {

// the input indices of the points that the radial distance pass keeps with the squared tolerance tol2
template <unsigned DIM, class T>
std::vector<std::size_t> ModelRadialPass(const std::vector<T>& c, T tol2) {
    const std::size_t n = c.size() / DIM;
    std::vector<std::size_t> kept{0};
    std::size_t key = 0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (tol2 == T(0) || !(lomir::SquaredDistance<DIM>(&c[DIM * key], &c[DIM * i]) < tol2)) {
            kept.push_back(i);
            key = i;
        }
    }
    kept.push_back(n - 1);
    return kept;
}

// the last interior point at the greatest distance from the chord of points f and l, and that distance
template <unsigned DIM, class T>
std::pair<std::size_t, T> ModelKeyPoint(const std::vector<T>& c, const std::vector<std::size_t>& at, std::size_t f,
                                        std::size_t l) {
    std::size_t key = 0;
    T best = T(0);
    for (std::size_t p = f + 1; p < l; ++p) {
        const T d = lomir::SquaredSegmentDistance<DIM>(&c[DIM * at[f]], &c[DIM * at[l]], &c[DIM * at[p]]);
        if (d >= best) key = p, best = d;
    }
    return {key, best};
}

// whether point i of c is finite
template <unsigned DIM, class T>
bool ModelFinite(const std::vector<T>& c, std::size_t i) {
    if constexpr (std::is_floating_point_v<T>) {
        for (unsigned d = 0; d < DIM; ++d) {
            if (!std::isfinite(c[DIM * i + d])) return false;
        }
    }
    (void)c;
    (void)i;
    return true;
}

// the rule of core.h on the n points of c: the indices of the points with a non-finite coordinate
// as they are, and those `model(run)` keeps of each run of finite points, as a polyline of its own
template <unsigned DIM, class T, class Model>
std::vector<std::size_t> ModelByRuns(const std::vector<T>& c, const Model& model) {
    const std::size_t n = c.size() / DIM;
    std::vector<std::size_t> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i < n && ModelFinite<DIM>(c, i)) continue;
        if (i - start >= 3) {
            const std::vector<T> run(c.begin() + static_cast<std::ptrdiff_t>(DIM * start),
                                     c.begin() + static_cast<std::ptrdiff_t>(DIM * i));
            for (std::size_t k : model(run)) out.push_back(start + k);
        } else {
            for (std::size_t k = start; k < i; ++k) out.push_back(k);
        }
        if (i < n) out.push_back(i);
        start = i + 1;
    }
    return out;
}

// whether every point of c is finite
template <unsigned DIM, class T>
bool ModelAllFinite(const std::vector<T>& c) {
    for (std::size_t i = 0; i < c.size() / DIM; ++i) {
        if (!ModelFinite<DIM>(c, i)) return false;
    }
    return true;
}

// Douglas-Peucker on the n points of c (n >= 3) with the squared tolerance tol2, after the radial
// pass when `radial`: the kept input indices; points that are not all finite go by runs
template <unsigned DIM, class T>
std::vector<std::size_t> ModelDouglasPeucker(const std::vector<T>& c, T tol2, bool radial) {
    if (!ModelAllFinite<DIM>(c)) {
        return ModelByRuns<DIM>(c,
                                [&](const std::vector<T>& run) { return ModelDouglasPeucker<DIM>(run, tol2, radial); });
    }
    const std::size_t n = c.size() / DIM;
    std::vector<std::size_t> at;
    if (radial) {
        at = ModelRadialPass<DIM>(c, tol2);
    } else {
        for (std::size_t i = 0; i < n; ++i) at.push_back(i);
    }
    const std::size_t m = at.size();
    std::vector<bool> keep(m, false);
    keep[0] = keep[m - 1] = true;
    std::vector<std::pair<std::size_t, std::size_t>> pending{{0, m - 1}};
    while (!pending.empty()) {
        const auto [f, l] = pending.back();
        pending.pop_back();
        const auto [key, best] = ModelKeyPoint<DIM>(c, at, f, l);
        if (key == 0 || !(best > tol2)) continue;
        keep[key] = true;
        pending.emplace_back(f, key);
        pending.emplace_back(key, l);
    }
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < m; ++i) {
        if (keep[i]) kept.push_back(at[i]);
    }
    return kept;
}

// the variant's queue, written down from its description: a max-heap in an array on the distance
// alone; the record at the top is taken, the last one fills the hole left along the greater
// children (the right one on ties)
template <class T>
class ModelQueue {
public:
    struct Record {
        std::size_t first, last, key;
        T dist2;
    };

    bool empty() const { return a.empty(); }
    void push(const Record& r) {
        a.push_back(r);
        Place(a.size() - 1, r);
    }
    Record take() {
        const Record top = a[0];
        const Record v = a.back();
        a.pop_back();
        const std::size_t L = a.size();
        if (L == 0) return top;
        std::size_t h = 0;
        while (h < (L - 1) / 2) {
            std::size_t c = 2 * h + 2;
            if (a[c - 1].dist2 > a[c].dist2) c = c - 1;
            a[h] = a[c];
            h = c;
        }
        if (L % 2 == 0 && h == (L - 2) / 2) {
            a[h] = a[2 * h + 1];
            h = 2 * h + 1;
        }
        Place(h, v);
        return top;
    }

private:
    void Place(std::size_t h, const Record& v) {
        while (h > 0 && a[(h - 1) / 2].dist2 < v.dist2) {
            a[h] = a[(h - 1) / 2];
            h = (h - 1) / 2;
        }
        a[h] = v;
    }
    std::vector<Record> a;
};

// the variant on the n points of c (2 <= count < n): the kept input indices. Where a point is not
// finite, by the rule of core.h: the points every run keeps (its ends, and the points between runs)
// are kept and counted, and the whole of every run waits in the one queue, in input order.
template <unsigned DIM, class T>
std::vector<std::size_t> ModelVariant(const std::vector<T>& c, unsigned count) {
    const std::size_t n = c.size() / DIM;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < n; ++i) at.push_back(i);
    using Record = typename ModelQueue<T>::Record;
    const auto locate = [&](std::size_t f, std::size_t l) {
        const auto [key, best] = ModelKeyPoint<DIM>(c, at, f, l);
        return Record{f, l, key, best};
    };
    std::vector<bool> keep(n, false);
    keep[0] = keep[n - 1] = true;
    ModelQueue<T> queue;
    unsigned kept = 2;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i < n && ModelFinite<DIM>(c, i)) continue;
        // the run [start, i): its ends are kept, and so is the point after it
        const auto mark = [&](std::size_t k) {
            if (!keep[k]) keep[k] = true, ++kept;
        };
        if (start < i) mark(start), mark(i - 1);
        if (i < n) mark(i);
        if (i - start >= 3) {
            const Record whole = locate(start, i - 1);
            if (whole.key != 0) queue.push(whole);
        }
        start = i + 1;
    }
    while (kept < count && !queue.empty()) {
        const Record r = queue.take();
        keep[r.key] = true;
        if (++kept == count) break;
        const Record a = locate(r.first, r.key);
        if (a.key != 0) queue.push(a);
        const Record b = locate(r.key, r.last);
        if (b.key != 0) queue.push(b);
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < n; ++i) {
        if (keep[i]) out.push_back(i);
    }
    return out;
}

// the coordinates of the points with the given indices, widened to double
template <unsigned DIM, class T>
std::vector<double> SelectPoints(const std::vector<T>& c, const std::vector<std::size_t>& indices) {
    std::vector<double> out;
    for (std::size_t i : indices) {
        for (unsigned d = 0; d < DIM; ++d) out.push_back(static_cast<double>(c[DIM * i + d]));
    }
    return out;
}

}  // namespace lomir::test
