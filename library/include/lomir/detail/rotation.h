// SPDX-License-Identifier: MIT
// The start of the lexicographically least rotation of a cyclic sequence, which makes a ring's
// result independent of the vertex it starts at.
#pragma once

namespace lomir::detail {

// the start of the least rotation of the n elements that compare(a, b) orders by position (< 0,
// 0 or > 0, as strcmp), in O(n) comparisons: two candidate starts race, and at the first
// difference the greater one jumps past what it has matched
template <class Index, class Compare>
Index LeastRotationBy(Index n, Compare compare) {
    Index i = 0, j = 1, k = 0;
    while (i < n && j < n && k < n) {
        const Index a = i + k < n ? i + k : i + k - n;
        const Index b = j + k < n ? j + k : j + k - n;
        const int order = compare(a, b);
        if (order == 0) {
            ++k;
            continue;
        }
        if (order > 0) {
            i += k + 1;
        } else {
            j += k + 1;
        }
        if (i == j) ++j;
        k = 0;
    }
    return i < j ? i : j;
}

}  // namespace lomir::detail
