/*
 * Maps each registered surface pointer back to its render texture in one process-wide hash map,
 * guarded by a spin lock built on a single atomic word. Initialize, Cleanup, Update and Remove
 * take the write lock, while IsInitialized and Query share the read lock, so lookups from several
 * threads run side by side. Every operation checks for a missing map, so calls before Initialize
 * or after Cleanup change nothing and find nothing.
 */
#include "runtime/graphics/RenderTextureMap.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/containers/HashMap.h"

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
struct PointerHash
{
    // Hashes the pointer value only; keys are never dereferenced, so a stale pointer can still be
    // removed.
    std::uint32_t operator()(const RenderSurfaceBase* surface) const { return core::HashPointer(surface); }
};
typedef core::hash_map<const RenderSurfaceBase*, RenderTexture*, PointerHash> SurfaceMap;

// 0 free, the reader count, or kWriter while a writer is inside. A reader that finds the
// writer inside waits and tries again from 0; a writer waits for the word to be free.
class SurfaceMapLock
{
public:
    // Negative, so no reader count, which only counts up from 0, can ever equal it.
    static constexpr std::int32_t kWriter = -15;

    void ReadLock()
    {
        std::int32_t observed = m_Word.load(std::memory_order_relaxed);
        for (;;)
        {
            // Resetting to 0 makes the next exchange succeed only on a free word. If readers are
            // inside instead, the failed exchange loads their count and the loop joins them.
            if (observed == kWriter)
            {
                Pause();
                observed = 0;
            }
            // Acquire on success pairs with the release in both unlocks, so a reader sees every
            // map change made under the write lock.
            if (m_Word.compare_exchange_weak(observed, observed + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return;
        }
    }
    void ReadUnlock() { m_Word.fetch_sub(1, std::memory_order_release); }
    void WriteLock()
    {
        std::int32_t expected = 0;
        // Succeeds only on exactly 0, i.e. no readers and no writer inside.
        while (!m_Word.compare_exchange_weak(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed))
        {
            Pause();
            expected = 0;
        }
    }
    void WriteUnlock() { m_Word.store(0, std::memory_order_release); }

private:
    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        // The pause hint exists only on x86; elsewhere the loop spins without it.
        _mm_pause();
#endif
    }
    std::atomic<std::int32_t> m_Word{0};
};

SurfaceMap* s_Map = nullptr;
SurfaceMapLock s_RenderTextureMapLock;
} // namespace

namespace RenderTextureMap
{
void Initialize()
{
    s_RenderTextureMapLock.WriteLock();
    // A second Initialize keeps the existing map and its entries.
    if (s_Map == nullptr)
        s_Map = PLX_NEW(SurfaceMap, kMemRenderer)(kMemRenderer);
    s_RenderTextureMapLock.WriteUnlock();
}

void Cleanup()
{
    s_RenderTextureMapLock.WriteLock();
    // The map is deleted under the write lock, so no Query can be inside it at the time.
    PLX_DELETE(s_Map, kMemRenderer);
    s_Map = nullptr;
    s_RenderTextureMapLock.WriteUnlock();
}

bool IsInitialized()
{
    s_RenderTextureMapLock.ReadLock();
    const bool initialized = s_Map != nullptr;
    s_RenderTextureMapLock.ReadUnlock();
    return initialized;
}

void Update(const RenderSurfaceBase* surface, RenderTexture* texture)
{
    if (surface == nullptr)
        return;
    s_RenderTextureMapLock.WriteLock();
    if (s_Map != nullptr)
    {
        // A surface already present has its texture replaced, so the last Update for a surface
        // wins.
        auto inserted = s_Map->insert(surface, texture);
        if (!inserted.second)
            inserted.first->second = texture;
    }
    s_RenderTextureMapLock.WriteUnlock();
}

void Remove(const RenderSurfaceBase* surface)
{
    s_RenderTextureMapLock.WriteLock();
    if (s_Map != nullptr)
        s_Map->erase(surface);
    s_RenderTextureMapLock.WriteUnlock();
}

RenderTexture* Query(const RenderSurfaceBase* surface)
{
    // A null surface returns at once, without taking the lock.
    if (surface == nullptr)
        return nullptr;
    s_RenderTextureMapLock.ReadLock();
    RenderTexture* texture = nullptr;
    if (s_Map != nullptr)
    {
        auto found = s_Map->find(surface);
        if (found != s_Map->end())
            texture = found->second;
    }
    s_RenderTextureMapLock.ReadUnlock();
    return texture;
}
} // namespace RenderTextureMap
