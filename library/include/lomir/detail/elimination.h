// SPDX-License-Identifier: MIT
#pragma once

// The Visvalingam-Whyatt elimination (see visvalingam_whyatt.h for its arithmetic): the measure
// of a triangle and its key, the winner tree of the plain engine, the block engine of long lines,
// and the line form that both routines and the ranks run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "iterators.h"
#include "output.h"

namespace lomir::detail {

// the measure A of the triangle prev, p, next, as visvalingam_whyatt.h describes it
template <unsigned DIM>
inline double TriangleMeasure(const double* prev, const double* p, const double* next) noexcept {
    double measure;
    if constexpr (DIM == 2) {
        const double ax = p[0] - prev[0], ay = p[1] - prev[1];
        const double bx = next[0] - prev[0], by = next[1] - prev[1];
        const double cross = ax * by - ay * bx;
        measure = cross * cross;
    } else {
        double aa = 0.0, bb = 0.0, ab = 0.0;
        for (unsigned d = 0; d < DIM; ++d) {
            const double a = p[d] - prev[d];
            const double b = next[d] - prev[d];
            aa += a * a;
            bb += b * b;
            ab += a * b;
        }
        measure = aa * bb - ab * ab;
    }
    // the clamp also turns -0 into 0; NaN counts as infinitely large
    if (measure > 0.0) return measure;
    return measure == measure ? 0.0 : std::numeric_limits<double>::infinity();
}

// a measure as an unsigned key: for doubles from +0 to +infinity the bit patterns are in the
// same order as the values
inline std::uint64_t MeasureKey(double measure) noexcept {
    std::uint64_t key;
    std::memcpy(&key, &measure, sizeof key);
    return key;
}

inline double KeyMeasure(std::uint64_t key) noexcept {
    double measure;
    std::memcpy(&measure, &key, sizeof measure);
    return measure;
}

// the key of a point that is not queued (an end, a removed point, a leaf past the last point):
// above every measure's key, +infinity's included, and with room for one more above it
constexpr std::uint64_t kNoMeasure = 0x7FFFFFFFFFFFFFFFu;

// a neighbour's new key: its measure, raised to the key of the point just removed
template <unsigned DIM>
inline std::uint64_t RaisedKey(const double* prev, const double* p, const double* next, std::uint64_t floor) noexcept {
    const std::uint64_t key = MeasureKey(TriangleMeasure<DIM>(prev, p, next));
    return key < floor ? floor : key;
}

// k and w become sk and sw when sk is below `bound`, without a branch: in a winner tree the
// comparison goes either way as often, and a mispredicted branch costs more than the whole step.
// Compilers turn the plain selection into a branch at some optimisation levels, hence the
// conditional moves spelt out where they can be.
template <class Index>
inline void TakeBelow(std::uint64_t& k, Index& w, std::uint64_t sk, Index sw, std::uint64_t bound) noexcept {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(LOMIR_NO_SIMD)
    std::uint64_t w64 = w;
    const std::uint64_t sw64 = sw;
    __asm__("cmpq %[bound], %[sk]\n\tcmovbq %[sk], %[k]\n\tcmovbq %[sw], %[w]"
            : [k] "+r"(k), [w] "+r"(w64)
            : [sk] "r"(sk), [sw] "r"(sw64), [bound] "r"(bound)
            : "cc");
    w = static_cast<Index>(w64);
#else
    const std::uint64_t take = 0 - static_cast<std::uint64_t>(sk < bound);
    k = (sk & take) | (k & ~take);
    w = static_cast<Index>((static_cast<std::uint64_t>(sw) & take) | (static_cast<std::uint64_t>(w) & ~take));
#endif
}

// A winner tree over the keys of the points 0 to n - 1: every inner node holds the smallest key
// below it and the point it belongs to, the lower point of equal keys (the leaves are in point
// order, so a tie goes to the left child). A changed key is carried to the root along one path
// of compare-and-select steps, without branches that depend on the keys and without a table of
// positions: the leaves stay where their points are.
template <class Index>
class MeasureTree {
public:
    // room for trees of up to n leaves
    void Reserve(std::size_t n) {
        std::size_t width = 2;
        while (width < n) width *= 2;
        keys.reset(new std::uint64_t[2 * width]);
        winners.reset(new Index[2 * width]);
    }

    // starts a tree of n leaves, n at most the number reserved and at least 2; returns the
    // leaves' keys, which the caller sets before Build (the leaves from n on are set here)
    std::uint64_t* Start(std::size_t n) {
        width = 2;
        while (width < n) width *= 2;
        std::uint64_t* leaves = keys.get() + width;
        for (std::size_t i = n; i < width; ++i) leaves[i] = kNoMeasure;
        return leaves;
    }

    void Build() {
        std::uint64_t* const key = keys.get();
        Index* const win = winners.get();
        for (std::size_t i = 0; i < width; ++i) win[width + i] = static_cast<Index>(i);
        for (std::size_t j = width - 1; j >= 1; --j) {
            const bool right = key[2 * j + 1] < key[2 * j];
            key[j] = right ? key[2 * j + 1] : key[2 * j];
            win[j] = right ? win[2 * j + 1] : win[2 * j];
        }
    }

    // carries the leaf's key to the root
    void Update(Index leaf) {
        std::uint64_t* const key = keys.get();
        Index* const win = winners.get();
        std::size_t j = width + leaf;
        std::uint64_t k = key[j];
        Index w = leaf;
        while (j > 1) {
            // the sibling wins if its key is smaller, or equal and it is the left one (j odd)
            const std::size_t s = j ^ 1;
            TakeBelow(k, w, key[s], win[s], k + (j & 1));
            j >>= 1;
            key[j] = k;
            win[j] = w;
        }
    }

    std::uint64_t TopKey() const noexcept { return keys[1]; }
    Index Top() const noexcept { return winners[1]; }

private:
    std::unique_ptr<std::uint64_t[]> keys;  // the inner nodes at 1 .. width - 1, the leaves after
    std::unique_ptr<Index[]> winners;       // the point each node's key belongs to
    std::size_t width = 2;
};

// The elimination loop over n linked points whose coordinates, converted to double, sit beside
// their links, and the tree of their keys. A line keeps its first and last point (their keys
// are kNoMeasure); a ring links the last point back to the first and queues every point. The
// buffers are reserved once and can serve many eliminations of at most that many points.
template <unsigned DIM, class Index>
class Eliminator {
public:
    static constexpr Index kNone = static_cast<Index>(-1);

    struct Node {
        double coords[DIM];
        Index prev, next;
    };

    void Reserve(std::size_t n) {
        nodes.reset(new Node[n]);
        tree.Reserve(n);
    }

    // begins an elimination of n points: the caller fills the nodes (coordinates and links) and
    // the keys, then calls Build
    Node* Begin(std::size_t n, bool ring) {
        count = n;
        isRing = ring;
        keys = tree.Start(n);
        return nodes.get();
    }
    std::uint64_t* Keys() noexcept { return keys; }
    const std::uint64_t* Keys() const noexcept { return keys; }
    Node* Nodes() noexcept { return nodes.get(); }
    const Node* Nodes() const noexcept { return nodes.get(); }

