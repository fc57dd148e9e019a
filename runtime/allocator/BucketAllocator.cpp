/*
 * Serves small blocks by size class: blocks are carved from pages cut out of large blocks from
 * MemoryManager::LowLevelAllocate, and each page begins with its bucket size, so a freed pointer
 * finds its class through its page. Free blocks move between a bin per size in the calling
 * thread's cache, a per-size stack of full batches shared by all threads, and a mutex-guarded
 * shared cache for threads without a cache. Allocate and Deallocate use the thread's bin inline;
 * an empty or full bin trades whole batches with the shared stack, and Grow carves a fresh page.
 * Usage counts kept per bin are folded into shared counters on those trades.
 */
#include "runtime/allocator/BucketAllocator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemoryManager.h"
#include "runtime/allocator/MemoryPoisoning.h"

#include <cstring>
#include <new>

using memorypoisoning::LoadUnchecked;
using memorypoisoning::StoreUnchecked;

// One size in one cache. The list being used holds count blocks; the reserve is a full
// batch or null, so a thread that frees and allocates around a batch boundary does not
// trade with the shared stack every time.
struct BucketAllocator::CacheBin
{
    // Free blocks linked through next; count says how many there are, and it never exceeds
    // batchSize.
    FreeBlock* current = nullptr;
    // Either null or exactly batchSize blocks chained by next, ready to become current without
    // touching the shared stack.
    FreeBlock* reserve = nullptr;
    std::int32_t count = 0;
    // Copied from the bucket by InitializeCache. A full list and a batch on the shared stack both
    // hold this many blocks.
    std::int32_t batchSize = 0;
    // Allocations minus frees through this bin since it last reported to the shared
    // counters, and the highest value that reached. Written only by the bin's owner; read
    // by the statistics on any thread.
    std::atomic<std::int32_t> net{0};
    std::atomic<std::int32_t> netPeak{0};
};

// On cache lines of its own: only its thread writes it.
struct alignas(64) BucketAllocator::ThreadCache
{
    // Null once the allocator is gone (or before the cache is first used).
    std::atomic<BucketAllocator*> owner{nullptr};
    // The owner's list of caches, under the registry lock.
    ThreadCache* previous = nullptr;
    ThreadCache* next = nullptr;
    // The number of CacheBin records laid out right after this header in the same allocation.
    int binCount = 0;
    // The unaligned start of that allocation, which LowLevelFree needs back together with
    // memorySize.
    void* memory = nullptr;
    std::size_t memorySize = 0;

    // alignas(64) makes sizeof(ThreadCache) a multiple of 64, so the bins start on a cache line
    // right after the header.
    CacheBin* Bins() { return reinterpret_cast<CacheBin*>(this + 1); }
};

namespace
{
using ThreadCache = BucketAllocator::ThreadCache;
using CacheBin = BucketAllocator::CacheBin;
using FreeBlock = BucketAllocator::FreeBlock;

// Each thread's cache for each allocator slot; the entry past the last is never written,
// so an allocator without a slot reads null there. The engine's libraries are linked into
// the executable, which allows the initial-exec model.
constinit thread_local ThreadCache* t_Caches[BucketAllocator::kCacheSlots + 1]
    __attribute__((tls_model("initial-exec"))) = {};
// Set once the thread's caches have gone back at its end: what it frees afterwards (in
// later thread-local destructors) goes to the shared caches.
constinit thread_local bool t_ThreadEnded __attribute__((tls_model("initial-exec"))) = false;

// Armed with the thread's first cache; its destruction at the thread's end returns them.
struct ThreadExitHook
{
    // Set by AcquireCache, so a thread that never had a cache skips the release.
    bool armed = false;
    ~ThreadExitHook()
    {
        if (armed)
            BucketAllocator::ReleaseThreadCaches();
    }
};
// Its destructor runs when the thread exits, as for any thread_local object that has one.
thread_local ThreadExitHook t_ExitHook;

// Bit i is set while a live allocator holds slot i; the allocator's destructor clears its bit.
std::atomic<std::uint32_t> s_UsedCacheSlots{0};

// Claims the lowest free slot: with slots 0 to 2 taken, the lowest free bit is 3. When none are
// free, kCacheSlots is returned; t_Caches[kCacheSlots] stays null, so that allocator serves every
// thread from its shared cache.
int ClaimCacheSlot()
{
    constexpr std::uint32_t kAllSlots = (std::uint32_t(1) << BucketAllocator::kCacheSlots) - 1;
    std::uint32_t used = s_UsedCacheSlots.load(std::memory_order_relaxed);
    for (;;)
    {
        const std::uint32_t free = ~used & kAllSlots;
        if (free == 0)
            return BucketAllocator::kCacheSlots;
        const int slot = __builtin_ctz(free);
        // On failure compare_exchange_weak reloads used, so the loop retries with the current
        // mask, also after a spurious failure.
        if (s_UsedCacheSlots.compare_exchange_weak(used, used | (std::uint32_t(1) << slot), std::memory_order_acq_rel))
            return slot;
    }
}

// Guards every allocator's list of caches and the caches' ownership. Never destroyed:
// threads may end after the process's static objects are gone.
Mutex& RegistryMutex()
{
    // Function-local static initialisation is thread-safe, so concurrent first callers get the
    // same Mutex. Placement new into raw storage registers no destructor for it.
    alignas(Mutex) static unsigned char s_Storage[sizeof(Mutex)];
    static Mutex* s_Mutex = new (s_Storage) Mutex();
    return *s_Mutex;
}

ThreadCache* NewCache(int binCount)
{
    // The 64 spare bytes let the start be rounded up to a cache line: an allocation at 0x1010 puts
    // the cache at 0x1040 and skips 48 bytes.
    const std::size_t size = sizeof(ThreadCache) + sizeof(CacheBin) * static_cast<std::size_t>(binCount) + 64;
    void* memory = MemoryManager::LowLevelAllocate(size);
    if (memory == nullptr)
        return nullptr;
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(memory) + 63) & ~std::uintptr_t(63);
    ThreadCache* cache = new (reinterpret_cast<void*>(aligned)) ThreadCache();
    cache->binCount = binCount;
    cache->memory = memory;
    cache->memorySize = size;
    for (int i = 0; i < binCount; ++i)
        new (&cache->Bins()[i]) CacheBin();
    return cache;
}

