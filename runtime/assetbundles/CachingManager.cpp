/*
 * Implements the process-wide cache list and its path helpers. GetCachingManager creates the
 * single manager on first use and resets it. Reset sweeps expired caches, builds the default cache
 * under the HOME-based root, makes it current and clears the temporary folder, in that order.
 * Lookups visit the list in order and may move an item of the older naming from the default cache
 * into the current one. Temporary download folders are handed out already holding an exclusive
 * lock file, and their locks are kept in a map under their own mutex. Folder creation is
 * serialised by a lazily created process-wide mutex.
 */
#include "runtime/assetbundles/CachingManager.h"

#include "runtime/assetbundles/Cache.h"
#include "runtime/assetbundles/GlobalCachingManager.h"
#include "runtime/containers/VectorSet.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/ApplicationDataPaths.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/PlenxGUID.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace
{
// Created by GetCachingManager and deleted by CleanupCachingManagers at runtime shut-down.
CachingManager* gCachingManager = nullptr;
// Made on demand under s_PathMutexCreation, which is a static object and so exists before any
// call.
Mutex* s_GetCachingManagerPathMutex = nullptr;
Mutex s_PathMutexCreation;

constexpr const char* kTempFolderName = "Temp";
constexpr int kTempFolderAttempts = 100;

void CleanupCachingManagers(void*)
{
    if (gCachingManager != nullptr)
    {
        gCachingManager->Dispose();
        PLX_DELETE(gCachingManager, kMemCachingManager);
    }
    // Runs even when no manager was ever created.
    CleanupGlobalCachingManager();
}

RegisterRuntimeInitializeAndCleanup s_CachingManagerCleanup(nullptr, CleanupCachingManagers, 0);

// "Library/Caches" in the home folder; empty unless HOME names an absolute folder.
core::string GetCachingManagerRoot()
{
    const char* home = std::getenv("HOME");
    // A relative or empty HOME is refused as well as an unset one, so no cache path is ever made
    // relative.
    if (home == nullptr || home[0] != '/')
        return core::string(kMemString);
    // For HOME "/home/u" the root is "/home/u/Library/Caches".
    return AppendPathName(core::string(home, kMemTempAlloc), core::string("Library/Caches", kMemTempAlloc));
}

Mutex& GetCachingManagerPathMutex()
{
    // The creation lock is taken on every call, so two threads asking at once still share a single
    // mutex.
    Mutex::AutoLock lock(s_PathMutexCreation);
    if (s_GetCachingManagerPathMutex == nullptr)
        s_GetCachingManagerPathMutex = PLX_NEW(Mutex, kMemCachingManager)();
    return *s_GetCachingManagerPathMutex;
}

RegisterRuntimeInitializeAndCleanup s_CachingManagerPathMutexCleanup(
    nullptr, [](void*) { PLX_DELETE(s_GetCachingManagerPathMutex, kMemCachingManager); }, -1);

bool EqualPathsIgnoringCase(const core::string& a, const core::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        // The cast to unsigned char keeps tolower defined for bytes above 127; a backslash counts
        // as a slash, so "C:\\Caches" equals "c:/caches".
        const char ca = a[i] == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(a[i])));
        const char cb = b[i] == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(b[i])));
        if (ca != cb)
            return false;
    }
    return true;
}

core::string ToSlashes(const core::string& path)
{
    core::string result(path, kMemString);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}
} // namespace

// ---- Free helpers -----------------------------------------------------------------------

core::string GetCachingManagerPath(const core::string& subPath, bool create)
{
    const core::string root = GetCachingManagerRoot();
    if (root.empty())
        return root;
    core::string path(root, kMemString);
    if (!subPath.empty())
    {
        // The sub-path is checked before it is joined, so a name such as one climbing out of the
        // root is logged and gives an empty result instead of a path outside it.
        if (!Cache::IsValidRelativeCachePath(subPath))
        {
            ErrorString(Format("Invalid cache folder name '%s': it would leave the caches folder", subPath.c_str()));
            return core::string(kMemString);
        }
        path = AppendPathName(root, subPath);
    }
    // CreateCachePath returns empty when creation fails, so callers that pass create need to check
    // only for empty.
    if (create)
        return CreateCachePath(path);
    return path;
}

