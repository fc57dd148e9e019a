#pragma once
// The engine's general-purpose heap. It takes large blocks ("pools") from the system
// through its policy and carves them with TLSF, keeps requests of a quarter pool or more
// out of the pools as separate system blocks (so one large block cannot pin a pool),
// gives a pool back the moment its last block is freed, and retries a failing large
// request a few times with growing pauses before it reports failure.
//
// Sanitizer builds: pools and the headers of large blocks stay poisoned except for the
// bytes each live block was asked for; TLSF itself walks its headers unchecked. A freed
// pool block is held back a while before TLSF may hand it out again; a pool whose last
// live block is freed drops its held-back blocks and goes back at once, as it does always.
//
// Threads: with locking on (worker heaps, the fallback heap) every operation holds the
// recursive mutex and any thread may use the heap. Without locking (main-thread heaps)
// only the main thread allocates, reallocates and frees; pool-list changes still take the
// mutex, and so do Contains and GetPtrSize when called from another thread, so a worker
// asking which heap owns a block sees consistent lists.

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/allocator/BucketAllocator.h"
#include "runtime/allocator/LowLevelAllocator.h"
#include "runtime/allocator/MemoryPoisoning.h"
#include "runtime/allocator/Tlsf.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Mutex.h"
#include "runtime/threads/Thread.h"
#include "runtime/threads/ThreadHelper.h"

#include <cstdint>
#include <cstring>

template <class LLAllocator> class DynamicHeapAllocator : public BaseAllocator
{
public:
    // A pool: the system block TLSF carves, with its live-block count.
    struct PoolElement
    {
        PoolElement* prev;
        PoolElement* next;
        tlsf_t tlsf;
        char* memory;
        std::uint32_t size;
        std::uint32_t allocationCount;

        bool Contains(const void* ptr) const
        {
            const char* p = static_cast<const char*>(ptr);
            return p >= memory && p < memory + size;
        }
    };

    // A doubly linked list of pools; the first is the active pool.
    struct PoolList
    {
        PoolElement* first = nullptr;
        PoolElement* last = nullptr;
    };

    // A request served by the system directly.
    struct LargeAllocation
    {
        LargeAllocation* next;
        char* start;
        void* userPtr;
        std::size_t totalSize;
        std::size_t size;
    };

    // Constructs no pool; safe in static storage before the memory manager exists.
    DynamicHeapAllocator(std::size_t poolSize, std::size_t smallRequestLimit, bool useLocking,
                         BucketAllocator* bucketAllocator, const char* name);
    // Returns every pool to the system; live large allocations are not released.
    ~DynamicHeapAllocator() override;

    void* Allocate(std::size_t size, int align) override;
    void* Reallocate(void* ptr, std::size_t size, int align) override;
    void Deallocate(void* ptr) override { TryDeallocate(ptr); }
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    std::size_t GetPtrSize(const void* ptr) const override;
    bool CheckIntegrity() override;
    // Sanitizer builds hold freed blocks back a while before reusing them; this hands them
    // back at once (for callers that check reuse). Nothing in other builds.
    void FlushQuarantine();

    PoolList& GetPoolList(std::size_t size) { return size < m_SmallRequestLimit ? m_SmallPools : m_LargePools; }
    PoolElement* GetActivePool(std::size_t size) { return GetPoolList(size).first; }
    // The pool of either list (small first) whose memory holds ptr, or null.
    PoolElement* FindPoolFromPtr(const void* ptr) const;

    std::size_t GetPoolSize() const { return m_PoolSize; }
    std::size_t GetSmallRequestLimit() const { return m_SmallRequestLimit; }
    bool UsesLocking() const { return m_UseLocking; }
    BucketAllocator* GetBucketAllocator() const { return m_BucketAllocator; }

    // TLSF walkers. FreeBlockCount and UsedBlockCount add 1 to the entry of an int array of
    // 32 counters indexed by the highest set bit of the block's size (capped at the last).
    static void ValidateTlsfAllocation(void* ptr, std::size_t size, int used, void* user) {}
    static void FreeBlockCount(void* ptr, std::size_t size, int used, void* user);
    static void UsedBlockCount(void* ptr, std::size_t size, int used, void* user);

    // The request size a pool is asked for: size rounded up to align, then to the TLSF
    // second-level boundary. False when that overflows.
    static bool RoundRequestSize(std::size_t size, std::size_t align, std::size_t& rounded);

private:
    class ScopedLock
    {
    public:
        ScopedLock(Mutex& mutex, bool lock) : m_Mutex(mutex), m_Locked(lock)
        {
            if (m_Locked)
                m_Mutex.Lock();
        }
        ~ScopedLock()
        {
            if (m_Locked)
                m_Mutex.Unlock();
        }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

    private:
        Mutex& m_Mutex;
        bool m_Locked;
    };

    bool LockForQuery() const { return m_UseLocking || !Thread::CurrentThreadIsMainThread(); }
    PoolElement* CreatePool(PoolList& list, std::size_t size);
    void ReleasePool(PoolList& list, PoolElement* pool);
    void MoveToFront(PoolList& list, PoolElement* pool);
    void* AllocateLarge(std::size_t size, int align);
    LargeAllocation* FindLargeAllocation(const void* ptr, LargeAllocation** previous) const;
    // FindPoolFromPtr that also tells the list holding the pool.
    PoolElement* FindPool(const void* ptr, PoolList** list);
    // Counts a block a pool has just served and hands the size asked for to the caller.
    void RegisterPoolBlock(PoolElement* pool, void* ptr, std::size_t size);
    void RaisePeak()
    {
        if (m_TotalRequestedBytes > m_PeakRequestedBytes)
            m_PeakRequestedBytes = m_TotalRequestedBytes;
    }

    BucketAllocator* m_BucketAllocator;
    std::size_t m_SmallRequestLimit;
    PoolList m_SmallPools;
    PoolList m_LargePools;
    mutable Mutex m_Mutex;
    bool m_UseLocking;
    std::size_t m_PoolSize;
    LargeAllocation* m_LargeAllocations = nullptr;
#if defined(PLX_ADDRESS_SANITIZER)
    struct QuarantinedBlock
    {
        PoolElement* pool;
        void* block;
    };
    memorypoisoning::Quarantine<QuarantinedBlock> m_Quarantine;
#endif
};

