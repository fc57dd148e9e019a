#include "runtime/allocator/BucketAllocator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemoryManager.h"

#include <cstring>
#include <new>

BucketAllocator::BucketAllocator(const char* name, int bucketGranularity, int bucketCount, int largeBlockSize,
                                 int maxLargeBlocks)
    : BaseAllocator(name), m_BucketGranularity(bucketGranularity), m_BucketGranularityShift(0),
      m_MaxBucketSize(bucketGranularity * bucketCount), m_LargeBlockSize(largeBlockSize),
      m_MaxLargeBlocks(maxLargeBlocks < 255 ? maxLargeBlocks : 255), m_BucketCount(bucketCount)
{
    while ((1 << m_BucketGranularityShift) < bucketGranularity)
        m_BucketGranularityShift++;

    m_Buckets = static_cast<Buckets**>(PLX_MALLOC(kMemDynamicArray, sizeof(Buckets*) * bucketCount));
    bool ready = m_Buckets != nullptr;
    for (int i = 0; ready && i < bucketCount; ++i)
    {
        void* memory = PLX_MALLOC_ALIGNED(kMemDefault, sizeof(Buckets), 16);
        m_Buckets[i] = memory != nullptr ? new (memory) Buckets() : nullptr;
        if (m_Buckets[i] == nullptr)
        {
            for (int j = i; j < bucketCount; ++j)
                m_Buckets[j] = nullptr;
            ready = false;
            break;
        }
        m_Buckets[i]->bucketSize = bucketGranularity * (i + 1);
        m_Buckets[i]->realBucketSize = GetRealBucketSize(m_Buckets[i]->bucketSize);
    }

    if (ready)
    {
        m_LargeBlocks = static_cast<LargeBlock*>(
            PLX_MALLOC(kMemDefault, sizeof(LargeBlock) * (m_MaxLargeBlocks > 0 ? m_MaxLargeBlocks : 1)));
        ready = m_LargeBlocks != nullptr && AddLargeBlock();
    }
    if (!ready && m_Buckets != nullptr)
    {
        // Serve nothing: every request falls through to the caller's heap.
        for (int i = 0; i < bucketCount; ++i)
            if (m_Buckets[i] != nullptr)
                m_Buckets[i]->enabled.store(0);
    }
}

BucketAllocator::~BucketAllocator()
{
    if (m_Buckets != nullptr)
    {
        for (int i = 0; i < m_BucketCount; ++i)
        {
            if (m_Buckets[i] == nullptr)
                continue;
            m_Buckets[i]->~Buckets();
            PLX_FREE(kMemDefault, m_Buckets[i]);
        }
        PLX_FREE(kMemDynamicArray, m_Buckets);
    }
    if (m_LargeBlocks != nullptr)
    {
        const int count = m_LargeBlockCount.load();
        for (int i = 0; i < count; ++i)
            MemoryManager::LowLevelFree(m_LargeBlocks[i].start, static_cast<std::size_t>(m_LargeBlockSize));
        PLX_FREE(kMemDefault, m_LargeBlocks);
    }
}

bool BucketAllocator::AddLargeBlock()
{
    const int index = m_LargeBlockCount.load(std::memory_order_acquire);
    if (index >= m_MaxLargeBlocks)
        return false;
    char* start = static_cast<char*>(MemoryManager::LowLevelAllocate(static_cast<std::size_t>(m_LargeBlockSize)));
    if (start == nullptr)
        return false;
    const std::uintptr_t first =
        (reinterpret_cast<std::uintptr_t>(start) + (kPageSize - 1)) & ~static_cast<std::uintptr_t>(kPageSize - 1);
    m_LargeBlocks[index] = LargeBlock{start, start + m_LargeBlockSize, reinterpret_cast<char*>(first)};
    // Counted before the cursor points into it, so a block carved from it and freed at
    // once is already recognised as the allocator's.
    m_LargeBlockCount.fetch_add(1, std::memory_order_acq_rel);
    std::uint32_t cursor = m_PageCursor.load(std::memory_order_relaxed);
    while (!m_PageCursor.compare_exchange_weak(
        cursor, static_cast<std::uint32_t>(kPageSize) | static_cast<std::uint32_t>(index), std::memory_order_acq_rel))
    {
    }
    return true;
}

void BucketAllocator::CarvePage(Buckets* buckets, char* page)
{
    const std::int32_t size = buckets->bucketSize;
    std::memcpy(page, &size, sizeof(size));
    AddBlockToBuckets(buckets, page + kPageHeaderSize, kPageSize - kPageHeaderSize);
}

void BucketAllocator::AddBlockToBuckets(Buckets* buckets, void* block, int size)
{
    const int real = buckets->realBucketSize;
    const int count = size / real;
    if (count <= 0)
        return;
    char* first = static_cast<char*>(block);
    for (int i = 0; i + 1 < count; ++i)
        reinterpret_cast<AtomicNode*>(first + i * real)->_next = reinterpret_cast<AtomicNode*>(first + (i + 1) * real);
    buckets->freeStack.PushAll(reinterpret_cast<AtomicNode*>(first),
                               reinterpret_cast<AtomicNode*>(first + (count - 1) * real));
}

