// SPDX-License-Identifier: MIT
#pragma once

// A packed R-tree over a fixed sequence of boxes (the segments of a set of polylines, in an
// order that keeps neighbours together), with nodes of 16 children stored level by level (the
// leaves' boxes too, or not: a caller with millions of segments tests them from their
// coordinates, and tells which take part, instead of storing a box for each). It is built in one
// pass over the boxes in their given order; afterwards a leaf can be grown, and every ancestor
// of a grown leaf grows with it, so that the tree keeps answering exactly for the current boxes
// while segments are replaced by longer ones. Boxes are stored as floats rounded outwards, so
// that a box always contains the double box it stands for.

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
    // meets nothing
    void Build(std::vector<Box> boxes) {
        levels.clear();
        leafCount = boxes.size();
        stored = true;
        levels.push_back(std::move(boxes));
        Stack();
    }

    // builds the tree over `count` leaves whose boxes the caller keeps (as the coordinates of its
    // segments) and tests itself, in QueryLeaves and QueryLeavesInRange, which also tell whether a
    // leaf takes part: `nodes` holds the box of each run of kFanout leaves. Saves storing a box
    // and a flag per leaf where there are many.
    void BuildOverLeaves(std::size_t count, std::vector<Box> nodes) {
        levels.clear();
        leafCount = count;
        stored = false;
        levels.emplace_back();
        levels.push_back(std::move(nodes));
        Stack();
    }

    // the leaf's box becomes `box`; every ancestor grows to contain it
    void Replace(std::size_t leaf, const Box& box) {
        if (stored) levels[0][leaf] = box;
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
        const auto leafTest = [&](std::size_t leaf) { return StoredLeafPasses(leaf, query, keep); };
        return Search(query, keep, leafTest, visit, 0, 0);
    }

    // Query restricted to the leaves from `first` to `last` (exclusive): the search starts from
    // the few nodes that cover that range instead of the root, for a caller that knows nothing
    // outside it can matter; leaves outside the range are not visited.
    template <class Keep, class Visit>
    bool QueryRange(std::size_t first, std::size_t last, const Box& query, Keep&& keep, Visit&& visit) const {
        const auto leafTest = [&](std::size_t leaf) { return StoredLeafPasses(leaf, query, keep); };
        return SearchRange(first, last, query, keep, leafTest, visit, 0, 0);
    }

    // Query and QueryRange over leaves the caller keeps: leafTest(leaf) says whether a leaf takes
    // part, and its box meets the query and passes `keep`. The leaves from skipFirst to skipLast
    // (exclusive) are passed over, and the nodes that hold only those, as if visit had returned
    // true for them: the other leaves are visited in the same order.
    template <class Keep, class LeafTest, class Visit>
    bool QueryLeaves(const Box& query, Keep&& keep, LeafTest&& leafTest, Visit&& visit, std::size_t skipFirst,
                     std::size_t skipLast) const {
        return Search(query, keep, leafTest, visit, skipFirst, skipLast);
    }
    template <class Keep, class LeafTest, class Visit>
    bool QueryLeavesInRange(std::size_t first, std::size_t last, const Box& query, Keep&& keep, LeafTest&& leafTest,
                            Visit&& visit, std::size_t skipFirst, std::size_t skipLast) const {
        return SearchRange(first, last, query, keep, leafTest, visit, skipFirst, skipLast);
    }

    std::size_t Leaves() const { return leafCount; }