template <class LLAllocator>
DynamicHeapAllocator<LLAllocator>::DynamicHeapAllocator(std::size_t poolSize, std::size_t smallRequestLimit,
                                                        bool useLocking, BucketAllocator* bucketAllocator,
                                                        const char* name)
    : BaseAllocator(name), m_BucketAllocator(bucketAllocator), m_SmallRequestLimit(smallRequestLimit),
      m_UseLocking(useLocking), m_PoolSize(poolSize)
{
}

template <class LLAllocator> DynamicHeapAllocator<LLAllocator>::~DynamicHeapAllocator()
{
    Mutex::AutoLock lock(m_Mutex);
    for (PoolList* list : {&m_SmallPools, &m_LargePools})
    {
        PoolElement* pool = list->first;
        while (pool != nullptr)
        {
            PoolElement* next = pool->next;
            tlsf_destroy(pool->tlsf);
            memorypoisoning::Unpoison(pool->memory, pool->size);
            LLAllocator::Free(pool->memory, pool->size);
            LLAllocator::Free(pool, sizeof(PoolElement));
            pool = next;
        }
        list->first = list->last = nullptr;
    }
}

template <class LLAllocator>
bool DynamicHeapAllocator<LLAllocator>::RoundRequestSize(std::size_t size, std::size_t align, std::size_t& rounded)
{
    if (align == 0)
        align = 1;
    if (size > SIZE_MAX - (align - 1))
        return false;
    std::size_t s = (size + align - 1) / align * align;
    if (s >= 33)
    {
        // A multiple of 2^floor(log2(s / 32)): the boundary of a TLSF second-level list,
        // so a freed block fits the next request of the same class exactly.
        const int shift = 63 - __builtin_clzll(static_cast<unsigned long long>(s / 32));
        const std::size_t granule = std::size_t(1) << shift;
        if (s > SIZE_MAX - (granule - 1))
            return false;
        s = (s + granule - 1) & ~(granule - 1);
    }
    rounded = s;
    return true;
}

