// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "batch.h"

namespace lomir::cli {

/// Puts input points back into the simplified parts of `feature` (in x and y) until no segment
/// touches or crosses another, or folds back on its neighbour, where the input's did not, and
/// keeps whole a ring that another ring of the feature would otherwise find on its other side.
void PreserveTopology(Batch& batch, std::size_t feature);

}  // namespace lomir::cli
