#pragma once
// Lock-free small blocks. Fixed-size blocks (up to the largest bucket, 128 bytes in the
// engine's set) are carved out of 16 KB pages taken from a few large system blocks; each
// size keeps a lock-free free stack, and a block's size comes from the header of the
// 16 KB page that holds it, so blocks carry no header of their own. Any thread may
// allocate and free without a lock; only growing a size (one mutex per size) and adding
// a large block (the allocator's mutex) lock. Pages are never returned while the
// allocator lives. A request it cannot serve yields null and the caller uses its heap.

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/threads/AtomicStack.h"
#include "runtime/threads/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class BucketAllocator final : public BaseAllocator
{
public:
    static constexpr int kPageSize = 16384;
    static constexpr int kPageHeaderSize = 16;

    // The free blocks and counters of one block size.
    struct alignas(16) Buckets
    {
        AtomicStack freeStack;
        std::atomic<std::int32_t> usedCount{0};
        std::atomic<std::int32_t> growCount{0};
        std::atomic<std::int32_t> peakUsedCount{0};
        std::atomic<std::int32_t> enabled{1};
        std::int32_t bucketSize = 0;
        std::int32_t realBucketSize = 0;
        Mutex mutex;
    };

    // One large system block and its first 16 KB boundary.
    struct LargeBlock
    {
        char* start;
        char* end;
        char* firstPage;
    };

    // bucketGranularity: a power of two; bucketCount sizes of granularity × (i + 1) bytes;
    // maxLargeBlocks at most 255. Takes the first large block at once; when that fails the
    // allocator serves nothing.
    BucketAllocator(const char* name, int bucketGranularity, int bucketCount, int largeBlockSize, int maxLargeBlocks);
    // Returns every large block to the system.
    ~BucketAllocator() override;

    // Null for align above 16, size above the largest bucket, or a size that cannot grow.
    void* Allocate(std::size_t size, int align) override;
    void* Reallocate(void* ptr, std::size_t size, int align) override;
    // The block must be this allocator's (not checked).
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    // The bucket size of the block's page; 0 outside the large blocks.
    std::size_t GetPtrSize(const void* ptr) const override;

    std::size_t GetAllocatedMemorySize() const override;
    std::size_t GetReservedMemorySize() const override;
    std::size_t GetPeakAllocatedMemorySize() const override;
    std::size_t GetBookKeepingMemorySize() const override { return 0; }

    int GetBucketGranularity() const { return m_BucketGranularity; }
    int GetLargestBucketSize() const { return m_MaxBucketSize; }
    int GetBucketCount() const { return m_BucketCount; }
    int GetLargeBlockCount() const { return m_LargeBlockCount.load(std::memory_order_acquire); }
    // Tests and statistics.
    const Buckets* GetBuckets(int index) const { return m_Buckets[index]; }

    bool AddLargeBlock();
    bool AddMoreBuckets(Buckets* buckets);
    // Carves an arbitrary block into blocks of size, like a page.
    void AddBlockToBuckets(Buckets* buckets, void* block, int size);
    static int GetRealBucketSize(int size) { return (size + 15) & ~15; }

private:
    Buckets* BucketsForSize(std::size_t size) const
    {
        const std::size_t index = size == 0 ? 0 : (size - 1) >> m_BucketGranularityShift;
        return m_Buckets[index];
    }
    static std::int32_t PageBucketSize(const void* ptr)
    {
        const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(ptr) & ~static_cast<std::uintptr_t>(kPageSize - 1);
        return *reinterpret_cast<const std::int32_t*>(page);
    }
    void CarvePage(Buckets* buckets, char* page);

    std::int32_t m_BucketGranularity;
    std::int32_t m_BucketGranularityShift;
    std::int32_t m_MaxBucketSize;
    std::int32_t m_LargeBlockSize;
    LargeBlock* m_LargeBlocks = nullptr;
    std::atomic<std::int32_t> m_LargeBlockCount{0};
    // Bits 0 to 7: the large block being carved; the rest: offset of the next page.
    std::atomic<std::uint32_t> m_PageCursor{0};
    std::int32_t m_MaxLargeBlocks;
    std::int32_t m_BucketCount;
    Buckets** m_Buckets = nullptr;
    Mutex m_Mutex;
};
