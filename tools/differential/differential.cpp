// SPDX-License-Identifier: MIT
// Prints a digest of the output of every routine on a fixed set of inputs (the four input kinds,
// DIM 1 to 3, shapes from smooth curves to integer grids full of ties and polylines with NaN and
// infinities, and the hostile classes of tests/hostile_inputs.h: stops, equal and alternating
// points, straight lines, zig-zags, coordinates whose squares overflow or underflow), one line per
// run. Built once against the headers of two trees, the two listings
// must be the same line for line wherever the routines are meant to agree: tools/differential/run.sh.
// A run on input that holds a non-finite coordinate (as its kind holds it: float makes infinities
// of the largest doubles) has the word `nonfinite` in its line, so that the runs on finite input
// can be compared alone.

#include <lomir/lomir.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "hostile_inputs.h"

namespace {

// FNV-1a over the bits of every coordinate written
struct Digest {
    // A run that writes nothing keeps this starting value and a count of 0, so every empty output
    // prints the same digest.
    std::uint64_t hash = 1469598103934665603ULL;
    std::size_t count = 0;
    // The hash depends on the order and the exact bits of the values, so 0.0 and -0.0 give
    // different digests although they compare equal. `count` counts values, not points: five
    // points in DIM 2 add 10.
    void Add(double v) {
        unsigned char bytes[sizeof v];
        // Copying the bytes reads the representation without breaking the aliasing rules. The
        // bytes come in memory order, so digests compare only between machines of the same byte
        // order.
        std::memcpy(bytes, &v, sizeof v);
        for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ULL;
        ++count;
    }
};

// Routines take and copy output iterators by value, so the running hash lives outside, in the
// Digest that `digest` points to, and all copies feed it. That Digest must outlive the run.
struct DigestOutput {
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;
    Digest* digest;
    DigestOutput& operator*() { return *this; }
    DigestOutput& operator++() { return *this; }
    DigestOutput operator++(int) { return *this; }
    // Coordinates of any input kind and indices all go through double, which is exact for float
    // and for integers up to 2^53. A Rank takes the overload below instead, since a non-template
    // function wins over an equally good template.
    template <class V>
    DigestOutput& operator=(const V& v) {
        digest->Add(static_cast<double>(v));
        return *this;
    }
    // A rank adds two values, its order and then its level, so the ranks of n points show a count
    // of 2n.
    DigestOutput& operator=(const lomir::Rank& r) {
        digest->Add(static_cast<double>(r.order));
        digest->Add(r.level);
        return *this;
    }
};

std::vector<double> Curve(std::size_t n, std::mt19937_64& rng, bool noisy) {
    std::vector<double> c(2 * n);
    std::uniform_real_distribution<double> noise(-2.0, 2.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * (6.283185307179586 / static_cast<double>(n));
        // The height is scaled by n below, so the curve keeps its proportions at any size: with n
        // = 100 the first point has t = 0, y = 1/3 and lands at a height of 1/3 * 0.3 * 100 = 10.
        const double y = std::cos(t) / 3 + std::sin(3 * t) / 5 + std::sin(5 * t) / 10;
        c[2 * i] = static_cast<double>(i);
        c[2 * i + 1] = y * 0.3 * static_cast<double>(n) + (noisy ? noise(rng) : 0.0);
    }
    return c;
}

// With scale 0.01 and offset 1e12 the steps are tiny beside the coordinates. Neighbouring floats
// are 65,536 apart there, so as float nearly all x values fall together, and as long long about a
// hundred steps share one whole unit.
std::vector<double> Walk(std::size_t n, std::mt19937_64& rng, double scale, double offset) {
    std::normal_distribution<double> turn(0.0, 0.08);
    std::vector<double> c;
    double x = offset, y = -offset / 3, heading = 0;
    for (std::size_t i = 0; i < n; ++i) {
        c.insert(c.end(), {x, y});
        // The turns add up in `heading`, so the direction drifts smoothly instead of jumping. The
        // point is stored before the step, which puts the first one exactly at (offset, -offset /
        // 3).
        heading += turn(rng);
        x += scale * std::cos(heading);
        y += scale * std::sin(heading);
    }
    return c;
}

std::vector<double> Grid(std::size_t n, std::mt19937_64& rng, int spread) {
    std::uniform_int_distribution<int> v(-spread, spread), hold(0, 3);
    std::vector<double> c;
    double x = 0, y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        c.insert(c.end(), {x, y});
        // One time in four `hold` is 0 and the next point repeats this one. The comma fixes the
        // order of the two draws, x before y, so the same seed gives the same grid.
        if (hold(rng) != 0) x += v(rng), y += v(rng);
    }
    return c;
}

