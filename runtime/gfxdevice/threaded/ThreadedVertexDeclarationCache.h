#pragma once
// The one vertex-declaration cache of the process while render-thread clients exist: every
// client, the main one and the graphics jobs' alike, hands out the same record for the same
// layout. The first client to start makes it; each client holds one reference, and the last
// to go destroys it with its records (never the back end's declarations inside them).
// Lookups of committed layouts take no lock; new layouts are made under the cache's mutex
// and committed at the end of a frame and when a client goes.

#include "runtime/gfxdevice/VertexDeclarationCache.h"

class ThreadedVertexDeclarationCache : public VertexDeclarationCache
{
public:
    ~ThreadedVertexDeclarationCache() override;

    // Takes a reference, making the cache on the first one. Main thread (client creation).
    static ThreadedVertexDeclarationCache& Acquire();
    // Commits and drops a reference; the last destroys the cache.
    static void Release();
    // The cache, or null while no client exists.
    static ThreadedVertexDeclarationCache* Get();

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo& channels) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};
