// SPDX-License-Identifier: MIT
// The fuzzer of a routine of tests/routines.h without checks of its own: the general invariants of
// fuzz_support.h, kept indices included, on every input kind, DIM 1 to 4, with any arguments. A
// run that does not end is reported by libFuzzer's -timeout (a tolerance that is not a number once
// made Lang's window move back past the key). fuzz/CMakeLists.txt builds it once per such
// routine, with LOMIR_FUZZ_TARGET its fuzz target.

#include "fuzz_support.h"

using namespace lomir::fuzz;

namespace {
constexpr std::size_t kRoutine = lomir::routines::IndexOfTarget(LOMIR_FUZZ_TARGET);
static_assert(kRoutine < lomir::routines::kRoutineCount, "lomir fuzz: LOMIR_FUZZ_TARGET is no routine of the table");
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return FuzzRoutine(bytes, size, std::get<kRoutine>(lomir::routines::kRoutines), kNoExtraChecks);
}
