#pragma once
// A hash map that many threads read without a lock while one writer at a time changes it.
// Readers load the current table and probe it; a writer takes the mutex and changes the
// table in place, unless the change would make the table resize: then it builds a new table
// (a copy, grown, or shrunk when deletions emptied it), publishes it and hands the old one to
// the end-of-frame callbacks for the next frame's end, so a reader still probing it during
// this frame stays safe.
//
// Every bucket field a reader looks at is atomic, and a bucket's key only ever goes from
// empty to one key and from that key to deleted: an insert stores the value, then publishes
// the key (release), so a reader that sees the key (acquire) sees the value; an update
// stores the value alone; a removal marks the key deleted. A deleted bucket is never used
// again in its table (the next rebuild drops it), so a reader that matched a key never
// reads another key's value. Keys and values are therefore small trivially copyable types.

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/EndOfFrameCallback.h"
#include "runtime/core/callbacks/EndOfFrameCallbacks.h"
#include "runtime/threads/Mutex.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>

// Tables of every cache that were replaced and wait for their frame end (any thread).
inline std::atomic<std::size_t>& GetGfxDoubleCacheRetiredTableCount()
{
    static std::atomic<std::size_t> s_Count{0};
    return s_Count;
}

template <typename TKey, typename TValue, typename THash>
class GfxDoubleCache
{
    static_assert(std::is_trivially_copyable_v<TKey> && std::is_trivially_copyable_v<TValue>);
    static_assert(std::atomic<TKey>::is_always_lock_free && std::atomic<TValue>::is_always_lock_free,
                  "readers must never wait");

public:
    static constexpr std::size_t kInitialBuckets = 32;

    struct Bucket
    {
        std::atomic<TKey> key;
        std::atomic<TValue> value;
    };

    // A fixed number of buckets, a power of two; growth replaces the whole table.
    class Table
    {
    public:
        Table(std::size_t bucketCount, TKey emptyKey) : m_Mask(bucketCount - 1)
        {
            m_Buckets = static_cast<Bucket*>(PLX_MALLOC_ALIGNED(kMemGfxDevice, bucketCount * sizeof(Bucket),
                                                                alignof(Bucket) > 16 ? alignof(Bucket) : 16));
            for (std::size_t i = 0; i < bucketCount; ++i)
            {
                Bucket* bucket = new (&m_Buckets[i]) Bucket;
                bucket->key.store(emptyKey, std::memory_order_relaxed);
                bucket->value.store(TValue(), std::memory_order_relaxed);
            }
        }
        ~Table()
        {
            for (std::size_t i = 0; i <= m_Mask; ++i)
                m_Buckets[i].~Bucket();
            PLX_FREE(kMemGfxDevice, m_Buckets);
        }
        Table(const Table&) = delete;
        Table& operator=(const Table&) = delete;

        std::size_t bucket_count() const { return m_Mask + 1; }
        // Live entries.
        std::size_t size() const { return m_Size.load(std::memory_order_relaxed); }

    private:
        friend class GfxDoubleCache;
        std::size_t m_Mask;
        Bucket* m_Buckets;
        std::atomic<std::size_t> m_Size{0};
    };

    GfxDoubleCache(TKey emptyKey, TKey deletedKey) : m_EmptyKey(emptyKey), m_DeletedKey(deletedKey)
    {
        m_Table.store(PLX_NEW(Table, kMemGfxDevice)(kInitialBuckets, emptyKey), std::memory_order_release);
    }
    // Frees the current table; tables already handed to the end-of-frame callbacks free
    // themselves there.
    ~GfxDoubleCache()
    {
        Table* table = m_Table.exchange(nullptr, std::memory_order_acq_rel);
        PLX_DELETE(table, kMemGfxDevice);
    }
    GfxDoubleCache(const GfxDoubleCache&) = delete;
    GfxDoubleCache& operator=(const GfxDoubleCache&) = delete;

    // Any thread, no lock. The default value when the key is absent.
    TValue Get(const TKey& key, TValue defaultValue = TValue()) const
    {
        const Table* table = m_Table.load(std::memory_order_acquire);
        std::size_t index = THash()(key) & table->m_Mask;
        // A table is never more than half full, so every probe ends at an empty bucket.
        for (std::size_t probe = 1;; ++probe)
        {
            const Bucket& bucket = table->m_Buckets[index];
            const TKey found = bucket.key.load(std::memory_order_acquire);
            if (found == key)
                return bucket.value.load(std::memory_order_relaxed);
            if (found == m_EmptyKey)
                return defaultValue;
            index = (index + probe) & table->m_Mask;
        }
    }

