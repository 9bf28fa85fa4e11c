// SPDX-License-Identifier: MIT
// The ring form of the line routines: closed rings of at least four points whatever the
// tolerance, no privileged start, the line routine's error bound, and what is dropped on request.

#include <lomir/ring.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <list>
#include <random>
#include <thread>
#include <vector>

#include "polygon_support.h"
#include "test_support.h"

namespace lomir::test {
namespace {

// Douglas-Peucker without the radial pass, written plainly: a model of the classic form that
// SimplifyRingDouglasPeuckerClassic is checked against, and a routine given as a callable, to
// show that one plugs into the ring form
struct ClassicModel {
    template <class T, class OutputIterator>
    OutputIterator operator()(const T* first, const T* last, T tol, OutputIterator out) const {
        const std::size_t n = static_cast<std::size_t>(last - first) / 2;
        std::vector<bool> keep(n, false);
        keep[0] = keep[n - 1] = true;
        Split(first, 0, n - 1, static_cast<double>(tol), keep);
        for (std::size_t i = 0; i < n; ++i) {
            if (!keep[i]) continue;
            *out++ = first[2 * i];
            *out++ = first[2 * i + 1];
        }
        return out;
    }

    template <class T>
    static void Split(const T* p, std::size_t i, std::size_t j, double tol, std::vector<bool>& keep) {
        if (j <= i + 1) return;
        std::size_t key = i + 1;
        double best = -1;
        for (std::size_t k = i + 1; k < j; ++k) {
            const double d = SegmentDistance(p[2 * k], p[2 * k + 1], p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1]);
            if (d >= best) {
                best = d;
                key = k;
            }
        }
        if (best <= tol) return;
        keep[key] = true;
        Split(p, i, key, tol, keep);
        Split(p, key, j, tol, keep);
    }
};

std::vector<double> RingDP(const std::vector<double>& in, double tol) {
    std::vector<double> out;
    SimplifyRingDouglasPeucker<2>(in.begin(), in.end(), tol, std::back_inserter(out));
    return out;
}

std::vector<double> RingClassic(const std::vector<double>& in, double tol) {
    std::vector<double> out;
    SimplifyRingDouglasPeuckerClassic<2>(in.begin(), in.end(), tol, std::back_inserter(out));
    return out;
}

std::vector<double> RingModel(const std::vector<double>& in, double tol) {
    std::vector<double> out;
    SimplifyRing<2>(in.begin(), in.end(), tol, std::back_inserter(out), ClassicModel{});
    return out;
}

// a closed ring of at least four points, three of them distinct, made of input points
void ExpectRing(const std::vector<double>& in, const std::vector<double>& out) {
    ASSERT_GE(out.size(), 8u);
    EXPECT_EQ(out[0], out[out.size() - 2]);
    EXPECT_EQ(out[1], out[out.size() - 1]);
    EXPECT_GE(DistinctPoints(out), 3u);
    for (std::size_t i = 0; i < out.size(); i += 2) {
        bool found = false;
        for (std::size_t j = 0; j < in.size() && !found; j += 2) found = in[j] == out[i] && in[j + 1] == out[i + 1];
        EXPECT_TRUE(found) << "output point " << i / 2 << " is no input point";
    }
}

TEST(Ring, SliverKeepsThreeDistinctPoints) {
    // at tol 2 both chains between the anchors (0,0) and (100,0) fall to chords; the point
    // farthest from that chord (the later of the two at distance 1) keeps the ring open
    const std::vector<double> sliver = {0, 0, 50, 1, 100, 0, 50, -1, 0, 0};
    const std::vector<double> out = RingDP(sliver, 2.0);
    EXPECT_EQ(out, (std::vector<double>{0, 0, 100, 0, 50, -1, 0, 0}));
    EXPECT_NE(Area2(out), 0.0);
    EXPECT_EQ(RingClassic(sliver, 2.0), out);
    EXPECT_EQ(RingModel(sliver, 2.0), out);
}

TEST(Ring, SquareStartedMidEdgeDropsItsStart) {
    // corners and edge midpoints: whichever vertex the input starts at, the four corners remain
    const std::vector<double> square = {5, 0, 10, 0, 10, 5, 10, 10, 5, 10, 0, 10, 0, 5, 0, 0, 5, 0};
    const std::vector<double> corners = {10, 0, 10, 10, 0, 10, 0, 0, 10, 0};
    for (std::size_t r = 0; r < 8; ++r) {
        const std::vector<double> in = Rotate(square, r);
        SCOPED_TRACE(r);
        EXPECT_TRUE(SameCycle(RingDP(in, 1.0), corners));
        EXPECT_TRUE(SameCycle(RingClassic(in, 1.0), corners));
    }
}

TEST(Ring, OnEveryInputKind) {
    const std::vector<double> square = {5, 0, 10, 0, 10, 5, 10, 10, 5, 10, 0, 10, 0, 5, 0, 0, 5, 0};
    for (Kind kind : kKinds) {
        SCOPED_TRACE(KindName(kind));
        const std::vector<double> out = RunKind(kind, square, [](auto first, auto last, auto result) {
            return SimplifyRingDouglasPeucker<2>(first, last, As<decltype(first)>(1.0), result);
        });
        EXPECT_EQ(out, (std::vector<double>{10, 0, 10, 10, 0, 10, 0, 0, 10, 0}));
        const std::vector<double> radial = {0, 0, 10, 4.9, 10, 9.8, 20, 0, 10, -8, 0, 0};
        const std::vector<double> classic = RunKind(kind, radial, [](auto first, auto last, auto result) {
            return SimplifyRingDouglasPeuckerClassic<2>(first, last, As<decltype(first)>(5.0), result);
        });
        // (long long reads 4.9 and 9.8 as 4 and 9: the same points stay)
        EXPECT_EQ(classic, Stored(kind, {0, 0, 10, 9.8, 20, 0, 10, -8, 0, 0}));
    }
}

TEST(Ring, IndicesOfTheInputPoints) {
    const std::vector<double> square = {5, 0, 10, 0, 10, 5, 10, 10, 5, 10, 0, 10, 0, 5, 0, 0, 5, 0};
    const std::vector<double> rotated = Rotate(square, 1);
    for (bool classic : {false, true}) {
        SCOPED_TRACE(classic ? "classic" : "Douglas-Peucker");
        const auto run = [classic](const std::vector<double>& in) {
            std::vector<std::size_t> kept;
            if (classic) {
                SimplifyRingDouglasPeuckerClassic<2>(in.begin(), in.end(), 1.0, Indices(std::back_inserter(kept)));
            } else {
                SimplifyRingDouglasPeucker<2>(in.begin(), in.end(), 1.0, Indices(std::back_inserter(kept)));
            }
            return kept;
        };
        // the start is dropped: the ring runs from the first kept point round to it again
        EXPECT_EQ(run(square), (std::vector<std::size_t>{1, 3, 5, 7, 1}));
        // a ring that keeps its start closes on the input's closing point
        EXPECT_EQ(run(rotated), (std::vector<std::size_t>{0, 2, 4, 6, 8}));
    }
    // the indices of the classic form pick out the points it writes, where they differ from
    // Douglas-Peucker's
    const std::vector<double> radial = {0, 0, 10, 4.9, 10, 9.8, 20, 0, 10, -8, 0, 0};
    std::vector<std::size_t> kept;
    SimplifyRingDouglasPeuckerClassic<2>(radial.begin(), radial.end(), 5.0, Indices(std::back_inserter(kept)));
    EXPECT_EQ(kept, (std::vector<std::size_t>{0, 2, 3, 4, 5}));
}

TEST(Ring, SmallRingsAndTheTwoForms) {
    struct Case {
        const char* name;
        std::vector<double> in;
        double tol;
        std::vector<double> dp, classic;
    };
    const std::vector<Case> cases = {
        // a triangle is already the smallest ring
        {"triangle, tiny", {0, 0, 10, 0, 5, 1, 0, 0}, 100.0, {0, 0, 10, 0, 5, 1, 0, 0}, {0, 0, 10, 0, 5, 1, 0, 0}},
        // a quadrilateral loses the vertex nearest the chord through the others
        {"quadrilateral",
         {0, 0, 10, 0, 10, 10, 9, 9.5, 0, 0},
         2.0,
         {0, 0, 10, 0, 10, 10, 0, 0},
         {0, 0, 10, 0, 10, 10, 0, 0}},
        {"quadrilateral, kept",
         {0, 0, 10, 0, 10, 10, 0, 10, 0, 0},
         2.0,
         {0, 0, 10, 0, 10, 10, 0, 10, 0, 0},
         {0, 0, 10, 0, 10, 10, 0, 10, 0, 0}},
        // the chain from (0,0) to the far anchor (20,0): the radial pass drops (10,9.8), 4.9 from
        // (10,4.9), and then the split drops (10,4.9), so Douglas-Peucker ends 9.8 from the ring;
        // the classic form keeps (10,9.8) and drops (10,4.9), 3.5 from its segment
        {"radial pass",
         {0, 0, 10, 4.9, 10, 9.8, 20, 0, 10, -8, 0, 0},
         5.0,
         {0, 0, 20, 0, 10, -8, 0, 0},
         {0, 0, 10, 9.8, 20, 0, 10, -8, 0, 0}},
        // a point at exactly tol from its segment is dropped by both
        {"at tol", {0, 0, 5, 2, 10, 0, 5, -3, 0, 0}, 2.0, {0, 0, 10, 0, 5, -3, 0, 0}, {0, 0, 10, 0, 5, -3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> dp = RingDP(c.in, c.tol), classic = RingClassic(c.in, c.tol);
        EXPECT_EQ(dp, c.dp);
        EXPECT_EQ(classic, c.classic);
        ExpectRing(c.in, dp);
        ExpectRing(c.in, classic);
        EXPECT_LE(SelectionError(c.in, classic, true), c.tol);
        // every start gives the same ring
        for (std::size_t r = 1; r + 1 < c.in.size() / 2; ++r) {
            EXPECT_TRUE(SameCycle(RingDP(Rotate(c.in, r), c.tol), dp)) << "rotation " << r;
            EXPECT_TRUE(SameCycle(RingClassic(Rotate(c.in, r), c.tol), classic)) << "rotation " << r;
        }
    }
}

TEST(Ring, DuplicateConsecutiveVertices) {
    // equal neighbours count once; the ring comes out as the triangle, each corner once (the
    // (0,0) kept is the input's point 6, the first of the run of three that ends the ring)
    const std::vector<double> in = {0, 0, 0, 0, 10, 0, 10, 0, 10, 10, 10, 10, 0, 0, 0, 0};
    const std::vector<double> out = RingDP(in, 1.0);
    EXPECT_EQ(out, (std::vector<double>{10, 0, 10, 10, 0, 0, 10, 0}));
    for (std::size_t r = 1; r < 7; ++r) EXPECT_TRUE(SameCycle(RingDP(Rotate(in, r), 1.0), out)) << r;
}

TEST(Ring, InputThatIsNoRingIsCopied) {
    const std::vector<std::vector<double>> inputs = {
        {0, 0, 10, 0, 10, 10, 0, 10},            // open
        {0, 0, 10, 0, 0, 0},                     // three points
        {0, 0, 10, 0, 0, 0, 10, 0, 0, 0},        // two distinct points
        {3, 3, 3, 3, 3, 3, 3, 3},                // one
        {0, 0, 10, 0, 10, 10, 0, 10, 0},         // not whole points
        {NAN, 0, 10, 0, 10, 10, 0, 10, NAN, 0},  // NaN is equal to nothing, so not closed
    };
    for (const std::vector<double>& in : inputs) {
        std::vector<double> out = RingDP(in, 1.0);
        ASSERT_EQ(out.size(), in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
            EXPECT_TRUE(out[i] == in[i] || (std::isnan(out[i]) && std::isnan(in[i])));
    }
    // tol 0 copies, as Douglas-Peucker does
    const std::vector<double> square = {5, 0, 10, 0, 10, 10, 0, 10, 0, 0, 5, 0};
    EXPECT_EQ(RingDP(square, 0.0), square);
    // a routine whose output is no selection of its chain's points (here every point twice, more
    // than the chain holds) leaves the ring as it is
    std::vector<double> twice;
    lomir::SimplifyRing<2>(square.begin(), square.end(), 1.0, std::back_inserter(twice),
                           [](auto first, auto last, auto, auto out) {
                               for (auto p = first; p != last; p += 2) {
                                   for (int copy = 0; copy < 2; ++copy) *out++ = p[0], *out++ = p[1];
                               }
                               return out;
                           });
    EXPECT_EQ(twice, square);
}

// A point with a non-finite coordinate splits a ring as it splits a line (core.h): it is kept,
// and each arc of finite points between such points, round the ring and across its closing point,
// is simplified as a polyline of its own, its ends kept; the same ring whichever vertex it starts
// at, a closed ring from its first finite kept point, never dropped, with indices of the input.
TEST(Ring, NonFinitePointsSplitTheRing) {
    // a square with ten points to a side, one NaN on the bottom side, an infinity on the top
    std::vector<double> square;
    for (int k = 0; k < 10; ++k) square.insert(square.end(), {static_cast<double>(k), 0.1 * (k % 2)});
    for (int k = 0; k < 10; ++k) square.insert(square.end(), {10, static_cast<double>(k)});
    for (int k = 0; k < 10; ++k) square.insert(square.end(), {10.0 - k, 10});
    for (int k = 0; k < 10; ++k) square.insert(square.end(), {0, 10.0 - k});
    square[2 * 4] = NAN;
    square[2 * 25 + 1] = INFINITY;
    square.insert(square.end(), {square[0], square[1]});
    const std::size_t n = square.size() / 2 - 1;
    // the arcs: 5 to 24 and 26 round to 3, each simplified by Douglas-Peucker on its own
    std::vector<bool> keep(n, false);
    keep[4] = keep[25] = true;
    const auto arc = [&](std::size_t from, std::size_t count) {
        std::vector<double> points;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = (from + k) % n;
            points.insert(points.end(), {square[2 * i], square[2 * i + 1]});
        }
        std::vector<std::size_t> kept;
        SimplifyDouglasPeucker<2>(points.begin(), points.end(), 0.5, Indices(std::back_inserter(kept)));
        for (std::size_t k : kept) keep[(from + k) % n] = true;
    };
    arc(5, 20);
    arc(26, 18);
    // the ring from the first finite kept point in input order, the corner (0, 0), round to it
    ASSERT_TRUE(keep[0]);
    std::vector<double> expected;
    for (std::size_t i = 0; i <= n; ++i) {
        if (keep[i % n]) expected.insert(expected.end(), {square[2 * i], square[2 * i + 1]});
    }
    const std::vector<double> out = RingDP(square, 0.5);
    EXPECT_TRUE(SameValues(out, expected));
    for (std::size_t r = 1; r < n; r += 7) {
        SCOPED_TRACE(r);
        std::vector<double> turned(square.begin() + static_cast<std::ptrdiff_t>(2 * r), square.end() - 2);
        turned.insert(turned.end(), square.begin(), square.begin() + static_cast<std::ptrdiff_t>(2 * r + 2));
        if (!std::isfinite(turned[0] + turned[1])) continue;  // a ring that starts with NaN is not closed
        std::vector<double> again = RingDP(turned, 0.5);
        // the same points, as a cycle
        std::vector<double> cycle(out.begin(), out.end() - 2), other(again.begin(), again.end() - 2);
        ASSERT_EQ(cycle.size(), other.size());
        bool found = false;
        for (std::size_t shift = 0; shift < cycle.size() && !found; shift += 2) {
            std::vector<double> rotated(cycle.begin() + static_cast<std::ptrdiff_t>(shift), cycle.end());
            rotated.insert(rotated.end(), cycle.begin(), cycle.begin() + static_cast<std::ptrdiff_t>(shift));
            found = SameValues(rotated, other);
        }
        EXPECT_TRUE(found) << "another start keeps other points";
    }
    // the options drop nothing of it, and its indices are the input's
    RingOptions options;
    options.dropCollapsed = true;
    options.minArea = 1e9;
    std::vector<double> kept;
    EXPECT_FALSE(SimplifyRingDouglasPeucker<2>(square, 0.5, std::back_inserter(kept), options).dropped);
    EXPECT_TRUE(SameValues(kept, out));
    std::vector<std::size_t> indices;
    SimplifyRingDouglasPeucker<2>(square, 0.5, Indices(std::back_inserter(indices)));
    std::vector<double> named;
    for (std::size_t i : indices) named.insert(named.end(), {square[2 * i], square[2 * i + 1]});
    EXPECT_TRUE(SameValues(named, out));
    // a ring of four points with one NaN: its one arc, (0, 10), (0, 0), (10, 0), keeps its ends at a
    // large tolerance, and the ring then starts at (10, 0), the first point kept
    const std::vector<double> small = {0, 0, 10, 0, NAN, 5, 0, 10, 0, 0};
    EXPECT_TRUE(SameValues(RingDP(small, 100.0), {10, 0, NAN, 5, 0, 10, 10, 0}));
    EXPECT_TRUE(SameValues(RingDP(small, 1.0), small));
}

TEST(Ring, DropsOnRequestAndSaysSo) {
    const std::vector<double> sliver = {0, 0, 50, 1, 100, 0, 50, -1, 0, 0};
    std::vector<double> out;
    RingOptions collapse;
    collapse.dropCollapsed = true;
    auto outcome = SimplifyRingDouglasPeucker<2>(sliver.begin(), sliver.end(), 2.0, std::back_inserter(out), collapse);
    EXPECT_TRUE(outcome.dropped);
    EXPECT_TRUE(out.empty());
    // a tolerance that keeps a point is no collapse
    outcome = SimplifyRingDouglasPeucker<2>(sliver.begin(), sliver.end(), 0.5, std::back_inserter(out), collapse);
    EXPECT_FALSE(outcome.dropped);
    EXPECT_EQ(out, sliver);

    // the minimal ring kept for the sliver encloses 50 (the triangle (0,0), (100,0), (50,-1))
    RingOptions area;
    area.minArea = 50.5;
    out.clear();
    EXPECT_TRUE(
        SimplifyRingDouglasPeucker<2>(sliver.begin(), sliver.end(), 2.0, std::back_inserter(out), area).dropped);
    EXPECT_TRUE(out.empty());
    area.minArea = 50.0;
    EXPECT_FALSE(
        SimplifyRingDouglasPeucker<2>(sliver.begin(), sliver.end(), 2.0, std::back_inserter(out), area).dropped);
    EXPECT_EQ(out.size(), 8u);
}

// Random star-shaped rings, started at each of their vertices: the same ring up to rotation, the
// classic form the same as the plain model, and for it every dropped point within tol of its segment (within 2 tol for
// Douglas-Peucker, whose radial pass may drop a point within tol of a point within tol of it)
TEST(Ring, NoPrivilegedStartAndTheRoutinesBound) {
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<int> sizes(3, 40);
    std::uniform_real_distribution<double> tolerances(0.01, 1.5);
    for (int trial = 0; trial < 300; ++trial) {
        const std::vector<double> ring = StarRing(rng, static_cast<std::size_t>(sizes(rng)), 0, 0, 0.2, 1.0);
        const double tol = tolerances(rng);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", tol " << tol);
        const std::vector<double> dp = RingDP(ring, tol);
        const std::vector<double> classic = RingClassic(ring, tol);
        EXPECT_EQ(classic, RingModel(ring, tol));
        ExpectRing(ring, dp);
        ExpectRing(ring, classic);
        EXPECT_LE(SelectionError(ring, classic, true), tol);
        EXPECT_LE(SelectionError(ring, dp, true), 2 * tol);
        for (std::size_t r = 1; r + 1 < ring.size() / 2; ++r) {
            const std::vector<double> rotated = Rotate(ring, r);
            ASSERT_TRUE(SameCycle(RingDP(rotated, tol), dp)) << "rotation " << r;
            ASSERT_TRUE(SameCycle(RingClassic(rotated, tol), classic)) << "rotation " << r;
        }
    }
}

// A ring whose smallest point appears twice: the least rotation decides between the two by what
// follows them, so the anchors do not depend on the start either
TEST(Ring, RepeatedSmallestPointStillHasNoPrivilegedStart) {
    // a bow tie touching itself at (0,0)
    const std::vector<double> bow = {0, 0, 4, 1, 6, 0, 4, -1, 0, 0, -4, 2, -6, 0, -4, -2, 0, 0};
    const std::vector<double> out = RingClassic(bow, 0.5);
    for (std::size_t r = 1; r < 8; ++r) EXPECT_TRUE(SameCycle(RingClassic(Rotate(bow, r), 0.5), out)) << r;
}

// Rings too long for the stack: read where they lie (a vector) or copied and rotated in place (a
// list), with the scratch kept from the previous, larger call; the same points whatever the input
// kind and start, and the same as a fresh thread's first call
TEST(Ring, LongRingsOnEveryInputKindAndStart) {
    std::mt19937_64 rng(20270104);
    const std::vector<double> large = StarRing(rng, 3000, 0, 0, 0.2, 1.0);
    const std::vector<double> ring = StarRing(rng, 700, 5, -3, 0.5, 1.0);
    std::vector<double> first;
    std::thread([&] { first = RingClassic(ring, 0.01); }).join();
    ExpectRing(ring, first);
    RingClassic(large, 0.01);
    EXPECT_EQ(RingClassic(ring, 0.01), first);
    for (std::size_t r : {std::size_t{1}, std::size_t{350}, std::size_t{698}}) {
        SCOPED_TRACE(r);
        const std::vector<double> rotated = Rotate(ring, r);
        const std::list<double> listed(rotated.begin(), rotated.end());
        std::vector<double> fromList;
        SimplifyRingDouglasPeuckerClassic<2>(listed.begin(), listed.end(), 0.01, std::back_inserter(fromList));
        const std::vector<double> fromVector = RingClassic(rotated, 0.01);
        EXPECT_EQ(fromList, fromVector);
        EXPECT_TRUE(SameCycle(fromVector, first));
        std::vector<double> dpFromList;
        SimplifyRingDouglasPeucker<2>(listed.begin(), listed.end(), 0.01, std::back_inserter(dpFromList));
        EXPECT_EQ(dpFromList, RingDP(rotated, 0.01));
    }
}

TEST(Ring, HigherDimensions) {
    // the square in the plane x, z at y = 5, started mid-edge
    const std::vector<double> square = {5, 5, 0, 10, 5, 0, 10, 5, 10, 0, 5, 10, 0, 5, 0, 5, 5, 0};
    std::vector<double> out;
    SimplifyRingDouglasPeucker<3>(square.begin(), square.end(), 1.0, std::back_inserter(out));
    EXPECT_EQ(out, (std::vector<double>{10, 5, 0, 10, 5, 10, 0, 5, 10, 0, 5, 0, 10, 5, 0}));
}

}  // namespace
}  // namespace lomir::test
