// SPDX-License-Identifier: MIT
// The example of README.md, as it stands there (examples.readme_in_sync checks that it does).

#include <lomir/lomir.h>

#include <iterator>
#include <list>
#include <vector>

int main() {
    const std::vector<double> track = {0, 0, 1, 0.1, 2, -0.1, 3, 5, 4, 6, 5, 7};
    std::vector<double> kept;
    lomir::SimplifyDouglasPeuckerClassic<2>(track, 0.5, std::back_inserter(kept));
    // kept == {0, 0, 2, -0.1, 3, 5, 5, 7}: every dropped point within 0.5 of it
    bool valid = false;
    const double error = lomir::MaxError<2>(track, kept, &valid);
    // error == 0.1498..., the distance of (1, 0.1) from the kept segment (0, 0)-(2, -0.1)

    const std::list<long long> grid = {0, 0, 1, 0, 2, 0, 3, 1, 4, 2};
    std::vector<long long> out;
    lomir::SimplifyReumannWitkam<2>(grid, 1LL, std::back_inserter(out));
    // out == {0, 0, 2, 0, 4, 2}: the strip turns where (3, 1) leaves it
    std::vector<std::size_t> at;
    lomir::SimplifyReumannWitkam<2>(grid, 1LL, lomir::Indices(std::back_inserter(at)));
    // at == {0, 2, 4}: the same points, by index

    return valid && error <= 0.5 && out == std::vector<long long>{0, 0, 2, 0, 4, 2} ? 0 : 1;
}