// The points stray from the line y = 2x by at most 1e-9, less than the smallest tolerance main
// uses. As float the noise rounds away from the second point on; as long long a y just below a
// whole number drops to the one beneath it.
std::vector<double> NearLine(std::size_t n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> noise(-1e-9, 1e-9);
    std::vector<double> c;
    for (std::size_t i = 0; i < n; ++i) c.insert(c.end(), {0.25 * i, 0.5 * i + noise(rng)});
    return c;
}

std::vector<double> Hostile(std::size_t n, std::mt19937_64& rng) {
    std::vector<double> c = Walk(n, rng, 3.0, 0.0);
    // The upper bound needs at least one point, as an empty `c` would make it wrap around. Size
    // never returns less than 1.
    std::uniform_int_distribution<std::size_t> at(0, c.size() - 1);
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               1e300,
                               -1e200,
                               1e-310};
    // The index runs from k to k + 2 and so never passes 5: the first write is NaN or an infinity,
    // the last one of the three finite extremes. Positions may repeat, so fewer than four
    // coordinates can change and a later write can replace an earlier one.
    for (int k = 0; k < 4; ++k) c[at(rng)] = specials[static_cast<std::size_t>(k + rng() % 3) % 6];
    return c;
}

// the point count of run number `r` of a size class
std::size_t Size(int sizeClass, std::mt19937_64& rng) {
    // The classes give 1 to 12, 13 to 212, 1,500 to 1,999, 20,000 to 22,999 and 150,000 to 159,999
    // points. Any class above 4 falls into the last range too.
    switch (sizeClass) {
        case 0:
            return 1 + rng() % 12;
        case 1:
            return 13 + rng() % 200;
        case 2:
            return 1500 + rng() % 500;
        case 3:
            return 20000 + rng() % 3000;
        default:
            return 150000 + rng() % 10000;
    }
}

// one run's line: its input, `finite` or `nonfinite` (as its input is), the routine, the parameter
// and the digest of the output
void Report(const std::string& id, const char* tag, const char* name, const std::string& param, const Digest& d) {
    // The cast matches %llx on platforms where std::uint64_t is unsigned long.
    std::printf("%s %s %s %s %016llx %zu\n", id.c_str(), tag, name, param.c_str(),
                static_cast<unsigned long long>(d.hash), d.count);
}

// the tag of a run on [first, last): whether every coordinate is finite, as the input kind holds it
template <class It>
const char* FiniteTag(It first, It last) {
    bool finite = true;
    for (It it = first; it != last; ++it) finite = finite && std::isfinite(static_cast<double>(*it));
    return finite ? "finite" : "nonfinite";
}

// the counts the count forms and the selections take on `points` points
std::vector<unsigned> Counts(std::size_t points) {
    // The fixed counts stay in the list even where they exceed the number of points, so short
    // inputs also test asking for more than there is. With 12 points the two added below are 4 and
    // 11.
    std::vector<unsigned> counts = {0u, 2u, 3u, 4u, 10u, 100u, 1000u};
    counts.push_back(static_cast<unsigned>(points / 3));
    // Without the test for 0 the subtraction would wrap around to a huge count.
    counts.push_back(static_cast<unsigned>(points > 0 ? points - 1 : 0));
    return counts;
}

