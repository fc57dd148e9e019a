/*
 * Maps instance IDs to objects in an open-addressing table whose single allocation holds the
 * object array followed by the parallel key array. Allocate lays out that block and sets the mask,
 * shift and free budget. insert, erase and Rebuild all probe linearly from HomeBucket. m_Free
 * counts the buckets that may still turn from empty to used; insert calls MakeRoom when it hits
 * zero, and Rebuild reinserts only live keys, so deleted buckets vanish and the budget is
 * recharged.
 */
#include "runtime/baseclasses/InstanceIDToObjectMap.h"

#include "runtime/allocator/Allocation.h"

#include <cstring>

InstanceIDToObjectMap::InstanceIDToObjectMap(std::size_t bucketCount, MemLabelId label)
    : m_Keys(nullptr), m_Objects(nullptr), m_Mask(0), m_Shift(0), m_Count(0), m_Free(0), m_Label(label)
{
    // Rounds up to a power of two so m_Mask can wrap indices: a request of 10 stays at 64, and 100
    // becomes 128.
    std::size_t n = kMinBucketCount;
    while (n < bucketCount)
        n *= 2;
    Allocate(n);
}

InstanceIDToObjectMap::~InstanceIDToObjectMap()
{
    // The block starts with the objects array.
    free_alloc_internal(m_Objects, m_Label);
}

void InstanceIDToObjectMap::Allocate(std::size_t bucketCount)
{
    // One block: the objects (8-byte aligned at the start), then the keys.
    void* block = malloc_internal(bucketCount * (sizeof(Object*) + sizeof(int)), 64, m_Label, kAllocateOptionNone,
                                  __FILE__, __LINE__);
    m_Objects = static_cast<Object**>(block);
    m_Keys = reinterpret_cast<int*>(m_Objects + bucketCount);
    // Zeroing makes every key kEmptyKey and every object null, which lets find return the slot's
    // object without checking for a marker.
    std::memset(block, 0, bucketCount * (sizeof(Object*) + sizeof(int)));
    m_Mask = static_cast<std::uint32_t>(bucketCount - 1);
    std::uint32_t bits = 0;
    while ((std::size_t(1) << bits) < bucketCount)
        ++bits;
    // Keeps the top bits of the 32-bit product: 64 buckets give 6 bits and a shift of 26, so
    // HomeBucket lies in 0..63.
    m_Shift = 32 - bits;
    // Budget is floor(2n/3) buckets, so 42 for 64.
    m_Free = static_cast<std::uint32_t>(MaxUsed(bucketCount));
}

void InstanceIDToObjectMap::Rebuild(std::size_t bucketCount)
{
    // Ensures room beyond the live entries after reinsertion: 42 live at 64 buckets gives MaxUsed
    // 42 <= 42, so the target doubles to 128.
    while (MaxUsed(bucketCount) <= m_Count)
        bucketCount *= 2;
    // Captured before Allocate overwrites the pointers and the mask.
    int* const oldKeys = m_Keys;
    Object** const oldObjects = m_Objects;
    const std::size_t oldCount = bucket_count();
    Allocate(bucketCount);
    for (std::size_t b = 0; b < oldCount; ++b)
    {
        const int key = oldKeys[b];
        if (IsUnused(key))
            continue;
        std::uint32_t i = HomeBucket(key);
        // No match test is needed, since keys in the old table are unique.
        while (m_Keys[i] != kEmptyKey)
            i = (i + 1) & m_Mask;
        m_Keys[i] = key;
        m_Objects[i] = oldObjects[b];
    }
    // Each reinserted live key used one bucket; 43 live in 128 buckets leaves 85 - 43 = 42.
    m_Free -= m_Count;
    // The old block starts with its objects array.
    free_alloc_internal(oldObjects, m_Label);
}

void InstanceIDToObjectMap::MakeRoom()
{
    const std::size_t n = bucket_count();
    // Deleted buckets fill at least half of what is used: clear them at the same size.
    if (m_Count <= n / 3)
        Rebuild(n);
    else
        Rebuild(n * 2);
}

bool InstanceIDToObjectMap::insert(int instanceID, Object* object)
{
    // Keys 0 and 1 are the markers, so storing them would break probing.
    if (IsUnused(instanceID))
        return false;
    // Rebuilding first guarantees an empty bucket ahead, so the probe loop ends.
    if (m_Free == 0)
        MakeRoom();
    std::uint32_t i = HomeBucket(instanceID);
    // Remembers the first deleted bucket, but the probe goes on to an empty one to make sure the
    // ID is not stored further along.
    std::uint32_t reuse = ~0u;
    for (;;)
    {
        const int key = m_Keys[i];
        if (key == instanceID)
            return false;
        if (key == kEmptyKey)
            break;
        if (key == kDeletedKey && reuse == ~0u)
            reuse = i;
        i = (i + 1) & m_Mask;
    }
    // A reused deleted bucket was already counted as used, so only an empty bucket spends budget.
    if (reuse != ~0u)
        i = reuse;
    else
        --m_Free;
    m_Keys[i] = instanceID;
    m_Objects[i] = object;
    ++m_Count;
    return true;
}

bool InstanceIDToObjectMap::erase(int instanceID, const Object* object)
{
    if (IsUnused(instanceID))
        return false;
    std::uint32_t i = HomeBucket(instanceID);
    for (;;)
    {
        const int key = m_Keys[i];
        if (key == instanceID)
        {
            // A null object matches whatever is stored; otherwise the stored object must be the
            // same pointer.
            if (object != nullptr && m_Objects[i] != object)
                return false;
            // A deleted marker instead of empty keeps the probe chains that pass through this
            // bucket intact; the budget comes back only on Rebuild.
            m_Keys[i] = kDeletedKey;
            m_Objects[i] = nullptr;
            --m_Count;
            return true;
        }
        // An empty bucket ends the search, because insert would have placed the ID at or before
        // it.
        if (key == kEmptyKey)
            return false;
        i = (i + 1) & m_Mask;
    }
}

bool InstanceIDToObjectMap::erase(int instanceID)
{
    return erase(instanceID, nullptr);
}