core::string CreateCachePath(const core::string& path)
{
    if (path.empty())
        return core::string(kMemString);
    // An existing folder returns without taking the process-wide mutex.
    if (IsDirectoryCreated(path))
        return path;
    Mutex::AutoLock lock(GetCachingManagerPathMutex());
    if (CreateDirectoryRecursive(path))
        return path;
    return core::string(kMemString);
}

bool MoveFolderToCacheFolder(const core::string& source, const core::string& destination)
{
    // An existing destination is refused up front, so the move never merges into or overwrites a
    // folder.
    if (IsPathCreated(destination))
    {
        ErrorString(
            Format("Unable to move cache file '%s' to '%s': destination exists", source.c_str(), destination.c_str()));
        return false;
    }
    FileSystemEntry from(PathToAbsolutePath(source));
    FileSystemEntry to(PathToAbsolutePath(destination));
    if (!from.Move(to, kCopyMoveNone))
    {
        // The source entry's error is preferred; the destination's is reported only when the
        // source recorded none.
        const int code = from.m_LastError != kFileSystemErrorNone ? from.m_LastError : to.m_LastError;
        ErrorString(Format("Unable to move cache file '%s' to '%s': error code - %d", source.c_str(),
                           destination.c_str(), code));
        return false;
    }
    SetFileFlags(destination, 1, 0);
    return true;
}

bool MigrateCacheFiles(const core::string& source, const core::string& destination)
{
    if (IsPathCreated(destination))
    {
        // A destination another player has loaded is not ours to replace.
        if (IsFileOrDirectoryInUse(destination) || !DeleteFileOrDirectory(destination))
            return false;
    }
    const core::string parent = DeleteLastPathNameComponent(destination);
    // A missing parent folder is created first, since the move does not create it; an empty parent
    // means the destination has no folder part, and the step is skipped.
    if (!parent.empty() && !IsDirectoryCreated(parent) && CreateCachePath(parent).empty())
        return false;
    return MoveFolderToCacheFolder(source, destination);
}

// ---- CachingManager ---------------------------------------------------------------------

CachingManager* GetCachingManager()
{
    // Reset runs right after construction, so the first caller already sees a default, current
    // cache.
    if (gCachingManager == nullptr)
    {
        gCachingManager = PLX_NEW(CachingManager, kMemCachingManager)(kMemCachingManager);
        gCachingManager->Reset();
    }
    return gCachingManager;
}

CachingManager::CachingManager(MemLabelId label)
    : m_Label(label), m_Caches(label), m_DefaultCache(nullptr), m_CurrentCache(nullptr), m_CompressionEnabled(true)
{
}

CachingManager::~CachingManager()
{
    // Dispose releases the caches; the temporary-folder locks still held are then unlocked and
    // freed, while their folders stay on disk.
    Dispose();
    for (auto& folder : m_TempFolderLocks)
    {
        folder.second->Lock(kUnlock, nullptr);
        PLX_DELETE(folder.second, m_Label);
    }
}

void CachingManager::Dispose()
{
    DisposeGlobalCachingManager();
    // Caches are released rather than deleted, because a running download keeps its own reference.
    for (Cache* cache : m_Caches)
        cache->Release();
    m_Caches.clear();
    m_DefaultCache = nullptr;
    // Clearing both pointers keeps them from naming released caches until SetDefaultCache runs
    // again.
    m_CurrentCache.store(nullptr);
}

