/*
 * Builds the one lookup table from the common-string buffer at ordered start-up and tears it down
 * at shut-down. The constructor walks the buffer text by text, hashes each text and files it in
 * one of 20 buckets keyed by hash modulo the bucket count. Lookups hash the query, scan one bucket
 * and compare the stored hash before comparing the characters. The global pointer is set only by
 * StaticInitialize and cleared by StaticCleanup, and both return early when called again.
 */
#include "runtime/utilities/CommonStringTable.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/utilities/CommonString.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstring>
#include <new>

namespace
{
CommonStringTable* g_CommonStringTable = nullptr;

RegisterRuntimeInitializeAndCleanup s_CommonStringTableCallbacks(CommonStringTable::StaticInitialize,
                                                                 CommonStringTable::StaticCleanup, -1);
} // namespace

std::uint32_t CommonStringTable::Hash(const char* text)
{
    std::uint32_t hash = 0x811C9DC5u;
    // Bytes are read as unsigned so that characters above 127 are not sign-extended before the
    // xor.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
    {
        hash ^= *p;
        hash *= 16777619u;
    }
    return hash;
}

CommonStringTable::CommonStringTable(MemLabelId label) : m_Label(label)
{
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket.set_memory_label(label);
    using namespace Plenx::CommonString;
    // The empty text at the final zero is visited too: its strlen is 0, so the step of 1 lands
    // exactly on BufferEnd and ends the loop.
    for (const char* text = BufferBegin; text < BufferEnd; text += std::strlen(text) + 1)
    {
        const std::uint32_t hash = Hash(text);
        m_Buckets[hash % kBucketCount].push_back(Entry{hash, text});
    }
    // Copies take exactly the source's size: the buckets end up without spare room.
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket = dynamic_array<Entry>(bucket, label);
}

const char* CommonStringTable::FindCommonString(const char* text) const
{
    if (text == nullptr)
        return nullptr;
    if (Plenx::CommonString::IsInBuffer(text))
        return text;
    return FindCommonString(text, Hash(text));
}

const char* CommonStringTable::FindCommonString(const char* text, std::uint32_t hash) const
{
    // A hash of 45, for example, selects bucket 5; comparing the full 32-bit hash first means
    // strcmp runs only on likely matches.
    for (const Entry& entry : m_Buckets[hash % kBucketCount])
    {
        if (entry.hash == hash && std::strcmp(entry.text, text) == 0)
            return entry.text;
    }
    return nullptr;
}

void CommonStringTable::StaticInitialize(void*)
{
    if (g_CommonStringTable != nullptr)
        return;
    void* block = malloc_internal(sizeof(CommonStringTable), 16, kMemString, kAllocateOptionNone, __FILE__, __LINE__);
    g_CommonStringTable = new (block) CommonStringTable(kMemString);
}

void CommonStringTable::StaticCleanup(void*)
{
    if (g_CommonStringTable == nullptr)
        return;
    // The table was made with placement new in engine memory, so its destructor must run
    // explicitly to free the buckets before the raw block goes back to the allocator.
    g_CommonStringTable->~CommonStringTable();
    free_alloc_internal(g_CommonStringTable, kMemString);
    g_CommonStringTable = nullptr;
}

CommonStringTable* GetCommonStringTable()
{
    return g_CommonStringTable;
}
