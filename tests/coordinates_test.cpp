// SPDX-License-Identifier: MIT
// lomir::Coordinates: points held as arrays or structs read as interleaved coordinates, through
// plain pointers where the points are contiguous and through an iterator elsewhere; every routine
// writes the same points through either as through an interleaved copy.

#include <lomir/lomir.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <iterator>
#include <list>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "routines.h"
#include "test_support.h"

namespace {

using namespace lomir;
using namespace lomir::test;

// a point as a struct of DIM named members of T, the form Coordinates<DIM, T> reads in place
template <class T, unsigned DIM>
struct Members;
template <class T>
struct Members<T, 1> {
    T x;
};
template <class T>
struct Members<T, 2> {
    T x, y;
};
template <class T>
struct Members<T, 3> {
    T x, y, z;
};

// a point with other fields around its coordinates, read through a projection
template <class T, unsigned DIM>
struct Record {
    std::int64_t time;
    std::array<T, DIM> position;
    float elevation;
};

// the same points in every container and form a user may hold them in
template <class T, unsigned DIM>
struct Held {
    std::vector<T> interleaved;
    std::vector<std::array<T, DIM>> arrays;
    std::list<std::array<T, DIM>> listed;
    std::forward_list<std::array<T, DIM>> forward;
    std::vector<Members<T, DIM>> members;
    std::list<Members<T, DIM>> listedMembers;
    std::vector<Record<T, DIM>> records;

