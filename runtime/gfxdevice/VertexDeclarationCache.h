#pragma once
// The base of each back end's cache of vertex declarations by channel layout. Lookups of
// committed declarations take no lock; a layout seen for the first time is created under
// the cache's mutex and kept pending until Commit, which runs where no other thread looks
// declarations up (the client's CommitVertexDecls, the end of the frame's async jobs).
// Committed declarations are never removed while jobs run.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"
#include "runtime/threads/Mutex.h"

#include <map>

class VertexDeclarationCache
{
public:
    VertexDeclarationCache() = default;
    virtual ~VertexDeclarationCache() = default;
    VertexDeclarationCache(const VertexDeclarationCache&) = delete;
    VertexDeclarationCache& operator=(const VertexDeclarationCache&) = delete;

    // Any thread: the committed declaration, else the pending one, else a new one.
    virtual VertexDeclaration* GetVertexDecl(const VertexChannelsInfo& channels);
    // Moves the pending declarations to the committed ones.
    void Commit();
    // Commits, then destroys every declaration (back ends call it when they are destroyed).
    void Clear();

    std::size_t GetCommittedCount() const { return m_Committed.size(); }
    std::size_t GetPendingCount();

protected:
    virtual VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo& channels) = 0;
    virtual void DestroyVertexDeclaration(VertexDeclaration* declaration) = 0;

private:
    typedef std::map<VertexChannelsInfo, VertexDeclaration*, std::less<VertexChannelsInfo>,
                     stl_allocator<std::pair<const VertexChannelsInfo, VertexDeclaration*>, kMemGfxDeviceId>>
        DeclarationMap;

    DeclarationMap m_Committed;
    DeclarationMap m_Pending;
    Mutex m_PendingMutex;
};