template <class LLAllocator> void DynamicHeapAllocator<LLAllocator>::MoveToFront(PoolList& list, PoolElement* pool)
{
    if (list.first == pool)
        return;
    Mutex::AutoLock lock(m_Mutex);
    pool->prev->next = pool->next;
    if (pool->next != nullptr)
        pool->next->prev = pool->prev;
    else
        list.last = pool->prev;
    pool->prev = nullptr;
    pool->next = list.first;
    list.first->prev = pool;
    list.first = pool;
}

template <class LLAllocator>
typename DynamicHeapAllocator<LLAllocator>::PoolElement* DynamicHeapAllocator<LLAllocator>::CreatePool(PoolList& list,
                                                                                                       std::size_t size)
{
    std::size_t asked = m_PoolSize;
    void* memory = LLAllocator::Malloc(asked);
    while (memory == nullptr && asked > 2 * size)
    {
        asked /= 2;
        memory = LLAllocator::Malloc(asked);
    }
    if (memory == nullptr)
        return nullptr;

    PoolElement* pool = static_cast<PoolElement*>(LLAllocator::Malloc(sizeof(PoolElement)));
    tlsf_t tlsf = pool != nullptr && asked <= UINT32_MAX ? tlsf_create(memory, asked) : nullptr;
    if (tlsf == nullptr)
    {
        LLAllocator::Free(pool, sizeof(PoolElement));
        LLAllocator::Free(memory, asked);
        return nullptr;
    }
    memorypoisoning::Poison(memory, asked);
    m_TotalReservedBytes += asked;
    pool->prev = nullptr;
    pool->tlsf = tlsf;
    pool->memory = static_cast<char*>(memory);
    pool->size = static_cast<std::uint32_t>(asked);
    pool->allocationCount = 0;

    Mutex::AutoLock lock(m_Mutex);
    pool->next = list.first;
    if (list.first != nullptr)
        list.first->prev = pool;
    else
        list.last = pool;
    list.first = pool;
    return pool;
}

template <class LLAllocator> void DynamicHeapAllocator<LLAllocator>::ReleasePool(PoolList& list, PoolElement* pool)
{
    {
        Mutex::AutoLock lock(m_Mutex);
        if (pool->prev != nullptr)
            pool->prev->next = pool->next;
        else
            list.first = pool->next;
        if (pool->next != nullptr)
            pool->next->prev = pool->prev;
        else
            list.last = pool->prev;
    }
    tlsf_destroy(pool->tlsf);
    memorypoisoning::Unpoison(pool->memory, pool->size);
    LLAllocator::Free(pool->memory, pool->size);
    m_TotalReservedBytes -= pool->size;
    LLAllocator::Free(pool, sizeof(PoolElement));
}

template <class LLAllocator>
void DynamicHeapAllocator<LLAllocator>::RegisterPoolBlock(PoolElement* pool, void* ptr, std::size_t size)
{
    memorypoisoning::Unpoison(ptr, size);
    pool->allocationCount++;
    m_TotalRequestedBytes += tlsf_block_size(ptr);
    m_NumAllocations++;
    RaisePeak();
}

template <class LLAllocator> void* DynamicHeapAllocator<LLAllocator>::Allocate(std::size_t size, int align)
{
    if (m_BucketAllocator != nullptr && align <= 16 &&
        size <= static_cast<std::size_t>(m_BucketAllocator->GetLargestBucketSize()))
    {
        if (void* p = m_BucketAllocator->Allocate(size, align))
            return p;
    }

    ScopedLock lock(m_Mutex, m_UseLocking);
    const std::size_t alignment = align > 0 ? static_cast<std::size_t>(align) : 1;
    std::size_t s;
    if (!RoundRequestSize(size, alignment, s))
    {
        DebugStringToFile("Size overflow in allocator.", 0, __FILE__, __LINE__, kLogFlagError | kLogFlagFatal);
        return nullptr;
    }

    PoolList& list = GetPoolList(s);
    if (m_PoolSize > size && list.first != nullptr)
    {
        if (void* p = tlsf_memalign(list.first->tlsf, alignment, s))
        {
            RegisterPoolBlock(list.first, p, size);
            return p;
        }
    }
    if (m_PoolSize / 4 > size)
    {
        // The active pool missed: try the others, from the far end, then a new pool.
        for (PoolElement* pool = list.last; pool != nullptr && pool != list.first; pool = pool->prev)
        {
            if (void* p = tlsf_memalign(pool->tlsf, alignment, s))
            {
                MoveToFront(list, pool);
                RegisterPoolBlock(pool, p, size);
                return p;
            }
        }
        if (PoolElement* pool = CreatePool(list, size))
        {
            if (void* p = tlsf_memalign(pool->tlsf, alignment, s))
            {
                RegisterPoolBlock(pool, p, size);
                return p;
            }
            // A pool too small for this request serves nothing yet: give it back.
            ReleasePool(list, pool);
        }
    }
    return AllocateLarge(size, align);
}

