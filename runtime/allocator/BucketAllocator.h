#pragma once
// Lock-free small blocks. Fixed-size blocks (up to the largest bucket, 128 bytes in the
// engine's set) are carved out of 16 KB pages taken from a few large system blocks, and a
// block's size comes from the header of the 16 KB page that holds it, so blocks carry no
// header of their own. Pages are never returned while the allocator lives. A request it
// cannot serve yields null and the caller uses its heap.
//
// Every thread allocates and frees through a cache of its own (per size: a list being
// used and one full batch in reserve), so the common request touches no memory that
// another thread writes: no lock, no atomic read-modify-write. Caches trade whole batches
// with each size's shared lock-free stack of full batches; only growing a size (one mutex
// per size) and adding a large block (the allocator's mutex) lock. A block may be freed
// on any thread: it joins that thread's cache. A thread's cache goes back to the shared
// stacks when the thread ends (or calls ThreadCleanup); the allocator's destruction
// detaches every cache. Threads that have ended, and allocators beyond the number that
// can have caches at once, share one cache under a mutex.
//
// Statistics: each cache counts what was allocated and freed through it and reports to
// the shared counters whenever it trades a batch; the statistics add the caches' counts,
// so they are exact whenever no thread is allocating.

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/allocator/MemoryPoisoning.h"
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
    // Allocators that can have per-thread caches at the same time.
    static constexpr int kCacheSlots = 16;
    // A batch holds about this many bytes of blocks (8 to 64 blocks).
    static constexpr int kBatchBytes = 4096;

    // A free block as the allocator links it: word 0 chains the blocks of a batch or of a
    // cache's list, word 1 links the first blocks of the batches on a shared stack.
    struct FreeBlock
    {
        FreeBlock* next;
        FreeBlock* nextBatch;
    };
    // The links live in free (poisoned) blocks; a stale popper reads the link of a block that
    // its new owner may be writing, which the failing swap then discards.
    struct BatchLinks
    {
        static void SetNext(FreeBlock* block, FreeBlock* next);
        static FreeBlock* PeekNext(const FreeBlock* block);
    };
    using BatchStack = BasicAtomicStack<FreeBlock, BatchLinks>;

    // The shared state of one block size.
    struct alignas(64) Buckets
    {
        // Full batches of free blocks, batchSize blocks each.
        BatchStack batches;
        // Blocks handed out, as far as the caches have reported them.
        std::atomic<std::int32_t> usedCount{0};
        std::atomic<std::int32_t> growCount{0};
        std::atomic<std::int32_t> peakUsedCount{0};
        std::atomic<std::int32_t> enabled{1};
        std::int32_t bucketSize = 0;
        std::int32_t realBucketSize = 0;
        std::int32_t batchSize = 0;
        Mutex mutex;
#if defined(PLX_ADDRESS_SANITIZER)
        // Freed blocks of this size still held back; the used count leaves them out.
        std::atomic<std::int32_t> quarantinedCount{0};
#endif
    };

    // A cache of one thread (or the shared one) for one allocator; defined with the code.
    struct ThreadCache;
    struct CacheBin;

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
    // Returns every large block to the system. No thread may use the allocator any more;
    // the caches other threads still hold for it are detached and dropped.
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
    // Returns the calling thread's cache to the shared stacks.
    void ThreadCleanup() override;
    // Sanitizer builds hold freed blocks back a while before reusing them; this hands them
    // back at once (for callers that check reuse). Nothing in other builds.
    void FlushQuarantine();

    // A block of this allocator given a new size: kept when its bucket holds the size, else
    // moved to a block of another bucket or, failing that or for a request the buckets do
    // not take, to fallback's Allocate (when fallback is given); the old bucket's bytes come
    // along and the old block goes back to its bucket. Null, with the old block kept, when
    // no new block can be had.
    void* ReallocateBlock(void* ptr, std::size_t size, int align, BaseAllocator* fallback);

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
    // Blocks of a size handed out and not freed, the caches' counts included.
    int GetBucketUsedCount(int index) const;
    // Whether the allocator has per-thread caches (false beyond kCacheSlots allocators).
    bool HasThreadCaches() const { return m_CacheSlot < kCacheSlots; }
    // At a thread's end: each of the thread's caches goes back to its allocator.
    static void ReleaseThreadCaches();

    bool AddLargeBlock();
    // Carves one more page for the size; its first blocks go to receiver (an empty list)
    // when one is given, the rest to the shared stack as full batches.
    bool AddMoreBuckets(Buckets* buckets, CacheBin* receiver = nullptr);
    // Carves an arbitrary block into blocks of the size, like a page.
    void AddBlockToBuckets(Buckets* buckets, void* block, int size);
    // A block's slot: its size rounded to 16, and the redzone in sanitizer builds.
    static constexpr int GetRealBucketSize(int size)
    {
        return ((size + 15) & ~15) + static_cast<int>(memorypoisoning::kRedzoneSize);
    }