    // links the points in order (and the last to the first in a ring) and gives each the
    // measure of its triangle; the coordinates must be set
    void LinkAndMeasure() {
        Node* const node = nodes.get();
        const std::size_t last = count - 1;
        for (std::size_t i = 0; i < count; ++i) {
            node[i].prev = static_cast<Index>(i - 1);
            node[i].next = static_cast<Index>(i + 1);
        }
        for (std::size_t i = 1; i < last; ++i) {
            keys[i] = MeasureKey(TriangleMeasure<DIM>(node[i - 1].coords, node[i].coords, node[i + 1].coords));
        }
        if (isRing) {
            node[0].prev = static_cast<Index>(last);
            node[last].next = 0;
            keys[0] = MeasureKey(TriangleMeasure<DIM>(node[last].coords, node[0].coords, node[1].coords));
            keys[last] = MeasureKey(TriangleMeasure<DIM>(node[last - 1].coords, node[last].coords, node[0].coords));
        } else {
            node[0].prev = kNone;
            node[last].next = kNone;
            keys[0] = kNoMeasure;
            keys[last] = kNoMeasure;
        }
    }

    void Build() {
        tree.Build();
        alive = count;
    }

    // removes the point of smallest key while that key is at most `bound` and more than `keep`
    // points remain, calling removed(point, key) for each; returns the number of points alive
    template <class Removed>
    std::size_t Run(std::uint64_t bound, std::size_t keep, Removed&& removed) {
        Node* const node = nodes.get();
        std::uint64_t* const key = keys;
        const Index last = static_cast<Index>(count - 1);
        const bool ring = isRing;
        while (alive > keep) {
            const std::uint64_t k = tree.TopKey();
            if (k > bound) break;
            const Index p = tree.Top();
            const Index before = node[p].prev, after = node[p].next;
            node[before].next = after;
            node[after].prev = before;
            removed(p, k);
            --alive;
            // the removed point's path first: it does not wait for the neighbours' measures
            key[p] = kNoMeasure;
            tree.Update(p);
            // the neighbours' new measures, never below the one just removed (the ends of a line
            // keep theirs)
            std::uint64_t keyBefore = key[before], keyAfter = key[after];
            if (ring || before != 0) {
                keyBefore = RaisedKey<DIM>(node[node[before].prev].coords, node[before].coords, node[after].coords, k);
            }
            if (ring || after != last) {
                keyAfter = RaisedKey<DIM>(node[before].coords, node[after].coords, node[node[after].next].coords, k);
            }
            key[before] = keyBefore;
            key[after] = keyAfter;
            tree.Update(before);
            tree.Update(after);
        }
        return alive;
    }

    std::size_t Alive() const noexcept { return alive; }

private:
    std::unique_ptr<Node[]> nodes;
    MeasureTree<Index> tree;
    std::uint64_t* keys = nullptr;
    std::size_t count = 0, alive = 0;
    bool isRing = false;
};

// The Visvalingam-Whyatt elimination over n points read from an iterator, line or ring, all in
// the cache's reach: the plain engine. A line keeps its first and last point and queues the
// others; a ring links the last point back to the first and queues every point, so that no point
// is privileged but by the index order of equal measures. Run removes points one at a time and can
// be called again to go on; afterwards each point is either alive (walk the survivors from any
// alive point with Next, or all of a line's with ForEachAlive) or removed, with the measure it was
// removed at (Level) and its place in the removal order (Removal, 0 for the first), unless it was
// made without `numbered`. Index is an unsigned type that holds n and one value more.
template <unsigned DIM, class Index>
class Elimination {
public:
    using IndexType = Index;

    // reads the n points from `first`
    template <class ForwardIterator>
    Elimination(ForwardIterator first, std::size_t n, bool ring, bool numbered = true)
        : count(static_cast<Index>(n)), ring(ring), levels(numbered ? new std::uint64_t[n] : nullptr) {
        core.Reserve(n);
        typename Core::Node* const node = core.Begin(n, ring);
        for (std::size_t i = 0; i < n; ++i) {
            for (unsigned d = 0; d < DIM; ++d, ++first) node[i].coords[d] = static_cast<double>(*first);
        }
        core.LinkAndMeasure();
        core.Build();
    }

    // removes the point of smallest measure while that measure is at most `limit` and more than
    // `keep` points remain (a line never loses its ends; a ring needs `keep` of at least 3);
    // returns the number of points alive
    std::size_t Run(double limit, std::size_t keep) { return RunTo(MeasureKey(limit), keep); }

    // the same with the limit as a key
    std::size_t RunTo(std::uint64_t bound, std::size_t keep) {
        typename Core::Node* const node = core.Nodes();
        if (!levels) return core.Run(bound, keep, [&](Index p, std::uint64_t) { node[p].next = Core::kNone; });
        return core.Run(bound, keep, [&](Index p, std::uint64_t key) {
            levels[p] = key;
            // once removed, prev holds the removal number and next kNone
            node[p].prev = removed++;
            node[p].next = Core::kNone;
        });
    }

    bool Alive(Index i) const { return core.Nodes()[i].next != Core::kNone || (!ring && i == count - 1); }
    Index Next(Index i) const { return core.Nodes()[i].next; }
    Index Removal(Index i) const { return core.Nodes()[i].prev; }
    // the measure a removed point went at; for a point alive, its current measure (+infinity for
    // the ends of a line)
    double Level(Index i) const {
        if (!Alive(i)) return KeyMeasure(levels[i]);
        const std::uint64_t key = core.Keys()[i];
        return key == kNoMeasure ? std::numeric_limits<double>::infinity() : KeyMeasure(key);
    }
    std::uint64_t LevelKey(Index i) const { return levels[i]; }

    // calls f(i) for every point of a line alive, in order
    template <class F>
    void ForEachAlive(F&& f) const {
        const typename Core::Node* const node = core.Nodes();
        for (std::size_t i = 0;; i = node[i].next) {
            f(i);
            if (i == static_cast<std::size_t>(count) - 1) break;
        }
    }

private:
    using Core = Eliminator<DIM, Index>;

    Index count;
    bool ring;
    Core core;
    std::unique_ptr<std::uint64_t[]> levels;
    Index removed = 0;
};

// The significant candidates of the block elimination, in order: a winner tree over slots, each
// holding a key and the point it belongs to, ordered by key and, of equal keys, by point. A slot
// also names its owner. Slots are taken and given back as runs and ends come and go; the tree
// doubles when it runs out of them.
template <class Index>
class CandidateTree {
public:
    explicit CandidateTree(std::size_t slotCount) { Resize(slotCount < 2 ? 2 : slotCount); }

    // a new slot for `owner`, without a candidate
    Index Add(Index owner) {
        if (freeSlots.empty()) Resize(2 * width);
        const Index slot = freeSlots.back();
        freeSlots.pop_back();
        owners[slot] = owner;
        return slot;
    }

    void Release(Index slot) {
        Set(slot, kNoMeasure, 0);
        freeSlots.push_back(slot);
    }

    void Set(Index slot, std::uint64_t key, Index point) {
        std::size_t j = width + slot;
        Cell c{key, point, slot};
        cells[j] = c;
        while (j > 1) {
            const Cell& s = cells[j ^ 1];
            const bool take = (s.key < c.key) | ((s.key == c.key) & (s.point < c.point));
            c.key = take ? s.key : c.key;
            c.point = take ? s.point : c.point;
            c.slot = take ? s.slot : c.slot;
            j >>= 1;
            cells[j] = c;
        }
    }

