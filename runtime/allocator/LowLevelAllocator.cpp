/*
 * Keeps a few large freed blocks in a fixed array, oldest first, under one mutex. FreeRetainable
 * appends and evicts from the front to stay within the count and byte budgets. MallocRetainable
 * takes a close fit, and FrameMaintenance ages and expires blocks. Blocks leaving the list go into
 * a Released object, and it frees them after the lock is dropped.
 */
#include "runtime/allocator/LowLevelAllocator.h"

#include "runtime/allocator/MemoryPoisoning.h"

#include <malloc.h>
#include <mutex>

namespace
{
struct RetainedBlock
{
    void* ptr;
    std::size_t size;
    // Frame maintenances passed since the block was freed.
    int age;
};

constexpr int kMaxRetained = LowLevelAllocator::kMaxRetainedBlocks;

// Constant-initialised: blocks are freed from static destructors and allocated from static
// constructors, in any order.
constinit std::mutex s_RetainedMutex;
// Oldest first.
constinit RetainedBlock s_Retained[kMaxRetained] = {};
constinit int s_RetainedCount = 0;
constinit std::size_t s_RetainedBytes = 0;

void RemoveRetained(int index)
{
    s_RetainedBytes -= s_Retained[index].size;
    // Shifting keeps free order, which eviction from index 0 relies on.
    for (int i = index + 1; i < s_RetainedCount; ++i)
        s_Retained[i - 1] = s_Retained[i];
    --s_RetainedCount;
}

// Blocks taken out of the retained list under the lock; declared before the lock, so they
// are freed after it is released.
struct Released
{
    void* blocks[kMaxRetained];
    int count = 0;

    void Add(void* ptr) { blocks[count++] = ptr; }
    ~Released()
    {
        for (int i = 0; i < count; ++i)
            std::free(blocks[i]);
    }
};
} // namespace

void* LowLevelAllocator::MallocRetainable(std::size_t size)
{
    if constexpr (!memorypoisoning::kEnabled)
    {
        std::lock_guard<std::mutex> lock(s_RetainedMutex);
        int best = -1;
        for (int i = 0; i < s_RetainedCount; ++i)
        {
            const std::size_t usable = s_Retained[i].size;
            // At most half the request may be spare: for 40 MiB, a 60 MiB block fits (20 ≤ 20) but
            // 61 MiB does not; the smallest fit wins.
            if (usable >= size && usable - size <= size / 2 && (best < 0 || usable < s_Retained[best].size))
                best = i;
        }
        if (best >= 0)
        {
            void* ptr = s_Retained[best].ptr;
            RemoveRetained(best);
            return ptr;
        }
    }
    return std::malloc(size);
}

void LowLevelAllocator::FreeRetainable(void* ptr)
{
    const std::size_t usable = malloc_usable_size(ptr);
    // The byte budget counts usable size; a block bigger than the whole budget could never fit, so
    // it is freed at once.
    if (memorypoisoning::kEnabled || usable < kRetainedBlockMinimum || usable > kRetainedBytesBudget)
    {
        std::free(ptr);
        return;
    }
    Released evicted;
    std::lock_guard<std::mutex> lock(s_RetainedMutex);
    while (s_RetainedCount == kMaxRetained || s_RetainedBytes + usable > kRetainedBytesBudget)
    {
        evicted.Add(s_Retained[0].ptr);
        RemoveRetained(0);
    }
    s_Retained[s_RetainedCount++] = RetainedBlock{ptr, usable, 0};
    s_RetainedBytes += usable;
}

void LowLevelAllocator::FrameMaintenance()
{
    Released expired;
    std::lock_guard<std::mutex> lock(s_RetainedMutex);
    for (int i = 0; i < s_RetainedCount;)
    {
        // Age reaches 2 at the second maintenance, which frees the block; i stays put after a
        // removal because the next block shifts into it.
        if (++s_Retained[i].age >= kRetainedFrames)
        {
            expired.Add(s_Retained[i].ptr);
            RemoveRetained(i);
        }
        else
            ++i;
    }
}

void LowLevelAllocator::ReleaseRetainedBlocks()
{
    Released all;
    std::lock_guard<std::mutex> lock(s_RetainedMutex);
    for (int i = 0; i < s_RetainedCount; ++i)
        all.Add(s_Retained[i].ptr);
    s_RetainedCount = 0;
    s_RetainedBytes = 0;
}

std::size_t LowLevelAllocator::GetRetainedBytes()
{
    std::lock_guard<std::mutex> lock(s_RetainedMutex);
    return s_RetainedBytes;
}