void CachingManager::Reset()
{
    Dispose();
    // A missing root is only logged; the default cache is still built, with no path.
    if (GetCachingManagerRoot().empty())
        ErrorString("The download caches are unavailable: the home folder (HOME) is not set to an absolute path");
    // Expired folders go first: the default cache's index scan must not start on a folder
    // the sweep is about to delete.
    GetGlobalCachingManager()->ClearAllExpiredCaches();
    // LLONG_MAX sets no practical limit on the default cache's disk space.
    SetDefaultCache(GetDefaultApplicationIdentifierForCache(), LLONG_MAX);
    // The temporary folder is swept after the default cache exists; downloads this process starts
    // later make new locked folders.
    ClearTempFolder();
    m_CompressionEnabled.store(true);
}

void CachingManager::SetDefaultCache(const core::string& identifier, long long maximumAvailableDiskSpace)
{
    Cache* cache = PLX_NEW(Cache, m_Label)(m_Label);
    // The new cache is appended without removing an earlier default; Reset avoids duplicates by
    // running Dispose first.
    m_Caches.push_back(cache);
    m_DefaultCache = cache;
    cache->SetName(identifier);
    // Without an identifier the default cache would be the caches root itself, and
    // clearing it would delete every other application's caches.
    if (identifier.empty())
        ErrorString("The default download cache is unavailable: the application has no identifier");
    else
        cache->SetPath(GetCachingManagerPath(identifier, false));
    cache->SetMaximumDiskSpaceAvailable(maximumAvailableDiskSpace);
    cache->ReadCacheIndex(true);
    // The default also becomes the current cache, so new downloads go to it until scripts choose
    // another.
    m_CurrentCache.store(cache);
}

int CachingManager::AddCachePath(const core::string& path, bool readOnly)
{
    // Example: "D:\\b\\c" becomes "D:/b/c" and the cache is named "c". No check for an existing
    // cache on the same path is made, so adding it twice gives two caches.
    const core::string slashed = ToSlashes(path);
    Cache* cache = PLX_NEW(Cache, m_Label)(m_Label);
    m_Caches.push_back(cache);
    cache->SetReadOnly(readOnly);
    cache->SetName(GetLastPathNameComponent(slashed));
    cache->SetPath(slashed);
    cache->SetMaximumDiskSpaceAvailable(LLONG_MAX);
    cache->ReadCacheIndex(true);
    return cache->GetHandle();
}

bool CachingManager::RemoveCacheAt(int index)
{
    Cache* cache = GetCacheAt(index);
    // GetCacheAt does the range check, so an out-of-range index returns false without a warning.
    if (cache == nullptr)
        return false;
    if (cache == m_DefaultCache)
    {
        WarningString("Cannot remove the default cache.");
        return false;
    }
    // The current cache falls back to the default before the list changes, so it never points at a
    // released cache.
    if (cache == m_CurrentCache.load())
        m_CurrentCache.store(m_DefaultCache);
    m_Caches.erase(m_Caches.begin() + index);
    // Release comes after the erase, so the list never holds a released pointer.
    cache->Release();
    return true;
}

int CachingManager::FindIndex(const Cache* cache) const
{
    for (std::size_t i = 0; i < m_Caches.size(); ++i)
    {
        if (m_Caches[i] == cache)
            return static_cast<int>(i);
    }
    return -1;
}

void CachingManager::MoveCacheBefore(Cache& cache, Cache& target)
{
    const int from = FindIndex(&cache);
    // Unknown caches and moving a cache relative to itself are ignored silently.
    if (from < 0 || FindIndex(&target) < 0 || &cache == &target)
        return;
    m_Caches.erase(m_Caches.begin() + from);
    // The target's index is looked up again after the erase, because removing an earlier entry
    // shifts it down. Example: in [A, B, C], moving C before A erases index 2, finds A at 0 and
    // gives [C, A, B].
    m_Caches.insert(m_Caches.begin() + FindIndex(&target), &cache);
}