    std::uint64_t TopKey() const noexcept { return cells[1].key; }
    Index TopOwner() const noexcept { return owners[cells[1].slot]; }

private:
    struct Cell {
        std::uint64_t key;
        Index point, slot;
    };

    static Cell Smaller(const Cell& a, const Cell& b) noexcept {
        return (b.key < a.key) | ((b.key == a.key) & (b.point < a.point)) ? b : a;
    }

    void Resize(std::size_t slotCount) {
        std::vector<Cell> grown(2 * slotCount, Cell{kNoMeasure, 0, 0});
        owners.resize(slotCount);
        freeSlots.reserve(slotCount);
        for (std::size_t i = 0; i < width; ++i) grown[slotCount + i] = cells[width + i];
        for (std::size_t i = slotCount; i-- > width;) {
            grown[slotCount + i].slot = static_cast<Index>(i);
            freeSlots.push_back(static_cast<Index>(i));
        }
        for (std::size_t j = slotCount; j-- > 1;) grown[j] = Smaller(grown[2 * j], grown[2 * j + 1]);
        cells.swap(grown);
        width = slotCount;
    }

    std::vector<Cell> cells;  // the inner nodes at 1 .. width - 1, the slots after
    std::vector<Index> owners;
    std::vector<Index> freeSlots;
    std::size_t width = 0;
};

// The proportions of the block elimination (in points): the distance between the first ends,
// the number of points alive up to which a run joins a removed end's new run whole, and the
// farthest a new end is placed from a removed one.
struct BlockShape {
    std::size_t block;
    std::size_t whole;
    std::size_t reach;
};

// The elimination of a long line, exact and local: every point's level, the measure it is
// removed at. The line is cut into runs by shared end points, 0 and n - 1 and every `block`-th
// point between them. While both ends of a run are alive, its interior evolves exactly as in the
// whole elimination: a removal changes only the two neighbours' measures, raised to the measure
// just removed, and the ends shield the interior from everything outside. So each run is
// eliminated alone, in buffers that stay in the cache, its ends fixed, and the order of its
// removals recorded (its events: key, point and the point's two neighbours).
//
// An end is a point like any other: its key is the measure of its triangle with its nearest
// alive neighbours, raised to the key of the last neighbour removed beside it. The whole
// elimination takes, of all runs' next events and all ends, the smallest (key, point), each run's
// events in the run's own order (which is not the order of (key, point): a raised neighbour can
// take the key just removed with a lower point). Most events matter to nothing outside their run:
// only those that remove an end's neighbour change anything else (that end's key). So only these
// significant events and the ends go through a merge, in order; the events of a run before its
// next significant one are applied when it is taken, or when an end of the run goes (those that
// come before that end), or at the close. A run's candidate in the merge is its next significant
// event alone: the events before it have no larger key (a run's keys never decrease), and their
// points lie, like its own, strictly between the run's ends, where no other candidate's point
// does, so it comes before another candidate just when they all do.
//
// The elimination keeps, for every point alive, the key of its last neighbour removed (its
// raise), so that any point's key can be computed afresh: its measure with its alive neighbours,
// raised. When an end goes, the runs on both sides change. A run with at most `whole` points alive
// joins the new run whole; of a larger one the new run takes the points nearest the removed end,
// up to a new end `reach` / 2 to `reach` points away: the one that the run's recorded events
// remove last. The rest of the run keeps its events and skips those of points outside it: they are
// its future as long as its ends are alive in them, so at the event that removes one of its ends
// (the event before it is significant) the rest is eliminated again from its current state, that
// end fixed. The new run is eliminated from the current state. A run's alive points are always the
// points of its unapplied events inside it, so no state is ever found by scanning removed points,
// and no run grows without bound, whatever the order in which ends go.
//
// Memory: a key per point (8 bytes: the raise of a point alive, the level of a removed one), a
// recorded event (8 + 3 * sizeof(Index) bytes, padded) per point alive in each run's last
// elimination, buffers that grow with the largest run, and a merge over the runs and ends.
template <unsigned DIM, class Index>
class BlockElimination {
public:
    static constexpr Index kNone = static_cast<Index>(-1);
    static constexpr std::uint64_t kRemoved = std::uint64_t{1} << 63;

    // the n points at `coords`, DIM doubles each; `neighbours` keeps each removed point's two
    // neighbours at its removal
    BlockElimination(const double* coords, std::size_t n, const BlockShape& shape, bool neighbours)
        : coords(coords),
          count(n),
          shape(shape),
          state(new std::uint64_t[n]),
          beside(neighbours ? new Index[2 * n] : nullptr),
          tree(2 * ((n - 2) / shape.block + 1)) {
        const std::size_t largest = (shape.block > 2 * shape.whole ? shape.block : 2 * shape.whole) + 2;
        const std::size_t side = shape.whole > shape.reach ? shape.whole : shape.reach;
        engine.Reserve(largest);
        points.reset(new Index[largest]);
        keys.reset(new std::uint64_t[largest]);
        sideBefore.reset(new Index[side]);
        sideAfter.reset(new Index[side]);
        for (std::size_t i = 0; i < n; ++i) state[i] = 0;

        const std::size_t blocks = (n - 2) / shape.block + 1;
        const auto boundary = [&](std::size_t j) { return static_cast<Index>(j == blocks ? n - 1 : j * shape.block); };
        runs.resize(blocks);
        streams.resize(blocks);
        ends.resize(blocks - 1);
        for (std::size_t j = 0; j + 1 < blocks; ++j) {
            End& end = ends[j];
            end.point = boundary(j + 1);
            end.before = end.point - 1;
            end.after = end.point + 1;
            end.runBefore = static_cast<Index>(j);
            end.runAfter = static_cast<Index>(j + 1);
            end.key = Key(end.before, end.point, end.after);
            end.live = true;
            end.slot = tree.Add(Owner(j, true));
            tree.Set(end.slot, end.key, end.point);
        }
        for (std::size_t j = 0; j < blocks; ++j) {
            RunRecord& run = runs[j];
            run.first = boundary(j);
            run.last = boundary(j + 1);
            run.firstEnd = j == 0 ? kNone : static_cast<Index>(j - 1);
            run.lastEnd = j + 1 == blocks ? kNone : static_cast<Index>(j);
            run.live = true;
            run.slot = tree.Add(Owner(j, false));
            // dormant and pristine: its floor is its least measure
            std::uint64_t floor = kNoMeasure;
            for (Index i = run.first + 1; i < run.last; ++i) {
                const std::uint64_t key = MeasureKey(TriangleMeasure<DIM>(At(i - 1), At(i), At(i + 1)));
                floor = key < floor ? key : floor;
            }
            Install(static_cast<Index>(j), nullptr, run.last - run.first - 1, true);
            run.pristine = true;
            run.floor = floor;
            Schedule(static_cast<Index>(j));
        }
    }

    // removes every point whose key comes to be at most `bound`
    void Eliminate(std::uint64_t bound) {
        while (tree.TopKey() <= bound) {
            const Index owner = tree.TopOwner();
            if (owner & 1) {
                RemoveEnd(owner >> 1);
            } else {
                TakeSignificant(owner >> 1);
            }
        }
        // the events left that come to be at most `bound`: none of them matters to another run (a
        // run still dormant has none, the merge having taken every floor up to `bound`)
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (runs[r].live) ApplyWhile(static_cast<Index>(r), [bound](const Event& e) { return e.key <= bound; });
        }
    }

