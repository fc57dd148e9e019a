#pragma once
// A download cache: one folder on disk (the cache root) that keeps downloaded items between
// runs. Every item is a folder with its files and an "__info" text file recording when the
// item was last used; the root holds its own "__info" with the cache's expiry time. The
// cache keeps an in-memory index of its items ordered by last use, deletes the least
// recently used items when space is needed, deletes items unused for longer than the
// expiration delay, and holds "__lock" files on the items whose bundles are loaded so that
// no player (this one or another process sharing the root) deletes them.
//
// Items and roots come from disk, written by other processes and other versions of the
// engine: every count and name read from an info file is checked before use, relative item
// paths that would leave the root are refused, and a cache whose root is empty or not
// absolute never deletes anything (such a root would resolve against whatever the working
// folder is at the time).
//
// Times are seconds since the Unix epoch and sizes are bytes, both 64-bit throughout; the
// info files are read whether their numbers were written as 32-bit or 64-bit values.
//
// Threads: the index scan runs on the cache's own "ReadCacheIndex" thread; the mutex
// guards the index, bytes used and the loaded-item map, so lookups and eviction may run
// while the scan fills the index. Reference counts are atomic.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/String.h"
#include "runtime/containers/VectorSet.h"
#include "runtime/threads/Mutex.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/Hash128.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

class FileSystemEntry;

// The file an item holds while a player has its bundle loaded.
inline constexpr const char* kCacheLockFileName = "__lock";
// The info file of a cache root and of every item.
inline constexpr const char* kCacheInfoFileName = "__info";
// The archive of an asset-bundle item.
inline constexpr const char* kCacheDataFileName = "__data";

class Cache
{
public:
    struct CachedFile
    {
        core::string path; // absolute item folder
        std::int64_t size; // bytes
        std::int64_t time; // last use; 0 when unknown
    };

    static constexpr std::int32_t kMaxExpirationDelay = 12960000; // 150 days
    static constexpr std::int64_t kInitialExpiryTime = 2147483647;
    static constexpr int kCacheInfoFormatVersion = 1;

    explicit Cache(MemLabelId label);
    ~Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // The creator holds the first reference; the last Release destroys the cache. Any thread.
    void Retain();
    void Release();
    int GetReferenceCount() const { return m_ReferenceCount.load(); }

    int GetHandle() const { return m_Handle; }
    const core::string& GetName() const { return m_Name; }
    const core::string& GetPath() const { return m_Path; }
    bool GetReadOnly() const { return m_ReadOnly; }
    bool IsReady() const { return m_Ready.load(); }
    // Set by the creator before the index is read.
    void SetName(const core::string& name) { m_Name = name; }
    // Trailing slashes are dropped, so item paths join the root one way only.
    void SetPath(const core::string& path);
    void SetReadOnly(bool readOnly) { m_ReadOnly = readOnly; }

    std::int64_t GetExpiryTime() const { return m_ExpiryTime.load(); }
    std::int64_t GetBytesUsed() const;
    std::int64_t GetMaximumDiskSpaceAvailable() const { return m_MaximumAvailableDiskSpace.load(); }
    std::int32_t GetExpirationDelay() const { return m_ExpirationDelay.load(); }
    // Clamped to 150 days (logged); rewrites the cache info file with a refreshed expiry.
    void SetExpirationDelay(int seconds);
    void SetMaximumDiskSpaceAvailable(long long bytes) { m_MaximumAvailableDiskSpace.store(bytes); }
    // Whether the root can be swept: absolute and not the file system's root.
    bool HasDeletableRoot() const;

    // ---- Index and items ----

    // Reads the expiry from the cache info file; threaded, starts the index scan. True.
    bool ReadCacheIndex(bool threaded);
    // Asks a running scan to stop and waits for it.
    void StopCacheIndexScan();
    // Indexes an item folder (deleting it instead when it has expired).
    void AddToCache(const core::string& path, std::int64_t size);
    // The caller holds the mutex (it is recursive, so taking it again is harmless).
    void RemoveCacheFile(const core::string& path);
    void UpdateTimestamp(const core::string& path, std::int64_t time);
    // A copy of the index, oldest first (tests and diagnostics).
    std::vector<CachedFile> GetIndexSnapshot() const;

    void WriteInfoFileForCache(bool refreshExpiry);
    // The expiry (first line) of a root's cache info file; oldest stays 0 (not used when
    // reading). False when the file is missing, empty or its first line is not a number.
    static bool ReadInfoFileForCache(const core::string& root, std::int64_t& expiry, std::int64_t& oldest);
    // Whether the root holds a cache info file of this system (an expiry and the format).
    static bool HasValidInfoFileForCache(const core::string& root);