void CachingManager::MoveCacheAfter(Cache& cache, Cache& target)
{
    const int from = FindIndex(&cache);
    if (from < 0 || FindIndex(&target) < 0 || &cache == &target)
        return;
    m_Caches.erase(m_Caches.begin() + from);
    // Example: moving A after C in [A, B, C] erases A, finds C now at 1 and inserts at 2, giving
    // [B, C, A].
    m_Caches.insert(m_Caches.begin() + FindIndex(&target) + 1, &cache);
}

Cache* CachingManager::GetCacheAt(int index) const
{
    if (index < 0 || index >= GetCacheCount())
        return nullptr;
    return m_Caches[static_cast<std::size_t>(index)];
}

Cache* CachingManager::GetCacheByHandle(int handle) const
{
    const int index = GetCacheIndexByHandle(handle);
    // The index search already returns -1 for any miss, so a non-negative index is always in
    // range.
    return index < 0 ? nullptr : m_Caches[static_cast<std::size_t>(index)];
}

int CachingManager::GetCacheIndexByHandle(int handle) const
{
    for (std::size_t i = 0; i < m_Caches.size(); ++i)
    {
        if (m_Caches[i]->GetHandle() == handle)
            return static_cast<int>(i);
    }
    return -1;
}

Cache* CachingManager::GetCacheByPath(const core::string& path) const
{
    for (Cache* cache : m_Caches)
    {
        // Whole roots are compared, so a path below a cache's root does not match it.
        if (EqualPathsIgnoringCase(cache->GetPath(), path))
            return cache;
    }
    return nullptr;
}

bool CachingManager::GetIsReady() const
{
    // An empty list counts as ready.
    for (const Cache* cache : m_Caches)
    {
        if (!cache->IsReady())
            return false;
    }
    return true;
}

// ---- Lookups ----------------------------------------------------------------------------

bool CachingManager::IsCached(const core::string& url, const core::string& name, const Hash128& version, Cache*& cache,
                              core::string& itemPath, std::vector<core::string>& files)
{
    // The outputs are reset first, so a miss never hands back a stale cache or file list.
    cache = nullptr;
    files.clear();
    itemPath.clear();
    const core::string relative = Cache::URLToCachePath(url, name, version);
    // An empty relative path means the URL, name and version give no cache name, so no cache is
    // asked.
    if (relative.empty())
        return false;
    for (Cache* candidate : m_Caches)
    {
        // The first cache in list order that holds the item wins, even when a later cache holds it
        // too.
        if (candidate->IsCached(relative, itemPath, files))
        {
            cache = candidate;
            return true;
        }
    }
    Cache* current = m_CurrentCache.load();
    // The older naming needs a URL, plus a default cache to search and a current cache to move
    // into.
    if (url.empty() || m_DefaultCache == nullptr || current == nullptr)
        return false;
    core::string olderPath(kMemString);
    std::vector<core::string> olderFiles;
    // Only the default cache is searched for the older naming, which is keyed by URL and version
    // and not by name.
    if (!m_DefaultCache->IsCached(Cache::URLToPath(url, version), olderPath, olderFiles))
    {
        // On every failure after this lookup, itemPath still reports where the item was or would
        // go.
        itemPath = olderPath;
        return false;
    }
    // Moving deletes in both caches: only between roots that may be swept.
    if (!m_DefaultCache->HasDeletableRoot() || !current->HasDeletableRoot() || current->GetReadOnly())
    {
        itemPath = olderPath;
        return false;
    }
    // The destination is the new-naming folder of the item inside the current cache.
    const core::string destination = current->GetFullCacheFolder(relative, false);
    // itemPath is set before the move, so a failed migration still reports the intended
    // destination.
    itemPath = destination;
    if (destination.empty() || !MigrateCacheFiles(olderPath, destination))
        return false;
    // The moved folder is looked up again, so files and itemPath describe it in its new place.
    if (!current->IsCached(relative, itemPath, files))
        return false;
    cache = current;
    return true;
}