void DeleteCache(ThreadCache* cache)
{
    // memory and size live inside the cache, so they are read before its destructor runs.
    void* memory = cache->memory;
    const std::size_t size = cache->memorySize;
    for (int i = 0; i < cache->binCount; ++i)
        cache->Bins()[i].~CacheBin();
    cache->~ThreadCache();
    MemoryManager::LowLevelFree(memory, size);
}

// The list's first block; the list must not be empty.
inline FreeBlock* TakeBlock(CacheBin& bin)
{
    // Links live inside free blocks, which Poison has marked, so they are read and written through
    // LoadUnchecked and StoreUnchecked.
    FreeBlock* block = bin.current;
    bin.current = LoadUnchecked<FreeBlock*>(&block->next);
    --bin.count;
    return block;
}

// The list must have room.
inline void PutBlock(CacheBin& bin, FreeBlock* block)
{
    StoreUnchecked(&block->next, bin.current);
    bin.current = block;
    ++bin.count;
}

inline void CountAllocation(CacheBin& bin)
{
    // A plain load and store instead of fetch_add. One thread writes a bin at a time: its owner,
    // or a holder of the shared cache mutex. Other threads only read the bin for statistics.
    const std::int32_t net = bin.net.load(std::memory_order_relaxed) + 1;
    bin.net.store(net, std::memory_order_relaxed);
    if (net > bin.netPeak.load(std::memory_order_relaxed))
        bin.netPeak.store(net, std::memory_order_relaxed);
}

inline void CountFree(CacheBin& bin)
{
    bin.net.store(bin.net.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

// Raises peak to value unless it is already higher. A failed exchange refreshes seen, and the loop
// ends once seen is at least value or the store succeeds.
void RaiseTo(std::atomic<std::int32_t>& peak, std::int32_t value)
{
    std::int32_t seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed))
    {
    }
}

// The bin's counts move to the shared counters. The peak it reached is measured against
// the shared count as it stands, which is exact while no other thread allocates this size.
void ReportCounts(CacheBin& bin, BucketAllocator::Buckets* buckets)
{
    // For example, with a shared count of 100, bin net 5 and bin peak 8, the shared count becomes
    // 105 and the shared peak becomes at least 108.
    const std::int32_t net = bin.net.load(std::memory_order_relaxed);
    const std::int32_t peak = bin.netPeak.load(std::memory_order_relaxed);
    if (net == 0 && peak == 0)
        return;
    const std::int32_t before = buckets->usedCount.fetch_add(net, std::memory_order_relaxed);
    RaiseTo(buckets->peakUsedCount, before + peak);
    // Zeroed so that the same activity is not reported twice. The unreported nets and peaks are
    // what the statistics add through SumOverCaches.
    bin.net.store(0, std::memory_order_relaxed);
    bin.netPeak.store(0, std::memory_order_relaxed);
}

// Frees a block into a bin; a full list becomes the reserve, and a reserve already there
// goes to the shared stack.
void PutOrSpill(CacheBin& bin, BucketAllocator::Buckets* buckets, FreeBlock* block)
{
    // For example, with batchSize 32, 32 blocks listed and a reserve present: the reserve goes to
    // the shared stack, the 32 blocks become the reserve, and the freed block starts a list of 1.
    if (bin.count == bin.batchSize)
    {
        if (bin.reserve != nullptr)
        {
            // Counts are reported whenever a batch leaves for the shared stack, as Refill does
            // before it takes one.
            ReportCounts(bin, buckets);
            buckets->batches.Push(bin.reserve);
        }
        bin.reserve = bin.current;
        bin.current = nullptr;
        bin.count = 0;
    }
    PutBlock(bin, block);
}

// Moves every block of one bin into another, empty one.
void MoveBlocks(CacheBin& from, CacheBin& to)
{
    // The lists in to are overwritten, not merged, so to must be empty.
    to.current = from.current;
    to.count = from.count;
    to.reserve = from.reserve;
    from.current = from.reserve = nullptr;
    from.count = 0;
}
} // namespace

