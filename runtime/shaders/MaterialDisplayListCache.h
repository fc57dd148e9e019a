#pragma once
// Recorded pass applications of one material's shared data: per pass, up to four keyword
// sets, each with the display list its application recorded and the sub-programs it chose.
// A hit replays the list instead of choosing programs, looking up state blocks and packing
// parameters again. Filled in place, without a lock, by the thread that applies the pass
// (the main thread or the render loop that holds the snapshot); emptied on every write of
// the material's runtime properties. Only the render thread's client records, so with any
// other device every application is a plain one.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/ShaderKeywordSet.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"

#include <cstdint>

struct GfxDisplayList;
class SharedMaterialData;

namespace Quellform
{
class Pass;
}

namespace MaterialDisplayListCache
{
struct CachedShaderEntry
{
    GfxDisplayList* m_DisplayList = nullptr; // one reference owned; null when empty
    ShaderKeywordSet m_Keywords;
    Quellform::SubPrograms m_SubPrograms;

    // Drops the list and the sub-programs; the key stays.
    void Release();
};

struct CachedShaderPass
{
    static constexpr std::uint8_t kInUse = 0x80;
    static constexpr int kEntryCount = 4;

    CachedShaderEntry m_Entries[kEntryCount];
    // Most recent first: bits 0-6 an entry index, bit 7 the entry is in use.
    std::uint8_t m_MRU[kEntryCount] = {3, 2, 1, 0};

    // The entry recorded for exactly these keywords, or null.
    CachedShaderEntry* FindEntry(const ShaderKeywordSet& keywords);
    // Takes the slot the last recency byte names (the oldest insertion once all are in use),
    // releasing what it held; the entry's list reference passes to the cache.
    void InsertEntry(const CachedShaderEntry& entry);
    void ReleaseAll();
    void ResetMRUIndices();
};

struct MaterialDisplayLists
{
    MaterialDisplayLists() = default;
    ~MaterialDisplayLists();
    MaterialDisplayLists(const MaterialDisplayLists&) = delete;
    MaterialDisplayLists& operator=(const MaterialDisplayLists&) = delete;

    dynamic_array<Quellform::Pass*> m_Passes{kMemDynamicArray};
    dynamic_array<CachedShaderPass> m_CachedPasses{kMemDynamicArray};

    void InvalidateDisplayLists();
};

// The pass's cache in the shared data, made when the pass has none yet.
CachedShaderPass& GetCachedPassForMaterial(const SharedMaterialData& data, Quellform::Pass* pass);
void InvalidateDisplayLists(SharedMaterialData& data);
} // namespace MaterialDisplayListCache
