// SPDX-License-Identifier: MIT
#pragma once

// Scratch memory for the routines: a buffer that lives on the stack while it is small, and an
// arena through which a batch lets the routines keep their larger buffers from one polyline to
// the next on the same thread.
//
// A routine declares its scratch as a scoped `ScratchBuffer<T>`: up to the inline count it takes
// no memory from the heap at all; beyond it, it borrows a block from the arena installed on the
// calling thread, or, when none is, allocates for itself and frees on every exit. A direct call
// therefore keeps no state between calls. `SimplifyEach` installs one arena per thread for the
// duration of its loop (`ScratchScope`), so that the blocks grow to the largest polyline a thread
// sees and are then reused without another allocation.

#include <cassert>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace lomir::detail {

// Reusable blocks for the scratch buffers of one thread. The buffers of nested scopes (a routine
// that calls another, each with its buffers) take consecutive levels, and a level's block is
// reused by the next buffer at that level, so the blocks keep the largest size each level needed.
// An arena is used by one thread at a time and must outlive every buffer taken from it.
class ScratchArena {
public:
    // levels beyond this many open buffers allocate for themselves
    static constexpr std::size_t kLevels = 8;

    ScratchArena() noexcept = default;
    ScratchArena(const ScratchArena&) = delete;
    ScratchArena& operator=(const ScratchArena&) = delete;
    ~ScratchArena() {
        assert(depth == 0 && "a scratch buffer outlives its arena");
        for (Block& block : blocks) ::operator delete(block.memory);
    }

    // the arena installed on the calling thread by the innermost ScratchScope, or nullptr
    static ScratchArena* Current() noexcept { return current; }

    // memory for `bytes` at the next free level, which it then occupies, or nullptr when every
    // level is occupied; grows the level's block when it is too small (a failed allocation
    // throws std::bad_alloc and leaves the arena as it was)
    void* Acquire(std::size_t bytes) {
        if (depth == kLevels) return nullptr;
        Block& block = blocks[depth];
        if (block.bytes < bytes) {
            // half as much again as before, so that slowly growing polylines regrow it rarely
            const std::size_t grown = block.bytes + block.bytes / 2;
            const std::size_t size = grown > bytes ? grown : bytes;
            void* memory = ::operator new(size);
            ::operator delete(block.memory);
            block = {memory, size};
        }
        ++depth;
        return block.memory;
    }

    // frees the innermost occupied level; the buffers are scoped, so they leave in reverse order
    void Release() noexcept {
        assert(depth > 0);
        --depth;
    }

    // the levels now occupied
    std::size_t Depth() const noexcept { return depth; }

    // bytes held by the level's block (0 when it has none yet)
    std::size_t Capacity(std::size_t level) const noexcept { return level < kLevels ? blocks[level].bytes : 0; }

private:
    friend class ScratchScope;

    struct Block {
        void* memory = nullptr;
        std::size_t bytes = 0;
    };

    Block blocks[kLevels];
    std::size_t depth = 0;
    static inline thread_local ScratchArena* current = nullptr;
};

// Installs `arena` on the calling thread for the scope's lifetime and restores the previous one
// (usually none) when it ends, so that scopes nest.
class ScratchScope {
public:
    explicit ScratchScope(ScratchArena& arena) noexcept : previous(ScratchArena::current) {
        ScratchArena::current = &arena;
    }
    ScratchScope(const ScratchScope&) = delete;
    ScratchScope& operator=(const ScratchScope&) = delete;
    ~ScratchScope() { ScratchArena::current = previous; }

private:
    ScratchArena* previous;
};

// the inline count of a ScratchBuffer when none is given: one KiB of elements
template <class T>
constexpr std::size_t kScratchInline = 1024 / sizeof(T) > 0 ? 1024 / sizeof(T) : 1;

// `count` elements of T, uninitialised: in the buffer itself when `count` is at most `N`, else in
// a block of the thread's arena, else on the heap. Scoped only (neither copied nor moved), so
// that buffers taken from an arena are given back in reverse order. A count too large to
// allocate throws std::bad_array_new_length; a failed allocation throws std::bad_alloc.
template <class T, std::size_t N = kScratchInline<T>>
class ScratchBuffer {
    static_assert(N >= 1, "lomir: a scratch buffer holds at least one element inline");
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "lomir: scratch buffers hold trivial types only");
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "lomir: scratch elements need default alignment");

public:
    explicit ScratchBuffer(std::size_t count) : count(count) {
        if (count <= N) {
            memory = local;
            return;
        }
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        void* block = nullptr;
        if (ScratchArena* current = ScratchArena::Current()) {
            block = current->Acquire(bytes);
            if (block != nullptr) arena = current;
        }
        if (block == nullptr) block = ::operator new(bytes);
        memory = static_cast<T*>(block);
        // starts the elements' lifetimes; no code for a trivial type
        std::uninitialized_default_construct_n(memory, count);
    }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    ~ScratchBuffer() {
        if (arena != nullptr) {
            arena->Release();
        } else if (memory != local) {
            ::operator delete(memory);
        }
    }

    T* data() noexcept { return memory; }
    const T* data() const noexcept { return memory; }
    std::size_t size() const noexcept { return count; }
    T& operator[](std::size_t i) noexcept { return memory[i]; }
    const T& operator[](std::size_t i) const noexcept { return memory[i]; }
    T* begin() noexcept { return memory; }
    T* end() noexcept { return memory + count; }

    // whether the elements are in the buffer itself
    bool Inline() const noexcept { return memory == local; }

private:
    T local[N];
    T* memory = nullptr;
    std::size_t count;
    ScratchArena* arena = nullptr;
};

}  // namespace lomir::detail