// nextBatch chains full batches on the shared stack, while next chains the blocks within one
// batch, so each popped batch is a complete list.
void BucketAllocator::BatchLinks::SetNext(FreeBlock* block, FreeBlock* next)
{
    StoreUnchecked(&block->nextBatch, next);
}

// A volatile read, exempt from thread and address sanitizer checks; the block it reads is a free
// block that Poison has marked.
__attribute__((no_sanitize_thread)) PLX_NO_SANITIZE_ADDRESS BucketAllocator::FreeBlock*
BucketAllocator::BatchLinks::PeekNext(const FreeBlock* block)
{
    return *static_cast<FreeBlock* const volatile*>(&block->nextBatch);
}

// Rounds the pointer down to its page start and reads the bucket size that AddMoreBuckets wrote
// there. The mask needs kPageSize to be a power of two, and the result means something only for
// blocks this allocator handed out.
[[gnu::always_inline]] inline std::int32_t BucketAllocator::PageBucketSize(const void* ptr)
{
    const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(ptr) & ~static_cast<std::uintptr_t>(kPageSize - 1);
    return LoadUnchecked<std::int32_t>(reinterpret_cast<const void*>(page));
}

// The large-block limit is capped at 255 because the page cursor keeps a large block's index in
// its low 8 bits.
BucketAllocator::BucketAllocator(const char* name, int bucketGranularity, int bucketCount, int largeBlockSize,
                                 int maxLargeBlocks)
    : BaseAllocator(name), m_BucketGranularity(bucketGranularity), m_BucketGranularityShift(0),
      m_MaxBucketSize(bucketGranularity * bucketCount), m_LargeBlockSize(largeBlockSize),
      m_MaxLargeBlocks(maxLargeBlocks < 255 ? maxLargeBlocks : 255), m_BucketCount(bucketCount)
{
    // The smallest shift whose power of two reaches the granularity: 16 gives 4, and 24 gives 5.
    while ((1 << m_BucketGranularityShift) < bucketGranularity)
        m_BucketGranularityShift++;

    m_Buckets = static_cast<Buckets**>(PLX_MALLOC(kMemDynamicArray, sizeof(Buckets*) * bucketCount));
    bool ready = m_Buckets != nullptr;
    for (int i = 0; ready && i < bucketCount; ++i)
    {
        void* memory = PLX_MALLOC_ALIGNED(kMemDefault, sizeof(Buckets), alignof(Buckets));
        m_Buckets[i] = memory != nullptr ? new (memory) Buckets() : nullptr;
        if (m_Buckets[i] == nullptr)
        {
            // The remaining entries are nulled so that the destructor and the statistics skip
            // them.
            for (int j = i; j < bucketCount; ++j)
                m_Buckets[j] = nullptr;
            ready = false;
            break;
        }
        Buckets& buckets = *m_Buckets[i];
        // Bucket i holds sizes up to granularity times (i + 1): with a granularity of 16, bucket 0
        // is 16 bytes and bucket 3 is 64.
        buckets.bucketSize = bucketGranularity * (i + 1);
        buckets.realBucketSize = GetRealBucketSize(buckets.bucketSize);
        // Blocks per batch are kBatchBytes divided by the real block size, clamped to 32..128: a
        // quotient of 10 gives 32, and a quotient of 500 gives 128.
        const int batch = kBatchBytes / buckets.realBucketSize;
        buckets.batchSize = batch < 32 ? 32 : batch > 128 ? 128 : batch;
    }

    if (ready)
    {
        // At least one entry, so the request is never for 0 bytes.
        m_LargeBlocks = static_cast<LargeBlock*>(
            PLX_MALLOC(kMemDefault, sizeof(LargeBlock) * (m_MaxLargeBlocks > 0 ? m_MaxLargeBlocks : 1)));
        m_SharedCache = NewCache(bucketCount);
        // The first large block is taken now; AddLargeBlock also points the page cursor at it.
        ready = m_LargeBlocks != nullptr && m_SharedCache != nullptr && AddLargeBlock();
    }
    if (ready)
    {
        InitializeCache(m_SharedCache);
        m_CacheSlot = ClaimCacheSlot();
    }
    else if (m_Buckets != nullptr)
    {
        // Serve nothing: every request falls through to the caller's heap.
        for (int i = 0; i < bucketCount; ++i)
            if (m_Buckets[i] != nullptr)
                m_Buckets[i]->enabled.store(0);
    }
}

