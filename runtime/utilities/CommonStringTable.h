#pragma once
// Lookup from a text to its copy in the common-string buffer (CommonString.h), so that
// names equal to a common one can point at the shared copy instead of allocating. The
// one table is built by an ordered start-up callback (order -1) and is read-only from
// then on, so any thread may search it between start-up and shut-down.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"

#include <cstddef>
#include <cstdint>

class CommonStringTable
{
public:
    static constexpr int kBucketCount = 20;

    struct Entry
    {
        std::uint32_t hash;
        const char* text;
    };

    // Hashes every text of the buffer, the empty one included, into its bucket.
    explicit CommonStringTable(MemLabelId label);
    CommonStringTable(const CommonStringTable&) = delete;
    CommonStringTable& operator=(const CommonStringTable&) = delete;

    // Null for a null text; the text itself when it lies inside the buffer; otherwise the
    // buffer's copy of an equal text, or null.
    const char* FindCommonString(const char* text) const;
    // The same for a text that is known to lie outside the buffer, with its hash.
    const char* FindCommonString(const char* text, std::uint32_t hash) const;

    const dynamic_array<Entry>& GetBucket(int index) const { return m_Buckets[index]; }

    // 32-bit FNV-1a over the bytes of the text, without its terminating zero.
    static std::uint32_t Hash(const char* text);

    // Create and destroy the one table (ordered start-up and shut-down, order -1).
    static void StaticInitialize(void* = nullptr);
    static void StaticCleanup(void* = nullptr);

private:
    MemLabelId m_Label;
    dynamic_array<Entry> m_Buckets[kBucketCount];
};

// The one table; null before the runtime starts and after it shuts down.
CommonStringTable* GetCommonStringTable();
