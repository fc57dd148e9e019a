#pragma once
// A hash map that many threads read without a lock while one writer at a time changes it.
// Readers load the current table and probe it; a writer takes the mutex and changes the
// table in place, unless the change would make the table resize: then it builds a new table
// (a copy, grown, or shrunk when deletions emptied it), publishes it and hands the old one to
// the end-of-frame callbacks for the next frame's end, so a reader still probing it during
// this frame stays safe.
//
// Values are read without synchronisation against an in-place write of the same key; the
// writers of this engine replace an entry only while no reader looks the key up.

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/EndOfFrameCallback.h"
#include "runtime/core/callbacks/EndOfFrameCallbacks.h"
#include "runtime/threads/Mutex.h"

#include <sparsehash/dense_hash_map>

#include <atomic>
#include <cstddef>
#include <functional>
#include <new>
#include <utility>

// The allocator of the tables: every bucket array under one label.
template <typename T, MemLabelIdentifier kLabel>
class GfxDoubleCacheAllocator
{
public:
    typedef T value_type;
    typedef std::size_t size_type;
    typedef std::ptrdiff_t difference_type;
    typedef T* pointer;
    typedef const T* const_pointer;
    typedef T& reference;
    typedef const T& const_reference;

    template <typename U>
    struct rebind
    {
        typedef GfxDoubleCacheAllocator<U, kLabel> other;
    };

    GfxDoubleCacheAllocator() = default;
    template <typename U>
    GfxDoubleCacheAllocator(const GfxDoubleCacheAllocator<U, kLabel>&)
    {
    }

    pointer allocate(size_type n, const_pointer = nullptr)
    {
        if (n > max_size())
            throw std::bad_alloc();
        void* block = malloc_internal(n * sizeof(T), alignof(T) > 16 ? alignof(T) : 16, MakeMemLabel(kLabel),
                                      kAllocateOptionNone, __FILE__, __LINE__);
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<pointer>(block);
    }
    void deallocate(pointer p, size_type) { free_alloc_internal(p, MakeMemLabel(kLabel)); }
    size_type max_size() const { return static_cast<size_type>(-1) / sizeof(T); }
    void construct(pointer p, const value_type& value) { new (p) value_type(value); }
    void destroy(pointer p) { p->~value_type(); }

    template <typename U>
    bool operator==(const GfxDoubleCacheAllocator<U, kLabel>&) const
    {
        return true;
    }
    template <typename U>
    bool operator!=(const GfxDoubleCacheAllocator<U, kLabel>&) const
    {
        return false;
    }
};

// Tables of every cache that were replaced and wait for their frame end (any thread).
inline std::atomic<std::size_t>& GetGfxDoubleCacheRetiredTableCount()
{
    static std::atomic<std::size_t> s_Count{0};
    return s_Count;
}

template <typename TKey, typename TValue, typename THash>
class GfxDoubleCache
{
public:
    typedef google::dense_hash_map<TKey, TValue, THash, std::equal_to<TKey>,
                                   GfxDoubleCacheAllocator<std::pair<const TKey, TValue>, kMemGfxDeviceId>>
        Table;

    static constexpr std::size_t kInitialBuckets = 32;

    GfxDoubleCache(TKey emptyKey, TKey deletedKey)
    {
        Table* table = PLX_NEW(Table, kMemGfxDevice)(kInitialBuckets / 4);
        table->set_empty_key(emptyKey);
        table->set_deleted_key(deletedKey);
        // The table never resizes itself: a resize in place would move buckets under readers.
        table->min_load_factor(0.0f);
        table->max_load_factor(0.5f);
        m_Table.store(table, std::memory_order_release);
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
        typename Table::const_iterator it = table->find(key);
        return it != table->end() ? it->second : defaultValue;
    }

    void Set(const TKey& key, const TValue& value)
    {
        Mutex::AutoLock lock(m_Mutex);
        Table* table = m_Table.load(std::memory_order_relaxed);
        typename Table::iterator it = table->find(key);
        if (it != table->end())
        {
            it->second = value;
            return;
        }
        const std::size_t live = table->size();
        const std::size_t buckets = table->bucket_count();
        const bool wouldGrow = (live + m_DeletedSinceBuild + 1) * 2 > buckets;
        const bool wouldShrink = m_DeletedSinceBuild != 0 && buckets > kInitialBuckets && (live + 1) * 5 < buckets;
        if (wouldGrow || wouldShrink)
        {
            // The copy holds the live entries in as few buckets as keep the load under one half.
            Table* grown = PLX_NEW(Table, kMemGfxDevice)(*table);
            grown->resize(live + 1);
            m_Table.store(grown, std::memory_order_release);
            m_DeletedSinceBuild = 0;
            GetGfxDoubleCacheRetiredTableCount().fetch_add(1, std::memory_order_relaxed);
            EndOfFrameCallbacks::Enqueue(PLX_NEW(DelayedDeletor, kMemGfxDevice)(table), true);
            table = grown;
        }
        table->insert(std::make_pair(key, value));
    }

    // True when the key was present.
    bool Remove(const TKey& key)
    {
        Mutex::AutoLock lock(m_Mutex);
        Table* table = m_Table.load(std::memory_order_relaxed);
        if (table->erase(key) == 0)
            return false;
        ++m_DeletedSinceBuild;
        return true;
    }

    std::size_t GetSize() const { return m_Table.load(std::memory_order_acquire)->size(); }
    std::size_t GetBucketCount() const { return m_Table.load(std::memory_order_acquire)->bucket_count(); }
    // The table readers see now (tests hold it across a replacement).
    const Table* GetCurrentTable() const { return m_Table.load(std::memory_order_acquire); }

private:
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

    Mutex m_Mutex;
    std::atomic<Table*> m_Table{nullptr};
    std::size_t m_DeletedSinceBuild = 0;
};