    // the points' states afterwards: a removed point's level | kRemoved, or a raise; and the
    // removed points' neighbours at their removal (2 i and 2 i + 1), when kept
    std::unique_ptr<std::uint64_t[]> TakeState() noexcept { return std::move(state); }
    std::unique_ptr<Index[]> TakeNeighbours() noexcept { return std::move(beside); }

private:
    struct Event {
        std::uint64_t key;
        Index point, before, after;
    };

    // A run: its ends and the events its last elimination recorded, in order (owned by
    // `streams`). It applies them from `next` on, skipping the events of points outside it (a run
    // narrowed since); `significant` is the place of its next significant event (size: none),
    // and `marker` whether the event after that one removes one of its ends.
    struct RunRecord {
        const Event* events = nullptr;
        Index size = 0, next = 0, significant = 0;
        Index first = 0, last = 0;                // its ends
        Index firstEnd = kNone, lastEnd = kNone;  // their records, kNone at the line's own ends
        Index alive = 0;                          // interior points alive
        Index slot = 0;
        bool marker = false, live = false;
        // not eliminated yet: `events` holds its points alive in order, each with its key, exactly
        // those inside it from `next` to `size`, or, `pristine`, every point between its ends is
        // alive with its own measure for its key; `floor` is at most every key among them
        bool dormant = false, pristine = false;
        std::uint64_t floor = 0;
    };

    struct End {
        Index point = 0, before = 0, after = 0;  // the end and its nearest alive neighbours
        std::uint64_t key = 0;
        Index runBefore = 0, runAfter = 0;
        Index slot = 0;
        bool live = false;
    };

    static Index Owner(std::size_t id, bool end) { return static_cast<Index>(2 * id + (end ? 1 : 0)); }

    const double* At(std::size_t i) const noexcept { return coords + i * DIM; }

    // the key of the alive point p between its alive neighbours: its measure, raised
    std::uint64_t Key(Index before, Index p, Index after) const noexcept {
        return RaisedKey<DIM>(At(before), At(p), At(after), state[p]);
    }

    // the removal of p at `key`, its neighbours raised to it
    void Record(const Event& e) noexcept {
        state[e.point] = e.key | kRemoved;
        state[e.before] = e.key;
        state[e.after] = e.key;
        if (beside) {
            beside[2 * static_cast<std::size_t>(e.point)] = e.before;
            beside[2 * static_cast<std::size_t>(e.point) + 1] = e.after;
        }
    }

    // eliminates the m points at `points`, the first and the last fixed, to the end, and
    // records the events as the run's; the interior points' keys are their own measures
    // (`measure`) or at `keys`
    void Simulate(Index r, std::size_t m, bool measure) {
        streams[r].reset();
        std::unique_ptr<Event[]> events(new Event[m - 2]);
        typename Local::Node* const node = engine.Begin(m, false);
        for (std::size_t i = 0; i < m; ++i) {
            const double* c = At(points[i]);
            for (unsigned d = 0; d < DIM; ++d) node[i].coords[d] = c[d];
        }
        engine.LinkAndMeasure();
        if (!measure) {
            std::uint64_t* const key = engine.Keys();
            for (std::size_t i = 1; i + 1 < m; ++i) key[i] = keys[i];
        }
        engine.Build();
        Event* out = events.get();
        engine.Run(MeasureKey(std::numeric_limits<double>::infinity()), 2, [&](std::uint32_t p, std::uint64_t key) {
            *out++ = Event{key, points[p], points[node[p].prev], points[node[p].next]};
        });
        Install(r, std::move(events), m - 2, false);
    }

    // gives the run r the `count` events (or, dormant, points alive) at `events`, all to come
    void Install(Index r, std::unique_ptr<Event[]> events, std::size_t count, bool dormant) {
        RunRecord& run = runs[r];
        run.events = events.get();
        run.size = events ? static_cast<Index>(count) : 0;
        run.next = 0;
        run.alive = static_cast<Index>(count);
        run.dormant = dormant;
        run.pristine = false;
        streams[r] = std::move(events);
    }

    // the k-th point alive of a dormant run, counting from its first end
    Index AlivePoint(const RunRecord& run, std::size_t k) const noexcept {
        return run.pristine ? static_cast<Index>(run.first + 1 + k) : run.events[run.next + k].point;
    }

    // The run of the m points at `points` (the first and the last its ends), their keys at `keys`,
    // made dormant: it is eliminated only when the merge reaches its floor. Until then nothing
    // inside it changes (only an event of its own could), so its
    // floor, the least key inside, bounds every event it will record, and the merge can take it
    // for a run whose next event comes at the floor: when an end beside it goes first, nothing of
    // it comes before that end. A line whose elimination sweeps along it (tied measures) reaches
    // most runs through their ends, and a run that is joined to its neighbour is never eliminated
    // on its own.
    void Sleep(Index r, std::size_t m) {
        streams[r].reset();
        std::unique_ptr<Event[]> events(new Event[m - 2]);
        std::uint64_t floor = kNoMeasure;
        for (std::size_t i = 1; i + 1 < m; ++i) {
            events[i - 1] = Event{keys[i], points[i], points[i - 1], points[i + 1]};
            floor = keys[i] < floor ? keys[i] : floor;
        }
        runs[r].floor = floor;
        Install(r, std::move(events), m - 2, true);
    }

    // eliminates a dormant run from its current state, its ends fixed
    void Activate(Index r) {
        const RunRecord& run = runs[r];
        const bool pristine = run.pristine;
        std::size_t m = 0;
        points[m++] = run.first;
        for (std::size_t k = 0; k < run.alive; ++k) points[m++] = AlivePoint(run, k);
        points[m++] = run.last;
        if (!pristine) KeysOf(m);
        Simulate(r, m, pristine);
    }

    // the keys of the m points at `points` (increasing, the ends first and last) into `keys`
    void KeysOf(std::size_t m) {
        for (std::size_t i = 1; i + 1 < m; ++i) keys[i] = Key(points[i - 1], points[i], points[i + 1]);
    }

    bool Inside(const RunRecord& run, Index p) const noexcept { return p > run.first && p < run.last; }

