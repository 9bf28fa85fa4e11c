// SPDX-License-Identifier: MIT
// Scratch buffers: inline while small, borrowed from the thread's arena or allocated beyond; the
// arena's blocks reused level by level; failed allocations and exceptions leave nothing behind.

#include <lomir/detail/scratch.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <thread>

#include "allocation_counter.h"

namespace {

using lomir::detail::ScratchArena;
using lomir::detail::ScratchBuffer;
using lomir::detail::ScratchScope;
using lomir::test::AllocationCounter;
using lomir::test::FailingAllocation;

// the allocations made and still held since the counter was made
struct Count {
    // Both counters are read when the object is made, so allocations from before it don't count.
    // Where a Count is declared therefore decides what a test measures.
    long total0 = AllocationCounter::total.load(), live0 = AllocationCounter::live.load();
    long Made() const { return AllocationCounter::total.load() - total0; }
    // Goes negative when a block allocated before the snapshot is freed after it, so an expected 0
    // also catches a block lost too early.
    long Held() const { return AllocationCounter::live.load() - live0; }
};

TEST(ScratchBuffer, SmallCountsStayInline) {
    const Count count;
    // 0 and 64 are the two ends of the inline range: a count equal to the inline size still fits,
    // and the next test takes 65 to step over it.
    for (std::size_t n : {0u, 1u, 63u, 64u}) {
        ScratchBuffer<double, 64> buffer(n);
        EXPECT_TRUE(buffer.Inline()) << n;
        EXPECT_EQ(buffer.size(), n);
        for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<double>(i);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(buffer.data()[i], static_cast<double>(i));
    }
    // the default inline count is a KiB of elements
    ScratchBuffer<double> kib(128);
    // 128 doubles of 8 bytes and 1024 single bytes both come to exactly 1024 bytes.
    ScratchBuffer<unsigned char> bytes(1024);
    EXPECT_TRUE(kib.Inline());
    EXPECT_TRUE(bytes.Inline());
    EXPECT_EQ(count.Made(), 0);
}

TEST(ScratchBuffer, WithoutAnArenaEachLargeBufferAllocatesAndFrees) {
    // The counts below hold only if no scope is active on this thread, since an arena would keep
    // its block between rounds.
    ASSERT_EQ(ScratchArena::Current(), nullptr);
    const Count count;
    for (int round = 0; round < 3; ++round) {
        ScratchBuffer<double, 64> buffer(65);
        EXPECT_FALSE(buffer.Inline());
        buffer[64] = 1.0;
        EXPECT_EQ(count.Held(), 1);
    }
    EXPECT_EQ(count.Made(), 3);
    EXPECT_EQ(count.Held(), 0);
}

TEST(ScratchBuffer, AnArenaReusesItsBlockForLaterBuffers) {
    ScratchArena arena;
    const ScratchScope scope(arena);
    const Count count;
    const double* first = nullptr;
    {
        // 1000 doubles take 8000 bytes; the 1500 four-byte integers further down need 6000, so
        // they fit the same block.
        ScratchBuffer<double, 16> buffer(1000);
        first = buffer.data();
        EXPECT_EQ(arena.Depth(), 1u);
    }
    // Destroying the buffer gives back the level, not the memory.
    EXPECT_EQ(arena.Depth(), 0u);
    EXPECT_EQ(count.Made(), 1);
    {
        // smaller, and of another type: the same block
        ScratchBuffer<std::uint32_t, 16> buffer(1500);
        EXPECT_EQ(static_cast<const void*>(buffer.data()), static_cast<const void*>(first));
    }
    EXPECT_EQ(count.Made(), 1);
    {
        // larger: the block grows once, the old one is freed
        ScratchBuffer<double, 16> buffer(5000);
        buffer[4999] = 2.0;
    }
    EXPECT_EQ(count.Made(), 2);
    // Two blocks made but one held: the outgrown block was released.
    EXPECT_EQ(count.Held(), 1);
    EXPECT_GE(arena.Capacity(0), 5000 * sizeof(double));
    {
        ScratchBuffer<double, 16> buffer(5000);
        EXPECT_EQ(count.Made(), 2);
    }
}

TEST(ScratchBuffer, GrowthIsGeometricSoRisingSizesRegrowRarely) {
    ScratchArena arena;
    const ScratchScope scope(arena);
    const Count count;
    // Each buffer dies at the end of its iteration, so all 1000 sizes meet the same level. They
    // span a factor of 1000, which doubling covers in about 10 steps and growth by half in about
    // 17; growing to the exact size each time would allocate far more often than 30.
    for (std::size_t n = 100; n <= 100000; n += 100) ScratchBuffer<double, 16> buffer(n);
    EXPECT_LT(count.Made(), 30);
}

TEST(ScratchBuffer, NestedBuffersTakeSeparateLevels) {
    ScratchArena arena;
    const ScratchScope scope(arena);
    ScratchBuffer<double, 8> outer(100);
    ScratchBuffer<unsigned char, 8> inner(100);
    EXPECT_EQ(arena.Depth(), 2u);
    // The outer buffer is filled first and read back after the inner one is written, so shared
    // memory would show up as changed values.
    for (std::size_t i = 0; i < 100; ++i) outer[i] = -1.0;
    for (std::size_t i = 0; i < 100; ++i) inner[i] = 7;
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(outer[i], -1.0);
    const auto* o = reinterpret_cast<const unsigned char*>(outer.data());
    const unsigned char* n = inner.data();
    // Disjoint means the inner bytes start at or after the outer's 800 bytes, or end at or before
    // their start.
    EXPECT_TRUE(n >= o + 100 * sizeof(double) || n + 100 <= o) << "the two levels overlap";
}

TEST(ScratchBuffer, BeyondTheArenasLevelsBuffersAllocateForThemselves) {
    ScratchArena arena;
    const ScratchScope scope(arena);
    const Count count;
    // levels 0 to 7 from the arena, then two buffers of their own
    const auto open = [&](std::size_t buffers, auto& self) -> void {
        ScratchBuffer<int, 1> buffer(50);
        buffer[49] = 1;
        // The recursive call runs while this buffer is still alive, so the innermost call sees all
        // ten at once.
        if (buffers > 1) return self(buffers - 1, self);
        EXPECT_EQ(arena.Depth(), ScratchArena::kLevels);
        EXPECT_EQ(count.Held(), 10);
    };
    open(10, open);
    EXPECT_EQ(arena.Depth(), 0u);
    // the arena keeps its eight blocks, the other two are gone
    EXPECT_EQ(count.Held(), 8);
}

TEST(ScratchScope, ScopesNestAndEachThreadHasItsOwn) {
    EXPECT_EQ(ScratchArena::Current(), nullptr);
    ScratchArena a, b;
    {
        const ScratchScope outer(a);
        EXPECT_EQ(ScratchArena::Current(), &a);
        ScratchBuffer<double, 1> fromA(10);
        {
            const ScratchScope inner(b);
            EXPECT_EQ(ScratchArena::Current(), &b);
            ScratchBuffer<double, 1> fromB(10);
            // A buffer stays with the arena that was current when it was made: fromA still holds
            // its level in a while b is current.
            EXPECT_EQ(a.Depth(), 1u);
            EXPECT_EQ(b.Depth(), 1u);
            // Starts non-null, so a null afterwards can only have been written by the other
            // thread.
            ScratchArena* seen = &a;
            std::thread([&seen] { seen = ScratchArena::Current(); }).join();
            EXPECT_EQ(seen, nullptr) << "another thread sees this thread's arena";
        }
        EXPECT_EQ(b.Depth(), 0u);
        EXPECT_EQ(ScratchArena::Current(), &a);
    }
    EXPECT_EQ(a.Depth(), 0u);
    EXPECT_EQ(ScratchArena::Current(), nullptr);
}

TEST(ScratchBuffer, FailedAllocationsLeaveNothingBehind) {
    {
        // on the heap
        const Count count;
        const FailingAllocation fail(0);
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        EXPECT_THROW((ScratchBuffer<double, 4>(100)), std::bad_alloc);
        EXPECT_EQ(count.Held(), 0);
    }
    ScratchArena arena;
    const ScratchScope scope(arena);
    { ScratchBuffer<double, 4> buffer(100); }
    const std::size_t capacity = arena.Capacity(0);
    // Taken once level 0 has its block, so a Held of 0 after the failed growth means that block
    // was neither freed nor joined by another; losing it would give -1.
    const Count count;
    {
        // growing the arena's block fails: the old block stays, the level stays free
        const FailingAllocation fail(0);
        EXPECT_THROW((ScratchBuffer<double, 4>(10000)), std::bad_alloc);
    }
    EXPECT_EQ(arena.Depth(), 0u);
    EXPECT_EQ(arena.Capacity(0), capacity);
    EXPECT_EQ(count.Held(), 0);
    {
        ScratchBuffer<double, 4> buffer(100);
        buffer[99] = 3.0;
        EXPECT_EQ(count.Made(), 0);
    }
    {
        // a failure at the second level leaves the first in place
        ScratchBuffer<double, 4> outer(100);
        // Set only after outer has reused the block of level 0; the second level has no block yet,
        // so its first allocation is the one that fails.
        const FailingAllocation fail(0);
        EXPECT_THROW((ScratchBuffer<double, 4>(100)), std::bad_alloc);
        EXPECT_EQ(arena.Depth(), 1u);
    }
    EXPECT_EQ(arena.Depth(), 0u);
    // With 64-bit sizes this is 2^62 - 1 elements, whose size in bytes overflows std::size_t.
    EXPECT_THROW((ScratchBuffer<double, 4>(static_cast<std::size_t>(-1) / 4)), std::bad_array_new_length);
    EXPECT_EQ(arena.Depth(), 0u);
}

TEST(ScratchBuffer, AnExceptionUnwindsEveryLevel) {
    ScratchArena arena;
    const ScratchScope scope(arena);
    const auto deep = [](int levels, auto& self) -> void {
        ScratchBuffer<double, 2> buffer(64);
        buffer[0] = levels;
        if (levels == 0) throw std::runtime_error("write failed");
        self(levels - 1, self);
    };
    // Levels 12 down to 0 make 13 live buffers, more than the arena's eight levels, so unwinding
    // passes through buffers with their own allocation as well as borrowed ones.
    EXPECT_THROW(deep(12, deep), std::runtime_error);
    EXPECT_EQ(arena.Depth(), 0u);
    // and the arena still serves
    ScratchBuffer<double, 2> buffer(64);
    EXPECT_EQ(arena.Depth(), 1u);
}

}  // namespace