// Visvalingam-Whyatt by count, its ranks and their selections; with `douglasPeucker` the
// Douglas-Peucker ranks and their selections too
template <unsigned DIM, class It>
void RunCounted(const std::string& id, It first, It last, std::size_t points, bool douglasPeucker) {
    // The input does not change between the runs, so one pass over it gives the tag for all their
    // lines.
    const char* tag = FiniteTag(first, last);
    const auto report = [&](const char* name, const std::string& param, auto call) {
        Digest d;
        call(DigestOutput{&d});
        Report(id, tag, name, param, d);
    };
    for (unsigned count : Counts(points)) {
        report("VisvalingamWhyattCount", std::to_string(count),
               [&](auto out) { lomir::SimplifyVisvalingamWhyattCount<DIM>(first, last, count, out); });
    }
    const auto ranked = [&](const char* name, const char* selection, auto rank) {
        // The ranks are computed once and kept, because every selection below reads them from the
        // start with another count.
        std::vector<lomir::Rank> ranks;
        rank(std::back_inserter(ranks));
        Digest d;
        std::copy(ranks.begin(), ranks.end(), DigestOutput{&d});
        Report(id, tag, name, "-", d);
        for (unsigned count : Counts(points)) {
            report(selection, std::to_string(count),
                   [&](auto out) { lomir::SelectByOrder<DIM>(first, last, ranks.begin(), count, out); });
        }
    };
    ranked("RankVisvalingamWhyatt", "SelectByOrderVisvalingamWhyatt",
           [&](auto out) { lomir::RankVisvalingamWhyatt<DIM>(first, last, out); });
    if (douglasPeucker) {
        ranked("RankDouglasPeucker", "SelectByOrderDouglasPeucker",
               [&](auto out) { lomir::RankDouglasPeucker<DIM>(first, last, out); });
    }
}