    // Makes the run dormant again from its current state, its ends fixed, cut into runs of
    // `reach` points with ends between them when it has more than two `reach`es of points alive
    // (the later runs are scheduled here, the run itself by the caller). A run restarts when an
    // end beside it goes before the events it recorded can go on, which on tied measures (a
    // straight line, equal points: the elimination sweeps along the line, lowest point first)
    // happens after every few points the sweep removes; eliminated whole, the run would cost its
    // whole length every time, cut and dormant, the sweep meets one short run after another and
    // joins it whole.
    void Restart(Index r) {
        std::vector<Index>& alive = restartPoints;
        alive.clear();
        {
            const RunRecord& run = runs[r];
            for (Index i = run.next; i < run.size; ++i) {
                const Index p = run.events[i].point;
                if (Inside(run, p)) alive.push_back(p);
            }
        }
        std::sort(alive.begin(), alive.end());
        const std::size_t piece = shape.reach > 0 ? shape.reach : 1;
        // the ends of the runs it is cut into: every piece + 1-th point alive, the last run at least
        // half a piece long
        std::size_t cuts = 0;
        while ((cuts + 1) * (piece + 1) + piece / 2 < alive.size() && alive.size() > 2 * piece) ++cuts;
        runs.reserve(runs.size() + cuts);
        streams.reserve(streams.size() + cuts);
        ends.reserve(ends.size() + cuts);
        // the runs from the first (r itself) to the last, each with the end before it
        const Index first = runs[r].first, last = runs[r].last, lastEnd = runs[r].lastEnd;
        Index previous = r, endBefore = runs[r].firstEnd;
        std::size_t from = 0;  // the run's first point alive
        for (std::size_t c = 0; c <= cuts; ++c) {
            // past the run's last point alive: its last end, or the line's end
            const std::size_t to = c < cuts ? from + piece : alive.size();
            const Index id = c == 0 ? r : NewRun();
            RunRecord& run = runs[id];
            run.first = c == 0 ? first : alive[from - 1];
            run.last = c < cuts ? alive[to] : last;
            run.firstEnd = endBefore;
            run.lastEnd = c < cuts ? kNone : lastEnd;
            run.live = true;
            if (c > 0) {
                ends[endBefore].runAfter = id;
                runs[previous].lastEnd = endBefore;
            }
            if (c == cuts && lastEnd != kNone) ends[lastEnd].runBefore = id;
            // the end after it, between its last point alive and the next run's first
            if (c < cuts) endBefore = NewEnd(alive[to], alive[to - 1], alive[to + 1], id, kNone);
            std::size_t m = 0;
            points[m++] = run.first;
            for (std::size_t i = from; i < to; ++i) points[m++] = alive[i];
            points[m++] = run.last;
            KeysOf(m);
            Sleep(id, m);
            previous = id;
            from = to + 1;
        }
        for (Index id = previous; id != r; id = ends[runs[id].firstEnd].runBefore) Schedule(id);
    }

    // Finds the run's next significant event (restarting it when its events run out at once) and
    // puts it into the merge.
    void Schedule(Index r) {
        for (;;) {
            // a restart below may add runs, so the record is found again each time
            RunRecord& run = runs[r];
            if (run.dormant) {
                // of equal keys the lower point goes first, and every point inside lies above the first end
                tree.Set(run.slot, run.alive > 0 ? run.floor : kNoMeasure, run.first + 1);
                return;
            }
            Index i = run.next, lastInside = kNone;
            run.marker = false;
            for (; i < run.size; ++i) {
                const Event& e = run.events[i];
                if (!Inside(run, e.point)) {
                    if (e.point == run.first || e.point == run.last) {
                        run.marker = true;
                        break;
                    }
                    continue;
                }
                lastInside = i;
                if ((e.before == run.first && run.firstEnd != kNone) || (e.after == run.last && run.lastEnd != kNone)) {
                    break;
                }
            }
            if (run.marker && lastInside == kNone) {
                // nothing to apply before the run's events run out: eliminate it again now
                Restart(r);
                continue;
            }
            run.significant = run.marker ? lastInside : i;
            if (run.significant < run.size) {
                tree.Set(run.slot, run.events[run.significant].key, run.events[run.significant].point);
            } else {
                tree.Set(run.slot, kNoMeasure, run.first);
            }
            return;
        }
    }

    // applies the run's events, in order, while `go(event)` holds
    template <class Go>
    void ApplyWhile(Index r, Go&& go) {
        RunRecord& run = runs[r];
        // a dormant run's events all come after its floor, which the merge has not reached
        if (run.dormant) return;
        for (; run.next < run.size; ++run.next) {
            const Event& e = run.events[run.next];
            if (!Inside(run, e.point)) {
                if (e.point == run.first || e.point == run.last) break;
                continue;
            }
            if (!go(e)) break;
            Record(e);
            --run.alive;
        }
    }

    // the run's next significant event: it and the events before it go
    void TakeSignificant(Index r) {
        if (runs[r].dormant) {
            // the merge reached its floor
            Activate(r);
            Schedule(r);
            return;
        }
        RunRecord& run = runs[r];
        const Index upTo = run.significant;
        ApplyWhile(r, [&](const Event&) { return run.next <= upTo; });
        const Event& e = run.events[upTo];
        if (e.before == run.first && run.firstEnd != kNone) {
            ends[run.firstEnd].after = e.after;
            Rekey(run.firstEnd);
        }
        if (e.after == run.last && run.lastEnd != kNone) {
            ends[run.lastEnd].before = e.before;
            Rekey(run.lastEnd);
        }
        if (run.marker) {
            // the events run out after this one
            Restart(r);
        }
        Schedule(r);
    }

    void Rekey(Index e) {
        End& end = ends[e];
        end.key = Key(end.before, end.point, end.after);
        tree.Set(end.slot, end.key, end.point);
    }

    // applies the run's events that come before the end (the smaller key, or of equal keys the
    // lower point); the first that does not stops them, as the run's events go in order
    void ApplyBefore(Index r, const End& end) {
        ApplyWhile(r, [&](const Event& e) { return e.key < end.key || (e.key == end.key && e.point < end.point); });
    }