// Detaches every thread's cache by nulling its owner under the registry lock. The caches stay in
// their threads' slots, and those threads replace or delete them later. Blocks still held in them
// lie in the large blocks freed below.
BucketAllocator::~BucketAllocator()
{
    {
        Mutex::AutoLock lock(RegistryMutex());
        for (ThreadCache* cache = m_Caches; cache != nullptr;)
        {
            ThreadCache* next = cache->next;
            cache->owner.store(nullptr, std::memory_order_relaxed);
            cache->previous = cache->next = nullptr;
            cache = next;
        }
        m_Caches = nullptr;
    }
    // Freeing the slot lets a later allocator take it; a cache this allocator left there is then
    // recognised by its null owner.
    if (m_CacheSlot < kCacheSlots)
        s_UsedCacheSlots.fetch_and(~(std::uint32_t(1) << m_CacheSlot), std::memory_order_acq_rel);
    if (m_SharedCache != nullptr)
        DeleteCache(m_SharedCache);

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
        {
            // Unpoisoned first, so whoever gets this memory next is not flagged.
            memorypoisoning::Unpoison(m_LargeBlocks[i].start, static_cast<std::size_t>(m_LargeBlockSize));
            MemoryManager::LowLevelFree(m_LargeBlocks[i].start, static_cast<std::size_t>(m_LargeBlockSize));
        }
        PLX_FREE(kMemDefault, m_LargeBlocks);
    }
}

// Must not run concurrently: the constructor runs it alone, and AddMoreBuckets holds m_Mutex.
// Returns false at m_MaxLargeBlocks or when the low-level allocation fails.
bool BucketAllocator::AddLargeBlock()
{
    const int index = m_LargeBlockCount.load(std::memory_order_acquire);
    if (index >= m_MaxLargeBlocks)
        return false;
    char* start = static_cast<char*>(MemoryManager::LowLevelAllocate(static_cast<std::size_t>(m_LargeBlockSize)));
    if (start == nullptr)
        return false;
    // The whole block starts poisoned; blocks are unpoisoned as they are handed out.
    memorypoisoning::Poison(start, static_cast<std::size_t>(m_LargeBlockSize));
    // Pages start on a kPageSize boundary, so PageBucketSize finds a page's header by masking a
    // pointer.
    const std::uintptr_t first =
        (reinterpret_cast<std::uintptr_t>(start) + (kPageSize - 1)) & ~static_cast<std::uintptr_t>(kPageSize - 1);
    m_LargeBlocks[index] = LargeBlock{start, start + m_LargeBlockSize, reinterpret_cast<char*>(first)};
    // Counted before the cursor points into it, so a block carved from it and freed at
    // once is already recognised as the allocator's.
    m_LargeBlockCount.fetch_add(1, std::memory_order_acq_rel);
    // The exchange is retried until it lands, replacing whatever the cursor holds with kPageSize
    // as the offset and the new block's index in the low 8 bits.
    std::uint32_t cursor = m_PageCursor.load(std::memory_order_relaxed);
    while (!m_PageCursor.compare_exchange_weak(
        cursor, static_cast<std::uint32_t>(kPageSize) | static_cast<std::uint32_t>(index), std::memory_order_acq_rel))
    {
    }
    return true;
}

// Splits count consecutive blocks of realBucketSize bytes, starting at first, into a head list and
// full batches.
void BucketAllocator::CarveBlocks(Buckets* buckets, char* first, int count, CacheBin* receiver)
{
    if (count <= 0)
        return;
    const int real = buckets->realBucketSize;
    const int batch = buckets->batchSize;
    auto blockAt = [&](int i) { return reinterpret_cast<FreeBlock*>(first + static_cast<std::ptrdiff_t>(i) * real); };
    auto chain = [&](int from, int to)
    {
        for (int i = from; i + 1 < to; ++i)
            StoreUnchecked(&blockAt(i)->next, blockAt(i + 1));
        StoreUnchecked(&blockAt(to - 1)->next, static_cast<FreeBlock*>(nullptr));
    };

    // The first blocks (what does not make a full batch, or one batch), so that a fresh
    // page hands out its blocks in address order.
    const int head = count % batch != 0 ? count % batch : batch;
    // For example, 100 blocks in batches of 32 give a head of 4 and three batches, while 64 blocks
    // give a head of 32 and one batch. A receiver gets the head as its list, replacing what it
    // held, so it must be empty; without a receiver, each head block is freed into the calling
    // thread's cache.
    if (receiver != nullptr)
    {
        chain(0, head);
        receiver->current = blockAt(0);
        receiver->count = head;
    }
    else
    {
        const int index = BucketIndex(static_cast<std::size_t>(buckets->bucketSize));
        for (int i = 0; i < head; ++i)
            FreeIntoCache(blockAt(i), index);
    }

    // The full batches, lowest first, in one push.
    FreeBlock* firstBatch = nullptr;
    FreeBlock* lastBatch = nullptr;
    // Each batch's blocks are chained by next and end in null, and the batches are linked by
    // nextBatch, so the whole run is pushed with one PushAll.
    for (int start = head; start < count; start += batch)
    {
        chain(start, start + batch);
        if (lastBatch != nullptr)
            StoreUnchecked(&lastBatch->nextBatch, blockAt(start));
        else
            firstBatch = blockAt(start);
        lastBatch = blockAt(start);
    }
    if (firstBatch != nullptr)
        buckets->batches.PushAll(firstBatch, lastBatch);
}

void BucketAllocator::AddBlockToBuckets(Buckets* buckets, void* block, int size)
{
    // Only whole blocks are used: 1000 bytes at a real size of 48 give 20 blocks and leave 40
    // bytes idle.
    CarveBlocks(buckets, static_cast<char*>(block), size / buckets->realBucketSize, nullptr);
}

