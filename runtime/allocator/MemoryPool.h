#pragma once
// Fixed-size blocks carved from larger blocks ("bubbles"), with an intrusive free list: a
// free block's first 8 bytes link to the next. Blocks are handed out and taken back in
// constant time and return to the system only with the whole pool. The pool takes no lock:
// callers that share one serialise access themselves.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/allocator/MemoryPoisoning.h"
#include "runtime/containers/DynamicArray.h"

#include <cstddef>

class MemoryPool
{
public:
    // blockSize is raised to at least 8 bytes; bubbleSize is rounded up to a multiple of
    // 4096 (and to at least one block). The name and the thread-safety flag are not kept.
    MemoryPool(MemLabelId label, bool threadSafe, const char* name, int blockSize, int bubbleSize,
               int bubbleAlignment = 16);
    ~MemoryPool() { DeallocateAll(); }
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // One block of the block size; null when no bubble can be had.
    void* Allocate() { return Allocate(static_cast<std::size_t>(m_BlockSize)); }
    // Null (logged) for a size above the block size.
    void* Allocate(std::size_t size);
    // Puts the block back on the free list; null does nothing.
    void Deallocate(void* ptr);
    // Chains one more bubble of free blocks in front of the free list (nothing while
    // automatic bubbles are off; "out of memory!" logged when it cannot be allocated).
    void AllocNewBubble();
    // Enough bubbles for bytes, with automatic bubbles on for the while.
    void PreallocateMemory(std::size_t bytes);
    // Forgets the free list without freeing anything.
    void Reset()
    {
        m_FreeList = nullptr;
#if defined(PLX_ADDRESS_SANITIZER)
        m_Quarantine.Clear();
#endif
    }
    // Frees every bubble and the bubble array and empties the free list.
    void DeallocateAll();
    // Sanitizer builds hold freed blocks back a while before reusing them; this hands them
    // back at once (for callers that check reuse). Nothing in other builds.
    void FlushQuarantine();

    void SetAllocateMemoryAutomatically(bool automatic) { m_AllocateMemoryAutomatically = automatic; }
    bool GetAllocateMemoryAutomatically() const { return m_AllocateMemoryAutomatically; }
    int GetBlockSize() const { return m_BlockSize; }
    int GetBubbleSize() const { return m_BubbleSize; }
    int GetBlocksPerBubble() const { return m_BlocksPerBubble; }
    std::size_t GetBubbleCount() const { return m_Bubbles.size(); }

    // The process-wide registry of the fixed-size node pools; created and destroyed by the
    // ordered start-up and shut-down callbacks. Nothing reads it.
    static void StaticInitialize(void* = nullptr);
    static void StaticDestroy(void* = nullptr);
    static void RegisterStaticMemoryPool(MemoryPool* pool);
    static std::size_t GetRegisteredPoolCount();

private:
    static void* NextOf(void* block);
    static void SetNext(void* block, void* next);
    // Sanitizer builds space the blocks by a redzone and give bubbles room for it.
    int Stride() const { return m_BlockSize + static_cast<int>(memorypoisoning::kRedzoneSize); }
    std::size_t BubbleBytes() const
    {
        return memorypoisoning::kEnabled ? static_cast<std::size_t>(m_BlocksPerBubble) * static_cast<std::size_t>(Stride())
                                         : static_cast<std::size_t>(m_BubbleSize);
    }

    int m_BlockSize;
    int m_BubbleSize;
    int m_BlocksPerBubble;
    dynamic_array<void*> m_Bubbles;
    void* m_FreeList = nullptr;
    bool m_AllocateMemoryAutomatically = true;
    int m_BubbleAlignment;
    MemLabelId m_Label;
#if defined(PLX_ADDRESS_SANITIZER)
    memorypoisoning::Quarantine<void*> m_Quarantine;
#endif

    static dynamic_array<MemoryPool*>* s_MemoryPools;
};