    // The side of a removed end in the run r beside it, for the joined run: all the run's
    // points alive when it has at most `whole` of them, otherwise those nearest the removed end
    // up to a new end. The points go, nearest the removed end last, to `side` (increasing when
    // `before`, decreasing otherwise); returns their number. `cut` becomes the new end or kNone
    // (then the run joins whole), and `beyond` the alive point on its other side.
    std::size_t Side(Index r, bool before, Index* side, Index& cut, Index& beyond) {
        RunRecord& run = runs[r];
        cut = kNone;
        std::size_t m = 0;
        if (run.alive <= shape.whole && run.dormant) {
            // its points alive are in order
            for (std::size_t k = 0; k < run.alive; ++k) side[k] = AlivePoint(run, before ? k : run.alive - 1 - k);
            return run.alive;
        }
        if (run.alive <= shape.whole) {
            for (Index i = run.next; i < run.size; ++i) {
                const Index p = run.events[i].point;
                if (Inside(run, p)) side[m++] = p;
            }
            if (before) {
                std::sort(side, side + m);
            } else {
                std::sort(side, side + m, [](Index a, Index b) { return a > b; });
            }
            return m;
        }
        if (run.dormant) {
            // its points alive are in order: the new end `reach` away from the removed one; the
            // run keeps those beyond it (a pristine one all between its ends, which move)
            const std::size_t best = shape.reach > 0 ? shape.reach - 1 : 0;
            if (before) {
                const std::size_t at = run.alive - 1 - best;
                cut = AlivePoint(run, at);
                beyond = AlivePoint(run, at - 1);
                for (std::size_t k = 0; k < best; ++k) side[k] = AlivePoint(run, at + 1 + k);
                if (!run.pristine) run.size = static_cast<Index>(run.next + at);
            } else {
                cut = AlivePoint(run, best);
                beyond = AlivePoint(run, best + 1);
                for (std::size_t k = 0; k < best; ++k) side[k] = AlivePoint(run, best - 1 - k);
                if (!run.pristine) run.next = static_cast<Index>(run.next + best + 1);
            }
            run.alive -= static_cast<Index>(best + 1);
            return best;
        }
        // the points alive in the run, with the place of their events; the `reach` + 1 nearest
        // the removed end first, nearest first
        candidates.clear();
        for (Index i = run.next; i < run.size; ++i) {
            const Index p = run.events[i].point;
            if (Inside(run, p)) candidates.push_back({p, i});
        }
        const std::size_t far = shape.reach, near = (shape.reach + 1) / 2;
        const auto nearer = [before](std::pair<Index, Index> a, std::pair<Index, Index> b) {
            return before ? a.first > b.first : a.first < b.first;
        };
        std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(far), candidates.end(),
                         nearer);
        std::sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(far + 1), nearer);
        // the new end: of the candidates `near` to `far` away, the one removed last
        std::size_t best = near - 1;
        for (std::size_t d = near; d < far; ++d) {
            if (candidates[d].second > candidates[best].second) best = d;
        }
        cut = candidates[best].first;
        beyond = candidates[best + 1].first;
        for (std::size_t d = 0; d < best; ++d) side[best - 1 - d] = candidates[d].first;
        run.alive -= static_cast<Index>(best + 1);
        return best;
    }

    // a new end at the alive point p, between its neighbours and runs
    Index NewEnd(Index p, Index before, Index after, Index runBefore, Index runAfter) {
        Index id;
        if (!freeEnds.empty()) {
            id = freeEnds.back();
            freeEnds.pop_back();
        } else {
            id = static_cast<Index>(ends.size());
            ends.emplace_back();
        }
        End& end = ends[id];
        end.point = p;
        end.before = before;
        end.after = after;
        end.runBefore = runBefore;
        end.runAfter = runAfter;
        end.live = true;
        end.slot = tree.Add(Owner(id, true));
        Rekey(id);
        return id;
    }

    Index NewRun() {
        Index id;
        if (!freeRuns.empty()) {
            id = freeRuns.back();
            freeRuns.pop_back();
        } else {
            id = static_cast<Index>(runs.size());
            runs.emplace_back();
            streams.emplace_back();
        }
        runs[id].slot = tree.Add(Owner(id, false));
        return id;
    }

    void DropRun(Index r) {
        RunRecord& run = runs[r];
        run.live = false;
        run.events = nullptr;
        run.size = run.next = 0;
        streams[r].reset();
        tree.Release(run.slot);
        freeRuns.push_back(r);
    }

    void RemoveEnd(Index e) {
        const End end = ends[e];
        // the runs' events that come before it, then the end itself
        ApplyBefore(end.runBefore, end);
        ApplyBefore(end.runAfter, end);
        Record(Event{end.key, end.point, end.before, end.after});
        ends[e].live = false;
        tree.Release(end.slot);
        freeEnds.push_back(e);
        // room for every record made below, so that references stay valid
        runs.reserve(runs.size() + 1);
        streams.reserve(streams.size() + 1);
        ends.reserve(ends.size() + 2);
        const Index joined = NewRun();

        // the joined run's points: the side before the end, then the side after it
        Index cutBefore, beyondBefore, cutAfter, beyondAfter;
        const std::size_t nb = Side(end.runBefore, true, sideBefore.get(), cutBefore, beyondBefore);
        const std::size_t na = Side(end.runAfter, false, sideAfter.get(), cutAfter, beyondAfter);
        const Index first = cutBefore != kNone ? cutBefore : runs[end.runBefore].first;
        const Index last = cutAfter != kNone ? cutAfter : runs[end.runAfter].last;
        const Index firstEndOld = runs[end.runBefore].firstEnd, lastEndOld = runs[end.runAfter].lastEnd;
        std::size_t m = 0;
        points[m++] = first;
        for (std::size_t i = 0; i < nb; ++i) points[m++] = sideBefore[i];
        for (std::size_t i = na; i-- > 0;) points[m++] = sideAfter[i];
        points[m++] = last;

        Index firstEnd, lastEnd;
        if (cutBefore != kNone) {
            firstEnd = NewEnd(cutBefore, beyondBefore, points[1], end.runBefore, joined);
            runs[end.runBefore].last = cutBefore;
            runs[end.runBefore].lastEnd = firstEnd;
        } else {
            firstEnd = firstEndOld;
            DropRun(end.runBefore);
            if (firstEnd != kNone) {
                ends[firstEnd].runAfter = joined;
                if (ends[firstEnd].after == end.point) {
                    ends[firstEnd].after = points[1];
                    Rekey(firstEnd);
                }
            }
        }
        if (cutAfter != kNone) {
            lastEnd = NewEnd(cutAfter, points[m - 2], beyondAfter, joined, end.runAfter);
            runs[end.runAfter].first = cutAfter;
            runs[end.runAfter].firstEnd = lastEnd;
        } else {
            lastEnd = lastEndOld;
            DropRun(end.runAfter);
            if (lastEnd != kNone) {
                ends[lastEnd].runBefore = joined;
                if (ends[lastEnd].before == end.point) {
                    ends[lastEnd].before = points[m - 2];
                    Rekey(lastEnd);
                }
            }
        }

        // the joined run, eliminated from here
        RunRecord& run = runs[joined];
        run.first = first;
        run.last = last;
        run.firstEnd = firstEnd;
        run.lastEnd = lastEnd;
        run.live = true;
        KeysOf(m);
        Simulate(joined, m, false);
        Schedule(joined);
        // the rests cut off: their next significant events change with their ends
        if (cutBefore != kNone) Schedule(end.runBefore);
        if (cutAfter != kNone) Schedule(end.runAfter);
    }

    using Local = Eliminator<DIM, std::uint32_t>;

    const double* coords;
    std::size_t count;
    BlockShape shape;
    std::unique_ptr<std::uint64_t[]> state;  // a raise, or a removed point's level | kRemoved
    std::unique_ptr<Index[]> beside;         // removed points' neighbours, when kept
    Local engine;
    std::unique_ptr<Index[]> points, sideBefore, sideAfter;  // buffers
    std::unique_ptr<std::uint64_t[]> keys;
    std::vector<std::pair<Index, Index>> candidates;
    std::vector<Index> restartPoints;
    std::vector<RunRecord> runs;
    std::vector<std::unique_ptr<Event[]>> streams;  // the runs' events
    std::vector<End> ends;
    std::vector<Index> freeRuns, freeEnds;
    CandidateTree<Index> tree;
};

// A set of places below a bound, taken lowest first, for long groups of ties: a bit per place, and
// above it a bit per word that holds a bit, and so on up to one word, so that an insertion and the
// removal of the lowest take a few word operations each
class LowestFirst {
public:
    // empties the set and makes room for places below n (at least 1)
    void Reset(std::size_t n) {
        levels.clear();
        do {
            n = (n + 63) / 64;
            levels.emplace_back(n, 0);
        } while (n > 1);
    }

    bool Empty() const noexcept { return levels.back()[0] == 0; }

    void Insert(std::size_t j) {
        for (std::vector<std::uint64_t>& level : levels) {
            const bool had = level[j / 64] != 0;
            level[j / 64] |= std::uint64_t{1} << (j % 64);
            if (had) return;
            j /= 64;
        }
    }

    // removes the lowest place and returns it; the set must not be empty
    std::size_t PopLowest() {
        std::size_t j = 0;
        for (std::size_t k = levels.size(); k-- > 0;) j = 64 * j + LowestBit(levels[k][j]);
        std::size_t at = j;
        for (std::vector<std::uint64_t>& level : levels) {
            std::uint64_t& word = level[at / 64];
            word &= ~(std::uint64_t{1} << (at % 64));
            if (word != 0) break;
            at /= 64;
        }
        return j;
    }

private:
    static std::size_t LowestBit(std::uint64_t word) noexcept {
#if defined(__GNUC__)
        return static_cast<std::size_t>(__builtin_ctzll(word));
#else
        std::size_t place = 0;
        for (; (word & 1u) == 0; word >>= 1) ++place;
        return place;
#endif
    }