template <unsigned DIM, class It>
void RunAll(const std::string& id, It first, It last, double tolerance, std::size_t points) {
    using T = std::remove_cv_t<typename std::iterator_traits<It>::value_type>;
    // An integer tolerance is cut to a whole number but never below 1: 1e-7 and 0.3 both become 1,
    // and 2.0 stays 2. On the list input those two tolerances therefore run alike, though their
    // lines name different parameters.
    const auto tol = [&](double t) {
        if constexpr (std::is_same_v<T, long long>) {
            return static_cast<long long>(t < 1 ? 1 : t);
        } else {
            return static_cast<T>(t);
        }
    };
    const T t = tol(tolerance);
    const char* tag = FiniteTag(first, last);
    const auto report = [&](const char* name, const std::string& param, auto call) {
        Digest d;
        call(DigestOutput{&d});
        Report(id, tag, name, param, d);
    };
    // a digest of ranks: every order and level
    const auto reportRanks = [&](const char* name, const std::vector<lomir::Rank>& ranks) {
        // This writes the same values in the same order as the Rank overload of DigestOutput, so
        // these digests can be compared with those of RunCounted. No increment is needed between
        // writes, since it does nothing on this iterator.
        report(name, "-", [&](auto out) {
            for (const lomir::Rank& r : ranks) {
                *out = static_cast<double>(r.order);
                *out = r.level;
            }
        });
    };
    // The ids from main do not hold the tolerance, so this text tells the lines apart. It has six
    // decimals and comes from the tolerance before conversion: 1e-7 prints as 0.000000.
    const std::string p = std::to_string(tolerance);
#ifndef LOMIR_DIFFERENTIAL_DP_ONLY
    for (unsigned step : {2u, 7u}) {
        report("NthPoint", std::to_string(step),
               [&](auto out) { lomir::SimplifyNthPoint<DIM>(first, last, step, out); });
    }
    report("RadialDistance", p, [&](auto out) { lomir::SimplifyRadialDistance<DIM>(first, last, t, out); });
    report("PerpendicularDistance", p,
           [&](auto out) { lomir::SimplifyPerpendicularDistance<DIM>(first, last, t, out); });
    report("PerpendicularDistance5", p,
           [&](auto out) { lomir::SimplifyPerpendicularDistance<DIM>(first, last, t, 5u, out); });
    report("ReumannWitkam", p, [&](auto out) { lomir::SimplifyReumannWitkam<DIM>(first, last, t, out); });
    // Both bounds are converted separately: for 0.3 on long long the smaller becomes 1 and the
    // larger, 2.4, becomes 2.
    report("Opheim", p, [&](auto out) { lomir::SimplifyOpheim<DIM>(first, last, t, tol(8 * tolerance), out); });
    if constexpr (lomir::detail::IsA<It, std::bidirectional_iterator_tag>) {
        report("Lang", p, [&](auto out) { lomir::SimplifyLang<DIM>(first, last, t, 12u, out); });
    }
#endif
    report("DouglasPeucker", p, [&](auto out) { lomir::SimplifyDouglasPeucker<DIM>(first, last, t, out); });
    // Indices show which point was kept. On input with repeated points, two runs can write equal
    // coordinates and still have chosen different points.
    report("DouglasPeuckerIndices", p,
           [&](auto out) { lomir::SimplifyDouglasPeucker<DIM>(first, last, t, lomir::Indices(out)); });
    for (unsigned count : Counts(points)) {
        report("DouglasPeuckerVariant", std::to_string(count),
               [&](auto out) { lomir::SimplifyDouglasPeuckerVariant<DIM>(first, last, count, out); });
    }
    report("DouglasPeuckerClassic", p,
           [&](auto out) { lomir::SimplifyDouglasPeuckerClassic<DIM>(first, last, t, out); });
#ifndef LOMIR_DIFFERENTIAL_DP_ONLY
    // The run further down at the full squared tolerance prints the same name and parameter. Only
    // the order of the lines separates the two: for tolerance 2 this one uses area 1 and the later
    // one area 4.
    report("VisvalingamWhyatt", p,
           [&](auto out) { lomir::SimplifyVisvalingamWhyatt<DIM>(first, last, tolerance * tolerance / 4, out); });
    report("VisvalingamWhyattCount", std::to_string(points / 2), [&](auto out) {
        lomir::SimplifyVisvalingamWhyattCount<DIM>(first, last, static_cast<unsigned>(points / 2), out);
    });
    // the error measures of the classic form's output, by its points and by its indices
    std::vector<T> classic;
    std::vector<std::size_t> kept;
    lomir::SimplifyDouglasPeuckerClassic<DIM>(first, last, t, std::back_inserter(classic));
    lomir::SimplifyDouglasPeuckerClassic<DIM>(first, last, t, lomir::Indices(std::back_inserter(kept)));
    // The digest takes seven values. `valid` is shared by the three calls, so it is written out
    // after each one, before the next can change it.
    report("MaxError", p, [&](auto out) {
        bool valid = false;
        *out = lomir::MaxError<DIM>(first, last, classic.begin(), classic.end(), &valid);
        *out = valid ? 1.0 : 0.0;
        *out = lomir::MaxErrorOfIndices<DIM>(first, last, kept.begin(), kept.end(), &valid);
        *out = valid ? 1.0 : 0.0;
        const lomir::PositionalErrorStatistics stats =
            lomir::ComputePositionalErrorStatistics<DIM>(first, last, classic.begin(), classic.end(), &valid);
        *out = stats.max;
        *out = stats.mean;
        *out = valid ? 1.0 : 0.0;
    });
    const double area = tolerance * tolerance;
    report("VisvalingamWhyatt", p, [&](auto out) { lomir::SimplifyVisvalingamWhyatt<DIM>(first, last, area, out); });
    std::vector<lomir::Rank> dp, vw;
    lomir::RankDouglasPeucker<DIM>(first, last, std::back_inserter(dp));
    lomir::RankVisvalingamWhyatt<DIM>(first, last, std::back_inserter(vw));
    reportRanks("RankDouglasPeucker", dp);
    reportRanks("RankVisvalingamWhyatt", vw);
    // The square is taken of `t`, not of `tolerance`, to match what the classic run was given: for
    // 0.3 on long long it is 1, not 0.09.
    const double tol2 = static_cast<double>(t) * static_cast<double>(t);
    report("SelectByLevelDouglasPeucker", p,
           [&](auto out) { lomir::SelectByLevel<DIM>(first, last, dp.begin(), tol2, out); });
    // A level is the square of twice the area, hence 4 * area * area: tolerance 2 gives area 4 and
    // level 64.
    report("SelectByLevelVisvalingamWhyatt", p,
           [&](auto out) { lomir::SelectByLevel<DIM>(first, last, vw.begin(), 4.0 * (area * area), out); });
    for (unsigned count : {2u, 3u, 10u, static_cast<unsigned>(points / 3)}) {
        const std::string c = std::to_string(count);
        report("VisvalingamWhyattCount", c,
               [&](auto out) { lomir::SimplifyVisvalingamWhyattCount<DIM>(first, last, count, out); });
        report("SelectByOrderDouglasPeucker", c,
               [&](auto out) { lomir::SelectByOrder<DIM>(first, last, dp.begin(), count, out); });
        report("SelectByOrderVisvalingamWhyatt", c,
               [&](auto out) { lomir::SelectByOrder<DIM>(first, last, vw.begin(), count, out); });
    }
    // the ring forms on the polyline closed on its first point
    if (points >= 3 && points < 3000) {
        std::vector<T> ring(first, last);
        ring.insert(ring.end(), ring.begin(), ring.begin() + DIM);
        report("RingDouglasPeucker", p,
               [&](auto out) { lomir::SimplifyRingDouglasPeucker<DIM>(ring.begin(), ring.end(), t, out); });
        // This run writes indices, while RunRings writes coordinates under the same name; the ids
        // differ by the input kind.
        report("RingDouglasPeuckerClassic", p, [&](auto out) {
            lomir::SimplifyRingDouglasPeuckerClassic<DIM>(ring.begin(), ring.end(), t, lomir::Indices(out));
        });
    }
#endif
}

