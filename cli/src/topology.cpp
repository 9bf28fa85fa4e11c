// SPDX-License-Identifier: MIT
// --preserve-topology for one feature, after its parts are simplified: where a simplified
// segment would touch or cross another (or fold back on its neighbour), the input point farthest
// from it is put back, until no segment does that the input did not; where a ring would change
// sides of another ring without crossing it (a hole left outside its shell, an island swallowed by
// a bay that was cut off), that ring is kept whole. lomir::SimplifyPreservingTopology will
// replace this.
#include "topology.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lomir::cli {

namespace {

// ---------------------------------------------------------------- exact orientation

// a + b as an unevaluated sum: the rounded sum and its error
inline void TwoSum(double a, double b, double& sum, double& error) {
    sum = a + b;
    const double bv = sum - a, av = sum - bv;
    error = (a - av) + (b - bv);
}

inline void Split(double a, double& high, double& low) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    high = c - (c - a);
    low = a - high;
}

// a * b as an unevaluated sum (exact without a fused multiply-add, which this build never makes)
inline void TwoProduct(double a, double b, double& product, double& error) {
    product = a * b;
    double ah, al, bh, bl;
    Split(a, ah, al);
    Split(b, bh, bl);
    error = al * bl - (((product - ah * bh) - al * bh) - ah * bl);
}

// the sign of (b - a) x (c - a): 1 when c lies left of a->b, -1 right, 0 on the line; exact
int Orientation(const double* a, const double* b, const double* c) {
    const double left = (a[0] - c[0]) * (b[1] - c[1]), right = (a[1] - c[1]) * (b[0] - c[0]);
    const double det = left - right;
    const double bound = 3.3306690738754716e-16 * (std::fabs(left) + std::fabs(right));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    // exactly: ax by - ax cy - ay bx + ay cx + bx cy - by cx, each product as two doubles,
    // summed into a growing expansion whose largest component carries the sign
    const double terms[6][2] = {{a[0], b[1]}, {-a[0], c[1]}, {-a[1], b[0]}, {a[1], c[0]}, {b[0], c[1]}, {-b[1], c[0]}};
    double expansion[12];
    int size = 0;
    for (const auto& term : terms) {
        double parts[2];
        TwoProduct(term[0], term[1], parts[0], parts[1]);
        for (double q : parts) {
            int kept = 0;
            for (int i = 0; i < size; ++i) {
                double sum, error;
                TwoSum(q, expansion[i], sum, error);
                q = sum;
                if (error != 0.0) expansion[kept++] = error;
            }
            if (q != 0.0) expansion[kept++] = q;
            size = kept;
        }
    }
    if (size == 0) return 0;
    return expansion[size - 1] > 0 ? 1 : -1;
}

bool Within(double a, double b, double v) { return std::min(a, b) <= v && v <= std::max(a, b); }

// whether c, on the line through a and b, lies within their box
bool OnSegment(const double* a, const double* b, const double* c) {
    return Within(a[0], b[0], c[0]) && Within(a[1], b[1], c[1]);
}

bool SamePoint(const double* a, const double* b) { return a[0] == b[0] && a[1] == b[1]; }

// whether the closed segments pq and rs have a point in common
bool Intersect(const double* p, const double* q, const double* r, const double* s) {
    const int o1 = Orientation(p, q, r), o2 = Orientation(p, q, s), o3 = Orientation(r, s, p),
              o4 = Orientation(r, s, q);
    if (o1 != o2 && o3 != o4 && o1 * o2 <= 0 && o3 * o4 <= 0) {
        if (o1 != 0 || o2 != 0 || o3 != 0 || o4 != 0) return true;
    }
    return (o1 == 0 && OnSegment(p, q, r)) || (o2 == 0 && OnSegment(p, q, s)) || (o3 == 0 && OnSegment(r, s, p)) ||
           (o4 == 0 && OnSegment(r, s, q));
}

// ---------------------------------------------------------------- the feature's segments

struct Segment {
    std::size_t part;
    std::size_t slot;         // position in the part's kept list of its first point
    std::size_t first, last;  // input point indices
    double xMin, xMax, yMin, yMax;
};

class FeatureTopology {
public:
    FeatureTopology(Batch& batch, std::size_t feature)
        : batch_(batch),
          dim_(batch.dim),
          firstPart_(batch.featureParts[feature]),
          lastPart_(batch.featureParts[feature + 1]) {}

