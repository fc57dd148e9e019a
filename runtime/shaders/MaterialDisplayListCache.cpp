/*
 * Caches recorded pass applications per material: each pass gets four entry slots keyed by keyword
 * set, with their order of reuse in m_MRU, and GetCachedPassForMaterial finds or appends a pass's
 * slots in parallel arrays of the shared data. FindEntry and InsertEntry cooperate through the
 * in-use bits, which ReleaseAll and InvalidateDisplayLists clear after dropping every list.
 */
#include "runtime/shaders/MaterialDisplayListCache.h"

#include "runtime/gfxdevice/GfxDisplayList.h"
#include "runtime/shaders/SharedMaterialData.h"

namespace MaterialDisplayListCache
{
void CachedShaderEntry::Release()
{
    if (m_DisplayList != nullptr)
        m_DisplayList->Release();
    m_DisplayList = nullptr;
    m_SubPrograms = Quellform::SubPrograms();
}

CachedShaderEntry* CachedShaderPass::FindEntry(const ShaderKeywordSet& keywords)
{
    // The entries in use are always the first ones.
    int inUse = 0;
    for (std::uint8_t mru : m_MRU)
        inUse += (mru & kInUse) != 0 ? 1 : 0;
    for (int i = 0; i < inUse; ++i)
        if (m_Entries[i].m_Keywords == keywords)
            return &m_Entries[i];
    return nullptr;
}

void CachedShaderPass::InsertEntry(const CachedShaderEntry& entry)
{
    // From the reset order 3,2,1,0 the slots fill as 0, 1, 2, 3 and then slot 0 again, the oldest
    // insertion; a hit in FindEntry never reorders m_MRU.
    const int slot = m_MRU[kEntryCount - 1] & 0x7F;
    m_Entries[slot].Release();
    m_Entries[slot] = entry;
    m_MRU[3] = m_MRU[2];
    m_MRU[2] = m_MRU[1];
    m_MRU[1] = m_MRU[0];
    m_MRU[0] = static_cast<std::uint8_t>(slot | kInUse);
}

void CachedShaderPass::ReleaseAll()
{
    for (CachedShaderEntry& entry : m_Entries)
        entry.Release();
    // Clearing the in-use bits makes FindEntry see no entries, so keys left behind by Release are
    // never matched.
    ResetMRUIndices();
}

void CachedShaderPass::ResetMRUIndices()
{
    m_MRU[0] = 3;
    m_MRU[1] = 2;
    m_MRU[2] = 1;
    m_MRU[3] = 0;
}

MaterialDisplayLists::~MaterialDisplayLists()
{
    InvalidateDisplayLists();
}

void MaterialDisplayLists::InvalidateDisplayLists()
{
    for (CachedShaderPass& pass : m_CachedPasses)
        pass.ReleaseAll();
    // The arrays keep their memory for the next recordings.
    m_Passes.resize_uninitialized(0);
    m_CachedPasses.resize_uninitialized(0);
}

CachedShaderPass& GetCachedPassForMaterial(const SharedMaterialData& data, Quellform::Pass* pass)
{
    MaterialDisplayLists& lists = data.m_DisplayLists;
    // m_Passes[i] and m_CachedPasses[i] belong together; the lookup is linear and appends to the
    // shared data even though it is reached through a const reference.
    for (std::size_t i = 0; i < lists.m_Passes.size(); ++i)
        if (lists.m_Passes[i] == pass)
            return lists.m_CachedPasses[i];
    lists.m_Passes.push_back(pass);
    lists.m_CachedPasses.push_back(CachedShaderPass());
    return lists.m_CachedPasses.back();
}

void InvalidateDisplayLists(SharedMaterialData& data)
{
    data.m_DisplayLists.InvalidateDisplayLists();
}
} // namespace MaterialDisplayListCache