// calls run(id, first, last) on the input as float [], const double*, std::vector<double> and
// std::list<long long>
template <class Run>
void OnKinds(const std::string& id, const std::vector<double>& in, Run run) {
    {
        std::vector<float> f;
        for (double v : in) {
            // Converting a double beyond the range of float is undefined, so large values are
            // turned into infinities by hand. The limit lies a little below the largest float,
            // about 3.4e38. NaN fails the comparison and stays NaN through the cast.
            f.push_back(std::fabs(v) > 3e38 ? (v > 0 ? 1.0f / 0.0f : -1.0f / 0.0f) : static_cast<float>(v));
        }
        const float* first = f.data();
        run(id + "/float", first, first + f.size());
    }
    {
        const double* first = in.data();
        run(id + "/pointer", first, first + in.size());
        run(id + "/vector", in.begin(), in.end());
    }
    {
        std::list<long long> l;
        for (double v : in) {
            // Casting NaN, an infinity or a value beyond long long is undefined, so these become
            // 0, and 9e18 lies just under 2^63. Fractions are cut toward zero, -2.7 to -2. List
            // runs are therefore always tagged `finite`.
            l.push_back(std::isfinite(v) && std::fabs(v) < 9e18 ? static_cast<long long>(v) : 0);
        }
        run(id + "/list", l.cbegin(), l.cend());
    }
}

template <unsigned DIM>
void RunKinds(const std::string& id, const std::vector<double>& in, double tolerance, bool counted) {
    const std::size_t points = in.size() / DIM;
    OnKinds(id, in, [&](const std::string& kind, auto first, auto last) {
        RunAll<DIM>(kind, first, last, tolerance, points);
        // These runs do not depend on the tolerance, so the caller asks for them at one tolerance
        // only.
        if (counted) RunCounted<DIM>(kind, first, last, points, true);
    });
}

// the ring forms on `in` closed by a copy of its first point
template <unsigned DIM>
void RunRings(const std::string& id, std::vector<double> in, double tolerance) {
    // `in` is a copy because closing the ring appends to it. With fewer than DIM coordinates there
    // is no first point to append.
    if (in.size() < DIM) return;
    for (unsigned d = 0; d < DIM; ++d) in.push_back(in[d]);
    const auto report = [&](const char* name, auto call) {
        Digest d;
        call(DigestOutput{&d});
        Report(id, FiniteTag(in.begin(), in.end()), name, std::to_string(tolerance), d);
    };
    report("RingDouglasPeucker",
           [&](auto out) { lomir::SimplifyRingDouglasPeucker<DIM>(in.data(), in.data() + in.size(), tolerance, out); });
    report("RingDouglasPeuckerClassic", [&](auto out) {
        lomir::SimplifyRingDouglasPeuckerClassic<DIM>(in.data(), in.data() + in.size(), tolerance, out);
    });
}

