// SPDX-License-Identifier: MIT
// A GPS track of fixes with a time and an elevation, simplified without copying its coordinates:
// the kept indices lead back to each kept fix's other fields, and the classic Douglas-Peucker
// form keeps every dropped fix within its tolerance. It prints "0 2 3 " and "within 5: yes".
// The program stays as written, unformatted:
// clang-format off
#include <lomir/lomir.h>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>
struct Fix { double x, y; std::int64_t time; float elevation; };
int main() {
    const std::vector<Fix> track = {{0, 0, 0, 1}, {10, 4.9, 1, 2}, {10, 9.8, 2, 3}, {20, 0, 3, 4}};
    const auto xy = lomir::Coordinates<2>(track, [](const Fix& f) { return std::array<double, 2>{f.x, f.y}; });
    std::vector<std::size_t> kept;
    lomir::SimplifyDouglasPeuckerClassic<2>(xy.begin(), xy.end(), 5.0, lomir::Indices(std::back_inserter(kept)));
    for (std::size_t i : kept) std::printf("%zu ", i);  // then track[i].time, track[i].elevation
    std::vector<double> simplified;
    lomir::SimplifyDouglasPeuckerClassic<2>(xy.begin(), xy.end(), 5.0, std::back_inserter(simplified));
    const double error = lomir::MaxError<2>(xy.begin(), xy.end(), simplified.begin(), simplified.end());
    std::printf("\nwithin 5: %s\n", error <= 5.0 ? "yes" : "no");
}
// clang-format on
