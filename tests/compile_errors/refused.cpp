// SPDX-License-Identifier: MIT
// Uses of lomir that must not compile, one per REFUSED value; each must fail with the plain
// message that CMakeLists.txt expects, not somewhere deep inside a routine.

#include <lomir/coordinates.h>
#include <lomir/douglas_peucker.h>
#include <lomir/douglas_peucker_classic.h>
#include <lomir/douglas_peucker_variant.h>
#include <lomir/lang.h>
#include <lomir/lttb.h>
#include <lomir/m4.h>
#include <lomir/max_error.h>
#include <lomir/nth_point.h>
#include <lomir/radial_distance.h>
#include <lomir/visvalingam_whyatt.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <iterator>
#include <list>
#include <utility>
#include <vector>

struct Fix {
    double x, y;
    std::int64_t time;
    float elevation;
};

struct XY {
    double x, y;
};

struct TwoInts {
    std::int32_t a, b;
};

int main() {
    std::vector<double> out;
    const std::vector<Fix> fixes;
    const std::vector<XY> xy;
    const std::vector<std::array<double, 2>> arrays;
    const auto project = [](const Fix& f) { return std::array<double, 2>{f.x, f.y}; };
#if REFUSED == 1
    // the view would outlive the vector
    const auto view = lomir::Coordinates<2>(std::vector<std::array<double, 2>>{{1, 2}});
#elif REFUSED == 2
    const auto view = lomir::Coordinates<2>(std::vector<Fix>{}, project);
#elif REFUSED == 3
    // a struct of two doubles, but the view was not told so
    const auto view = lomir::Coordinates<2>(xy);
#elif REFUSED == 4
    // more than two doubles
    const auto view = lomir::Coordinates<2, double>(fixes);
#elif REFUSED == 5
    const auto view = lomir::Coordinates<3>(arrays);
#elif REFUSED == 6
    const auto view = lomir::Coordinates<2, float>(arrays);
#elif REFUSED == 7
    const auto view = lomir::Coordinates<2>(fixes, [](const Fix& f) { return std::make_pair(f.x, f.y); });
#elif REFUSED == 8
    const auto view = lomir::Coordinates<2>(fixes, [](const Fix& f) { return std::array<double, 3>{f.x, f.y, 0}; });
#elif REFUSED == 9
    const auto view = lomir::Coordinates<2>(out);
#elif REFUSED == 10
    // the size of a double, but the alignment of an int
    const std::vector<TwoInts> ints;
    const auto view = lomir::Coordinates<1, double>(ints);
#elif REFUSED == 11
    const std::forward_list<std::array<double, 2>> forward;
    const auto view = lomir::Coordinates<2>(forward);
    lomir::SimplifyLang<2>(view.begin(), view.end(), 1.0, 5, std::back_inserter(out));
#elif REFUSED == 12
    const std::vector<double> kept = {0, 1};
    const auto view = lomir::Coordinates<2>(arrays);
    lomir::MaxErrorOfIndices<2>(view.begin(), view.end(), kept.begin(), kept.end());
#elif REFUSED == 13
    // points given as if they were coordinates, to a routine with a tolerance and one without
    lomir::SimplifyDouglasPeucker<2>(arrays.begin(), arrays.end(), 5.0, std::back_inserter(out));
    const auto view = 0;
#elif REFUSED == 14
    lomir::SimplifyNthPoint<2>(arrays.begin(), arrays.end(), 3, std::back_inserter(out));
    const auto view = 0;
#elif REFUSED == 15
    // the value type is refused before the iterator category
    const std::list<XY> listed;
    lomir::SimplifyLang<2>(listed.begin(), listed.end(), 1.0, 5, std::back_inserter(out));
    const auto view = 0;
#elif REFUSED == 16
    const double max = lomir::MaxError<2>(arrays.begin(), arrays.end(), out.begin(), out.end());
    const auto view = max;
#elif REFUSED == 17
    lomir::SimplifyDouglasPeuckerClassic<2>(arrays.begin(), arrays.end(), 5.0, std::back_inserter(out));
    const auto view = 0;
#elif REFUSED == 18
    lomir::SimplifyDouglasPeuckerVariant<2>(arrays.begin(), arrays.end(), 5, std::back_inserter(out));
    const auto view = 0;
#elif REFUSED == 19
    // a view of two-dimensional points given to a three-dimensional routine
    const auto view = lomir::Coordinates<2>(arrays);
    lomir::SimplifyDouglasPeucker<3>(view, 0.5, std::back_inserter(out));
#elif REFUSED == 20
    // a downsampler reads plot series of DIM 1 or 2 only
    const std::vector<double> values(30, 1.0);
    lomir::DownsampleM4<3>(values.begin(), values.end(), 8, std::back_inserter(out));
    const auto view = 0;
#elif REFUSED == 21
    lomir::DownsampleLttb<2>(arrays.begin(), arrays.end(), 5, std::back_inserter(out));
    const auto view = 0;
#elif REFUSED == 22
    // the container itself as the result, where an output iterator into it belongs
    const std::vector<double> in = {0, 0, 1, 1, 2, 0};
    lomir::SimplifyRadialDistance<2>(in.begin(), in.end(), 0.5, out);
    const auto view = 0;
#elif REFUSED == 23
    // the same through the range form
    const std::vector<double> in = {0, 0, 1, 1, 2, 0};
    lomir::SimplifyDouglasPeuckerClassic<2>(in, 0.5, out);
    const auto view = 0;
#elif REFUSED == 24
    // lomir::Indices on the container of indices
    const std::vector<double> in = {0, 0, 1, 1, 2, 0};
    std::vector<std::size_t> kept;
    lomir::SimplifyDouglasPeucker<2>(in.begin(), in.end(), 0.5, lomir::Indices(kept));
    const auto view = 0;
#elif REFUSED == 25
    // a view of three-dimensional points given to a two-dimensional routine's range form
    const std::vector<std::array<double, 3>> points;
    const auto view = lomir::Coordinates<3>(points);
    lomir::SimplifyVisvalingamWhyattCount<2>(view, 10, std::back_inserter(out));
#endif
    (void)view;
    (void)project;
    return 0;
}
