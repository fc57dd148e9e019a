#pragma once
// The system heap seen as an allocator policy: heaps take it as a template argument for
// their own large blocks and bookkeeping.
//
// Very large blocks are the one exception to "straight to the C library". The C library
// keeps a freed block for the next request only below 32 MiB; a larger one it maps for
// each request and unmaps at free, so memory that is freed and asked for again (a heap's
// large block that grows by moving, as a long command stream does, or a loading buffer
// taken every frame) comes back as fresh pages, each faulted in and zeroed by the kernel
// on first touch. Such blocks are therefore retained here when freed, a few at a time and
// within a byte budget, and a later request of a similar size takes one back with its
// pages still in place. A retained block nobody takes back goes to the C library at the
// second frame maintenance after its free, so the player holds such memory for about a
// frame; without frame maintenance (tools, batch runs) the budget alone bounds it. The
// heaps' statistics see a retained block as returned to the system, as they see blocks
// the C library keeps.
//
// Address-sanitizer builds retain nothing: the sanitizer's heap holds freed blocks back
// itself and reports a use after free, which a retained block would hide.
//
// Threads: every operation may be called from any thread, also before main.

#include <cstddef>
#include <cstdlib>

struct LowLevelAllocator
{
    // Blocks of at least this many usable bytes are retained when freed.
    static constexpr std::size_t kRetainedBlockMinimum = std::size_t(32) << 20;
    // At most this many blocks, and this many bytes in all, are retained at a time; the
    // oldest retained block makes room for a newly freed one.
    static constexpr int kMaxRetainedBlocks = 4;
    static constexpr std::size_t kRetainedBytesBudget = std::size_t(128) << 20;

    static void* Malloc(std::size_t size)
    {
        if (size >= kRetainedBlockMinimum)
            return MallocRetainable(size);
        return std::malloc(size);
    }
    // oldSize is not needed by the system heap.
    static void* Realloc(void* ptr, std::size_t size, std::size_t oldSize) { return std::realloc(ptr, size); }
    // size is the caller's record of the block's size; a block recorded smaller than it is
    // goes back to the C library, as every block did before retention.
    static void Free(void* ptr, std::size_t size)
    {
        if (ptr == nullptr)
            return;
        if (size >= kRetainedBlockMinimum)
            FreeRetainable(ptr);
        else
            std::free(ptr);
    }

    // A block retained through this many frame maintenances goes back to the C library.
    static constexpr int kRetainedFrames = 2;

    // The memory manager's per-frame maintenance: ages the retained blocks and gives back
    // those retained for kRetainedFrames.
    static void FrameMaintenance();
    // Gives every retained block back to the C library (the memory manager's final
    // maintenance; tests).
    static void ReleaseRetainedBlocks();
    // Usable bytes of the blocks retained now.
    static std::size_t GetRetainedBytes();

private:
    // A retained block whose usable size lies between size and half as much again, the
    // smallest such; else the C library's.
    static void* MallocRetainable(std::size_t size);
    static void FreeRetainable(void* ptr);
};