    explicit Held(const std::vector<double>& coordinates) {
        for (double c : coordinates) interleaved.push_back(static_cast<T>(c));
        for (std::size_t i = 0; i + DIM <= interleaved.size(); i += DIM) {
            std::array<T, DIM> a{};
            for (unsigned d = 0; d < DIM; ++d) a[d] = interleaved[i + d];
            arrays.push_back(a);
            Members<T, DIM> m{};
            std::memcpy(&m, a.data(), sizeof m);
            members.push_back(m);
            records.push_back({static_cast<std::int64_t>(i), a, 1.5f});
        }
        listed.assign(arrays.begin(), arrays.end());
        forward.assign(arrays.begin(), arrays.end());
        listedMembers.assign(members.begin(), members.end());
    }
};

using lomir::routines::ForEachRoutine;

// the arguments of one run: tolerances as double, converted to the value type of the input, and
// the one count of the routines that take one
struct Params {
    double tol;
    double maxTol;
    unsigned count;
};

// routine r on [first, last), through `result`
template <unsigned DIM, class Routine, class It, class Out>
Out Apply(const Routine& r, It first, It last, const Params& p, Out result) {
    const lomir::routines::Arguments<ValueOf<It>> a{As<It>(p.tol), As<It>(p.maxTol), 0.0, p.count};
    return r.call(Dim<DIM>{}, first, last, a, result);
}

// the kept coordinates of routine `r` on [first, last), and, where its call takes lomir::Indices,
// the coordinates of the points whose indices it writes, which must be the same
template <unsigned DIM, class Routine, class It>
std::vector<ValueOf<It>> Run(const Routine& r, It first, It last, const Params& p) {
    std::vector<ValueOf<It>> out;
    Apply<DIM>(r, first, last, p, std::back_inserter(out));
    if constexpr (lomir::routines::TakesIndices<Routine>) {
        std::vector<std::size_t> kept;
        Apply<DIM>(r, first, last, p, Indices(std::back_inserter(kept)));
        // one walk over the coordinates picks those of the kept points
        std::vector<ValueOf<It>> indexed;
        auto k = kept.begin();
        std::size_t c = 0;
        for (It p = first; p != last && k != kept.end(); ++p, ++c) {
            if (c / DIM == *k) indexed.push_back(*p);
            if (c % DIM == DIM - 1 && c / DIM == *k) ++k;
        }
        EXPECT_EQ(indexed, out) << "the points of the kept indices";
    }
    return out;
}

// every routine on every view of the points gives what it gives on the interleaved copy, as the
// input kind of T holds it (float [], std::vector<double> and const double*, std::list<long long>)
template <class T, unsigned DIM, class Routine>
void ExpectSameOnEveryView(const std::vector<double>& coordinates, const Params& p, const Routine& r) {
    const Held<T, DIM> held(coordinates);
    std::vector<T> expected;
    if constexpr (std::is_same_v<T, long long>) {
        const std::list<long long> l(held.interleaved.begin(), held.interleaved.end());
        expected = Run<DIM>(r, l.begin(), l.end(), p);
    } else if constexpr (std::is_same_v<T, float>) {
        std::vector<float> copy = held.interleaved;
        expected = Run<DIM>(r, copy.data(), copy.data() + copy.size(), p);
    } else {
        expected = Run<DIM>(r, held.interleaved.begin(), held.interleaved.end(), p);
        const double* first = held.interleaved.data();
        EXPECT_EQ(Run<DIM>(r, first, first + held.interleaved.size(), p), expected) << "const double*";
    }

    const auto arrays = Coordinates<DIM>(held.arrays);
    static_assert(std::is_same_v<decltype(arrays.begin()), const T*>);
    EXPECT_EQ(Run<DIM>(r, arrays.begin(), arrays.end(), p), expected) << "std::vector<std::array>, pointers";

    const auto members = Coordinates<DIM, T>(held.members);
    static_assert(std::is_same_v<decltype(members.begin()), const T*>);
    EXPECT_EQ(Run<DIM>(r, members.begin(), members.end(), p), expected) << "std::vector of structs, pointers";

    const auto listed = Coordinates<DIM>(held.listed);
    EXPECT_EQ(Run<DIM>(r, listed.begin(), listed.end(), p), expected) << "std::list<std::array>";

    const auto listedMembers = Coordinates<DIM, T>(held.listedMembers);
    EXPECT_EQ(Run<DIM>(r, listedMembers.begin(), listedMembers.end(), p), expected) << "std::list of structs";

    const auto byValue = Coordinates<DIM>(held.records, [](const Record<T, DIM>& record) {
        std::array<T, DIM> a = record.position;
        return a;
    });
    EXPECT_EQ(Run<DIM>(r, byValue.begin(), byValue.end(), p), expected) << "projection by value";

    const auto byMember = Coordinates<DIM>(held.records, &Record<T, DIM>::position);
    EXPECT_EQ(Run<DIM>(r, byMember.begin(), byMember.end(), p), expected) << "projection to a member";

    if constexpr (!lomir::routines::NeedsBidirectional<Routine>) {
        const auto forward = Coordinates<DIM>(held.forward);
        EXPECT_EQ(Run<DIM>(r, forward.begin(), forward.end(), p), expected) << "std::forward_list<std::array>";
    }
}

Params RandomParams(std::mt19937& rng, bool integral, std::size_t points) {
    Params p{};
    if (integral) {
        p.tol = std::uniform_int_distribution<int>(1, 30)(rng);
        p.maxTol = std::uniform_int_distribution<int>(1, 80)(rng);
    } else {
        p.tol = std::uniform_int_distribution<int>(1, 640)(rng) / 32.0;
        p.maxTol = std::uniform_int_distribution<int>(1, 2560)(rng) / 32.0;
    }
    p.count = std::uniform_int_distribution<unsigned>(0, static_cast<unsigned>(points) + 2)(rng);
    return p;
}

template <class T, unsigned DIM>
void EveryRoutineOnRandomPolylines() {
    constexpr bool integral = std::is_integral_v<T>;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        // a few tiny ones (copied unchanged), mostly a few hundred points, and in DIM 2 one long
        // enough for the vectorised and the bounded searches
        const std::size_t points = seed % 6 == 0 ? seed % 3 : seed == 7 && DIM == 2 ? 5000 : 3 + (seed * 37) % 250;
        const std::vector<double> in = RandomPolyline(seed, points, integral, DIM);
        ForEachRoutine([&](const auto& r) {
            // Lang's windows and the variant's count stay short on the long one, which would
            // otherwise take quadratic time
            const Params p = RandomParams(rng, integral, points > 1000 ? 40 : points);
            SCOPED_TRACE(std::string(r.name) + ", seed " + std::to_string(seed) + ", DIM " + std::to_string(DIM) +
                         ", tol " + std::to_string(p.tol) + ", count " + std::to_string(p.count));
            if constexpr (lomir::routines::TakesDim<decltype(r), DIM>) ExpectSameOnEveryView<T, DIM>(in, p, r);
        });
    }
}

TEST(Coordinates, EveryRoutineWritesTheSamePointsAsOnInterleavedCoordinates) {
    EveryRoutineOnRandomPolylines<float, 2>();
    EveryRoutineOnRandomPolylines<double, 2>();
    EveryRoutineOnRandomPolylines<long long, 2>();
    EveryRoutineOnRandomPolylines<float, 3>();
    EveryRoutineOnRandomPolylines<double, 3>();
    EveryRoutineOnRandomPolylines<long long, 3>();
    EveryRoutineOnRandomPolylines<double, 1>();
    EveryRoutineOnRandomPolylines<long long, 1>();
}

