// SPDX-License-Identifier: MIT
// The program every consumer project builds: two routines and a batch on two threads through the
// installed or packaged headers, checked against results worked out by hand.
#include <lomir/lomir.h>

#include <cstdio>
#include <iterator>
#include <list>
#include <vector>

template <class Container>
bool Check(const char* what, const Container& got, const Container& want) {
    if (got == want) return true;
    std::printf("%s: got", what);
    for (const auto& c : got) std::printf(" %g", static_cast<double>(c));
    std::printf(", want");
    for (const auto& c : want) std::printf(" %g", static_cast<double>(c));
    std::printf("\n");
    return false;
}

int main() {
    // every third of seven integer points (i, i * i), and the last one
    const std::vector<int> parabola = {0, 0, 1, 1, 2, 4, 3, 9, 4, 16, 5, 25, 6, 36};
    std::vector<int> thinned;
    lomir::SimplifyNthPoint<2>(parabola.begin(), parabola.end(), 3, std::back_inserter(thinned));

    // an L through a std::list: the corner splits the chord, the two nearly straight runs collapse
    const std::list<double> corner = {0, 0, 1, 0.01, 2, 0, 2, 1, 2, 2};
    std::list<double> kept;
    lomir::SimplifyDouglasPeucker<2>(corner.begin(), corner.end(), 0.5, std::back_inserter(kept));

    // two straight lines of 5,000 points each, large enough to be split between two threads
    std::vector<double> lines;
    for (int line = 0; line < 2; ++line) {
        for (int i = 0; i < 5000; ++i) {
            lines.push_back(i);
            lines.push_back(line);
        }
    }
    const std::vector<int> offsets = {0, 5000, 10000};
    std::vector<double> ends;
    std::vector<long> endOffsets;
    lomir::SimplifyEach<2>(
        lines.data(), lines.data() + lines.size(), offsets.begin(), offsets.end(),
        [](auto first, auto last, auto result) { lomir::SimplifyDouglasPeucker<2>(first, last, 0.5, result); }, 2, ends,
        endOffsets);

    const bool ok = Check("SimplifyNthPoint", thinned, std::vector<int>{0, 0, 3, 9, 6, 36}) &&
                    Check("SimplifyDouglasPeucker", kept, std::list<double>{0, 0, 2, 0, 2, 2}) &&
                    Check("SimplifyEach", ends, std::vector<double>{0, 0, 4999, 0, 0, 1, 4999, 1}) &&
                    Check("SimplifyEach offsets", endOffsets, std::vector<long>{0, 2, 4});
    std::printf("lomir consumer: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