bool BucketAllocator::AddMoreBuckets(Buckets* buckets, CacheBin* receiver)
{
    // One fetch_add claims the next page without a lock; value is the cursor after the add.
    const std::uint32_t value = m_PageCursor.fetch_add(kPageSize, std::memory_order_acq_rel) + kPageSize;
    // The low 8 bits are the large block's index, so adding kPageSize must leave them untouched.
    const int index = static_cast<int>(value & 0xFF);
    if (value < static_cast<std::uint32_t>(m_LargeBlockSize))
    {
        // value minus kPageSize, with the index bits cleared, is the claimed page's offset from
        // firstPage.
        char* page = m_LargeBlocks[index].firstPage + ((value - kPageSize) & ~0xFFu);
        // Grow compares this count before and after taking the bucket lock to tell that another
        // thread grew the size while it waited.
        buckets->growCount.fetch_add(1, std::memory_order_acq_rel);
        // The page header holds the bucket size that Deallocate and GetPtrSize read through
        // PageBucketSize.
        StoreUnchecked(page, buckets->bucketSize);
        CarveBlocks(buckets, page + kPageHeaderSize, (kPageSize - kPageHeaderSize) / buckets->realBucketSize,
                    receiver);
        return true;
    }

    // This large block is used up.
    Mutex::AutoLock lock(m_Mutex);
    // Threads that overran the same exhausted block queue here. Only the first to arrive adds a
    // new block; the rest see a changed index and retry.
    if (static_cast<int>(m_PageCursor.load(std::memory_order_acquire) & 0xFF) != index)
        return true; // another thread switched to a new block meanwhile
    // Returning true without blocks makes Refill loop and claim a page from the new block.
    if (AddLargeBlock())
        return true;
    // No large block is left: this size is disabled, and Grow fails for it from now on.
    int expected = 1;
    buckets->enabled.compare_exchange_strong(expected, 0);
    return false;
}

// ---- Caches -----------------------------------------------------------------------------

void BucketAllocator::InitializeCache(ThreadCache* cache)
{
    // Resets each bin, including those of a reused cache whose lists point into a destroyed
    // allocator's memory, then marks the cache as this allocator's.
    for (int i = 0; i < m_BucketCount; ++i)
    {
        CacheBin& bin = cache->Bins()[i];
        bin.current = bin.reserve = nullptr;
        bin.count = 0;
        bin.batchSize = m_Buckets[i]->batchSize;
        bin.net.store(0, std::memory_order_relaxed);
        bin.netPeak.store(0, std::memory_order_relaxed);
    }
    cache->owner.store(this, std::memory_order_relaxed);
}

// On every request: kept inline.
[[gnu::always_inline]] inline BucketAllocator::ThreadCache* BucketAllocator::CurrentCache() const
{
    // The owner check rejects a cache left in this slot by an allocator that has since been
    // destroyed.
    ThreadCache* cache = t_Caches[m_CacheSlot];
    return cache != nullptr && cache->owner.load(std::memory_order_relaxed) == this ? cache : nullptr;
}

BucketAllocator::ThreadCache* BucketAllocator::AcquireCache()
{
    // No slot, or the thread's caches have already been handed back: the caller falls back to the
    // shared cache.
    if (m_CacheSlot >= kCacheSlots || t_ThreadEnded)
        return nullptr;
    ThreadCache* cache = t_Caches[m_CacheSlot];
    if (cache != nullptr && cache->owner.load(std::memory_order_relaxed) == this)
        return cache;

    // The slot holds nothing, or the detached cache of an allocator that is gone. The hook is
    // armed outside the lock: its first use registers with the runtime, which takes locks of
    // its own.
    t_ExitHook.armed = true;
    Mutex::AutoLock lock(RegistryMutex());
    // A detached cache with fewer bins than this allocator needs is freed; one with enough bins is
    // reused.
    if (cache != nullptr && cache->binCount < m_BucketCount)
    {
        DeleteCache(cache);
        cache = nullptr;
        t_Caches[m_CacheSlot] = nullptr;
    }
    if (cache == nullptr)
    {
        cache = NewCache(m_BucketCount);
        if (cache == nullptr)
            return nullptr;
    }
    InitializeCache(cache);
    cache->previous = nullptr;
    // Linked at the head of this allocator's list while the registry lock is held, so the
    // destructor and SumOverCaches, which take the same lock, see it.
    cache->next = m_Caches;
    if (m_Caches != nullptr)
        m_Caches->previous = cache;
    m_Caches = cache;
    t_Caches[m_CacheSlot] = cache;
    return cache;
}

