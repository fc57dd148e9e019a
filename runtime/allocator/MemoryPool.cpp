/*
 * Hands out fixed-size blocks carved from bubbles, which are large chunks taken through
 * malloc_internal under the pool's label. Free blocks form a singly linked list whose link sits in
 * each block's first bytes. Allocate pops the list and grows it by one bubble when it is empty.
 * Deallocate pushes a block back, but in sanitizer builds only once it leaves the quarantine.
 * DeallocateAll returns every bubble, and a registry of pools lives between runtime start and
 * cleanup.
 */
#include "runtime/allocator/MemoryPool.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemoryPoisoning.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"


dynamic_array<MemoryPool*>* MemoryPool::s_MemoryPools = nullptr;

namespace
{
RegisterRuntimeInitializeAndCleanup s_MemoryPoolRegistry(&MemoryPool::StaticInitialize, &MemoryPool::StaticDestroy);

int RoundUpTo4096(int size)
{
    // Rounds up to a multiple of 4096: 5000 becomes 8192, 4096 stays 4096.
    return (size + 4095) / 4096 * 4096;
}
} // namespace

// The block size is clamped to at least 8 so that every free block can hold its pointer link.
MemoryPool::MemoryPool(MemLabelId label, bool threadSafe, const char* name, int blockSize, int bubbleSize,
                       int bubbleAlignment)
    : m_BlockSize(blockSize < 8 ? 8 : blockSize)
    , m_Bubbles(label)
    , m_BubbleAlignment(bubbleAlignment)
    , m_Label(label)
{
    // Example: with blockSize 24 and bubbleSize 1000, the larger value (1000) rounds up to 4096,
    // giving 4096 / 24 = 170 blocks per bubble.
    m_BubbleSize = RoundUpTo4096(bubbleSize > m_BlockSize ? bubbleSize : m_BlockSize);
    m_BlocksPerBubble = m_BubbleSize / m_BlockSize;
}

// Blocks of a size that is not a multiple of 8 leave links unaligned. Free blocks are
// poisoned in sanitizer builds.
void* MemoryPool::NextOf(void* block)
{
    return memorypoisoning::LoadUnchecked<void*>(block);
}

void MemoryPool::SetNext(void* block, void* next)
{
    memorypoisoning::StoreUnchecked(block, next);
}

void* MemoryPool::Allocate(std::size_t size)
{
    // Larger requests are logged and refused. Smaller ones still occupy a whole block.
    if (size > static_cast<std::size_t>(m_BlockSize))
    {
        const core::string message = Format("requested larger amount than block size! requested: %d, blocksize: %d",
                                            static_cast<int>(size), m_BlockSize);
        DebugStringToFile(message.c_str(), 0, __FILE__, __LINE__, kLogFlagError);
        return nullptr;
    }
    if (m_FreeList == nullptr)
        AllocNewBubble();
    // AllocNewBubble may add nothing, either because automatic growth is off or because the heap
    // failed, so the list is checked again.
    if (m_FreeList == nullptr)
        return nullptr;
    void* block = m_FreeList;
    m_FreeList = NextOf(block);
    // Only the requested bytes are unpoisoned, so a read past size inside the block is still
    // reported.
    memorypoisoning::Unpoison(block, size);
    return block;
}

void MemoryPool::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    memorypoisoning::Poison(ptr, static_cast<std::size_t>(m_BlockSize));
#if defined(PLX_ADDRESS_SANITIZER)
    void* leaving = nullptr;
    // While the quarantine is filling, the block is simply held back. Once it is full, the oldest
    // entry is freed instead.
    if (!m_Quarantine.Admit(ptr, leaving))
        return;
    ptr = leaving;
#endif
    SetNext(ptr, m_FreeList);
    m_FreeList = ptr;
}

void MemoryPool::FlushQuarantine()
{
#if defined(PLX_ADDRESS_SANITIZER)
    // Returns every quarantined block, oldest first, so the newest ends up at the head of the
    // list.
    m_Quarantine.Remove([](void*) { return true; },
                        [this](void* block)
                        {
                            SetNext(block, m_FreeList);
                            m_FreeList = block;
                        });
#endif
}

void MemoryPool::AllocNewBubble()
{
    if (!m_AllocateMemoryAutomatically)
        return;
    char* bubble = static_cast<char*>(malloc_internal(BubbleBytes(),
                                                      static_cast<std::size_t>(m_BubbleAlignment), m_Label,
                                                      kAllocateOptionNone, __FILE__, __LINE__));
    if (bubble == nullptr)
    {
        DebugStringToFile("out of memory!", 0, __FILE__, __LINE__, kLogFlagError);
        return;
    }
    m_Bubbles.push_back(bubble);
    memorypoisoning::Poison(bubble, BubbleBytes());
    const int stride = Stride();
    // Links block i to block i + 1. The last block links to the old list, which puts the new
    // bubble's blocks ahead of it.
    for (int i = 0; i + 1 < m_BlocksPerBubble; ++i)
        SetNext(bubble + i * stride, bubble + (i + 1) * stride);
    SetNext(bubble + (m_BlocksPerBubble - 1) * stride, m_FreeList);
    m_FreeList = bubble;
}

void MemoryPool::PreallocateMemory(std::size_t bytes)
{
    const bool automatic = m_AllocateMemoryAutomatically;
    m_AllocateMemoryAutomatically = true;
    // Example: 10000 bytes with 170 blocks of 24 gives 10000 / 4080 = 2, plus 1, for 3 bubbles.
    // The +1 adds a bubble even for 0 bytes.
    const std::size_t bubbles =
        bytes / (static_cast<std::size_t>(m_BlockSize) * static_cast<std::size_t>(m_BlocksPerBubble)) + 1;
    for (std::size_t i = 0; i < bubbles; ++i)
        AllocNewBubble();
    m_AllocateMemoryAutomatically = automatic;
}

void MemoryPool::DeallocateAll()
{
    for (void* bubble : m_Bubbles)
    {
        // Unpoisons the bubble before freeing it so that the underlying allocator may touch its
        // bytes.
        memorypoisoning::Unpoison(bubble, BubbleBytes());
        free_alloc_internal(bubble, m_Label);
    }
    m_Bubbles.clear();
    Reset();
}

void MemoryPool::StaticInitialize(void*)
{
    if (s_MemoryPools == nullptr)
        s_MemoryPools = PLX_NEW(dynamic_array<MemoryPool*>, kMemPoolAlloc)(kMemPoolAlloc);
}

void MemoryPool::StaticDestroy(void*)
{
    PLX_DELETE(s_MemoryPools, kMemPoolAlloc);
}

void MemoryPool::RegisterStaticMemoryPool(MemoryPool* pool)
{
    // A pool registered before StaticInitialize is dropped.
    if (s_MemoryPools != nullptr)
        s_MemoryPools->push_back(pool);
}

std::size_t MemoryPool::GetRegisteredPoolCount()
{
    return s_MemoryPools != nullptr ? s_MemoryPools->size() : 0;
}
