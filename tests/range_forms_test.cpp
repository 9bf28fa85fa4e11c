// SPDX-License-Identifier: MIT
// The range form of every routine: `Routine<DIM>(points, ...)` writes what the iterator form writes
// on std::begin(points), std::end(points), for a std::vector, a built-in array and a
// lomir::Coordinates view, coordinates and kept indices alike.

#include <lomir/lomir.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <list>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

namespace {

using namespace lomir;
using namespace lomir::test;

// one routine: its name, its iterator form call(first, last, result) and its range form
// range(points, result), with the same parameters
template <class Call, class Range>
struct Form {
    // Printed with the input's description when the two forms differ, since the closures
    // themselves can't be told apart in a failure message.
    const char* name;
    // A generic lambda, because it is called with two kinds of output: a back_inserter for
    // coordinates and one wrapped in Indices for the kept indices.
    Call call;
    // Takes the points by const reference, so a built-in array arrives undecayed and still carries
    // its length.
    Range range;
};

// Deduces Call and Range from the arguments, because a lambda's type can't be spelled out. Each
// entry therefore has a type of its own, which is why the table is a tuple and not an array.
template <class Call, class Range>
Form<Call, Range> Of(const char* name, Call call, Range range) {
    return {name, call, range};
}

// every public routine of a polyline, both forms, in DIM 2
const auto kForms = std::make_tuple(
    Of(
        "NthPoint", [](auto f, auto l, auto out) { return SimplifyNthPoint<2>(f, l, 3, out); },
        [](const auto& p, auto out) { return SimplifyNthPoint<2>(p, 3, out); }),
    Of(
        "RadialDistance", [](auto f, auto l, auto out) { return SimplifyRadialDistance<2>(f, l, 2.5, out); },
        [](const auto& p, auto out) { return SimplifyRadialDistance<2>(p, 2.5, out); }),
    Of(
        "PerpendicularDistance",
        [](auto f, auto l, auto out) { return SimplifyPerpendicularDistance<2>(f, l, 2.5, out); },
        [](const auto& p, auto out) { return SimplifyPerpendicularDistance<2>(p, 2.5, out); }),
    Of(
        "PerpendicularDistanceRepeated",
        [](auto f, auto l, auto out) { return SimplifyPerpendicularDistance<2>(f, l, 2.5, 4u, out); },
        [](const auto& p, auto out) { return SimplifyPerpendicularDistance<2>(p, 2.5, 4u, out); }),
    Of(
        "ReumannWitkam", [](auto f, auto l, auto out) { return SimplifyReumannWitkam<2>(f, l, 2.5, out); },
        [](const auto& p, auto out) { return SimplifyReumannWitkam<2>(p, 2.5, out); }),
    Of(
        "Opheim", [](auto f, auto l, auto out) { return SimplifyOpheim<2>(f, l, 1.5, 9.0, out); },
        [](const auto& p, auto out) { return SimplifyOpheim<2>(p, 1.5, 9.0, out); }),
    Of(
        "Lang", [](auto f, auto l, auto out) { return SimplifyLang<2>(f, l, 2.5, 7u, out); },
        [](const auto& p, auto out) { return SimplifyLang<2>(p, 2.5, 7u, out); }),
    Of(
        "DouglasPeucker", [](auto f, auto l, auto out) { return SimplifyDouglasPeucker<2>(f, l, 2.5, out); },
        [](const auto& p, auto out) { return SimplifyDouglasPeucker<2>(p, 2.5, out); }),
    Of(
        "DouglasPeuckerClassic",
        [](auto f, auto l, auto out) { return SimplifyDouglasPeuckerClassic<2>(f, l, 2.5, out); },
        [](const auto& p, auto out) { return SimplifyDouglasPeuckerClassic<2>(p, 2.5, out); }),
    Of(
        "DouglasPeuckerVariant",
        [](auto f, auto l, auto out) { return SimplifyDouglasPeuckerVariant<2>(f, l, 9u, out); },
        [](const auto& p, auto out) { return SimplifyDouglasPeuckerVariant<2>(p, 9u, out); }),
    Of(
        "VisvalingamWhyatt", [](auto f, auto l, auto out) { return SimplifyVisvalingamWhyatt<2>(f, l, 4.0, out); },
        [](const auto& p, auto out) { return SimplifyVisvalingamWhyatt<2>(p, 4.0, out); }),
    Of(
        "VisvalingamWhyattCount",
        [](auto f, auto l, auto out) { return SimplifyVisvalingamWhyattCount<2>(f, l, 9u, out); },
        [](const auto& p, auto out) { return SimplifyVisvalingamWhyattCount<2>(p, 9u, out); }),
    Of(
        "RingDouglasPeucker", [](auto f, auto l, auto out) { return SimplifyRingDouglasPeucker<2>(f, l, 2.5, out); },
        [](const auto& p, auto out) { return SimplifyRingDouglasPeucker<2>(p, 2.5, out); }),
    Of(
        "RingDouglasPeuckerClassic",
        [](auto f, auto l, auto out) {
            // This routine returns an object, not the bare output iterator; taking its result
            // member lets the entry return the same sort of value as the others. Both forms must
            // get equal RingOptions, or their outputs could differ for a reason unrelated to the
            // range form.
            return SimplifyRingDouglasPeuckerClassic<2>(f, l, 2.5, out, RingOptions{true, 1.0}).result;
        },
        [](const auto& p, auto out) {
            return SimplifyRingDouglasPeuckerClassic<2>(p, 2.5, out, RingOptions{true, 1.0}).result;
        }),
    Of(
        "Ring",
        [](auto f, auto l, auto out) {
            // The line routine is itself an argument here: SimplifyRing hands it the iterators,
            // the tolerance t and the output o, so all four stay generic and 2.5 appears only in
            // the outer call.
            return SimplifyRing<2>(f, l, 2.5, out,
                                   [](auto a, auto b, auto t, auto o) { return SimplifyReumannWitkam<2>(a, b, t, o); });
        },
        [](const auto& p, auto out) {
            return SimplifyRing<2>(p, 2.5, out,
                                   [](auto a, auto b, auto t, auto o) { return SimplifyReumannWitkam<2>(a, b, t, o); });
        }));

// the ranks and the selections through both forms
template <class It, class Points>
void ExpectRanksAndSelections(It first, It last, const Points& points, const std::string& what) {
    std::vector<Rank> dp, vw, dpRange, vwRange;
    RankDouglasPeucker<2>(first, last, std::back_inserter(dp));
    RankVisvalingamWhyatt<2>(first, last, std::back_inserter(vw));
    RankDouglasPeucker<2>(points, std::back_inserter(dpRange));
    RankVisvalingamWhyatt<2>(points, std::back_inserter(vwRange));
    // Must come before the loop, which indexes dpRange by dp's size. A failed ASSERT returns from
    // this helper only, so the caller still goes on to the error measures.
    ASSERT_EQ(dp.size(), dpRange.size()) << what;
    for (std::size_t i = 0; i < dp.size(); ++i) {
        EXPECT_EQ(dp[i].order, dpRange[i].order) << what;
        // The level of the two ends is +infinity, which equals itself, so a plain comparison
        // serves for every finite or infinite level.
        EXPECT_EQ(vw[i].level, vwRange[i].level) << what;
    }
    std::vector<double> a, b, c;
    // Three ways to pass the same ranks: an iterator beside iterators, a whole container beside a
    // range, and an iterator beside a range. All three read dp with threshold 4.0, so a, b and c
    // must match.
    SelectByLevel<2>(first, last, dp.begin(), 4.0, std::back_inserter(a));
    SelectByLevel<2>(points, dp, 4.0, std::back_inserter(b));
    SelectByLevel<2>(points, dp.begin(), 4.0, std::back_inserter(c));
    EXPECT_EQ(a, b) << what << ", SelectByLevel";
    EXPECT_EQ(a, c) << what << ", SelectByLevel";
    // back_inserter appends, so without clearing, the next selections would be added after the
    // SelectByLevel output.
    a.clear(), b.clear();
    // Uses the Visvalingam-Whyatt ranks where the level selection used the Douglas-Peucker ones,
    // so both kinds of rank pass through a selection.
    SelectByOrder<2>(first, last, vw.begin(), 7, std::back_inserter(a));
    SelectByOrder<2>(points, vw, 7, std::back_inserter(b));
    EXPECT_EQ(a, b) << what << ", SelectByOrder";
}

// the error measures through both forms
template <class It, class Points>
void ExpectMeasures(It first, It last, const Points& points, const std::string& what) {
    std::vector<double> kept;
    std::vector<std::size_t> indices;
    // The same routine and tolerance run twice, once for coordinates and once for indices, so kept
    // and indices describe one simplification. Both forms of each measure then judge identical
    // input.
    SimplifyDouglasPeuckerClassic<2>(points, 2.5, std::back_inserter(kept));
    SimplifyDouglasPeuckerClassic<2>(points, 2.5, Indices(std::back_inserter(indices)));
    bool valid = false, rangeValid = false;
    EXPECT_EQ(MaxError<2>(first, last, kept.begin(), kept.end(), &valid), MaxError<2>(points, kept, &rangeValid))
        << what;
    // Stands in its own statement because the two flags are passed by pointer to the calls in the
    // check above and can be read only once those have returned. It asks that the forms agree, not
    // that the flag is true.
    EXPECT_EQ(valid, rangeValid) << what;
    EXPECT_EQ(MaxErrorOfIndices<2>(first, last, indices.begin(), indices.end()), MaxErrorOfIndices<2>(points, indices))
        << what;
    const PositionalErrorStatistics s =
        ComputePositionalErrorStatistics<2>(first, last, kept.begin(), kept.end(), &valid);
    const PositionalErrorStatistics r = ComputePositionalErrorStatistics<2>(points, kept, &rangeValid);
    // Exact equality without a tolerance: the same points measured through either form should give
    // the same double, bit for bit in the arithmetic, not merely a close one.
    EXPECT_EQ(s.max, r.max) << what;
    EXPECT_EQ(s.mean, r.mean) << what;
}

// every routine's range form on `points` gives what its iterator form gives on the same iterators
template <class Points>
void ExpectBothFormsAlike(const Points& points, const std::string& what) {
    // std::begin and std::end cover all the inputs: member functions for the vector and the view,
    // and the deduced array length for a built-in array.
    const auto first = std::begin(points);
    const auto last = std::end(points);
    // The entries differ in type, so no ordinary loop can visit them; std::apply unpacks the tuple
    // and the comma fold runs check on each entry in table order.
    std::apply(
        [&](const auto&... form) {
            const auto check = [&](const auto& f) {
                // Fresh vectors for each routine, since every call appends to its output.
                std::vector<double> byIterators, byRange;
                std::vector<std::size_t> keptByIterators, keptByRange;
                f.call(first, last, std::back_inserter(byIterators));
                f.range(points, std::back_inserter(byRange));
                f.call(first, last, Indices(std::back_inserter(keptByIterators)));
                f.range(points, Indices(std::back_inserter(keptByRange)));
                EXPECT_EQ(byIterators, byRange) << f.name << " on " << what;
                EXPECT_EQ(keptByIterators, keptByRange) << f.name << " on " << what << ", indices";
            };
            (check(form), ...);
        },
        kForms);
    ExpectRanksAndSelections(first, last, points, what);
    ExpectMeasures(first, last, points, what);
}

TEST(RangeForms, GiveWhatTheIteratorFormsGive) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        // a closed walk, so that the ring forms simplify it too
        std::vector<double> in = RandomPolyline(seed, 60 + 20 * seed, false);
        // The braces copy both values into an initializer list before the insertion, so a
        // reallocation of the vector can't disturb them.
        in.insert(in.end(), {in[0], in[1]});
        ExpectBothFormsAlike(in, "std::vector<double>");
        double array[2 * 101];
        // Fills 101 points whatever the walk's length. For seed 1 the closed walk has 81 points,
        // so it wraps and repeats the first 20; for seed 2 it has exactly 101; for seeds 3 and 4
        // it is cut short and normally ends open. The size of in is even, so the wrap keeps x and
        // y in their places.
        for (std::size_t i = 0; i < 2 * 101; ++i) array[i] = in[i % in.size()];
        ExpectBothFormsAlike(array, "a built-in array");
        std::vector<std::array<double, 2>> points;
        for (std::size_t i = 0; i + 1 < in.size(); i += 2) points.push_back({in[i], in[i + 1]});
        const auto view = Coordinates<2>(points);
        ExpectBothFormsAlike(view, "a view of std::array points");
    }
}

