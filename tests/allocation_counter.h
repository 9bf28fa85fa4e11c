// SPDX-License-Identifier: MIT
#pragma once

// Replaces the global operator new and delete of the test executable that includes this header
// (include it from one source file only): every allocation is counted, from every thread, and a
// test can make the k-th allocation from now fail with std::bad_alloc.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace lomir::test {

struct AllocationCounter {
    static inline std::atomic<long> live{0};     // allocations not yet freed
    static inline std::atomic<long> total{0};    // allocations made
    static inline std::atomic<long> failAt{-1};  // allocations still to succeed before one fails; -1: none fails

    // whether this allocation is the one that fails
    static bool Fails() noexcept {
        long k = failAt.load(std::memory_order_relaxed);
        while (k >= 0) {
            if (failAt.compare_exchange_weak(k, k - 1, std::memory_order_relaxed)) return k == 0;
        }
        return false;
    }
};

// makes the k-th allocation from now fail (k = 0: the next one), until the scope ends
class FailingAllocation {
public:
    explicit FailingAllocation(long k) { AllocationCounter::failAt.store(k); }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
    ~FailingAllocation() { AllocationCounter::failAt.store(-1); }
    // whether the allocation has failed already
    bool Happened() const { return AllocationCounter::failAt.load() == -1; }
};

}  // namespace lomir::test

// out of line: inlined, GCC takes the free() in delete for a mismatch with new
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (lomir::test::AllocationCounter::Fails()) throw std::bad_alloc();
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    lomir::test::AllocationCounter::live.fetch_add(1, std::memory_order_relaxed);
    lomir::test::AllocationCounter::total.fetch_add(1, std::memory_order_relaxed);
    return p;
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    lomir::test::AllocationCounter::live.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept { ::operator delete(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