    std::vector<std::vector<std::uint64_t>> levels;  // levels[0]: a bit per place
};

// The order in which the elimination removes the g points of one level (`group`, increasing; a
// point's neighbours at its removal at beside[2 p] and beside[2 p + 1]). Once every smaller level
// is gone, the lowest point whose key is that level goes. A point's key is that level from its
// last neighbour's removal at the level on (or from the start, if no neighbour went at it): had
// it been the lowest of those keyed so before, it would have gone then. So a point can go once
// every point of the level whose removal had it as a neighbour is gone, and of the points that
// can, the lowest goes: a topological order, lowest first. Rewrites `group` in that order;
// `scratch` holds the counts and the heap. A long group (tied input: a straight line, a stop)
// finds its members through `places`, a table with an entry per point of the line's n, all
// kNoPlace between calls, made on first use.
template <class Index>
void OrderTies(const Index* beside, Index* group, std::size_t g, std::vector<Index>& scratch,
               std::vector<Index>& places, LowestFirst& free, std::size_t n) {
    constexpr Index kNoPlace = static_cast<Index>(-1);
    const auto near = [&](std::size_t j, unsigned side) {
        return beside[2 * static_cast<std::size_t>(group[j]) + side];
    };
    if (g == 2) {
        // the higher point first only when it had the lower as a neighbour at its removal
        if (near(1, 0) == group[0] || near(1, 1) == group[0]) std::swap(group[0], group[1]);
        return;
    }
    const bool table = g >= 256;
    if (table) {
        if (places.empty()) places.assign(n, kNoPlace);
        for (std::size_t j = 0; j < g; ++j) places[group[j]] = static_cast<Index>(j);
    }
    // the place in the group of the neighbour on `side` of the member at place j, or g
    const auto member = [&](std::size_t j, unsigned side) {
        const Index p = near(j, side);
        if (table) return places[p] == kNoPlace ? g : static_cast<std::size_t>(places[p]);
        const Index* found = std::lower_bound(group, group + g, p);
        return found != group + g && *found == p ? static_cast<std::size_t>(found - group) : g;
    };
    scratch.assign(3 * g, 0);
    Index* const waits = scratch.data();     // per member: the members whose removal it waits on
    Index* const heap = scratch.data() + g;  // members free to go, by place (so by point)
    Index* const order = scratch.data() + 2 * g;
    for (std::size_t j = 0; j < g; ++j) {
        for (unsigned side = 0; side < 2; ++side) {
            const std::size_t k = member(j, side);
            if (k < g) ++waits[k];
        }
    }
    std::size_t taken = 0;
    // each member taken goes, and frees the members that waited on it alone
    const auto take = [&](std::size_t j, auto&& insert) {
        order[taken++] = group[j];
        for (unsigned side = 0; side < 2; ++side) {
            const std::size_t k = member(j, side);
            if (k < g && --waits[k] == 0) insert(k);
        }
    };
    if (table) {
        // a long group: the free members in a set of places
        free.Reset(g);
        for (std::size_t j = 0; j < g; ++j) {
            if (waits[j] == 0) free.Insert(j);
        }
        while (!free.Empty()) take(free.PopLowest(), [&](std::size_t k) { free.Insert(k); });
    } else {
        std::size_t size = 0;
        const auto later = [](Index a, Index b) { return a > b; };
        for (std::size_t j = 0; j < g; ++j) {
            if (waits[j] == 0) heap[size++] = static_cast<Index>(j);
        }
        std::make_heap(heap, heap + size, later);
        while (size > 0) {
            std::pop_heap(heap, heap + size, later);
            take(heap[--size], [&](std::size_t k) {
                heap[size++] = static_cast<Index>(k);
                std::push_heap(heap, heap + size, later);
            });
        }
    }
    if (table) {
        for (std::size_t j = 0; j < g; ++j) places[group[j]] = kNoPlace;
    }
    for (std::size_t j = 0; j < g; ++j) group[j] = order[j];
}

// the interior points 1 .. n - 2 sorted by their keys, level[i] & mask, least first and of equal
// keys the lower point first, into `sorted`, their keys into `keys`: an LSD radix sort by 11 bits,
// the digits shared by all keys skipped
template <class Index>
void SortByLevel(const std::uint64_t* level, std::uint64_t mask, std::size_t n, Index* sorted, std::uint64_t* keys) {
    constexpr unsigned kBits = 11, kDigits = (64 + kBits - 1) / kBits;
    constexpr std::size_t kRadix = std::size_t{1} << kBits;
    const std::size_t m = n - 2;
    std::unique_ptr<std::size_t[]> counts(new std::size_t[kDigits * kRadix]());
    std::unique_ptr<std::uint64_t[]> keyB(new std::uint64_t[m]);
    std::unique_ptr<Index[]> pointB(new Index[m]);
    for (std::size_t i = 0; i < m; ++i) {
        const std::uint64_t key = level[i + 1] & mask;
        keys[i] = key;
        sorted[i] = static_cast<Index>(i + 1);
        for (unsigned d = 0; d < kDigits; ++d) ++counts[d * kRadix + ((key >> (d * kBits)) & (kRadix - 1))];
    }
    std::uint64_t* keysIn = keys;
    std::uint64_t* keysOut = keyB.get();
    Index* pointsIn = sorted;
    Index* pointsOut = pointB.get();
    for (unsigned d = 0; d < kDigits; ++d) {
        std::size_t* count = counts.get() + d * kRadix;
        bool shared = false;
        for (std::size_t b = 0; b < kRadix; ++b) shared = shared || count[b] == m;
        if (shared) continue;
        std::size_t sum = 0;
        for (std::size_t b = 0; b < kRadix; ++b) {
            const std::size_t c = count[b];
            count[b] = sum;
            sum += c;
        }
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t to = count[(keysIn[i] >> (d * kBits)) & (kRadix - 1)]++;
            keysOut[to] = keysIn[i];
            pointsOut[to] = pointsIn[i];
        }
        std::swap(keysIn, keysOut);
        std::swap(pointsIn, pointsOut);
    }
    if (pointsIn != sorted) {
        for (std::size_t i = 0; i < m; ++i) {
            sorted[i] = pointsIn[i];
            keys[i] = keysIn[i];
        }
    }
}

// A line's elimination as the block engine leaves it: every point's state (a removed point's
// level | kRemoved) and, when kept, the removed points' neighbours at their removal; after
// Number, the removal numbers.
template <class Index>
class LineLevels {
public:
    static constexpr std::uint64_t kRemoved = std::uint64_t{1} << 63;

    LineLevels(std::unique_ptr<std::uint64_t[]> state, std::unique_ptr<Index[]> beside, std::size_t n)
        : state(std::move(state)), beside(std::move(beside)), count(n) {}

    bool Alive(std::size_t i) const noexcept { return (state[i] & kRemoved) == 0; }
    std::uint64_t LevelKey(std::size_t i) const noexcept { return state[i] & ~kRemoved; }
    std::size_t Removal(std::size_t i) const noexcept { return numbers[i]; }