// The caller holds the registry lock. Every block goes back: counts are reported first, a reserve
// and a full list go to the shared stack as batches, and a partial list goes block by block into
// the shared cache's bin. The cache is then unlinked and detached.
void BucketAllocator::ReleaseCache(ThreadCache* cache)
{
    for (int i = 0; i < m_BucketCount; ++i)
    {
        CacheBin& bin = cache->Bins()[i];
        Buckets* buckets = m_Buckets[i];
        ReportCounts(bin, buckets);
        if (bin.reserve != nullptr)
            buckets->batches.Push(bin.reserve);
        bin.reserve = nullptr;
        if (bin.count == bin.batchSize)
        {
            buckets->batches.Push(bin.current);
            bin.current = nullptr;
            bin.count = 0;
        }
        if (bin.count > 0)
        {
            // Not a full batch: the blocks wait in the shared cache.
            Mutex::AutoLock lock(m_SharedCacheMutex);
            CacheBin& shared = m_SharedCache->Bins()[i];
            while (bin.count > 0)
                PutOrSpill(shared, buckets, TakeBlock(bin));
        }
    }
    if (cache->previous != nullptr)
        cache->previous->next = cache->next;
    else
        m_Caches = cache->next;
    if (cache->next != nullptr)
        cache->next->previous = cache->previous;
    cache->previous = cache->next = nullptr;
    cache->owner.store(nullptr, std::memory_order_relaxed);
}

// Frees the calling thread's cache for this allocator; its blocks are handed back only if the
// cache still belongs to this allocator.
void BucketAllocator::ThreadCleanup()
{
    if (m_CacheSlot >= kCacheSlots || t_Caches[m_CacheSlot] == nullptr)
        return;
    Mutex::AutoLock lock(RegistryMutex());
    ThreadCache* cache = t_Caches[m_CacheSlot];
    t_Caches[m_CacheSlot] = nullptr;
    if (cache->owner.load(std::memory_order_relaxed) == this)
        ReleaseCache(cache);
    DeleteCache(cache);
}

// Run by the exit hook, covering every allocator at once. t_ThreadEnded is set before any cache
// goes, so later frees on this thread, from other thread_local destructors, go to the shared
// caches.
void BucketAllocator::ReleaseThreadCaches()
{
    Mutex::AutoLock lock(RegistryMutex());
    t_ThreadEnded = true;
    for (int slot = 0; slot < kCacheSlots; ++slot)
    {
        ThreadCache* cache = t_Caches[slot];
        if (cache == nullptr)
            continue;
        t_Caches[slot] = nullptr;
        if (BucketAllocator* owner = cache->owner.load(std::memory_order_relaxed))
            owner->ReleaseCache(cache);
        DeleteCache(cache);
    }
}

// growCount is read before waiting for the bucket lock. A change means another thread added a
// page, so true is returned and Refill pops again.
bool BucketAllocator::Grow(Buckets* buckets, CacheBin& bin)
{
    if (buckets->enabled.load(std::memory_order_acquire) == 0)
        return false;
    const std::int32_t grown = buckets->growCount.load(std::memory_order_acquire);
    Mutex::AutoLock lock(buckets->mutex);
    // Another thread may have grown this size (or found it exhausted) while we waited.
    if (grown != buckets->growCount.load(std::memory_order_acquire) ||
        buckets->enabled.load(std::memory_order_acquire) == 0)
        return true;
    return AddMoreBuckets(buckets, &bin);
}

// Called with bin empty. Sources in order: the bin's own reserve, a batch from the shared stack,
// leftovers in the shared cache, then a fresh page. Returns false when the size cannot grow.
bool BucketAllocator::Refill(CacheBin& bin, Buckets* buckets, bool shared)
{
    if (bin.reserve != nullptr)
    {
        bin.current = bin.reserve;
        bin.reserve = nullptr;
        bin.count = bin.batchSize;
        return true;
    }
    // Counts are reported before trading with the shared stack, as PutOrSpill does when it pushes.
    ReportCounts(bin, buckets);
    const int index = BucketIndex(static_cast<std::size_t>(buckets->bucketSize));
    for (;;)
    {
        if (FreeBlock* batch = buckets->batches.Pop())
        {
            bin.current = batch;
            // A batch on the stack holds exactly batchSize blocks, chained by next.
            bin.count = bin.batchSize;
            return true;
        }
        // Skipped when bin is the shared cache's own bin, because the caller already holds
        // m_SharedCacheMutex.
        if (!shared)
        {
            // Blocks left by threads that have ended.
            Mutex::AutoLock lock(m_SharedCacheMutex);
            CacheBin& sharedBin = m_SharedCache->Bins()[index];
            if (sharedBin.count > 0 || sharedBin.reserve != nullptr)
            {
                MoveBlocks(sharedBin, bin);
                // Only a reserve came over, so it becomes the list.
                if (bin.count == 0)
                {
                    bin.current = bin.reserve;
                    bin.reserve = nullptr;
                    bin.count = bin.batchSize;
                }
                return true;
            }
        }
        if (!Grow(buckets, bin))
            return false;
        // Grow filled the bin from a new page. True with an empty bin means another thread grew
        // the size or a new large block was added, so the loop tries again.
        if (bin.count > 0)
            return true;
    }
}

// ---- Requests ---------------------------------------------------------------------------

void* BucketAllocator::Allocate(std::size_t size, int align)
{
    // Over-aligned or oversized requests are refused with null.
    if (align > 16 || size > static_cast<std::size_t>(m_MaxBucketSize))
        return nullptr;
    const int index = BucketIndex(size);
    if (ThreadCache* cache = CurrentCache()) [[likely]]
    {
        CacheBin& bin = cache->Bins()[index];
        if (bin.count > 0) [[likely]]
        {
            FreeBlock* block = TakeBlock(bin);
            CountAllocation(bin);
            // Only the requested bytes are unpoisoned; the rest of the block stays marked.
            memorypoisoning::Unpoison(block, size);
            return block;
        }
    }
    return AllocateSlow(size, index);
}

