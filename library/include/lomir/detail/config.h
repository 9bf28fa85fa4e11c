// SPDX-License-Identifier: MIT
#pragma once

// Which vector paths this build has, and whether the processor runs the AVX2 ones.
//
// LOMIR_NO_SIMD keeps every routine on its portable one-point-at-a-time code, and LOMIR_NO_AVX2
// on SSE2 where AVX2 would be chosen; the results are the same on every path.

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LOMIR_NO_SIMD)
#define LOMIR_SSE2 1
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(LOMIR_NO_AVX2)
// wider scans where the processor has AVX2, chosen at run time, so that no build flag is needed;
// those functions enable AVX2 alone, without FMA, so nothing can be contracted
#define LOMIR_AVX2 1
#endif
#endif

#ifndef LOMIR_SSE2
#define LOMIR_SSE2 0
#endif
#ifndef LOMIR_AVX2
#define LOMIR_AVX2 0
#endif

// forces a helper into its caller: the split loop is written once and compiled into each of its
// callers, the AVX2 one included
#if defined(__GNUC__)
#define LOMIR_ALWAYS_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define LOMIR_ALWAYS_INLINE __forceinline
#else
#define LOMIR_ALWAYS_INLINE inline
#endif

namespace lomir::detail {

// whether the SSE2 kernels are compiled in: the routines hand contiguous two-dimensional input to
// them, and keep everything else on the portable code
constexpr bool kVectorised = LOMIR_SSE2 != 0;

#if LOMIR_AVX2
inline bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

}  // namespace lomir::detail
