#include "runtime/gfxdevice/VertexDeclarationCache.h"

#include "runtime/logging/LogAssert.h"

VertexDeclaration* VertexDeclarationCache::GetVertexDecl(const VertexChannelsInfo& channels)
{
    DeclarationMap::const_iterator committed = m_Committed.find(channels);
    if (committed != m_Committed.end())
        return committed->second;

    Mutex::AutoLock lock(m_PendingMutex);
    DeclarationMap::const_iterator pending = m_Pending.find(channels);
    if (pending != m_Pending.end())
        return pending->second;
    VertexDeclaration* declaration = CreateVertexDeclaration(channels);
    m_Pending.emplace(channels, declaration);
    return declaration;
}

void VertexDeclarationCache::Commit()
{
    Mutex::AutoLock lock(m_PendingMutex);
    m_Committed.merge(m_Pending);
    // Lookups find a committed layout before they look at the pending ones, so no layout is
    // both pending and committed and merge leaves nothing behind.
    AssertMsg(m_Pending.empty(), "VertexDeclarationCache: a layout was pending and committed at once");
    m_Pending.clear();
}

void VertexDeclarationCache::Clear()
{
    Commit();
    for (DeclarationMap::value_type& entry : m_Committed)
        DestroyVertexDeclaration(entry.second);
    m_Committed.clear();
}

std::size_t VertexDeclarationCache::GetPendingCount()
{
    Mutex::AutoLock lock(m_PendingMutex);
    return m_Pending.size();
}
