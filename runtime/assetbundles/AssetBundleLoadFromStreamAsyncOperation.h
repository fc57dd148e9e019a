#pragma once
// Turns a stream of archive bytes (downloaded, read from a file or copied from memory) into
// an archive the bundle loader can open: the bytes go through the archive converter, which
// asks this operation where to write once it knows the source's blocks. With a cache item
// path the new archive is written into a temporary folder of the caches root and moved
// into the current cache when complete; otherwise (or when the cache declines) it goes to
// a unique folder of the memory file system. Recompresses to LZ4 unless the caching
// manager's compression switch is off.
//
// Feeding and finalising happen on one thread at a time. With bounded conversion the
// converter works on a thread of its own, and the listener calls (and with them the cache
// decisions) run there.

#include "runtime/assetbundles/AssetBundleLoadFromAsyncOperation.h"
#include "runtime/virtualfilesystem/ArchiveStorageConverter.h"

class Cache;
class FileAccessor;

class AssetBundleLoadFromStreamAsyncOperation : public AssetBundleLoadFromAsyncOperation,
                                                public IArchiveStorageConverterListener
{
public:
    static constexpr const char* kCachedArchiveFilename = "__data";
    static constexpr const char* kCacheLockFileName = "__lock";
    static constexpr std::uint32_t kTargetChunkSize = 131072;
    static constexpr int kTempDirectoryAttempts = 100;
    // The most a conversion reads from a file-like source at once.
    static constexpr std::uint64_t kReadBufferSize = 131072;

    explicit AssetBundleLoadFromStreamAsyncOperation(MemLabelId label);
    ~AssetBundleLoadFromStreamAsyncOperation() override;

    // False once a result or a reader exists, and when the converter fails (result 9).
    [[nodiscard]] bool FeedStream(const void* data, unsigned long size);
    [[nodiscard]] bool FinalizeStream();
    [[nodiscard]] bool FinalizeArchiveCreator();

    bool OnArchiveStorageBlocksInfoProcessed(ArchiveStorageConverter& converter,
                                             ArchiveStorageReader& reader) override;
    bool OnArchiveStorageDirectoryInfoProcessed(ArchiveStorageConverter& converter,
                                                ArchiveStorageReader& reader) override;

    float GetProgress() const override;
    void SetPriority(int priority) override;
    std::uint64_t GetDownloadedBytes() const;
    std::uint64_t GetExpectedStreamSize() const { return GetDownloadedBytes(); }
    virtual bool LoadCachedArchive() { return false; }

    // Sources read like a file (a path, a managed stream) share one job chain: LoadArchive
    // opens the archive in place (0 ready, 1 must be converted, -1 unusable), and
    // ConvertArchive feeds the source through the converter when asked to.
    virtual int LoadArchive() { return -1; }
    virtual bool ConvertArchive() { return false; }
    // Background jobs of that chain; the pipeline reference passes along it.
    static void LoadArchiveJob(void* operation);
    static void ConvertArchiveJob(void* operation);

    void SetCacheItemPath(const core::string& path) { m_CacheItemPath = path; }
    const core::string& GetCacheItemPath() const { return m_CacheItemPath; }
    void SetBoundedConversion(bool bounded) { m_BoundedConversion = bounded; }
    void SetName(const core::string& name) { m_Name = name; }

protected:
    // The chain on the background job queue, integrated by the preload manager.
    void ExecuteArchiveJobs();
    // The chain on the calling thread, integrated at once.
    void ExecuteArchiveJobsSynchronously();
    // Feeds the open file from offset through the converter on this thread, then finalises;
    // false once feeding fails, or when a result or a reader already exists.
    bool ConvertOpenArchive(FileAccessor& file, std::uint64_t offset);

    bool TryInitializeDiskCache();
    bool TryInitializeMemoryCache();
    core::string CreateTempOutputDirectory(const core::string& base);
    bool MoveFilesToCachePath();
    // Gives back the current cache and the temporary folder's lock.
    void ReleaseCacheWrite();

    Cache* m_Cache = nullptr;
    ArchiveStorageConverter* m_Converter = nullptr;
    std::atomic<float> m_ConversionProgress{0.0f};
    core::string m_CacheItemPath;
    // The locked temporary folder of a download into the cache, until it is moved.
    core::string m_TempFolder;
    bool m_BoundedConversion = false;
};

// Runs the job on the background job queue, or on the calling thread without one.
void ScheduleAssetBundleJob(void (*job)(void*), void* userData);