// every routine on a hostile class in DIM dimensions: the Douglas-Peucker family at sizes the
// quadratic searches of older trees still finish, Visvalingam-Whyatt also past the 65,536 points
// where its block engine starts
template <unsigned DIM>
void RunHostile(const lomir::hostile::Class& c) {
    // RunAll leaves out its ring forms from 3,000 points on, so at 6,000 only the RunRings call
    // below covers them.
    for (std::size_t n : {40u, 700u, 6000u}) {
        const std::vector<double> in = lomir::hostile::Points<DIM>(c, n);
        const std::string id = "hostile/" + c.Name() + "/" + std::to_string(n) + "/d" + std::to_string(DIM);
        OnKinds(id, in, [&](const std::string& kind, auto first, auto last) {
            for (double tol : {0.5, 3.0}) RunAll<DIM>(kind, first, last, tol, n);
            RunCounted<DIM>(kind, first, last, n, true);
        });
        RunRings<DIM>(id, in, 0.5);
    }
    const std::size_t n = 70000;
    const std::vector<double> in = lomir::hostile::Points<DIM>(c, n);
    // OnKinds is not used at this size, so the kind is added to the id by hand.
    const std::string id = "hostile/" + c.Name() + "/" + std::to_string(n) + "/d" + std::to_string(DIM) + "/vector";
    for (double area : {0.5, 3.0}) {
        Digest d;
        lomir::SimplifyVisvalingamWhyatt<DIM>(in.begin(), in.end(), area, DigestOutput{&d});
        Report(id, FiniteTag(in.begin(), in.end()), "VisvalingamWhyatt", std::to_string(area), d);
    }
    RunCounted<DIM>(id, in.begin(), in.end(), n, false);
}

}  // namespace

int main(int argc, char** argv) {
    // The optional argument is the largest size class to run. As the classes run upwards from one
    // generator, a smaller value gives the same shape lines, only fewer of them.
    const int largest = argc > 1 ? std::atoi(argv[1]) : 4;
    // Every shape draws from this one generator in turn, so one more or one fewer draw anywhere
    // changes all inputs after it. The engine's numbers are fixed by the C++ standard but the
    // distributions' are not, so both builds need the same standard library.
    std::mt19937_64 rng(20261221);
    int id = 0;
    for (int sizeClass = 0; sizeClass <= largest; ++sizeClass) {
        const int repeats = sizeClass < 2 ? 40 : sizeClass < 4 ? 4 : 1;
        for (int r = 0; r < repeats; ++r) {
            const std::size_t n = Size(sizeClass, rng);
            // A braced list is evaluated from left to right, which fixes the order in which the
            // shapes use the generator. As function arguments the same calls could run in any
            // order.
            const std::vector<std::vector<double>> shapes = {
                Curve(n, rng, false), Curve(n, rng, true), Walk(n, rng, 1.0, 0.0), Walk(n, rng, 0.01, 1e12),
                Grid(n, rng, 2),      Grid(n, rng, 40),    NearLine(n, rng),       Hostile(n, rng)};
            for (std::size_t s = 0; s < shapes.size(); ++s) {
                for (double tol : {1e-7, 0.3, 2.0, 25.0, 1000.0}) {
                    const std::string name = std::to_string(id) + "/shape" + std::to_string(s);
                    // The counted runs are made at tolerance 2 alone; at all five they would print
                    // the same lines five times.
                    RunKinds<2>(name + "/d2", shapes[s], tol, tol == 2.0);
                    if (sizeClass <= 2 && tol == 2.0) {
                        // In DIM 1 the same numbers are read as twice as many points, x and y
                        // values in turn, which makes a strongly jumping line.
                        RunKinds<1>(name + "/d1", shapes[s], tol, true);
                        std::vector<double> lifted;
                        for (std::size_t i = 0; i + 1 < shapes[s].size(); i += 2) {
                            // The constant middle coordinate keeps the line in a plane, so
                            // distances equal those in DIM 2 while the code for three dimensions
                            // runs: (1, 2) becomes (1, 5, 2).
                            lifted.insert(lifted.end(), {shapes[s][i], 5.0, shapes[s][i + 1]});
                        }
                        RunKinds<3>(name + "/d3", lifted, tol, true);
                    }
                }
            }
            ++id;
        }
    }
    // A quick run with largest class 0 or 1 skips the hostile classes, which go up to 70,000
    // points.
    if (largest >= 2) {
        for (const lomir::hostile::Class& c : lomir::hostile::Classes()) {
            RunHostile<2>(c);
            RunHostile<3>(c);
        }
    }
    return 0;
}
