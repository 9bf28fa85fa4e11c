// SPDX-License-Identifier: MIT
// The search of the topology engine on every path: the vector kernels find the same farthest
// point (the later one of equal distances), distance and box as the portable loop, bit for bit.

#include <lomir/detail/scans.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

TEST(TopologyScan, KernelsMatchThePortableLoop) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> small(-3, 3);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::uint32_t n = 2 + static_cast<std::uint32_t>(trial % 97);
        std::vector<double> xy(2 * n);
        // smooth points, integer points that tie often, and points repeated
        for (std::uint32_t k = 0; k < n; ++k) {
            if (trial % 3 == 0) {
                xy[2 * k] = 1000.0 + unit(rng);
                xy[2 * k + 1] = -50.0 + unit(rng) * 1e-3;
            } else if (trial % 3 == 1) {
                xy[2 * k] = small(rng);
                xy[2 * k + 1] = small(rng);
            } else {
                xy[2 * k] = k % 5 == 0 ? 7.0 : unit(rng);
                xy[2 * k + 1] = k % 5 == 0 ? 7.0 : unit(rng);
            }
        }
        // the chord between two of the points, or of length 0
        const std::uint32_t i = 0, j = n - 1;
        if (trial % 11 == 0) {
            xy[2 * j] = xy[0];
            xy[2 * j + 1] = xy[1];
        }
        const double* pa = xy.data();
        const double* pb = xy.data() + 2 * j;
        const double start[4] = {pa[0] < pb[0] ? pa[0] : pb[0], pa[1] < pb[1] ? pa[1] : pb[1],
                                 pa[0] < pb[0] ? pb[0] : pa[0], pa[1] < pb[1] ? pb[1] : pa[1]};
        double bestPortable = -1.0, bestChosen = -1.0;
        std::uint32_t keyPortable = i + 1, keyChosen = i + 1;
        double boundsPortable[4] = {start[0], start[1], start[2], start[3]};
        double boundsChosen[4] = {start[0], start[1], start[2], start[3]};
        lomir::detail::SegmentFarthest(xy.data(), i + 1, j, pa, pb, bestPortable, keyPortable, boundsPortable);
        lomir::detail::FarthestFromSegment(xy.data(), i + 1, j, pa, pb, bestChosen, keyChosen, boundsChosen);
        ASSERT_EQ(keyChosen, keyPortable) << trial;
        ASSERT_EQ(bestChosen, bestPortable) << trial;
        for (int b = 0; b < 4; ++b) ASSERT_EQ(boundsChosen[b], boundsPortable[b]) << trial;
    }
}

}  // namespace