private:
    std::vector<std::vector<Box>> levels;  // levels[0] the leaves (empty when the caller keeps them)
    std::size_t leafCount = 0;
    bool stored = true;

    struct Entry {
        std::uint32_t level;
        std::size_t node;
    };

    // the levels above the last one, up to a single root
    void Stack() {
        while (levels.back().size() > 1) {
            const std::vector<Box>& below = levels.back();
            std::vector<Box> above((below.size() + kFanout - 1) / kFanout, Box::Empty());
            for (std::size_t i = 0; i < below.size(); ++i) above[i / kFanout].Add(below[i]);
            levels.push_back(std::move(above));
        }
    }

    template <class Keep>
    bool StoredLeafPasses(std::size_t leaf, const Box& query, Keep& keep) const {
        const Box& box = levels[0][leaf];
        return box.Meets(query) && keep(box);
    }

    std::size_t Below(std::uint32_t level) const { return level == 1 ? leafCount : levels[level - 1].size(); }

    // whether every leaf under `node` of `level` (0: the leaf itself) lies in [skipFirst, skipLast)
    static bool Skipped(std::uint32_t level, std::size_t node, std::size_t skipFirst, std::size_t skipLast) {
        const unsigned shift = 4 * level;  // kFanout = 2^4 children a node
        return (node << shift) >= skipFirst && ((node + 1) << shift) <= skipLast;
    }

    template <class Keep, class LeafTest, class Visit>
    bool Search(const Box& query, Keep& keep, LeafTest& leafTest, Visit& visit, std::size_t skipFirst,
                std::size_t skipLast) const {
        if (leafCount == 0) return true;
        // (level, node) pairs waiting to be opened; the depth is small, so the stack is too
        Entry stack[16 * 16];
        int top = 0;
        const std::size_t root = levels.size() - 1;
        const bool skipNodes = skipLast >= skipFirst + kFanout;
        const auto skipped = [&](std::size_t leaf) { return leaf >= skipFirst && leaf < skipLast; };
        if (root == 0) return skipped(0) || !leafTest(std::size_t{0}) || visit(std::size_t{0});
        const Box& rootBox = levels[root][0];
        if (!rootBox.Meets(query) || !keep(rootBox)) return true;
        stack[top++] = {static_cast<std::uint32_t>(root), 0};
        while (top > 0) {
            const Entry e = stack[--top];
            const std::size_t first = e.node * kFanout;
            const std::size_t count = Below(e.level);
            const std::size_t last = first + kFanout < count ? first + kFanout : count;
            if (e.level == 1) {
                for (std::size_t child = first; child < last; ++child) {
                    if (!skipped(child) && leafTest(child) && !visit(child)) return false;
                }
                continue;
            }
            const std::vector<Box>& below = levels[e.level - 1];
            for (std::size_t child = first; child < last; ++child) {
                if (skipNodes && Skipped(e.level - 1, child, skipFirst, skipLast)) continue;
                if (!below[child].Meets(query) || !keep(below[child])) continue;
                stack[top++] = {e.level - 1, child};
            }
        }
        return true;
    }

    template <class Keep, class LeafTest, class Visit>
    bool SearchRange(std::size_t first, std::size_t last, const Box& query, Keep& keep, LeafTest& leafTest,
                     Visit& visit, std::size_t skipFirst, std::size_t skipLast) const {
        if (first >= last) return true;
        const bool skipNodes = skipLast >= skipFirst + kFanout;
        const auto skipped = [&](std::size_t leaf) { return leaf >= skipFirst && leaf < skipLast; };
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
            if (level == 0) {
                if (!skipped(node) && leafTest(node) && !visit(node)) return false;
                continue;
            }
            if (skipNodes && Skipped(level, node, skipFirst, skipLast)) continue;
            const Box& box = levels[level][node];
            if (!box.Meets(query) || !keep(box)) continue;
            stack[top++] = {level, node};
        }
        while (top > 0) {
            const Entry e = stack[--top];
            std::size_t from = e.node * kFanout;
            const std::size_t count = Below(e.level);
            std::size_t to = from + kFanout < count ? from + kFanout : count;
            if (e.level == 1) {
                from = from > first ? from : first;
                to = to < last ? to : last;
                for (std::size_t child = from; child < to; ++child) {
                    if (!skipped(child) && leafTest(child) && !visit(child)) return false;
                }
                continue;
            }
            const std::vector<Box>& below = levels[e.level - 1];
            for (std::size_t child = from; child < to; ++child) {
                if (skipNodes && Skipped(e.level - 1, child, skipFirst, skipLast)) continue;
                if (!below[child].Meets(query) || !keep(below[child])) continue;
                stack[top++] = {e.level - 1, child};
            }
        }
        return true;
    }
};

}  // namespace lomir::detail