// contiguous points give pointers to their own storage, whatever holds them
TEST(Coordinates, ContiguousPointsGivePointersIntoTheirStorage) {
    const std::vector<std::array<double, 2>> arrays = {{1, 2}, {3, 4}, {5, 6}};
    const auto a = Coordinates<2>(arrays);
    EXPECT_EQ(a.begin(), arrays.front().data());
    EXPECT_EQ(a.end() - a.begin(), 6);

    const double builtIn[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    const auto b = Coordinates<2>(builtIn);
    static_assert(std::is_same_v<decltype(b.begin()), const double*>);
    EXPECT_EQ(b.begin(), &builtIn[0][0]);
    EXPECT_EQ(std::vector<double>(b.begin(), b.end()), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    const std::array<std::array<float, 3>, 2> fixed = {{{1, 2, 3}, {4, 5, 6}}};
    const auto c = Coordinates<3>(fixed);
    static_assert(std::is_same_v<decltype(c.begin()), const float*>);
    EXPECT_EQ(c.end() - c.begin(), 6);

    // the reference routine's records are two floats
    const std::vector<ReferencePoint> records = {{1, 2}, {3, 4}};
    const auto d = Coordinates<2, float>(records);
    static_assert(std::is_same_v<decltype(d.begin()), const float*>);
    EXPECT_EQ(std::vector<float>(d.begin(), d.end()), (std::vector<float>{1, 2, 3, 4}));

    const std::vector<std::array<double, 2>> none;
    const auto e = Coordinates<2>(none);
    EXPECT_EQ(e.begin(), e.end());
}

// the view refers to the points: a change to them shows through, in both forms
TEST(Coordinates, RefersToThePointsWithoutCopying) {
    std::vector<std::array<double, 2>> arrays = {{1, 2}, {3, 4}};
    const auto pointers = Coordinates<2>(arrays);
    std::list<std::array<double, 2>> listed(arrays.begin(), arrays.end());
    const auto walked = Coordinates<2>(listed);
    arrays[1][0] = 30;
    listed.back()[0] = 30;
    EXPECT_EQ(pointers.begin()[2], 30);
    EXPECT_EQ(*std::next(walked.begin(), 2), 30);
}

template <class View>
std::vector<double> Walk(const View& view) {
    return std::vector<double>(view.begin(), view.end());
}

// the iterator's category follows the points' iterator; it reads in place where the projection
// returns a reference, by value where it returns a point
TEST(CoordinateIterator, TraitsFollowThePointsAndTheProjection) {
    struct Fix {
        double x, y;
        std::array<double, 2> xy;
    };
    const std::vector<Fix> fixes;
    const std::list<std::array<float, 2>> listed;
    const std::forward_list<std::array<long long, 3>> forward;
    const auto project = [](const Fix& f) { return std::array<double, 2>{f.x, f.y}; };
    using ByValue = decltype(Coordinates<2>(fixes, project).begin());
    using ByMember = decltype(Coordinates<2>(fixes, &Fix::xy).begin());
    using Listed = decltype(Coordinates<2>(listed).begin());
    using Forward = decltype(Coordinates<3>(forward).begin());

    static_assert(std::is_same_v<std::iterator_traits<ByValue>::iterator_category, std::random_access_iterator_tag>);
    static_assert(std::is_same_v<std::iterator_traits<ByValue>::value_type, double>);
    static_assert(std::is_same_v<std::iterator_traits<ByValue>::reference, double>);
    static_assert(std::is_same_v<std::iterator_traits<ByMember>::reference, const double&>);
    static_assert(std::is_same_v<std::iterator_traits<Listed>::iterator_category, std::bidirectional_iterator_tag>);
    static_assert(std::is_same_v<std::iterator_traits<Listed>::value_type, float>);
    static_assert(std::is_same_v<std::iterator_traits<Listed>::reference, const float&>);
    static_assert(std::is_same_v<std::iterator_traits<Forward>::iterator_category, std::forward_iterator_tag>);
    static_assert(std::is_same_v<std::iterator_traits<Forward>::value_type, long long>);
    static_assert(std::is_default_constructible_v<ByValue> && std::is_copy_assignable_v<ByValue>);
    SUCCEED();
}

// walking forward, backward and by jumps over points of three coordinates reads exactly the
// interleaved coordinates, including jumps that cross several points in either direction
TEST(CoordinateIterator, WalksAndJumpsReadTheInterleavedCoordinates) {
    const std::vector<double> flat = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Held<double, 3> held(flat);
    const auto view = Coordinates<3>(held.records, [](const Record<double, 3>& r) { return r.position; });
    const auto listed = Coordinates<3>(held.listed);
    const auto forward = Coordinates<3>(held.forward);
    EXPECT_EQ(Walk(view), flat);
    EXPECT_EQ(Walk(listed), flat);
    EXPECT_EQ(Walk(forward), flat);

    std::vector<double> backward;
    for (auto it = listed.end(); it != listed.begin();) backward.push_back(*--it);
    EXPECT_EQ(backward, std::vector<double>(flat.rbegin(), flat.rend()));

    const auto b = view.begin();
    const auto n = static_cast<std::ptrdiff_t>(flat.size());
    EXPECT_EQ(view.end() - b, n);
    for (std::ptrdiff_t i = 0; i <= n; ++i) {
        const auto at = b + i;
        if (i < n) {
            EXPECT_EQ(*at, flat[static_cast<std::size_t>(i)]) << i;
            EXPECT_EQ(b[i], flat[static_cast<std::size_t>(i)]) << i;
        }
        for (std::ptrdiff_t j = 0; j <= n; ++j) {
            EXPECT_EQ(b + j - at, j - i) << i << " " << j;
            EXPECT_TRUE(at + (j - i) == b + j) << i << " " << j;
            EXPECT_EQ(at < b + j, i < j) << i << " " << j;
            EXPECT_EQ(at >= b + j, i >= j) << i << " " << j;
        }
    }
    auto it = view.end();
    it -= 7;
    EXPECT_EQ(*it, 9);
    it += -2;
    EXPECT_EQ(*it, 7);
    EXPECT_EQ(*(it-- - 4), 3);
    EXPECT_EQ(*it, 6);
}

// copies are independent (multi-pass), assignment works with a lambda projection, and
// value-initialised iterators compare equal
TEST(CoordinateIterator, CopiesAreIndependentAndAssignable) {
    const std::vector<double> flat = {1, 2, 3, 4, 5, 6};
    const Held<double, 2> held(flat);
    const auto view = Coordinates<2>(held.records, [](const Record<double, 2>& r) { return r.position; });
    auto a = view.begin();
    auto b = a;
    ++a;
    EXPECT_EQ(*b, 1);
    EXPECT_EQ(*a, 2);
    EXPECT_EQ(*b++, 1);
    EXPECT_TRUE(a == b);
    b = view.end();
    EXPECT_TRUE(a != b);
    EXPECT_EQ(std::distance(a, b), 5);
    EXPECT_TRUE(std::equal(view.begin(), view.end(), flat.begin(), flat.end()));
    decltype(a) x{}, y{};
    EXPECT_TRUE(x == y);
}

// the program of a user with a GPS track: its fixes read through a projection, simplified and
// measured without a copy of the coordinates
TEST(Coordinates, TrackOfFixesThroughAProjection) {
    struct Fix {
        double x, y;
        std::int64_t time;
        float elevation;
    };
    const std::vector<Fix> track = {{0, 0, 0, 1}, {10, 4.9, 1, 2}, {10, 9.8, 2, 3}, {20, 0, 3, 4}};
    const auto xy = Coordinates<2>(track, [](const Fix& f) { return std::array<double, 2>{f.x, f.y}; });
    std::vector<double> simplified;
    SimplifyDouglasPeucker<2>(xy.begin(), xy.end(), 5.0, std::back_inserter(simplified));
    // the radial pass drops (10, 4.9), after which (10, 9.8) is 9.8 from the chord
    EXPECT_EQ(simplified, (std::vector<double>{0, 0, 20, 0}));
    EXPECT_EQ(MaxError<2>(xy.begin(), xy.end(), simplified.begin(), simplified.end()), 9.8);
    const std::vector<std::size_t> kept = {0, 2, 3};
    EXPECT_LE(MaxErrorOfIndices<2>(xy.begin(), xy.end(), kept.begin(), kept.end()), 5.0);
}

// A track that ends with repeated fixes, as a receiver that stands still writes them: matching the
// kept coordinates back to the fixes finds the first of the repeats, while the kept indices name
// the last fix, so its time is the track's last
TEST(Coordinates, KeptIndicesOfATrackThatEndsWithRepeatedFixes) {
    struct Fix {
        double x, y;
        std::int64_t time;
    };
    std::vector<Fix> track;
    for (int i = 0; i < 40; ++i) track.push_back({i * 10.0, (i % 3) * 4.0, i});
    for (int i = 0; i < 5; ++i) track.push_back({track.back().x, track.back().y, track.back().time + 1});
    const auto xy = Coordinates<2>(track, [](const Fix& f) { return std::array<double, 2>{f.x, f.y}; });
    ForEachRoutine([&](const auto& r) {
        if constexpr (lomir::routines::TakesIndices<decltype(r)>) {
            std::vector<std::size_t> kept;
            Apply<2>(r, xy.begin(), xy.end(), Params{5, 30, 3}, Indices(std::back_inserter(kept)));
            ASSERT_GE(kept.size(), 2u) << r.name;
            EXPECT_EQ(kept.front(), 0u) << r.name;
            EXPECT_EQ(kept.back(), track.size() - 1) << r.name;
            EXPECT_EQ(track[kept.back()].time, 44) << r.name;
        }
    });
}

}  // namespace