template <class LLAllocator> void* DynamicHeapAllocator<LLAllocator>::AllocateLarge(std::size_t size, int align)
{
    const std::size_t alignment = align > 0 ? static_cast<std::size_t>(align) : 1;
    if (size > SIZE_MAX - alignment - 7)
    {
        DebugStringToFile("Size overflow in allocator.", 0, __FILE__, __LINE__, kLogFlagError | kLogFlagFatal);
        return nullptr;
    }
    const std::size_t total = size + alignment + 7;
    char* start = static_cast<char*>(LLAllocator::Malloc(total));
    for (int attempt = 1; start == nullptr && attempt <= 4; ++attempt)
    {
        printf_console(
            "DynamicHeapAllocator allocation probe %d failed - Could not get memory for large allocation %llu.\n",
            attempt, static_cast<unsigned long long>(size));
        ThreadHelper::SleepInSeconds(attempt * 0.05);
        start = static_cast<char*>(LLAllocator::Malloc(total));
    }
    LargeAllocation* record =
        start != nullptr ? static_cast<LargeAllocation*>(LLAllocator::Malloc(sizeof(LargeAllocation))) : nullptr;
    if (record == nullptr)
    {
        LLAllocator::Free(start, total);
        printf_console("DynamicHeapAllocator out of memory - Could not get memory for large allocation %llu!\n",
                       static_cast<unsigned long long>(size));
        return nullptr;
    }

    // The system block's layout: padding (0xAA, its length in the 4 bytes before the header
    // when not 0), an 8-byte header (size << 1, bit 0 set when padded), then the data.
    const std::uintptr_t afterHeader = reinterpret_cast<std::uintptr_t>(start) + 8;
    const std::size_t pad = (alignment - afterHeader % alignment) % alignment;
    Assert(pad == 0 || pad >= 4);
    char* user = start + pad + 8;
    if (pad != 0)
    {
        std::memset(start, 0xAA, pad);
        const std::uint32_t pad32 = static_cast<std::uint32_t>(pad);
        std::memcpy(user - 12, &pad32, sizeof(pad32));
    }
    const std::uint64_t header = (static_cast<std::uint64_t>(size) << 1) | (pad != 0 ? 1u : 0u);
    std::memcpy(user - 8, &header, sizeof(header));
    memorypoisoning::Poison(start, pad + 8);
    memorypoisoning::Poison(user + size, total - pad - 8 - size);

    record->start = start;
    record->userPtr = user;
    record->totalSize = total;
    record->size = size;
    m_TotalReservedBytes += size;
    {
        Mutex::AutoLock lock(m_Mutex);
        record->next = m_LargeAllocations;
        m_LargeAllocations = record;
    }
    m_TotalRequestedBytes += size;
    m_BookKeepingMemoryUsage += total - size;
    m_NumAllocations++;
    RaisePeak();
    return user;
}

template <class LLAllocator>
typename DynamicHeapAllocator<LLAllocator>::PoolElement*
DynamicHeapAllocator<LLAllocator>::FindPoolFromPtr(const void* ptr) const
{
    for (const PoolList* list : {&m_SmallPools, &m_LargePools})
        for (PoolElement* pool = list->first; pool != nullptr; pool = pool->next)
            if (pool->Contains(ptr))
                return pool;
    return nullptr;
}

