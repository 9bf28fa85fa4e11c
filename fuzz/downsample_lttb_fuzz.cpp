// SPDX-License-Identifier: MIT
// LTTB downsampling: the general invariants, and the same points as its plain model.

#include "downsample_checks.h"

using namespace lomir::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return FuzzDownsampler(bytes, size,
                           std::get<lomir::routines::IndexOfTarget("downsample_lttb")>(lomir::routines::kRoutines),
                           Downsampler::kLttb);
}