private:
    int BucketIndex(std::size_t size) const
    {
        return size == 0 ? 0 : static_cast<int>((size - 1) >> m_BucketGranularityShift);
    }
    static std::int32_t PageBucketSize(const void* ptr);
    // Splits count blocks from first into full batches for the shared stack; the first ones
    // (count mod the batch size, else one batch) go to receiver or are freed into a cache.
    void CarveBlocks(Buckets* buckets, char* first, int count, CacheBin* receiver);
    // The calling thread's cache, made on first use; null when the thread has no cache (it
    // has ended, the allocator has no slot, or the cache cannot be allocated).
    ThreadCache* AcquireCache();
    ThreadCache* CurrentCache() const;
    void* AllocateSlow(std::size_t size, int index);
    // A freed block of the size back to the caller's cache.
    void Release(FreeBlock* block, int index);
    void DeallocateSlow(FreeBlock* block, int index);
    // Fills an empty list: the reserve batch, a batch of the shared stack, the shared
    // cache's blocks, a new page. False when the size cannot grow.
    bool Refill(CacheBin& bin, Buckets* buckets, bool shared);
    bool Grow(Buckets* buckets, CacheBin& bin);
    void FreeIntoCache(FreeBlock* block, int index);
    // Under the registry lock: the cache's blocks back to the shared stacks and the shared
    // cache, its counts to the shared counters, and the cache out of the list.
    void ReleaseCache(ThreadCache* cache);
    void InitializeCache(ThreadCache* cache);
    // The sum of a count over every cache of the allocator, under the registry lock.
    template <class TCount>
    std::int64_t SumOverCaches(int index, TCount count) const;

    std::int32_t m_BucketGranularity;
    std::int32_t m_BucketGranularityShift;
    std::int32_t m_MaxBucketSize;
    std::int32_t m_LargeBlockSize;
    LargeBlock* m_LargeBlocks = nullptr;
    std::atomic<std::int32_t> m_LargeBlockCount{0};
    std::int32_t m_MaxLargeBlocks;
    std::int32_t m_BucketCount;
    Buckets** m_Buckets = nullptr;
    // The index of this allocator's entry in each thread's cache table; kCacheSlots when it
    // has none.
    int m_CacheSlot = kCacheSlots;
    // Every thread cache of this allocator, under the registry lock.
    ThreadCache* m_Caches = nullptr;
    ThreadCache* m_SharedCache = nullptr;
    Mutex m_SharedCacheMutex;
    Mutex m_Mutex;
    // Bits 0 to 7: the large block being carved; the rest: offset of the next page.
    std::atomic<std::uint32_t> m_PageCursor{0};
#if defined(PLX_ADDRESS_SANITIZER)
    struct QuarantinedBlock
    {
        FreeBlock* block;
        int index;
    };
    memorypoisoning::Quarantine<QuarantinedBlock> m_Quarantine;
    Mutex m_QuarantineMutex;
#endif
};