template <class LLAllocator>
typename DynamicHeapAllocator<LLAllocator>::PoolElement* DynamicHeapAllocator<LLAllocator>::FindPool(const void* ptr,
                                                                                                     PoolList** list)
{
    for (PoolList* candidate : {&m_SmallPools, &m_LargePools})
        for (PoolElement* pool = candidate->first; pool != nullptr; pool = pool->next)
            if (pool->Contains(ptr))
            {
                *list = candidate;
                return pool;
            }
    return nullptr;
}

template <class LLAllocator>
typename DynamicHeapAllocator<LLAllocator>::LargeAllocation*
DynamicHeapAllocator<LLAllocator>::FindLargeAllocation(const void* ptr, LargeAllocation** previous) const
{
    LargeAllocation* prev = nullptr;
    for (LargeAllocation* record = m_LargeAllocations; record != nullptr; record = record->next)
    {
        if (record->userPtr == ptr)
        {
            if (previous != nullptr)
                *previous = prev;
            return record;
        }
        prev = record;
    }
    return nullptr;
}

template <class LLAllocator> bool DynamicHeapAllocator<LLAllocator>::TryDeallocate(void* ptr)
{
    if (ptr == nullptr)
        return true;
    if (m_BucketAllocator != nullptr && m_BucketAllocator->TryDeallocate(ptr))
        return true;

    ScopedLock lock(m_Mutex, m_UseLocking);
    PoolList* list = nullptr;
    if (PoolElement* pool = FindPool(ptr, &list))
    {
        const std::size_t blockSize = tlsf_block_size(ptr);
        m_TotalRequestedBytes -= blockSize;
        m_NumAllocations--;
        pool->allocationCount--;
        memorypoisoning::Poison(ptr, blockSize);
#if defined(PLX_ADDRESS_SANITIZER)
        if (pool->allocationCount == 0)
        {
            m_Quarantine.Remove([pool](const QuarantinedBlock& entry) { return entry.pool == pool; },
                                [](const QuarantinedBlock&) {});
            ReleasePool(*list, pool);
            return true;
        }
        QuarantinedBlock leaving{};
        if (m_Quarantine.Admit(QuarantinedBlock{pool, ptr}, leaving))
            tlsf_free(leaving.pool->tlsf, leaving.block);
        return true;
#else
        tlsf_free(pool->tlsf, ptr);
        if (pool->allocationCount == 0)
            ReleasePool(*list, pool);
        return true;
#endif
    }

    LargeAllocation* previous = nullptr;
    LargeAllocation* record = FindLargeAllocation(ptr, &previous);
    if (record == nullptr)
        return false;
    m_TotalRequestedBytes -= record->size;
    m_BookKeepingMemoryUsage -= record->totalSize - record->size;
    m_NumAllocations--;
    {
        Mutex::AutoLock listLock(m_Mutex);
        if (previous != nullptr)
            previous->next = record->next;
        else
            m_LargeAllocations = record->next;
    }
    m_TotalReservedBytes -= record->size;
    memorypoisoning::Unpoison(record->start, record->totalSize);
    LLAllocator::Free(record->start, record->totalSize);
    LLAllocator::Free(record, sizeof(LargeAllocation));
    return true;
}

template <class LLAllocator> void DynamicHeapAllocator<LLAllocator>::FlushQuarantine()
{
#if defined(PLX_ADDRESS_SANITIZER)
    ScopedLock lock(m_Mutex, m_UseLocking);
    m_Quarantine.Remove([](const QuarantinedBlock&) { return true; },
                        [](const QuarantinedBlock& entry) { tlsf_free(entry.pool->tlsf, entry.block); });
#endif
    if (m_BucketAllocator != nullptr)
        m_BucketAllocator->FlushQuarantine();
}

