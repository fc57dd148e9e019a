#pragma once
// The instance-ID map: open addressing from instance ID to live object, specialised for
// what instance IDs are.
//
// - No stored hashes and no markers of their own: 0 never names an object and odd IDs
//   never occur, so key 0 marks an empty bucket and key 1 a deleted one.
// - Keys and objects live in two parallel arrays. Probing reads only the compact key
//   array (sixteen keys per cache line); the object is read once its key matched.
// - Fibonacci hashing (the ID times 2^32 / golden ratio, top bits) spreads the sequences
//   of IDs the engine hands out evenly over the table; probing is linear.
//
// Like every engine hash map, a table of n buckets (a power of two) takes at most
// floor(2n/3) used buckets, live or deleted; when that budget runs out it is rebuilt at
// twice the size, or at the same size when at most a third of the buckets are live.
// Erasing leaves a deleted bucket and never shrinks the table; iteration visits the live
// buckets in bucket order. Not thread-safe: the object registry guards it.

#include "runtime/allocator/MemLabelId.h"

#include <cstddef>
#include <cstdint>
#include <utility>

class Object;

class InstanceIDToObjectMap
{
public:
    static constexpr int kEmptyKey = 0;
    static constexpr int kDeletedKey = 1;
    static constexpr std::size_t kMinBucketCount = 64;

    // A table of at least bucketCount buckets (rounded up to a power of two, at least 64).
    explicit InstanceIDToObjectMap(std::size_t bucketCount, MemLabelId label);
    ~InstanceIDToObjectMap();
    InstanceIDToObjectMap(const InstanceIDToObjectMap&) = delete;
    InstanceIDToObjectMap& operator=(const InstanceIDToObjectMap&) = delete;

    // The object under the ID, or null (always null for 0 and odd IDs).
    Object* find(int instanceID) const
    {
        std::uint32_t i = HomeBucket(instanceID);
        for (;;)
        {
            const int key = m_Keys[i];
            if (key == instanceID)
                return m_Objects[i]; // empty and deleted buckets hold null
            if (key == kEmptyKey)
                return nullptr;
            i = (i + 1) & m_Mask;
        }
    }
    bool contains(int instanceID) const { return find(instanceID) != nullptr; }

    // Inserts unless the ID is present; false (and no change) when it is. IDs must be even
    // and not 0.
    bool insert(int instanceID, Object* object);
    // Removes the ID when it maps to this object; false otherwise.
    bool erase(int instanceID, const Object* object);
    // Removes the ID; false when absent.
    bool erase(int instanceID);

    std::size_t size() const { return m_Count; }
    bool empty() const { return m_Count == 0; }
    std::size_t bucket_count() const { return static_cast<std::size_t>(m_Mask) + 1; }
    // Buckets that may still be used before the table must be rebuilt.
    std::size_t free_budget() const { return m_Free; }
    MemLabelId get_memory_label() const { return m_Label; }

    class const_iterator
    {
    public:
        typedef std::pair<int, Object*> value_type;

        value_type operator*() const { return value_type(m_Map->m_Keys[m_Index], m_Map->m_Objects[m_Index]); }
        const_iterator& operator++()
        {
            ++m_Index;
            SkipUnused();
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_Index == other.m_Index; }
        bool operator!=(const const_iterator& other) const { return m_Index != other.m_Index; }
        int key() const { return m_Map->m_Keys[m_Index]; }
        Object* object() const { return m_Map->m_Objects[m_Index]; }

    private:
        friend class InstanceIDToObjectMap;
        const_iterator(const InstanceIDToObjectMap* map, std::size_t index) : m_Map(map), m_Index(index) {}
        void SkipUnused()
        {
            const std::size_t end = m_Map->bucket_count();
            while (m_Index != end && IsUnused(m_Map->m_Keys[m_Index]))
                ++m_Index;
        }

        const InstanceIDToObjectMap* m_Map;
        std::size_t m_Index;
    };

    const_iterator begin() const
    {
        const_iterator it(this, 0);
        it.SkipUnused();
        return it;
    }
    const_iterator end() const { return const_iterator(this, bucket_count()); }

private:
    static bool IsUnused(int key) { return key == kEmptyKey || key == kDeletedKey; }
    std::uint32_t HomeBucket(int instanceID) const
    {
        return (static_cast<std::uint32_t>(instanceID) * 0x9E3779B9u) >> m_Shift;
    }
    static std::size_t MaxUsed(std::size_t buckets) { return buckets * 2 / 3; }

    void Allocate(std::size_t bucketCount);
    void Rebuild(std::size_t bucketCount);
    void MakeRoom();

    int* m_Keys;
    Object** m_Objects;
    std::uint32_t m_Mask;
    std::uint32_t m_Shift;
    std::uint32_t m_Count;
    std::uint32_t m_Free;
    MemLabelId m_Label;
};
