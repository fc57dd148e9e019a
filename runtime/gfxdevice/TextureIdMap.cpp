/*
 * Keeps one process-wide texture-id cache behind an atomic pointer: Initialize creates it and
 * Cleanup swaps it to null before deleting it. Every update, removal and query loads the pointer
 * first and does nothing, or answers 0, while it is null. Ids equal to the cache's empty or
 * deleted marker are refused by each accessor, so they never reach the cache.
 */
#include "runtime/gfxdevice/TextureIdMap.h"

#include "runtime/gfxdevice/GfxDoubleCache.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/XXHash.h"

namespace
{
struct TextureIDHash
{
    // Hashes the id's four bytes with XXH32 under a fixed seed.
    std::size_t operator()(std::uint32_t key) const { return XXH32(&key, sizeof(key), 0x8F37154Bu); }
};

typedef GfxDoubleCache<std::uint32_t, std::intptr_t, TextureIDHash> TextureIDCache;

constexpr std::uint32_t kEmptyKey = 0xFEFEFEFEu;
constexpr std::uint32_t kDeletedKey = 0xFFFFFFFFu;

std::atomic<TextureIDCache*> s_Map{nullptr};

// The two marker values name no texture a device hands out, but they must never be inserted.
bool IsStorableKey(TextureID texture)
{
    return texture.m_ID != kEmptyKey && texture.m_ID != kDeletedKey;
}
} // namespace

namespace TextureIdMap
{
void Initialize()
{
    // Creates a map only when none exists, and hands the new cache the two marker values as its
    // empty and deleted keys.
    if (s_Map.load(std::memory_order_acquire) == nullptr)
        s_Map.store(PLX_NEW(TextureIDCache, kMemRenderer)(kEmptyKey, kDeletedKey), std::memory_order_release);
}

void Cleanup()
{
    TextureIDCache* map = s_Map.exchange(nullptr, std::memory_order_acq_rel);
    PLX_DELETE(map, kMemRenderer);
}

bool IsInitialized()
{
    return s_Map.load(std::memory_order_acquire) != nullptr;
}

void UpdateTexture(TextureID texture, std::intptr_t nativeTexture)
{
    TextureIDCache* map = s_Map.load(std::memory_order_acquire);
    if (map == nullptr || !IsStorableKey(texture))
        return;
    map->Set(texture.m_ID, nativeTexture);
}

void RemoveTexture(TextureID texture)
{
    TextureIDCache* map = s_Map.load(std::memory_order_acquire);
    if (map != nullptr && IsStorableKey(texture))
        map->Remove(texture.m_ID);
}

std::intptr_t QueryNativeTexture(TextureID texture)
{
    const TextureIDCache* map = s_Map.load(std::memory_order_acquire);
    if (map == nullptr || !IsStorableKey(texture))
        return 0;
    // Asks with default 0, so an unmapped id and an id mapped to native object 0 answer alike.
    return map->Get(texture.m_ID, 0);
}

std::size_t GetBucketCountForTests()
{
    const TextureIDCache* map = s_Map.load(std::memory_order_acquire);
    return map != nullptr ? map->GetBucketCount() : 0;
}
} // namespace TextureIdMap