    void Run() {
        // every refinement puts back an input point, so this ends
        for (;;) {
            bool refined = Refine();
            if (!refined) refined = KeepSides();
            if (!refined) return;
        }
    }

private:
    const double* Point(std::size_t part, std::size_t index) const {
        return batch_.coords.data() + (batch_.offsets[part] + index) * dim_;
    }
    std::size_t* Kept(std::size_t part) { return batch_.kept.data() + batch_.offsets[part]; }
    bool Closed(std::size_t part) const {
        const std::size_t n = batch_.PartPoints(part);
        return n >= 4 && SamePoint(Point(part, 0), Point(part, n - 1));
    }
    bool Active(std::size_t part) const { return !batch_.dropped[part] && batch_.PartPoints(part) >= 2; }

    void Collect() {
        segments_.clear();
        for (std::size_t p = firstPart_; p < lastPart_; ++p) {
            if (!Active(p)) continue;
            const std::size_t* kept = Kept(p);
            for (std::size_t k = 0; k + 1 < batch_.keptCount[p]; ++k) {
                const double* a = Point(p, kept[k]);
                const double* b = Point(p, kept[k + 1]);
                segments_.push_back({p, k, kept[k], kept[k + 1], std::min(a[0], b[0]), std::max(a[0], b[0]),
                                     std::min(a[1], b[1]), std::max(a[1], b[1])});
            }
        }
        std::sort(segments_.begin(), segments_.end(),
                  [](const Segment& a, const Segment& b) { return a.xMin < b.xMin; });
    }

    // whether two segments of the feature meet where they should not
    bool Conflict(const Segment& s, const Segment& t) const {
        const double *p = Point(s.part, s.first), *q = Point(s.part, s.last);
        const double *r = Point(t.part, t.first), *u = Point(t.part, t.last);
        if (s.part == t.part) {
            const std::size_t count = batch_.keptCount[s.part];
            const bool next = t.slot == s.slot + 1 || s.slot == t.slot + 1;
            const bool closing = Closed(s.part) && count > 2 &&
                                 ((s.slot == 0 && t.slot == count - 2) || (t.slot == 0 && s.slot == count - 2));
            if (next || closing) {
                // neighbours share a point; they conflict only where one folds back along the other
                const Segment& a = (next ? s.slot < t.slot : s.slot > t.slot) ? s : t;
                const Segment& b = &a == &s ? t : s;
                const double* from = Point(a.part, a.first);
                const double* shared = Point(a.part, a.last);
                const double* to = Point(b.part, b.last);
                if (Orientation(from, shared, to) != 0) return false;
                return (from[0] - shared[0]) * (to[0] - shared[0]) + (from[1] - shared[1]) * (to[1] - shared[1]) > 0;
            }
        } else if (SamePoint(p, r) || SamePoint(p, u) || SamePoint(q, r) || SamePoint(q, u)) {
            // segments of two parts through one common point (a hole touching its shell) meet
            // nowhere else, unless one runs along the other from there
            const double* shared = SamePoint(p, r) || SamePoint(p, u) ? p : q;
            const double* a = shared == p ? q : p;
            const double* b = SamePoint(shared, r) ? u : r;
            if (Orientation(shared, a, b) != 0) return false;
            return (a[0] - shared[0]) * (b[0] - shared[0]) + (a[1] - shared[1]) * (b[1] - shared[1]) > 0;
        }
        return Intersect(p, q, r, u);
    }

