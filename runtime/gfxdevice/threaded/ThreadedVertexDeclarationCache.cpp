/*
 * Keeps one reference-counted vertex-declaration cache for the process and makes its records.
 * Acquire creates the cache on the first reference, Release commits it and destroys it after the
 * last one, and Get reads the current pointer without touching the count. The records are
 * ThreadedVertexDeclaration objects, each holding a copy of its layout until a back-end
 * declaration is resolved into it.
 */
#include "runtime/gfxdevice/threaded/ThreadedVertexDeclarationCache.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/threaded/ThreadedVertexDeclaration.h"

#include <atomic>

namespace
{
std::atomic<ThreadedVertexDeclarationCache*> s_VertDeclCache{nullptr};
std::atomic<std::int32_t> s_VertDeclCacheUsers{0};
} // namespace

ThreadedVertexDeclarationCache::~ThreadedVertexDeclarationCache()
{
    Clear();
}

ThreadedVertexDeclarationCache& ThreadedVertexDeclarationCache::Acquire()
{
    // Clients are made and destroyed on the main thread, so the count and the pointer change
    // together; graphics jobs only read the pointer of a cache that outlives them.
    if (s_VertDeclCacheUsers.fetch_add(1, std::memory_order_acq_rel) == 0)
        s_VertDeclCache.store(PLX_NEW(ThreadedVertexDeclarationCache, kMemGfxDevice)(), std::memory_order_release);
    return *s_VertDeclCache.load(std::memory_order_acquire);
}

void ThreadedVertexDeclarationCache::Release()
{
    // A Release while no cache exists does nothing.
    ThreadedVertexDeclarationCache* cache = s_VertDeclCache.load(std::memory_order_acquire);
    if (cache == nullptr)
        return;
    // Every departing client commits the layouts made so far, not only the last one.
    cache->Commit();
    // fetch_sub returns the count before the drop, so 1 means this was the last reference.
    if (s_VertDeclCacheUsers.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    s_VertDeclCache.store(nullptr, std::memory_order_release);
    plx_delete(cache, kMemGfxDevice);
}

ThreadedVertexDeclarationCache* ThreadedVertexDeclarationCache::Get()
{
    return s_VertDeclCache.load(std::memory_order_acquire);
}

VertexDeclaration* ThreadedVertexDeclarationCache::CreateVertexDeclaration(const VertexChannelsInfo& channels)
{
    return PLX_NEW_ALIGNED(ThreadedVertexDeclaration, kMemGfxThread, 16)(channels);
}

void ThreadedVertexDeclarationCache::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    // The cast back to the record's own type makes the delete destroy the type that
    // CreateVertexDeclaration made.
    plx_delete(static_cast<ThreadedVertexDeclaration*>(declaration), kMemGfxThread);
}