void* BucketAllocator::AllocateSlow(std::size_t size, int index)
{
    // Construction failed, so nothing is served.
    if (m_Buckets == nullptr || m_Buckets[index] == nullptr || m_SharedCache == nullptr)
        return nullptr;
    Buckets* buckets = m_Buckets[index];
    FreeBlock* block = nullptr;
    auto take = [&](CacheBin& bin, bool shared)
    {
        if (bin.count > 0 || Refill(bin, buckets, shared))
        {
            block = TakeBlock(bin);
            CountAllocation(bin);
        }
    };
    // A thread without a cache, for example one that has ended, is served from the shared cache
    // under its mutex.
    if (ThreadCache* cache = AcquireCache())
        take(cache->Bins()[index], false);
    else
    {
        Mutex::AutoLock lock(m_SharedCacheMutex);
        take(m_SharedCache->Bins()[index], true);
    }
    if (block != nullptr)
        memorypoisoning::Unpoison(block, size);
    return block;
}

void BucketAllocator::Deallocate(void* ptr)
{
    // The size class comes from the page header, so ptr must be a block of this allocator.
    int index = BucketIndex(static_cast<std::size_t>(PageBucketSize(ptr)));
    FreeBlock* block = static_cast<FreeBlock*>(ptr);
#if defined(PLX_ADDRESS_SANITIZER)
    // The freed block is poisoned in full and queued. When Admit returns true, it hands back an
    // earlier entry in leaving, which is released instead.
    memorypoisoning::Poison(block, static_cast<std::size_t>(m_Buckets[index]->realBucketSize));
    {
        // The block waits poisoned; the oldest waiting block goes back to the caches instead.
        Mutex::AutoLock lock(m_QuarantineMutex);
        QuarantinedBlock leaving{};
        // Blocks freed but not yet released, which GetBucketUsedCount subtracts; the leaving entry
        // may belong to another size.
        m_Buckets[index]->quarantinedCount.fetch_add(1, std::memory_order_relaxed);
        if (!m_Quarantine.Admit(QuarantinedBlock{block, index}, leaving))
            return;
        block = leaving.block;
        index = leaving.index;
        m_Buckets[index]->quarantinedCount.fetch_sub(1, std::memory_order_relaxed);
    }
#endif
    Release(block, index);
}

void BucketAllocator::FlushQuarantine()
{
#if defined(PLX_ADDRESS_SANITIZER)
    Mutex::AutoLock lock(m_QuarantineMutex);
    // Releases every quarantined block and lowers the counts as each one leaves.
    m_Quarantine.Remove([](const QuarantinedBlock&) { return true; },
                        [this](const QuarantinedBlock& entry)
                        {
                            m_Buckets[entry.index]->quarantinedCount.fetch_sub(1, std::memory_order_relaxed);
                            Release(entry.block, entry.index);
                        });
#endif
}

[[gnu::always_inline]] inline void BucketAllocator::Release(FreeBlock* block, int index)
{
    if (ThreadCache* cache = CurrentCache()) [[likely]]
    {
        CacheBin& bin = cache->Bins()[index];
        // With room in the list, the block goes in without a batch trade; a full list takes the
        // slow path, which spills.
        if (bin.count < bin.batchSize) [[likely]]
        {
            PutBlock(bin, block);
            CountFree(bin);
            return;
        }
    }
    DeallocateSlow(block, index);
}

// Threads without a cache free into the shared cache under its mutex, where CountFree lowers that
// bin's net.
void BucketAllocator::DeallocateSlow(FreeBlock* block, int index)
{
    if (ThreadCache* cache = AcquireCache())
    {
        CacheBin& bin = cache->Bins()[index];
        PutOrSpill(bin, m_Buckets[index], block);
        CountFree(bin);
        return;
    }
    Mutex::AutoLock lock(m_SharedCacheMutex);
    CacheBin& bin = m_SharedCache->Bins()[index];
    PutOrSpill(bin, m_Buckets[index], block);
    CountFree(bin);
}

// Unlike DeallocateSlow, no free is counted: blocks fresh from a page were never counted as
// allocated.
void BucketAllocator::FreeIntoCache(FreeBlock* block, int index)
{
    if (ThreadCache* cache = AcquireCache())
    {
        PutOrSpill(cache->Bins()[index], m_Buckets[index], block);
        return;
    }
    Mutex::AutoLock lock(m_SharedCacheMutex);
    PutOrSpill(m_SharedCache->Bins()[index], m_Buckets[index], block);
}

