/*
 * Opens a bundle version that the download cache already holds. LoadCachedArchive looks up the
 * item for the url, name and version, refreshes its last-use time and opens its archive in place.
 * It then registers the folder as loaded, so the item stays locked while the bundle is in use. A
 * missing or unreadable item is deleted, unless it is in use, and leaves no reader behind. Execute
 * runs the lookup as a background job that hands the operation to the preload manager, while
 * ExecuteSynchronously does it on the calling thread and integrates at once.
 */
#include "runtime/assetbundles/AssetBundleLoadFromCacheAsyncOperation.h"

#include "runtime/assetbundles/Cache.h"
#include "runtime/assetbundles/CachingManager.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/utilities/PathNameUtility.h"

#include <vector>

AssetBundleLoadFromCacheAsyncOperation::AssetBundleLoadFromCacheAsyncOperation(MemLabelId label,
                                                                               const core::string& url,
                                                                               const core::string& name,
                                                                               const Hash128& version)
    : AssetBundleLoadFromStreamAsyncOperation(label), m_BundleName(name), m_Version(version), m_URL(url)
{
    m_Name = url;
    SetBoundedConversion(true);
    SetCacheItemPath(Cache::URLToCachePath(url, name, version));
}

bool AssetBundleLoadFromCacheAsyncOperation::LoadCachedArchive()
{
    // Without an item path there is nothing to look up; false leaves the result code untouched.
    if (m_CacheItemPath.empty())
        return false;
    CachingManager* caching = GetCachingManager();
    if (caching == nullptr)
        return false;
    Cache* cache = nullptr;
    core::string itemFolder;
    std::vector<core::string> files;
    // IsCached fills cache, itemFolder and files; a true answer with no cache object is handled as
    // not cached.
    if (!caching->IsCached(m_URL, m_BundleName, m_Version, cache, itemFolder, files) || cache == nullptr)
    {
        // An item folder without a valid "__info" is an incomplete write.
        if (!itemFolder.empty() && !IsFileOrDirectoryInUse(itemFolder))
            DeleteFileOrDirectoryIfExists(itemFolder, true);
        return false;
    }
    const std::int64_t now = GenerateCacheTimeStamp();
    // WriteInfoFileForCachedFile returns 0 on failure, so the in-memory timestamp only moves when
    // the info file on disk was rewritten with the same time.
    if (Cache::WriteInfoFileForCachedFile(itemFolder, files, now) != 0)
        cache->UpdateTimestamp(itemFolder, now);
    // Both non-zero answers, 1 (needs conversion) and -1 (unusable), count as a broken item here,
    // since a cached archive is only opened in place.
    if (InitializeAssetBundleStorage(AppendPathName(itemFolder, kCachedArchiveFilename), 0) != 0)
    {
        if (!IsFileOrDirectoryInUse(itemFolder))
        {
            // The cache's mutex is held across both the index removal and the folder deletion.
            Mutex::AutoLock lock(cache->GetMutex());
            cache->RemoveCacheFile(itemFolder);
            DeleteFileOrDirectoryIfExists(itemFolder, true);
        }
        return false;
    }
    cache->AddLoadedAssetBundle(itemFolder);
    m_ArchivePath = itemFolder;
    m_StoredInCache = true;
    return true;
}

void AssetBundleLoadFromCacheAsyncOperation::LoadCachedArchiveJob(void* userData)
{
    AssetBundleLoadFromCacheAsyncOperation* operation = static_cast<AssetBundleLoadFromCacheAsyncOperation*>(userData);
    // A cancelled operation skips the lookup but still hands over, so the pipeline reference is
    // dropped either way.
    if (!operation->IsCancelled())
        static_cast<void>(operation->LoadCachedArchive());
    operation->HandToPreloadManager();
}

void AssetBundleLoadFromCacheAsyncOperation::Execute()
{
    // Both entry points set the item path again just before loading, so LoadCachedArchive always
    // sees the current naming of url, name and version.
    SetCacheItemPath(Cache::URLToCachePath(m_URL, m_BundleName, m_Version));
    ScheduleAssetBundleJob(LoadCachedArchiveJob, this);
}

void AssetBundleLoadFromCacheAsyncOperation::ExecuteSynchronously()
{
    SetCacheItemPath(Cache::URLToCachePath(m_URL, m_BundleName, m_Version));
    static_cast<void>(LoadCachedArchive());
    IntegrateImmediately();
}