bool BucketAllocator::AddMoreBuckets(Buckets* buckets)
{
    const std::uint32_t value = m_PageCursor.fetch_add(kPageSize, std::memory_order_acq_rel) + kPageSize;
    const int index = static_cast<int>(value & 0xFF);
    if (value < static_cast<std::uint32_t>(m_LargeBlockSize))
    {
        char* page = m_LargeBlocks[index].firstPage + ((value - kPageSize) & ~0xFFu);
        buckets->growCount.fetch_add(1, std::memory_order_acq_rel);
        CarvePage(buckets, page);
        return true;
    }

    // This large block is used up.
    Mutex::AutoLock lock(m_Mutex);
    if (static_cast<int>(m_PageCursor.load(std::memory_order_acquire) & 0xFF) != index)
        return true; // another thread switched to a new block meanwhile
    if (AddLargeBlock())
        return true;
    int expected = 1;
    buckets->enabled.compare_exchange_strong(expected, 0);
    return false;
}

void* BucketAllocator::Allocate(std::size_t size, int align)
{
    if (align > 16 || size > static_cast<std::size_t>(m_MaxBucketSize) || m_Buckets == nullptr)
        return nullptr;
    Buckets* buckets = BucketsForSize(size);
    if (buckets == nullptr)
        return nullptr;

    AtomicNode* block = buckets->freeStack.Pop();
    while (block == nullptr)
    {
        if (buckets->enabled.load(std::memory_order_acquire) == 0)
            return nullptr;
        const std::int32_t grown = buckets->growCount.load(std::memory_order_acquire);
        buckets->mutex.Lock();
        bool ok = true;
        // Another thread may have grown this size (or found it exhausted) while we waited.
        if (grown == buckets->growCount.load(std::memory_order_acquire) &&
            buckets->enabled.load(std::memory_order_acquire) != 0)
            ok = AddMoreBuckets(buckets);
        buckets->mutex.Unlock();
        if (!ok)
            return nullptr;
        block = buckets->freeStack.Pop();
    }

    const std::int32_t used = buckets->usedCount.fetch_add(1, std::memory_order_relaxed) + 1;
    std::int32_t peak = buckets->peakUsedCount.load(std::memory_order_relaxed);
    while (used > peak && !buckets->peakUsedCount.compare_exchange_weak(peak, used, std::memory_order_relaxed))
    {
    }
    return block;
}

void BucketAllocator::Deallocate(void* ptr)
{
    Buckets* buckets = BucketsForSize(static_cast<std::size_t>(PageBucketSize(ptr)));
    buckets->freeStack.Push(static_cast<AtomicNode*>(ptr));
    buckets->usedCount.fetch_sub(1, std::memory_order_relaxed);
}

bool BucketAllocator::Contains(const void* ptr) const
{
    const int count = m_LargeBlockCount.load(std::memory_order_acquire);
    const char* p = static_cast<const char*>(ptr);
    for (int i = 0; i < count; ++i)
        if (p >= m_LargeBlocks[i].start && p < m_LargeBlocks[i].end)
            return true;
    return false;
}

bool BucketAllocator::TryDeallocate(void* ptr)
{
    if (!Contains(ptr))
        return false;
    Deallocate(ptr);
    return true;
}

std::size_t BucketAllocator::GetPtrSize(const void* ptr) const
{
    return Contains(ptr) ? static_cast<std::size_t>(PageBucketSize(ptr)) : 0;
}

void* BucketAllocator::Reallocate(void* ptr, std::size_t size, int align)
{
    if (ptr == nullptr)
        return Allocate(size, align);
    if (size == 0)
    {
        Deallocate(ptr);
        return nullptr;
    }
    const std::size_t oldSize = static_cast<std::size_t>(PageBucketSize(ptr));
    // Blocks are only 16-byte aligned: a larger alignment always asks Allocate (and fails).
    if (oldSize >= size && align <= 16)
        return ptr;
    void* block = Allocate(size, align);
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, ptr, oldSize);
    Deallocate(ptr);
    return block;
}

std::size_t BucketAllocator::GetAllocatedMemorySize() const
{
    std::size_t total = 0;
    for (int i = 0; i < m_BucketCount; ++i)
        if (m_Buckets[i] != nullptr)
            total += static_cast<std::size_t>(m_Buckets[i]->usedCount.load(std::memory_order_relaxed)) *
                     static_cast<std::size_t>(m_Buckets[i]->bucketSize);
    return total;
}

std::size_t BucketAllocator::GetPeakAllocatedMemorySize() const
{
    std::size_t total = 0;
    for (int i = 0; i < m_BucketCount; ++i)
        if (m_Buckets[i] != nullptr)
            total += static_cast<std::size_t>(m_Buckets[i]->peakUsedCount.load(std::memory_order_relaxed)) *
                     static_cast<std::size_t>(m_Buckets[i]->bucketSize);
    return total;
}

std::size_t BucketAllocator::GetReservedMemorySize() const
{
    return static_cast<std::size_t>(m_LargeBlockCount.load(std::memory_order_acquire)) *
           static_cast<std::size_t>(m_LargeBlockSize);
}