bool CachingManager::IsCached(const core::string& url, const core::string& name, const Hash128& version)
{
    // The short form discards the outputs but can still move an older item into the current cache.
    Cache* cache = nullptr;
    core::string itemPath(kMemTempAlloc);
    std::vector<core::string> files;
    return IsCached(url, name, version, cache, itemPath, files);
}

bool CachingManager::MarkAsUsed(const core::string& url, const core::string& name, const Hash128& version)
{
    Cache* cache = nullptr;
    core::string itemPath(kMemTempAlloc);
    std::vector<core::string> files;
    if (!IsCached(url, name, version, cache, itemPath, files))
        return false;
    // The same timestamp goes to the item's info file and to the cache's index, so the two agree.
    const std::int64_t now = GenerateCacheTimeStamp();
    Cache::WriteInfoFileForCachedFile(itemPath, files, now);
    cache->UpdateTimestamp(itemPath, now);
    return true;
}

void CachingManager::GetCachedVersions(const core::string& name, dynamic_array<Hash128>& versions)
{
    // vector_set keeps the versions sorted and unique, so one present in several caches is listed
    // once.
    vector_set<Hash128> all;
    for (Cache* cache : m_Caches)
        cache->GetCachedVersions(name, all);
    // The results are appended, and the caller's array is not cleared first.
    for (const Hash128& version : all)
        versions.push_back(version);
}

// ---- Clearing ---------------------------------------------------------------------------

bool CachingManager::ClearCache()
{
    for (Cache* cache : m_Caches)
    {
        // Stopping at the first refusal leaves the caches before it already cleared and the caches
        // after it untouched.
        if (!cache->ClearCache())
            return false;
    }
    // The global caching manager is disposed only when every cache cleared.
    DisposeGlobalCachingManager();
    return true;
}

bool CachingManager::ClearCache(int ageInSeconds)
{
    for (Cache* cache : m_Caches)
    {
        if (!cache->ClearCache(ageInSeconds))
            return false;
    }
    return true;
}

bool CachingManager::ClearCachedVersion(const core::string& name, const Hash128& version)
{
    for (Cache* cache : m_Caches)
    {
        if (!cache->ClearCachedVersion(name, version))
            return false;
    }
    return true;
}

bool CachingManager::ClearCachedVersions(const core::string& name, const Hash128& version, bool keepVersion)
{
    for (Cache* cache : m_Caches)
    {
        if (!cache->ClearCachedVersions(name, version, keepVersion))
            return false;
    }
    return true;
}

void CachingManager::RemoveloadedAssetBundle(const core::string& itemPath)
{
    for (Cache* cache : m_Caches)
    {
        // Only the first cache that reports the item handles it.
        if (cache->RemoveloadedAssetBundle(itemPath))
            return;
    }
}

// ---- Temporary downloads ----------------------------------------------------------------

