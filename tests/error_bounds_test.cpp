// SPDX-License-Identifier: MIT
// What each routine's parameter bounds, as its header and the README's table say, checked on the
// kept indices of random polylines of the four input kinds: how far a dropped point may lie from
// the kept segment that spans it (MaxErrorOfIndices), or, where nothing bounds that, from the key
// or the line it was measured against. Distances are those of the input's value type.

#include <lomir/lomir.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "routines.h"
#include "test_support.h"

namespace {

using namespace lomir::test;

using lomir::routines::Arguments;

// the points of [first, last) dropped between two kept ones: calls dropped(i, k) for each point i
// that is not kept, with k the last kept index before it
template <class Dropped>
void ForEachDropped(const std::vector<std::size_t>& kept, Dropped dropped) {
    for (std::size_t j = 0; j + 1 < kept.size(); ++j) {
        for (std::size_t i = kept[j] + 1; i < kept[j + 1]; ++i) dropped(i, kept[j]);
    }
}

// the claim of one routine's header about the points it drops, for the kept indices `kept` of the
// points `v` (two-dimensional, in the value type T), with the arguments `a`
template <class T>
void ExpectBound(std::string_view target, const std::vector<T>& v, const std::vector<std::size_t>& kept,
                 const Arguments<T>& a) {
    const T* p = v.data();
    const T tol2 = lomir::detail::Mul(a.tol, a.tol);
    const double tol = std::abs(static_cast<double>(a.tol));
    const double error = lomir::MaxErrorOfIndices<2>(v.begin(), v.end(), kept.begin(), kept.end());
    if (target == "radial_distance") {
        // below tol from the last point kept before it, the start of the segment that spans it
        ForEachDropped(kept, [&](std::size_t i, std::size_t k) {
            EXPECT_LT(lomir::SquaredDistance<2>(p + 2 * k, p + 2 * i), tol2) << "point " << i << " from " << k;
        });
        // so the segment is as close; on integers it is measured through a projection truncated to
        // the grid, which can lie farther
        if constexpr (std::is_floating_point_v<T>) {
            EXPECT_LE(error, tol);
        }
    } else if (target == "perpendicular_distance" || target == "lang") {
        EXPECT_LE(error, tol);
    } else if (target == "perpendicular_distance_repeated") {
        EXPECT_LE(error, a.count * tol);
    } else if (target == "reumann_witkam") {
        // below tol from the line of its strip, through the key and the point after it (which
        // lies on it untested, so the line may run anywhere)
        ForEachDropped(kept, [&](std::size_t i, std::size_t k) {
            EXPECT_LT(lomir::SquaredLineDistance<2>(p + 2 * k, p + 2 * (k + 1), p + 2 * i), tol2)
                << "point " << i << " from the strip of " << k;
        });
    } else if (target == "opheim") {
        // below the larger tolerance from the key, but for the point after the key, which can fix
        // the ray untested
        const T max2 = std::max(tol2, lomir::detail::Mul(a.maxTol, a.maxTol));
        ForEachDropped(kept, [&](std::size_t i, std::size_t k) {
            if (i == k + 1) return;
            EXPECT_LT(lomir::SquaredDistance<2>(p + 2 * k, p + 2 * i), max2) << "point " << i << " from " << k;
        });
    } else if (target == "douglas_peucker") {
        // the radial pass drops points below tol from a thinned point, which the split then leaves
        // at most tol from the segment that spans both
        EXPECT_LT(error, 2 * tol);
    }
    // Nth point only counts, and the variant keeps a count: neither bounds a distance
}

template <class Routine>
void CheckOnRandomPolylines(const Routine& r) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        // mostly a few hundred points, and a few thousand now and then for the vector kernels
        const std::size_t points = seed % 10 == 0 ? 3000 : 3 + seed * 37 % 300;
        for (Kind kind : kKinds) {
            const bool integral = kind == kLongLongList;
            const std::vector<double> in = RandomPolyline(seed, points, integral);
            const double tol = integral ? std::uniform_int_distribution<int>(1, 30)(rng)
                                        : std::uniform_int_distribution<int>(1, 640)(rng) / 32.0;
            const double maxTol = tol * std::uniform_int_distribution<int>(1, 40)(rng) / 8.0;
            const auto count = std::uniform_int_distribution<unsigned>(2, 12)(rng);
            SCOPED_TRACE(std::string(r.name) + " on " + KindName(kind) + ", seed " + std::to_string(seed) + ", tol " +
                         std::to_string(tol) + ", second " + std::to_string(maxTol) + ", count " +
                         std::to_string(count));
            WithInput(kind, in, [&](auto first, auto last) {
                using T = ValueOf<decltype(first)>;
                const Arguments<T> a{As<decltype(first)>(tol),
                                     As<decltype(first)>(integral ? std::trunc(maxTol) : maxTol), 0.0, count};
                std::vector<std::size_t> kept;
                r.call(Dim<2>{}, first, last, a, lomir::Indices(std::back_inserter(kept)));
                ExpectBound(r.target, std::vector<T>(first, last), kept, a);
            });
        }
    }
}

// the Douglas-Peucker family is skipped while its calls take no indices (see routines.h)
TEST(ErrorBounds, DroppedPointsLieWhereEachHeaderSays) {
    lomir::routines::ForEachRoutine([](const auto& r) {
        if constexpr (lomir::routines::TakesIndices<decltype(r)>) CheckOnRandomPolylines(r);
    });
}

}  // namespace