template <class LLAllocator> void* DynamicHeapAllocator<LLAllocator>::Reallocate(void* ptr, std::size_t size, int align)
{
    if (ptr == nullptr)
        return Allocate(size, align);
    if (size == 0)
    {
        Deallocate(ptr);
        return nullptr;
    }

    if (m_BucketAllocator != nullptr && m_BucketAllocator->Contains(ptr))
        return m_BucketAllocator->ReallocateBlock(ptr, size, align, this);

    ScopedLock lock(m_Mutex, m_UseLocking);
    const std::size_t alignment = align > 0 ? static_cast<std::size_t>(align) : 1;
    std::size_t oldSize;
    if (PoolElement* pool = FindPoolFromPtr(ptr))
    {
        oldSize = tlsf_block_size(ptr);
        if (size <= SIZE_MAX - (alignment - 1))
        {
            const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
            if (void* block = tlsf_realloc_align(pool->tlsf, ptr, alignment, rounded))
            {
                // In place, the old block may have grown or given its tail back to the
                // pool; moved, it is free.
                memorypoisoning::Poison(ptr, oldSize);
                memorypoisoning::Poison(block, tlsf_block_size(block));
                memorypoisoning::Unpoison(block, size);
                m_TotalRequestedBytes += tlsf_block_size(block);
                RaisePeak();
                m_TotalRequestedBytes -= oldSize;
                return block;
            }
        }
    }
    else
    {
        const LargeAllocation* record = FindLargeAllocation(ptr, nullptr);
        if (record == nullptr)
        {
            AssertString("DynamicHeapAllocator::Reallocate: the block is not this heap's");
            return nullptr;
        }
        oldSize = record->size;
    }

    void* block = Allocate(size, align);
    if (block == nullptr)
        return nullptr;
    memorypoisoning::CopyBlockContents(block, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr);
    return block;
}

template <class LLAllocator> bool DynamicHeapAllocator<LLAllocator>::Contains(const void* ptr) const
{
    if (m_BucketAllocator != nullptr && m_BucketAllocator->Contains(ptr))
        return true;
    ScopedLock lock(m_Mutex, LockForQuery());
    return FindPoolFromPtr(ptr) != nullptr || FindLargeAllocation(ptr, nullptr) != nullptr;
}

template <class LLAllocator> std::size_t DynamicHeapAllocator<LLAllocator>::GetPtrSize(const void* ptr) const
{
    if (m_BucketAllocator != nullptr && m_BucketAllocator->Contains(ptr))
        return m_BucketAllocator->GetPtrSize(ptr);
    ScopedLock lock(m_Mutex, LockForQuery());
    if (FindPoolFromPtr(ptr) != nullptr)
        return tlsf_block_size(const_cast<void*>(ptr));
    // Large blocks: the header's size, read from the record so a foreign pointer reads 0.
    const LargeAllocation* record = FindLargeAllocation(ptr, nullptr);
    return record != nullptr ? record->size : 0;
}

template <class LLAllocator> bool DynamicHeapAllocator<LLAllocator>::CheckIntegrity()
{
    Mutex::AutoLock lock(m_Mutex);
    for (PoolList* list : {&m_SmallPools, &m_LargePools})
        for (PoolElement* pool = list->first; pool != nullptr; pool = pool->next)
            tlsf_check_heap(pool->tlsf);
    for (PoolList* list : {&m_SmallPools, &m_LargePools})
        for (PoolElement* pool = list->first; pool != nullptr; pool = pool->next)
            tlsf_walk_heap(pool->tlsf, ValidateTlsfAllocation, nullptr);
    return true;
}

namespace dynamicheap_detail
{
inline void CountBlock(std::size_t size, void* user)
{
    int* counts = static_cast<int*>(user);
    int bit = size != 0 ? 63 - __builtin_clzll(static_cast<unsigned long long>(size)) : 0;
    if (bit > 31)
        bit = 31;
    counts[bit]++;
}
} // namespace dynamicheap_detail

template <class LLAllocator>
void DynamicHeapAllocator<LLAllocator>::FreeBlockCount(void* ptr, std::size_t size, int used, void* user)
{
    if (!used)
        dynamicheap_detail::CountBlock(size, user);
}

template <class LLAllocator>
void DynamicHeapAllocator<LLAllocator>::UsedBlockCount(void* ptr, std::size_t size, int used, void* user)
{
    if (used)
        dynamicheap_detail::CountBlock(size, user);
}

extern template class DynamicHeapAllocator<LowLevelAllocator>;