core::string CachingManager::GetTempFolder()
{
    // create is set, so the "Temp" folder is made when missing; an empty result means no root or a
    // failed creation.
    const core::string temp = GetCachingManagerPath(core::string(kTempFolderName, kMemTempAlloc), true);
    if (temp.empty())
    {
        ErrorString("Failed to get Caching Temp directory!");
        return core::string(kMemString);
    }
    // The trailing slash makes the unique directory a child of "Temp".
    const core::string base = temp + "/";
    const core::string lockName(kCacheLockFileName, kMemTempAlloc);
    // Every failed attempt cleans up its own staging folder and lock, so at most
    // kTempFolderAttempts folders are tried.
    for (int attempt = 0; attempt < kTempFolderAttempts; ++attempt)
    {
        // Another player's sweep deletes every folder here whose lock is not held, and may
        // have listed this one before its lock was. So the folder is made and locked under
        // a name of its own and then renamed: what a sweep decided about the first name
        // cannot touch the second, which appears already holding its locked lock file.
        const core::string staging = CreateUniqueTempDirectory(base, 1);
        if (staging.empty())
            continue;
        // Allocated on the manager's label; on success the map owns it, and every other path frees
        // it below.
        FileSystemEntry* lock =
            PLX_NEW(FileSystemEntry, m_Label)(PathToAbsolutePath(AppendPathName(staging, lockName)));
        // A lock that cannot be taken gives up this staging folder and tries a new one.
        if (lock->Lock(kExclusiveLock, nullptr))
        {
            core::string folder(base, kMemString);
            // The final name is a fresh GUID, so it differs from the staging name a sweep may have
            // listed.
            folder.append(GUIDToString(GenerateGUID()));
            // A sweep that emptied the first folder meanwhile leaves the renamed one without
            // its lock file: that folder is given up.
            if (!IsPathCreated(folder) && MoveFileOrDirectory(staging, folder) &&
                IsFileCreated(AppendPathName(folder, lockName)))
            {
                // The map has its own mutex because downloads call this on their conversion
                // threads.
                Mutex::AutoLock guard(m_TempFolderMutex);
                m_TempFolderLocks.emplace(folder, lock);
                return folder;
            }
            lock->Lock(kUnlock, nullptr);
            // The renamed folder may already exist by then, so it is deleted too.
            DeleteFileOrDirectoryIfExists(folder, true);
        }
        PLX_DELETE(lock, m_Label);
        DeleteFileOrDirectoryIfExists(staging, true);
    }
    // After every attempt has failed, the result is empty.
    return core::string(kMemString);
}

void CachingManager::ReleaseTempFolder(const core::string& folder)
{
    FileSystemEntry* lock = nullptr;
    {
        // The entry is taken out under the mutex, and the unlock and file deletion happen outside
        // it.
        Mutex::AutoLock guard(m_TempFolderMutex);
        auto it = m_TempFolderLocks.find(folder);
        // An unknown or already released folder is ignored.
        if (it == m_TempFolderLocks.end())
            return;
        lock = it->second;
        m_TempFolderLocks.erase(it);
    }
    // The lock was opened under the folder's first name: its file goes by the folder's name.
    lock->Lock(kUnlock, nullptr);
    PLX_DELETE(lock, m_Label);
    // Only the lock file is deleted; the folder and the download's files stay.
    DeleteFileOrDirectoryIfExists(AppendPathName(folder, core::string(kCacheLockFileName, kMemTempAlloc)), false);
}

void CachingManager::ClearTempFolder()
{
    // Without a root there is no "Temp" folder to sweep.
    const core::string root = GetCachingManagerRoot();
    if (root.empty())
        return;
    const core::string temp = AppendPathName(root, core::string(kTempFolderName, kMemTempAlloc));
    if (!IsDirectoryCreated(temp))
        return;
    FolderContentsSet entries;
    // Entries come back as absolute paths, so they can be renamed directly.
    GetFolderContentsAtPath(temp, entries, kFolderContentsAbsolute, core::string(kMemTempAlloc));
    for (const core::string& entry : entries)
    {
        const core::string lock = AppendPathName(entry, core::string(kCacheLockFileName, kMemTempAlloc));
        // An entry whose "__lock" exists and is in use belongs to a live download; entries with no
        // lock file, or with one nobody holds, are swept.
        if (IsFileCreated(lock) && IsFileOrDirectoryInUse(lock))
            continue;
        // A download may be making this folder under this name right now (GetTempFolder):
        // it is taken away by a rename first, which only one of the two can win, and then
        // deleted under a name nobody else uses. Deleting it in place could still remove
        // the lock file of the folder after the download renamed it.
        const core::string doomed = AppendPathName(temp, GUIDToString(GenerateGUID()));
        // A failed rename means another player or a download won the name, and the entry is left
        // alone.
        if (MoveFileOrDirectory(entry, doomed))
            DeleteFileOrDirectory(doomed);
    }
}
