#pragma once
// The process-wide list of download caches: an ordered list, a default cache named by the
// application's identifier under the caches root, a current cache that receives new
// downloads, and the compression switch for cached bundles. It answers whether a bundle
// version is cached (and where) across all caches, moves items of the older naming into
// the current cache, keeps the folder of temporary downloads, and offers the handle-based
// scripting interface (CacheWrapper, CachingManagerWrapper).
//
// The caches root is "Library/Caches" in the home folder. A home folder that is unset,
// empty or not absolute gives no root at all: no cache path is ever made relative, since
// a later sweep would delete below the working folder.
//
// Threads: the list and the default and current caches change on the main thread; the
// download conversion threads read the current cache and the compression switch. A
// download holds its own reference on the cache it chose, so changing the list under it
// is safe.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/Hash128.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class Cache;
class FileSystemEntry;

class CachingManager
{
public:
    explicit CachingManager(MemLabelId label);
    ~CachingManager();
    CachingManager(const CachingManager&) = delete;
    CachingManager& operator=(const CachingManager&) = delete;

    // Back to the state after creation: only the default cache, current; expired caches
    // under the root deleted; the temporary folder cleared; compression on.
    void Reset();
    // Releases every cache and empties the list.
    void Dispose();

    void SetDefaultCache(const core::string& identifier, long long maximumAvailableDiskSpace);
    // Appends a cache on the path as given (backslashes read as slashes); its handle.
    int AddCachePath(const core::string& path, bool readOnly);
    // The default cache is refused (warning); removing the current one makes the default
    // current.
    bool RemoveCacheAt(int index);
    void MoveCacheBefore(Cache& cache, Cache& target);
    void MoveCacheAfter(Cache& cache, Cache& target);

    int GetCacheCount() const { return static_cast<int>(m_Caches.size()); }
    // Null outside 0 to count − 1.
    Cache* GetCacheAt(int index) const;
    Cache* GetCacheByHandle(int handle) const;
    int GetCacheIndexByHandle(int handle) const;
    // The first cache whose root equals the path ignoring case, backslashes read as slashes.
    Cache* GetCacheByPath(const core::string& path) const;
    Cache* GetDefaultCache() const { return m_DefaultCache; }
    Cache* GetCurrentCache() const { return m_CurrentCache.load(); }
    void SetCurrentCache(Cache* cache) { m_CurrentCache.store(cache); }
    // Whether every cache's index scan has finished.
    bool GetIsReady() const;

    // Tries the caches in list order, then the older naming in the default cache (moved
    // into the current cache when found). The item folder and its files on success.
    bool IsCached(const core::string& url, const core::string& name, const Hash128& version, Cache*& cache,
                  core::string& itemPath, std::vector<core::string>& files);
    bool IsCached(const core::string& url, const core::string& name, const Hash128& version);
    // Records now as the item's last use.
    bool MarkAsUsed(const core::string& url, const core::string& name, const Hash128& version);
    // Every cache's versions of the name, ascending, without duplicates.
    void GetCachedVersions(const core::string& name, dynamic_array<Hash128>& versions);

    // Each visits the caches in list order and stops at the first refusal.
    bool ClearCache();
    bool ClearCache(int ageInSeconds);
    bool ClearCachedVersion(const core::string& name, const Hash128& version);
    bool ClearCachedVersions(const core::string& name, const Hash128& version, bool keepVersion);

    void RemoveloadedAssetBundle(const core::string& itemPath);

    // A new folder for one download below the root's "Temp", empty on failure (logged).
    // It is created holding a locked "__lock", so no player's sweep takes it before the
    // download writes into it; ReleaseTempFolder drops that lock.
    core::string GetTempFolder();
    void ReleaseTempFolder(const core::string& folder);
    // Deletes every entry of "Temp" that is not held by a locked "__lock".
    void ClearTempFolder();

    bool GetCompressionEnabled() const { return m_CompressionEnabled.load(); }
    void SetCompressionEnabled(bool enabled) { m_CompressionEnabled.store(enabled); }

private:
    int FindIndex(const Cache* cache) const;

    MemLabelId m_Label;
    dynamic_array<Cache*> m_Caches;
    Cache* m_DefaultCache;
    std::atomic<Cache*> m_CurrentCache;
    std::atomic<bool> m_CompressionEnabled;
    // Locks of temporary folders handed out and not yet released. Downloads take and give
    // them back on their conversion threads, so the map has its own mutex.
    std::map<core::string, FileSystemEntry*> m_TempFolderLocks;
    Mutex m_TempFolderMutex;
};

// Created and reset on first use; destroyed by the runtime's shut-down.
CachingManager* GetCachingManager();

// The caches root, or the root joined with the sub-path when that is not empty or create
// is set; with create the folder is made. Empty without a home folder, for a sub-path that
// would leave the root, and when creation fails.
core::string GetCachingManagerPath(const core::string& subPath, bool create);
// An existing folder as it is; otherwise created recursively (serialised process-wide).
// Empty on failure.
core::string CreateCachePath(const core::string& path);
// Never overwrites: an existing destination is an error.
bool MoveFolderToCacheFolder(const core::string& source, const core::string& destination);
// Replaces the destination (unless it is in use) and moves the source there.
bool MigrateCacheFiles(const core::string& source, const core::string& destination);
