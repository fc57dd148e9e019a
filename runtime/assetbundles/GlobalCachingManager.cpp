/*
 * Keeps one lazily created global manager that scans the caching root's subfolders into Cache
 * objects and deletes those whose expiry time has passed. The index list is allocated and filled
 * on the first GetCacheIndices call and freed by Dispose, which the destructor and
 * RebuildAllCaches also call. Every Cache in a list is released before the list is cleared or
 * freed. ClearAllExpiredCaches runs the same scan into a local list only for the deletions it
 * makes.
 */
#include "runtime/assetbundles/GlobalCachingManager.h"

#include "runtime/assetbundles/Cache.h"
#include "runtime/assetbundles/CachingManager.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/utilities/PathNameUtility.h"

namespace
{
GlobalCachingManager* gGlobalCachingManager = nullptr;
constexpr const char* kTempFolderName = "Temp";
} // namespace

GlobalCachingManager* GetGlobalCachingManager()
{
    if (gGlobalCachingManager == nullptr)
        gGlobalCachingManager = PLX_NEW(GlobalCachingManager, kMemCachingManager)(kMemCachingManager);
    return gGlobalCachingManager;
}

void DisposeGlobalCachingManager()
{
    if (gGlobalCachingManager != nullptr)
        gGlobalCachingManager->Dispose();
}

void CleanupGlobalCachingManager()
{
    if (gGlobalCachingManager != nullptr)
        PLX_DELETE(gGlobalCachingManager, kMemCachingManager);
}

GlobalCachingManager::GlobalCachingManager(MemLabelId label) : m_Label(label), m_Caches(nullptr) {}

GlobalCachingManager::~GlobalCachingManager()
{
    Dispose();
}

void GlobalCachingManager::ReleaseAll(std::vector<Cache*>& list)
{
    // Each Cache is released rather than deleted, then the pointers are dropped so the list can be
    // refilled.
    for (Cache* cache : list)
        cache->Release();
    list.clear();
}

const std::vector<Cache*>& GlobalCachingManager::GetCacheIndices()
{
    if (m_Caches == nullptr)
    {
        // Built once with threaded index reads; later calls return the same list until Dispose
        // frees it.
        m_Caches = PLX_NEW(std::vector<Cache*>, m_Label)();
        ReadCacheIndices(*m_Caches, true);
    }
    return *m_Caches;
}

void GlobalCachingManager::ReadCacheIndices(std::vector<Cache*>& list, bool threaded)
{
    // The list is emptied even when the root is missing, so a failed scan leaves it empty rather
    // than stale.
    ReleaseAll(list);
    const core::string root = GetCachingManagerPath(core::string(kMemTempAlloc), false);
    if (root.empty() || !IsDirectoryCreated(root))
        return;
    const std::int64_t now = GenerateCacheTimeStamp();
    for (const core::string& folder : Cache::ListSubfolders(root))
    {
        const core::string name = GetLastPathNameComponent(folder);
        std::int64_t expiry = 0;
        // The Temp folder and any folder without a valid info file are skipped; the info check
        // also supplies the expiry passed on to ReadCacheIndex.
        if (name == kTempFolderName || !Cache::HasValidInfoFileForCache(folder, &expiry))
            continue;
        Cache* cache = PLX_NEW(Cache, m_Label)(m_Label);
        cache->SetName(name);
        cache->SetPath(folder);
        cache->ReadCacheIndex(threaded, &expiry);
        // Every folder is compared with the one timestamp taken before the loop, so all of a scan
        // is judged against the same moment.
        if (cache->GetExpiryTime() < now)
        {
            // The index scan is stopped before the folder may be deleted; a folder in use stays on
            // disk, but its Cache object is still released.
            cache->StopCacheIndexScan();
            if (!IsFileOrDirectoryInUse(folder))
                DeleteFileOrDirectory(folder);
            cache->Release();
            continue;
        }
        list.push_back(cache);
    }
}

void GlobalCachingManager::RebuildAllCaches()
{
    Dispose();
}

void GlobalCachingManager::Dispose()
{
    if (m_Caches == nullptr)
        return;
    ReleaseAll(*m_Caches);
    PLX_DELETE(m_Caches, m_Label);
}

void GlobalCachingManager::ClearAllExpiredCaches()
{
    std::vector<Cache*> caches;
    // Read without threads and released at once: only the deletions of expired caches inside the
    // scan remain.
    ReadCacheIndices(caches, false);
    ReleaseAll(caches);
}