    template <class F>
    void ForEachAlive(F&& f) const {
        for (std::size_t i = 0; i < count; ++i) {
            if ((state[i] & kRemoved) == 0) f(i);
        }
    }

    // of a line eliminated to its ends (its neighbours kept), keeps alive all but the first m
    // removals
    void Cut(std::size_t m) {
        const std::size_t n = count;
        std::unique_ptr<std::uint64_t[]> copy(new std::uint64_t[n - 2]);
        for (std::size_t i = 1; i + 1 < n; ++i) copy[i - 1] = state[i] & ~kRemoved;
        std::nth_element(copy.get(), copy.get() + (m - 1), copy.get() + (n - 2));
        const std::uint64_t cut = copy[m - 1];
        copy.reset();
        std::size_t below = 0, at = 0;
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const std::uint64_t l = state[i] & ~kRemoved;
            below += l < cut;
            at += l == cut;
        }
        // the points above the cut stay; of those at it, the first m - below removed go
        std::vector<Index> group;
        if (m - below < at) group.reserve(at);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const std::uint64_t l = state[i] & ~kRemoved;
            if (l > cut) state[i] = l;
            if (l == cut && m - below < at) group.push_back(static_cast<Index>(i));
        }
        if (group.empty()) return;
        std::vector<Index> scratch, places;
        LowestFirst free;
        OrderTies(beside.get(), group.data(), at, scratch, places, free, n);
        for (std::size_t j = m - below; j < at; ++j) state[group[j]] &= ~kRemoved;
    }

    // numbers the removals of a line eliminated to its ends (its neighbours kept)
    void Number() {
        const std::size_t n = count;
        std::unique_ptr<Index[]> sorted(new Index[n - 2]);
        {
            std::unique_ptr<std::uint64_t[]> keys(new std::uint64_t[n - 2]);
            SortByLevel(state.get(), ~kRemoved, n, sorted.get(), keys.get());
            // equal levels go in the order of their removals' neighbours
            std::vector<Index> scratch, places;
            LowestFirst free;
            for (std::size_t i = 0; i < n - 2;) {
                std::size_t j = i + 1;
                while (j < n - 2 && keys[j] == keys[i]) ++j;
                if (j - i > 1) OrderTies(beside.get(), sorted.get() + i, j - i, scratch, places, free, n);
                i = j;
            }
        }
        beside.reset();
        numbers.reset(new Index[n]);
        for (std::size_t i = 0; i < n - 2; ++i) numbers[sorted[i]] = static_cast<Index>(i);
    }

private:
    std::unique_ptr<std::uint64_t[]> state;
    std::unique_ptr<Index[]> beside;
    std::size_t count;
    std::unique_ptr<Index[]> numbers;
};

// The proportions for n points: lines up to 65536 points are eliminated whole (block 0), longer
// ones in blocks whose buffers stay in the L2 cache.
inline BlockShape DefaultBlockShape(std::size_t n) noexcept {
    if (n <= 65536) return BlockShape{0, 0, 0};
    return BlockShape{8192, 256, 128};
}

// the coordinates of [first, first + n points) as doubles: the input itself when it is
// contiguous doubles, otherwise a copy held in `copy`
template <unsigned DIM, class ForwardIterator>
const double* DoubleCoordinates(ForwardIterator first, std::size_t n, std::unique_ptr<double[]>& copy) {
    if constexpr (IsContiguous<ForwardIterator> && std::is_same_v<ValueType<ForwardIterator>, double>) {
        (void)n;
        (void)copy;
        return ContiguousData(first);
    } else {
        copy.reset(new double[n * DIM]);
        for (std::size_t i = 0; i < n * DIM; ++i, ++first) copy[i] = static_cast<double>(*first);
        return copy.get();
    }
}

// Eliminates the line of n points (n at least 3) from `first` while the smallest measure is at
// most `limit` and more than `keep` points remain, then calls done(line), where line tells which
// points are alive (Alive, and ForEachAlive in order) and, when `numbered`, the removed points'
// removal numbers and levels (Removal, LevelKey). A `shape` with block 0 runs the plain engine,
// others the block engine (`numbered` then needs `limit` +infinity and `keep` 2).
template <unsigned DIM, class ForwardIterator, class Done>
void EliminateLine(ForwardIterator first, std::size_t n, double limit, std::size_t keep, bool numbered,
                   const BlockShape& shape, Done&& done) {
    const std::uint64_t bound = MeasureKey(limit);
    const bool narrow = n < std::numeric_limits<std::uint32_t>::max();
    if (shape.block == 0) {
        if (narrow) {
            Elimination<DIM, std::uint32_t> line(first, n, false, numbered);
            line.RunTo(bound, keep);
            done(line);
        } else {
            Elimination<DIM, std::size_t> line(first, n, false, numbered);
            line.RunTo(bound, keep);
            done(line);
        }
        return;
    }
    std::unique_ptr<double[]> copy;
    const double* coords = DoubleCoordinates<DIM>(first, n, copy);
    const auto blocks = [&](auto index) {
        using Index = decltype(index);
        // the levels (all of them, unless an area bounds them), then the count's cut or the
        // removal numbers, which need the removals' neighbours for equal levels
        const bool full = keep > 2 || numbered;
        std::unique_ptr<std::uint64_t[]> state;
        std::unique_ptr<Index[]> beside;
        {
            BlockElimination<DIM, Index> elimination(coords, n, shape, full);
            elimination.Eliminate(full ? MeasureKey(std::numeric_limits<double>::infinity()) : bound);
            state = elimination.TakeState();
            beside = elimination.TakeNeighbours();
        }
        LineLevels<Index> line(std::move(state), std::move(beside), n);
        if (keep > 2) line.Cut(n - keep);
        if (numbered) line.Number();
        done(line);
    };
    if (narrow) {
        blocks(std::uint32_t{});
    } else {
        blocks(std::size_t{});
    }
}

// runs `work(elimination)` on an elimination of the n points from `first`, with the narrowest
// index type that holds n
template <unsigned DIM, class ForwardIterator, class Work>
void WithElimination(ForwardIterator first, std::size_t n, bool ring, Work work) {
    if (n < std::numeric_limits<std::uint32_t>::max()) {
        Elimination<DIM, std::uint32_t> elimination(first, n, ring);
        work(elimination);
    } else {
        Elimination<DIM, std::size_t> elimination(first, n, ring);
        work(elimination);
    }
}

// the line form of both routines: eliminates while the measure is at most `limit` and more than
// `keep` points remain, then writes the survivors; the engine as `shape` says
template <unsigned DIM, class ForwardIterator, class OutputIterator>
OutputIterator VisvalingamWhyattLine(ForwardIterator first, std::ptrdiff_t coordinateCount, double limit,
                                     std::size_t keep, const BlockShape& shape, OutputIterator result) {
    const auto n = static_cast<std::size_t>(coordinateCount / static_cast<std::ptrdiff_t>(DIM));
    EliminateLine<DIM>(first, n, limit, keep, false, shape, [&](const auto& line) {
        // the survivors in order; the input iterator follows them
        ForwardIterator p = first;
        std::size_t at = 0;
        line.ForEachAlive([&](std::size_t i) {
            p = Next<DIM>(p, static_cast<std::ptrdiff_t>(i - at));
            at = i;
            result = WriteKept<DIM>(p, i, result);
        });
    });
    return result;
}

}  // namespace lomir::detail
