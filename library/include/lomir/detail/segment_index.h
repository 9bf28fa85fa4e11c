// SPDX-License-Identifier: MIT
#pragma once

// A packed R-tree over a fixed sequence of boxes (the segments of a set of polylines, in an
// order that keeps neighbours together), with nodes of 16 children stored level by level. It is
// built in one pass over the boxes in their given order; afterwards a leaf can be switched off
// or grown, and every ancestor of a grown leaf grows with it, so that the tree keeps answering
// exactly for the current boxes while segments are replaced by longer ones. Boxes are stored as
// floats rounded outwards, so that a box always contains the double box it stands for.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace lomir::detail {

struct Box {
    float minX, minY, maxX, maxY;

    static Box Empty() {
        constexpr float inf = std::numeric_limits<float>::infinity();
        return {inf, inf, -inf, -inf};
    }

    void Add(const Box& b) {
        if (b.minX < minX) minX = b.minX;
        if (b.minY < minY) minY = b.minY;
        if (b.maxX > maxX) maxX = b.maxX;
        if (b.maxY > maxY) maxY = b.maxY;
    }

    bool Contains(const Box& b) const { return b.minX >= minX && b.minY >= minY && b.maxX <= maxX && b.maxY <= maxY; }

    bool Meets(const Box& b) const { return b.minX <= maxX && b.maxX >= minX && b.minY <= maxY && b.maxY >= minY; }
};

// the largest float not above x, and the smallest not below it (x finite; a value beyond the
// float range goes to the largest float or to infinity as the direction demands)
inline float FloatDown(double x) {
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    if (x > largest) return std::numeric_limits<float>::max();
    if (x < -largest) return -std::numeric_limits<float>::infinity();
    float f = static_cast<float>(x);
    if (static_cast<double>(f) > x) {
        // one float step towards -infinity: the bits of a positive float go down, of a negative one up
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        if (f > 0.0f) {
            --bits;
        } else if (f == 0.0f) {
            bits = 0x80000001u;  // -denorm_min
        } else {
            ++bits;
        }
        std::memcpy(&f, &bits, sizeof bits);
    }
    return f;
}

inline float FloatUp(double x) { return -FloatDown(-x); }

// the box of the double points p and q (two coordinates each), rounded outwards
inline Box BoxOf(const double* p, const double* q) {
    const double loX = p[0] < q[0] ? p[0] : q[0], hiX = p[0] < q[0] ? q[0] : p[0];
    const double loY = p[1] < q[1] ? p[1] : q[1], hiY = p[1] < q[1] ? q[1] : p[1];
    return {FloatDown(loX), FloatDown(loY), FloatUp(hiX), FloatUp(hiY)};
}

class SegmentIndex {
public:
    static constexpr std::size_t kFanout = 16;

    // builds the tree over `boxes`; leaf i stands for boxes[i], and an empty box is a leaf that
    // is switched off from the start
    void Build(std::vector<Box> boxes) {
        levels.clear();
        alive.assign(boxes.size(), 1);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].minX > boxes[i].maxX) alive[i] = 0;
        }
        levels.push_back(std::move(boxes));
        while (levels.back().size() > 1) {
            const std::vector<Box>& below = levels.back();
            std::vector<Box> above((below.size() + kFanout - 1) / kFanout, Box::Empty());
            for (std::size_t i = 0; i < below.size(); ++i) above[i / kFanout].Add(below[i]);
            levels.push_back(std::move(above));
        }
    }

    bool Alive(std::size_t leaf) const { return alive[leaf] != 0; }

    // the leaf takes no part in queries any more
    void SwitchOff(std::size_t leaf) { alive[leaf] = 0; }

    // the leaf's box becomes `box`; every ancestor grows to contain it
    void Replace(std::size_t leaf, const Box& box) {
        levels[0][leaf] = box;
        std::size_t i = leaf;
        for (std::size_t level = 1; level < levels.size(); ++level) {
            i /= kFanout;
            Box& parent = levels[level][i];
            if (parent.Contains(box)) break;
            parent.Add(box);
        }
    }

    // calls visit(leaf) for every live leaf whose box meets `query` and passes `keep` (a test of
    // boxes that no box containing a passing box fails, applied to nodes on the way down too);
    // visit returns false to stop the search early, and Query then returns false
    template <class Keep, class Visit>
    bool Query(const Box& query, Keep&& keep, Visit&& visit) const {
        if (levels.empty() || levels[0].empty()) return true;
        // (level, node) pairs waiting to be opened; the depth is small, so the stack is too
        struct Entry {
            std::uint32_t level;
            std::size_t node;
        };
        Entry stack[16 * 16];
        int top = 0;
        const std::size_t root = levels.size() - 1;
        const Box& rootBox = levels[root][0];
        if (!rootBox.Meets(query) || !keep(rootBox)) return true;
        if (root == 0) return !alive[0] || visit(std::size_t{0});
        stack[top++] = {static_cast<std::uint32_t>(root), 0};
        while (top > 0) {
            const Entry e = stack[--top];
            const std::vector<Box>& below = levels[e.level - 1];
            const std::size_t first = e.node * kFanout;
            const std::size_t last = first + kFanout < below.size() ? first + kFanout : below.size();
            for (std::size_t child = first; child < last; ++child) {
                if (!below[child].Meets(query) || !keep(below[child])) continue;
                if (e.level == 1) {
                    if (alive[child] && !visit(child)) return false;
                } else {
                    stack[top++] = {e.level - 1, child};
                }
            }
        }
        return true;
    }

    // Query restricted to the leaves from `first` to `last` (exclusive): the search starts from
    // the few nodes that cover that range instead of the root, for a caller that knows nothing
    // outside it can matter; leaves outside the range are not visited.
    template <class Keep, class Visit>
    bool QueryRange(std::size_t first, std::size_t last, const Box& query, Keep&& keep, Visit&& visit) const {
        if (first >= last) return true;
        struct Entry {
            std::uint32_t level;
            std::size_t node;
        };
        Entry stack[16 * 16 + 32];
        int top = 0;
        // the lowest level at which at most 16 nodes cover the range
        std::uint32_t level = 0;
        std::size_t lo = first, hi = last - 1;
        while (hi - lo >= 16 && level + 1 < levels.size()) {
            lo /= kFanout;
            hi /= kFanout;
            ++level;
        }
        for (std::size_t node = hi + 1; node-- > lo;) {
            const Box& box = levels[level][node];
            if (!box.Meets(query) || !keep(box)) continue;
            if (level == 0) {
                if (alive[node] && !visit(node)) return false;
            } else {
                stack[top++] = {level, node};
            }
        }
        while (top > 0) {
            const Entry e = stack[--top];
            const std::vector<Box>& below = levels[e.level - 1];
            std::size_t from = e.node * kFanout;
            std::size_t to = from + kFanout < below.size() ? from + kFanout : below.size();
            if (e.level == 1) {
                from = from > first ? from : first;
                to = to < last ? to : last;
            }
            for (std::size_t child = from; child < to; ++child) {
                if (!below[child].Meets(query) || !keep(below[child])) continue;
                if (e.level == 1) {
                    if (alive[child] && !visit(child)) return false;
                } else {
                    stack[top++] = {e.level - 1, child};
                }
            }
        }
        return true;
    }

    std::size_t Leaves() const { return levels.empty() ? 0 : levels[0].size(); }

private:
    std::vector<std::vector<Box>> levels;
    std::vector<unsigned char> alive;
};

}  // namespace lomir::detail