    // Bytes written, 0 on failure. The file is replaced whole, never left half-written.
    static int WriteInfoFileForCachedFile(const core::string& path, const std::vector<core::string>& files,
                                          std::int64_t time);
    static int WriteInfoFileForCachedFile(const core::string& path, const std::vector<core::string>& files);
    // Either pointer may be null; false for a missing or invalid info file.
    static bool ReadInfoFileForCachedFile(const core::string& path, std::int64_t* time,
                                          std::vector<core::string>* files);

    // Root joined with the relative path; with create the folder is made. Empty on failure
    // and for a relative path that would leave the root (logged).
    core::string GetFullCacheFolder(const core::string& relativePath, bool create);
    // Whether the item folder holds a valid item info file; fills the full path and files.
    bool IsCached(const core::string& relativePath, core::string& fullPath, std::vector<core::string>& files);

    // ---- Naming ----

    // name (or the URL's file name) without extension, "/", the version's 32 digits. Empty
    // (logged) when the name would leave the cache root.
    static core::string URLToCachePath(const core::string& url, const core::string& name, const Hash128& version);
    // The older naming: 40 hexadecimal digits.
    static core::string URLToPath(const core::string& url, const Hash128& version);
    // Whether a relative path stays inside the folder it is joined to: not empty, not
    // absolute, no empty, "." or ".." component, no control character, no backslash.
    static bool IsValidRelativeCachePath(const core::string& path);
    // The folders directly inside a folder, in name order; symbolic links left out.
    static std::vector<core::string> ListSubfolders(const core::string& folder);

    // ---- Versions ----

    void GetCachedVersions(const core::string& name, vector_set<Hash128>& versions);
    bool ClearCachedVersion(const core::string& name, const Hash128& version);
    bool ClearCachedVersions(const core::string& name, const Hash128& version, bool keepVersion);

    // ---- Space and expiration ----

    std::uint64_t GetCachingDiskSpaceFreeAndUsable();
    // Maximum space − bytes used, 0 when not positive (without asking the disk).
    std::int64_t GetSpaceFree() const;
    // Evicts the least recently used deletable items until needed bytes are available.
    // When even deleting every deletable item would not be enough, nothing is deleted.
    bool FreeSpace(std::size_t needed);
    bool ClearCache();
    bool ClearCache(int ageInSeconds);

    // ---- Loaded items ----

    void AddLoadedAssetBundle(const core::string& path);
    bool RemoveloadedAssetBundle(const core::string& path);
    bool IsLoadedAssetBundle(const core::string& path) const;

    Mutex& GetMutex() { return m_Mutex; }

private:
    struct OlderFirst
    {
        bool operator()(const CachedFile& a, const CachedFile& b) const { return a.time < b.time; }
    };
    typedef std::multiset<CachedFile, OlderFirst, stl_allocator<CachedFile, kMemCachingManagerId>> Index;
    typedef std::map<core::string, FileSystemEntry*, std::less<core::string>,
                     stl_allocator<std::pair<const core::string, FileSystemEntry*>, kMemCachingManagerId>>
        LoadedItems;

    static void* ReadCacheIndexThreaded(void* cache);
    void ScanItems();
    // Deletes an indexed item folder when it exists, is not loaded, not in use and lies in
    // the root; the entry is removed and bytes used reduced. The caller holds the mutex.
    bool TryDeleteItem(Index::iterator it);
    bool IsDeletableItem(const CachedFile& item) const;
    Index::iterator FindEntry(const core::string& path);
    void ReleaseLock(FileSystemEntry* lock, const core::string& itemPath);
    bool IsInsideRoot(const core::string& path) const;

    MemLabelId m_Label;
    std::atomic<std::int32_t> m_ReferenceCount;
    std::int32_t m_Handle;
    bool m_ReadOnly;
    core::string m_Name;
    core::string m_Path;
    // Set from scripts on the main thread while the scan or a download reads them.
    std::atomic<std::int64_t> m_ExpiryTime;
    std::int64_t m_BytesUsed;
    std::atomic<std::int64_t> m_MaximumAvailableDiskSpace;
    std::atomic<std::int32_t> m_ExpirationDelay;
    Thread m_IndexThread;
    mutable Mutex m_Mutex;
    std::atomic<bool> m_Ready;
    Index m_Index;
    LoadedItems m_LoadedItems;
};

// Seconds since the Unix epoch.
std::int64_t GenerateCacheTimeStamp();