// a view whose iterators are no pointers: the range form reads it the same way
TEST(RangeForms, ReadAViewOfAList) {
    std::list<std::array<double, 2>> points;
    const std::vector<double> in = RandomPolyline(7, 90, false);
    for (std::size_t i = 0; i + 1 < in.size(); i += 2) points.push_back({in[i], in[i + 1]});
    const auto view = Coordinates<2>(points);
    std::vector<double> a, b;
    SimplifyDouglasPeucker<2>(view.begin(), view.end(), 2.0, std::back_inserter(a));
    SimplifyDouglasPeucker<2>(view, 2.0, std::back_inserter(b));
    EXPECT_EQ(a, b);
    // The check above compares two readings of one view and would pass even if the view delivered
    // wrong coordinates. Simplifying the flat vector they came from ties both results to the real
    // input.
    EXPECT_EQ(a, [&] {
        std::vector<double> c;
        SimplifyDouglasPeucker<2>(in, 2.0, std::back_inserter(c));
        return c;
    }());
}

// SimplifyEach takes its coordinates and offsets as ranges too
TEST(RangeForms, SimplifyEachOnRanges) {
    const std::vector<double> in = RandomPolyline(3, 200, false);
    // Offsets count points, not coordinates: the 200 points form four parts of 40, 1, 79 and 80
    // points, the second a single point with nothing to simplify.
    const std::vector<std::uint32_t> offsets = {0, 40, 41, 120, 200};
    // Returns nothing and fixes the tolerance itself, so SimplifyEach has to supply only the two
    // iterators and the output.
    const auto routine = [](auto first, auto last, auto result) {
        SimplifyDouglasPeuckerClassic<2>(first, last, 2.0, result);
    };
    std::vector<double> a, b;
    std::vector<std::uint32_t> aOffsets, bOffsets;
    // The outputs are whole vectors, not output iterators, and are filled by the calls inside this
    // check, so they are compared only afterwards. The return values must agree too.
    EXPECT_EQ(SimplifyEach<2>(in.begin(), in.end(), offsets.begin(), offsets.end(), routine, 2, a, aOffsets),
              SimplifyEach<2>(in, offsets, routine, 2, b, bOffsets));
    EXPECT_EQ(a, b);
    // Needed beside the coordinate check: equal coordinates could still be divided differently
    // among the parts.
    EXPECT_EQ(aOffsets, bOffsets);
}

}  // namespace