bool BucketAllocator::Contains(const void* ptr) const
{
    // Acquire pairs with AddLargeBlock's count increment, so every counted entry is fully written.
    // The large blocks are scanned one by one.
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

// Returns the bucket size, which can exceed what was asked for, or 0 for a pointer outside the
// large blocks.
std::size_t BucketAllocator::GetPtrSize(const void* ptr) const
{
    return Contains(ptr) ? static_cast<std::size_t>(PageBucketSize(ptr)) : 0;
}

void* BucketAllocator::Reallocate(void* ptr, std::size_t size, int align)
{
    // A null ptr allocates, and size 0 frees and returns null.
    if (ptr == nullptr)
        return Allocate(size, align);
    if (size == 0)
    {
        Deallocate(ptr);
        return nullptr;
    }
    return ReallocateBlock(ptr, size, align, nullptr);
}

// fallback takes what this allocator cannot serve: over-aligned or oversized requests, or a bucket
// with no block to give.
void* BucketAllocator::ReallocateBlock(void* ptr, std::size_t size, int align, BaseAllocator* fallback)
{
    const std::size_t oldSize = static_cast<std::size_t>(PageBucketSize(ptr));
    void* block = nullptr;
    // Blocks are only 16-byte aligned: a larger alignment always moves.
    if (align <= 16 && size <= static_cast<std::size_t>(m_MaxBucketSize))
    {
        // The bucket size is what fits, so growth within the bucket stays in place: a 64-byte
        // bucket holding 40 bytes grows to 60 without moving.
        if (oldSize >= size)
        {
            // Kept in place: exactly the new size is the caller's, a shrunk block's old tail
            // no more.
            memorypoisoning::Unpoison(ptr, size);
            memorypoisoning::Poison(static_cast<char*>(ptr) + size, oldSize - size);
            return ptr;
        }
        block = Allocate(size, align);
    }
    if (block == nullptr && fallback != nullptr)
        block = fallback->Allocate(size, align);
    // With no new block, null is returned and ptr stays valid.
    if (block == nullptr)
        return nullptr;
    // An over-aligned request may be smaller than the old bucket.
    memorypoisoning::CopyBlockContents(block, ptr, oldSize < size ? oldSize : size);
    // The old block is freed only after the copy.
    Deallocate(ptr);
    return block;
}

// ---- Statistics -------------------------------------------------------------------------

template <class TCount>
std::int64_t BucketAllocator::SumOverCaches(int index, TCount count) const
{
    // The registry lock keeps the list fixed, but bins are read while their owners update them, so
    // the sum is a snapshot.
    std::int64_t total = 0;
    Mutex::AutoLock lock(RegistryMutex());
    for (ThreadCache* cache = m_Caches; cache != nullptr; cache = cache->next)
        total += count(cache->Bins()[index]);
    if (m_SharedCache != nullptr)
        total += count(m_SharedCache->Bins()[index]);
    return total;
}

int BucketAllocator::GetBucketUsedCount(int index) const
{
    if (m_Buckets == nullptr || m_Buckets[index] == nullptr)
        return 0;
    // Unreported nets can be negative, for example on a thread that frees blocks allocated on
    // another. A shared count of 100, caches at +3 and -1, and 2 quarantined blocks give 100; a
    // negative total reads as 0.
    std::int64_t used = m_Buckets[index]->usedCount.load(std::memory_order_relaxed) +
                        SumOverCaches(index, [](const CacheBin& bin) { return bin.net.load(std::memory_order_relaxed); });
#if defined(PLX_ADDRESS_SANITIZER)
    used -= m_Buckets[index]->quarantinedCount.load(std::memory_order_relaxed);
#endif
    return used > 0 ? static_cast<int>(used) : 0;
}

std::size_t BucketAllocator::GetAllocatedMemorySize() const
{
    std::size_t total = 0;
    // Counted in whole bucket sizes, not in the bytes asked for.
    for (int i = 0; i < m_BucketCount; ++i)
        if (m_Buckets[i] != nullptr)
            total += static_cast<std::size_t>(GetBucketUsedCount(i)) * static_cast<std::size_t>(m_Buckets[i]->bucketSize);
    return total;
}

std::size_t BucketAllocator::GetPeakAllocatedMemorySize() const
{
    std::size_t total = 0;
    for (int i = 0; i < m_BucketCount; ++i)
    {
        const Buckets* buckets = m_Buckets[i];
        if (buckets == nullptr)
            continue;
        // A cache's peak since it last reported, on top of the shared count.
        const std::int64_t cached = buckets->usedCount.load(std::memory_order_relaxed) +
                                    SumOverCaches(i, [](const CacheBin& bin)
                                                  { return bin.netPeak.load(std::memory_order_relaxed); });
        // The result is the larger of the shared peak and the shared count plus every bin's
        // unreported peak.
        const std::int64_t shared = buckets->peakUsedCount.load(std::memory_order_relaxed);
        const std::int64_t peak = cached > shared ? cached : shared;
        total += static_cast<std::size_t>(peak > 0 ? peak : 0) * static_cast<std::size_t>(buckets->bucketSize);
    }
    return total;
}

std::size_t BucketAllocator::GetReservedMemorySize() const
{
    // Whole large blocks, including pages not yet carved and the part before the first page
    // boundary.
    return static_cast<std::size_t>(m_LargeBlockCount.load(std::memory_order_acquire)) *
           static_cast<std::size_t>(m_LargeBlockSize);
}
