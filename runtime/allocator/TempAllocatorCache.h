#pragma once
// The calling thread's TempAlloc stack as last read from its thread-local slot, so that the
// allocation entry points can serve TempAlloc with one thread-local read and a bump. The
// cache is valid while its generation is the current one; re-creating the slot at the
// runtime's clean-up, or tearing the allocator set down, starts a new generation, and each
// thread then reads its slot again.

#include <atomic>
#include <cstdint>

class StackAllocator;

class TempAllocatorCache
{
public:
    // The cached stack, or null when the cache is stale or the thread has none.
    static StackAllocator* Get()
    {
        if (t_Generation != s_Generation.load(std::memory_order_relaxed))
            return nullptr;
        return t_Allocator;
    }
    static bool IsCurrent() { return t_Generation == s_Generation.load(std::memory_order_relaxed); }
    // Records the calling thread's stack for the current generation.
    static void Set(StackAllocator* allocator)
    {
        t_Allocator = allocator;
        t_Generation = s_Generation.load(std::memory_order_acquire);
    }
    // Every thread's cache becomes stale.
    static void InvalidateAll()
    {
        std::uint32_t next = s_Generation.load(std::memory_order_relaxed) + 1;
        s_Generation.store(next != 0 ? next : 1, std::memory_order_release);
    }

private:
    // Generation 0 is never current, so a thread's first read goes to its slot. The engine's
    // libraries are linked into the executable, which allows the initial-exec model.
    static inline std::atomic<std::uint32_t> s_Generation{1};
    static inline constinit thread_local std::uint32_t t_Generation __attribute__((tls_model("initial-exec"))) = 0;
    static inline constinit thread_local StackAllocator* t_Allocator __attribute__((tls_model("initial-exec"))) =
        nullptr;
};