    void Set(const TKey& key, const TValue& value)
    {
        Mutex::AutoLock lock(m_Mutex);
        Table* table = m_Table.load(std::memory_order_relaxed);
        if (Bucket* bucket = Find(*table, key))
        {
            bucket->value.store(value, std::memory_order_relaxed);
            return;
        }
        const std::size_t live = table->size();
        const std::size_t buckets = table->bucket_count();
        const bool wouldGrow = (live + m_DeletedSinceBuild + 1) * 2 > buckets;
        const bool wouldShrink = m_DeletedSinceBuild != 0 && buckets > kInitialBuckets && (live + 1) * 5 < buckets;
        if (wouldGrow || wouldShrink)
        {
            // The copy holds the live entries in as few buckets as keep the load under one half.
            Table* grown = Rebuild(*table, live + 1);
            m_Table.store(grown, std::memory_order_release);
            m_DeletedSinceBuild = 0;
            GetGfxDoubleCacheRetiredTableCount().fetch_add(1, std::memory_order_relaxed);
            EndOfFrameCallbacks::Enqueue(PLX_NEW(DelayedDeletor, kMemGfxDevice)(table), true);
            table = grown;
        }
        Insert(*table, key, value);
    }

    // True when the key was present.
    bool Remove(const TKey& key)
    {
        Mutex::AutoLock lock(m_Mutex);
        Table* table = m_Table.load(std::memory_order_relaxed);
        Bucket* bucket = Find(*table, key);
        if (bucket == nullptr)
            return false;
        bucket->key.store(m_DeletedKey, std::memory_order_release);
        table->m_Size.store(table->size() - 1, std::memory_order_relaxed);
        ++m_DeletedSinceBuild;
        return true;
    }

    std::size_t GetSize() const { return m_Table.load(std::memory_order_acquire)->size(); }
    std::size_t GetBucketCount() const { return m_Table.load(std::memory_order_acquire)->bucket_count(); }
    // The table readers see now (tests hold it across a replacement).
    const Table* GetCurrentTable() const { return m_Table.load(std::memory_order_acquire); }

private:
    // Writers only (the mutex held, or a table nobody else sees yet).
    Bucket* Find(Table& table, const TKey& key) const
    {
        std::size_t index = THash()(key) & table.m_Mask;
        for (std::size_t probe = 1;; ++probe)
        {
            Bucket& bucket = table.m_Buckets[index];
            const TKey found = bucket.key.load(std::memory_order_relaxed);
            if (found == key)
                return &bucket;
            if (found == m_EmptyKey)
                return nullptr;
            index = (index + probe) & table.m_Mask;
        }
    }

    // Into the first empty bucket of the key's probe sequence; the key is not in the table.
    void Insert(Table& table, const TKey& key, const TValue& value)
    {
        std::size_t index = THash()(key) & table.m_Mask;
        for (std::size_t probe = 1; table.m_Buckets[index].key.load(std::memory_order_relaxed) != m_EmptyKey;
             ++probe)
            index = (index + probe) & table.m_Mask;
        Bucket& bucket = table.m_Buckets[index];
        bucket.value.store(value, std::memory_order_relaxed);
        bucket.key.store(key, std::memory_order_release);
        table.m_Size.store(table.size() + 1, std::memory_order_relaxed);
    }

    // A new table with the live entries of the old one and room for required of them.
    Table* Rebuild(const Table& old, std::size_t required)
    {
        std::size_t buckets = kInitialBuckets;
        while (required * 2 > buckets)
            buckets *= 2;
        Table* table = PLX_NEW(Table, kMemGfxDevice)(buckets, m_EmptyKey);
        for (std::size_t i = 0; i <= old.m_Mask; ++i)
        {
            const TKey key = old.m_Buckets[i].key.load(std::memory_order_relaxed);
            if (key != m_EmptyKey && key != m_DeletedKey)
                Insert(*table, key, old.m_Buckets[i].value.load(std::memory_order_relaxed));
        }
        return table;
    }

    // Frees a retired table at the end of the frame it was queued for, then itself.
    class DelayedDeletor : public EndOfFrameCallback
    {
    public:
        explicit DelayedDeletor(Table* table) : m_Retired(table) {}
        void operator()() override
        {
            PLX_DELETE(m_Retired, kMemGfxDevice);
            GetGfxDoubleCacheRetiredTableCount().fetch_sub(1, std::memory_order_relaxed);
            DelayedDeletor* self = this;
            PLX_DELETE(self, kMemGfxDevice);
        }

    private:
        Table* m_Retired;
    };

    const TKey m_EmptyKey;
    const TKey m_DeletedKey;
    Mutex m_Mutex;
    std::atomic<Table*> m_Table{nullptr};
    std::size_t m_DeletedSinceBuild = 0;
};
