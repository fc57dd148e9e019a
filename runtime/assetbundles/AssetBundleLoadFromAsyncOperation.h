#pragma once
// Opening an asset bundle: the part every source shares. The background steps produce an
// archive reader (in place from the source, or over an archive the converter wrote), the
// optional CRC check runs over the archive's uncompressed stream, and the main-thread step
// mounts the archive, registers its serialized files with the persistent manager and finds
// or makes the bundle object. Any failure records a result code; only the first one counts.
//
// Reference counted like every asynchronous operation; construction takes one extra
// reference for the loading pipeline, which the last background step, IntegrateImmediately
// or IntegrateWithPreloadManager drops.

#include "runtime/containers/String.h"
#include "runtime/preloadmanager/PreloadManagerOperation.h"
#include "runtime/threads/Mutex.h"
#include "runtime/virtualfilesystem/ArchiveStorageHeader.h"

#include <atomic>
#include <cstdint>
#include <vector>

class ArchiveStorageReader;
class FileSystemEntry;

enum AssetBundleLoadResult : std::int32_t
{
    kAssetBundleLoadSuccess = 0,
    kAssetBundleLoadCancelled = 1,
    kAssetBundleLoadInvalidCrc = 2,
    kAssetBundleLoadCacheFailed = 3,
    kAssetBundleLoadNotValidAssetBundle = 4,
    kAssetBundleLoadNoSerializedData = 5,
    kAssetBundleLoadNotCompatible = 6,
    kAssetBundleLoadAlreadyLoaded = 7,
    kAssetBundleLoadReadFailed = 8,
    kAssetBundleLoadDecompressionFailed = 9,
};

class AssetBundleLoadFromAsyncOperation : public PreloadManagerOperation
{
public:
    static constexpr std::uint32_t kCrcBufferSize = 32768;

    explicit AssetBundleLoadFromAsyncOperation(MemLabelId label);
    ~AssetBundleLoadFromAsyncOperation() override;

    bool IsDone() const override;
    void Perform() override {}
    void IntegrateMainThread() override;
    core::string GetDebugName() const override { return m_Name; }

    // Records the first non-zero result; the table's message when text is null. Any thread.
    void SetResult(AssetBundleLoadResult result, const char* text = nullptr);
    AssetBundleLoadResult GetResult() const
    {
        return static_cast<AssetBundleLoadResult>(m_Result.load(std::memory_order_acquire));
    }
    core::string GetResultStr(AssetBundleLoadResult result) const;
    core::string GetResultStr() const;
    void Cancel() { SetResult(kAssetBundleLoadCancelled); }
    bool IsCancelled() const { return GetResult() == kAssetBundleLoadCancelled; }

    // 0 the reader is ready, 1 the archive must be converted, -1 it cannot be used.
    int InitializeAssetBundleStorage(const FileSystemEntry& entry, std::uint64_t offset, bool closeWhenUnused);
    int InitializeAssetBundleStorage(const core::string& path, std::uint64_t offset);
    bool IsCrc32Valid();
    bool TryToLoadAndInitializeAssetBundle();
    bool InitializeAssetBundle(const core::string& firstPath);
    // Integrates on the calling thread and drops the pipeline reference.
    void IntegrateImmediately();
    void IntegrateWithPreloadManager();
    void PrintError() const;
    static bool IsDirectoryInfoValid(const ArchiveStorageHeader::DirectoryInfo& directory);
    void DeleteStorage();

    void SetCrc(std::uint32_t crc) { m_ExpectedCrc = crc; }
    std::uint32_t GetCrc() const { return m_ExpectedCrc; }
    std::uint64_t GetSize() const { return m_Size; }
    int GetAssetBundleInstanceID() const { return m_AssetBundleInstanceID.load(std::memory_order_acquire); }
    const core::string& GetName() const { return m_Name; }
    const core::string& GetArchivePath() const { return m_ArchivePath; }
    void SetCompatibilityCheck(bool check) { m_CompatibilityCheck = check; }

protected:
    // Drops the pipeline reference after handing the operation to the preload manager.
    void HandToPreloadManager();

    core::string m_ArchivePath;
    bool m_StoredInCache = false;
    ArchiveStorageReader* m_ArchiveReader = nullptr;
    std::atomic<std::int32_t> m_AssetBundleInstanceID{0};
    std::uint32_t m_ExpectedCrc = 0;
    std::uint64_t m_Size = 0;
    std::atomic<std::int32_t> m_Result{0};
    core::string m_ResultMessage;
    mutable Mutex m_Mutex;
    core::string m_Name;
    bool m_CompatibilityCheck = true;
    // The memory file system was mounted for a converted archive (unmounted once).
    bool m_MemoryFileSystemMounted = false;
};