    // puts back an input point in each segment that meets another where it should not
    bool Refine() {
        Collect();
        std::vector<std::pair<std::size_t, std::size_t>> toSplit;  // part, first input index
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            const Segment& s = segments_[i];
            for (std::size_t j = i + 1; j < segments_.size() && segments_[j].xMin <= s.xMax; ++j) {
                const Segment& t = segments_[j];
                if (t.yMin > s.yMax || t.yMax < s.yMin || !Conflict(s, t)) continue;
                // the input's own segments stay as they are
                const bool sSplits = s.last - s.first > 1, tSplits = t.last - t.first > 1;
                if (sSplits) toSplit.emplace_back(s.part, s.first);
                if (tSplits) toSplit.emplace_back(t.part, t.first);
            }
        }
        std::sort(toSplit.begin(), toSplit.end());
        toSplit.erase(std::unique(toSplit.begin(), toSplit.end()), toSplit.end());
        for (auto it = toSplit.rbegin(); it != toSplit.rend(); ++it) Split(it->first, it->second);
        return !toSplit.empty();
    }

    // puts back the input point farthest from the segment of `part` that starts at input index `first`
    void Split(std::size_t part, std::size_t first) {
        std::size_t* kept = Kept(part);
        std::size_t& count = batch_.keptCount[part];
        const std::size_t slot = static_cast<std::size_t>(std::lower_bound(kept, kept + count, first) - kept);
        const std::size_t last = kept[slot + 1];
        const double *a = Point(part, first), *b = Point(part, last);
        const double vx = b[0] - a[0], vy = b[1] - a[1], vv = vx * vx + vy * vy;
        std::size_t key = first + 1;
        double best = -1.0;
        for (std::size_t i = first + 1; i < last; ++i) {
            const double* c = Point(part, i);
            const double t = vv > 0 ? std::clamp(((c[0] - a[0]) * vx + (c[1] - a[1]) * vy) / vv, 0.0, 1.0) : 0.0;
            const double dx = c[0] - (a[0] + t * vx), dy = c[1] - (a[1] + t * vy);
            if (dx * dx + dy * dy > best) best = dx * dx + dy * dy, key = i;
        }
        std::copy_backward(kept + slot + 1, kept + count, kept + count + 1);
        kept[slot + 1] = key;
        ++count;
    }

    // 1 inside, 0 outside, -1 on the boundary of the ring through the given points of `part`
    int Inside(std::size_t part, const std::size_t* indices, std::size_t count, const double* p) const {
        int winding = 0;
        for (std::size_t k = 0; k + 1 < count; ++k) {
            const double *a = Point(part, indices[k]), *b = Point(part, indices[k + 1]);
            const int o = Orientation(a, b, p);
            if (o == 0 && OnSegment(a, b, p)) return -1;
            if (a[1] <= p[1]) {
                if (b[1] > p[1] && o > 0) ++winding;
            } else if (b[1] <= p[1] && o < 0) {
                --winding;
            }
        }
        return winding != 0 ? 1 : 0;
    }

    // keeps whole every ring that another ring's point would find on its other side
    bool KeepSides() {
        bool restored = false;
        for (std::size_t r = firstPart_; r < lastPart_; ++r) {
            if (!Active(r) || batch_.kinds[r] == PartKind::kLine || !Closed(r)) continue;
            const std::size_t n = batch_.PartPoints(r);
            if (batch_.keptCount[r] == n) continue;
            if (all_.size() < n) {
                const std::size_t old = all_.size();
                all_.resize(n);
                for (std::size_t i = old; i < n; ++i) all_[i] = i;
            }
            double xMin = INFINITY, xMax = -INFINITY, yMin = INFINITY, yMax = -INFINITY;
            for (std::size_t i = 0; i < n; ++i) {
                xMin = std::min(xMin, Point(r, i)[0]), xMax = std::max(xMax, Point(r, i)[0]);
                yMin = std::min(yMin, Point(r, i)[1]), yMax = std::max(yMax, Point(r, i)[1]);
            }
            for (std::size_t s = firstPart_; s < lastPart_ && batch_.keptCount[r] < n; ++s) {
                if (s == r || !Active(s) || batch_.kinds[s] == PartKind::kLine) continue;
                const std::size_t* kept = Kept(s);
                for (std::size_t k = 0; k < batch_.keptCount[s]; ++k) {
                    const double* p = Point(s, kept[k]);
                    if (p[0] < xMin || p[0] > xMax || p[1] < yMin || p[1] > yMax) break;  // outside both
                    const int before = Inside(r, all_.data(), n, p);
                    const int after = Inside(r, Kept(r), batch_.keptCount[r], p);
                    if (before < 0 || after < 0) continue;  // on a boundary: another point tells
                    if (before != after) {
                        std::copy(all_.begin(), all_.begin() + static_cast<std::ptrdiff_t>(n), Kept(r));
                        batch_.keptCount[r] = n;
                        restored = true;
                    }
                    break;
                }
            }
        }
        return restored;
    }

    Batch& batch_;
    unsigned dim_;
    std::size_t firstPart_, lastPart_;
    std::vector<Segment> segments_;
    std::vector<std::size_t> all_;
};

}  // namespace

void PreserveTopology(Batch& batch, std::size_t feature) { FeatureTopology(batch, feature).Run(); }

}  // namespace lomir::cli
