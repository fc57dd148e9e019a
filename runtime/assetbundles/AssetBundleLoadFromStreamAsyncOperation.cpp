/*
 * Shared base for sources that may need converting. A first job tries to read the archive in
 * place, and when LoadArchive answers 1, a second job converts it by feeding bytes to an
 * ArchiveStorageConverter, which calls back once block info and directory info are read. The
 * block-info callback chooses the output folder: a temporary folder for the disk cache when an
 * item path is set and space allows, otherwise a unique folder in the memory file system.
 * Finalizing writes the target archive, checks the CRC, moves a cache item into place with its
 * info file, and opens the result.
 */
#include "runtime/assetbundles/AssetBundleLoadFromStreamAsyncOperation.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/assetbundles/AssetBundleUtility.h"
#include "runtime/assetbundles/Cache.h"
#include "runtime/assetbundles/CachingManager.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/jobs/BackgroundJobQueue.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/FileSystem.h"

#include <algorithm>
#include <vector>

namespace
{
// Output folders that are named before the directory is known.
constexpr const char* kUnknownArchiveName = "PlenxAssetBundle";
} // namespace

AssetBundleLoadFromStreamAsyncOperation::AssetBundleLoadFromStreamAsyncOperation(MemLabelId label)
    : AssetBundleLoadFromAsyncOperation(label), m_CacheItemPath(kMemString), m_TempFolder(kMemString)
{
}

AssetBundleLoadFromStreamAsyncOperation::~AssetBundleLoadFromStreamAsyncOperation()
{
    // An unfinished conversion's converter is deleted before its output folder is touched.
    if (m_Converter != nullptr)
    {
        PLX_DELETE(m_Converter, kMemFile);
        m_Converter = nullptr;
    }
    // An unfinished download into the cache: its temporary folder is deleted here rather
    // than left for the next start's sweep.
    if (!m_TempFolder.empty())
    {
        // The storage is dropped before the folder is deleted, since the reader may be open on the
        // archive inside it.
        DeleteStorage();
        // A copy is kept because ReleaseCacheWrite clears m_TempFolder.
        const core::string folder = m_TempFolder;
        ReleaseCacheWrite();
        DeleteFileOrDirectoryIfExists(folder, true);
        // The archive path is cleared only when it still points at the folder just deleted.
        if (m_ArchivePath == folder)
            m_ArchivePath.clear();
    }
    // Releases m_Cache when no temporary folder was set; otherwise the call above already did, and
    // this is a no-op.
    ReleaseCacheWrite();
}

void AssetBundleLoadFromStreamAsyncOperation::ReleaseCacheWrite()
{
    // Gives the temporary folder back to the caching manager, then drops the reference
    // TryInitializeDiskCache retained. Calling it twice does nothing the second time.
    if (!m_TempFolder.empty())
    {
        if (CachingManager* caching = GetCachingManager())
            caching->ReleaseTempFolder(m_TempFolder);
        m_TempFolder.clear();
    }
    if (m_Cache != nullptr)
    {
        m_Cache->Release();
        m_Cache = nullptr;
    }
}

bool AssetBundleLoadFromStreamAsyncOperation::FeedStream(const void* data, unsigned long size)
{
    // No feeding after a failure or once a reader exists; the false return makes
    // ConvertOpenArchive stop reading.
    if (GetResult() != kAssetBundleLoadSuccess || m_ArchiveReader != nullptr)
        return false;
    if (m_Converter == nullptr)
    {
        // Created on the first feed, with this object as its callback target and the bounded
        // setting as it stands at that moment.
        m_Converter = PLX_NEW(ArchiveStorageConverter, kMemFile)(this, m_BoundedConversion);
        m_Converter->SetPriority(static_cast<ThreadPriority>(GetPriority()));
    }
    // Null or empty data only makes sure the converter exists. For example, a zero-size memory
    // bundle still reaches FinalizeStream, which then fails at the finalize step.
    if (data == nullptr || size == 0)
        return true;
    // A negative answer from ProcessData is recorded as a decompression failure.
    if (m_Converter->ProcessData(data, size) < 0)
    {
        SetResult(kAssetBundleLoadDecompressionFailed);
        return false;
    }
    // Relaxed order is enough because GetProgress only reads this value for display.
    m_ConversionProgress.store(m_Converter->GetProgress(), std::memory_order_relaxed);
    return true;
}

bool AssetBundleLoadFromStreamAsyncOperation::FinalizeStream()
{
    if (GetResult() != kAssetBundleLoadSuccess || m_ArchiveReader != nullptr)
        return false;
    if (!FinalizeArchiveCreator())
    {
        SetResult(kAssetBundleLoadDecompressionFailed);
        return false;
    }
    // Full conversion progress is reported only after the archive was finalized and opened.
    m_ConversionProgress.store(1.0f, std::memory_order_relaxed);
    return true;
}

bool AssetBundleLoadFromStreamAsyncOperation::FinalizeArchiveCreator()
{
    // No converter means no bytes were ever fed.
    if (m_Converter == nullptr)
        return false;
    std::uint32_t computed = 0;
    const bool finalized = m_Converter->FinalizeTargetArchive(&computed);
    // The converter is deleted whether or not finalizing succeeded.
    PLX_DELETE(m_Converter, kMemFile);
    m_Converter = nullptr;
    // An empty archive path means the block-info callback never chose an output folder.
    if (!finalized || m_ArchivePath.empty())
        return false;

    const core::string dataPath = AppendPathName(m_ArchivePath, kCachedArchiveFilename);
    // The bundle's CRC describes its files' uncompressed content, not the bytes the
    // converter wrote, so it is checked over the new archive's stream before anything is
    // moved into the cache.
    if (m_ExpectedCrc != 0)
    {
        // On failure, DecompressionFailed is recorded only when the storage call left no result of
        // its own, so a more specific code such as InvalidCrc is kept.
        if (InitializeAssetBundleStorage(dataPath, 0) != 0)
        {
            if (GetResult() == kAssetBundleLoadSuccess)
                SetResult(kAssetBundleLoadDecompressionFailed);
            return false;
        }
        // The reader is closed and the expected CRC cleared, so the reopen after the move does not
        // check the same stream a second time.
        DeleteStorage();
        m_ExpectedCrc = 0;
    }
    // For a memory-file-system folder this returns true at once, because TryInitializeMemoryCache
    // cleared the item path.
    if (!MoveFilesToCachePath())
        return false;
    // The archive is reopened at m_ArchivePath, which the move may have changed to the cache
    // item's destination.
    return InitializeAssetBundleStorage(AppendPathName(m_ArchivePath, kCachedArchiveFilename), 0) == 0;
}

bool AssetBundleLoadFromStreamAsyncOperation::OnArchiveStorageBlocksInfoProcessed(ArchiveStorageConverter& converter,
                                                                                  ArchiveStorageReader&)
{
    // The disk cache is tried first; the memory file system is used only when the disk cannot take
    // the archive.
    if (!TryInitializeDiskCache() && !TryInitializeMemoryCache())
    {
        SetResult(kAssetBundleLoadCacheFailed);
        return false;
    }
    SetFileFlags(m_ArchivePath, 3, 3);
    CachingManager* caching = GetCachingManager();
    // Output is LZ4-compressed unless a caching manager exists and has compression disabled.
    const bool compress = caching == nullptr || caching->GetCompressionEnabled();
    const core::string target = AppendPathName(m_ArchivePath, kCachedArchiveFilename);
    if (!converter.InitializeTargetArchive(target.c_str(), compress ? kCompressionLz4 : kCompressionNone,
                                           kTargetChunkSize))
    {
        SetResult(kAssetBundleLoadDecompressionFailed);
        return false;
    }
    return true;
}

bool AssetBundleLoadFromStreamAsyncOperation::OnArchiveStorageDirectoryInfoProcessed(ArchiveStorageConverter&,
                                                                                     ArchiveStorageReader& reader)
{
    // A directory that fails IsDirectoryInfoValid is recorded as not a valid asset bundle.
    if (IsDirectoryInfoValid(reader.GetDirectoryInfo()))
        return true;
    SetResult(kAssetBundleLoadNotValidAssetBundle);
    return false;
}

bool AssetBundleLoadFromStreamAsyncOperation::TryInitializeDiskCache()
{
    // No item path means this download is not meant for the cache.
    if (m_CacheItemPath.empty())
        return false;
    CachingManager* caching = GetCachingManager();
    Cache* cache = caching != nullptr ? caching->GetCurrentCache() : nullptr;
    if (cache == nullptr)
        return false;
    // The Retain is balanced by ReleaseCacheWrite, which each failure path below calls.
    cache->Retain();
    m_Cache = cache;

    // The root is made first so that its volume's free space can be asked.
    const core::string itemFolder = cache->GetFullCacheFolder(m_CacheItemPath, false);
    if (itemFolder.empty() || CreateCachePath(cache->GetPath()).empty())
    {
        ReleaseCacheWrite();
        return false;
    }
    // An existing folder for this version is removed before writing; if it cannot be removed, the
    // disk cache is given up.
    if (IsPathCreated(itemFolder) && !DeleteFileOrDirectory(itemFolder))
    {
        WarningString(Format("Couldn't remove existing cached file '%s'.", itemFolder.c_str()));
        ReleaseCacheWrite();
        return false;
    }
    // The space needed is the uncompressed archive size, or 0 without a converter.
    const std::uint64_t needed = m_Converter != nullptr ? m_Converter->GetUncompressedArchiveSize() : 0;
    // FreeSpace is asked for the full size, not the gap. With 50 MB usable and an 80 MB archive,
    // it is asked to free 80 MB.
    if (cache->GetCachingDiskSpaceFreeAndUsable() < needed && !cache->FreeSpace(static_cast<std::size_t>(needed)))
    {
        WarningString(Format("Not enough space in cache to write file '%s'.", itemFolder.c_str()));
        ReleaseCacheWrite();
        return false;
    }
    // Created holding a locked "__lock", so no other player's sweep takes it meanwhile.
    const core::string temp = caching->GetTempFolder();
    if (temp.empty())
    {
        WarningString(Format("Couldn't create temporary cache directory '%s'!", temp.c_str()));
        ReleaseCacheWrite();
        return false;
    }
    // The converter writes into the temporary folder, which counts as cache storage from this
    // point on.
    m_TempFolder = temp;
    m_ArchivePath = temp;
    m_StoredInCache = true;
    return true;
}

bool AssetBundleLoadFromStreamAsyncOperation::TryInitializeMemoryCache()
{
    // Clearing the item path makes MoveFilesToCachePath a no-op for this archive.
    m_CacheItemPath.clear();
    GetFileSystem().MountMemoryFileSystem();
    const core::string folder = CreateTempOutputDirectory(kMemoryFileSystemMountPoint);
    if (folder.empty())
    {
        // The mount is undone when no output folder could be made.
        GetFileSystem().UnmountMemoryFileSystem();
        return false;
    }
    m_ArchivePath = folder;
    m_StoredInCache = false;
    return true;
}

core::string AssetBundleLoadFromStreamAsyncOperation::CreateTempOutputDirectory(const core::string& base)
{
    // The folder name comes from the first directory node's last path component, so a node at
    // "a/b/c" gives "c".
    core::string name(kUnknownArchiveName, kMemString);
    const ArchiveStorageHeader::DirectoryInfo* directory =
        m_Converter != nullptr ? m_Converter->GetDirectoryInfo() : nullptr;
    if (directory != nullptr && !directory->nodes.empty())
        name = GetLastPathNameComponent(directory->nodes[0].path);
    // Empty, "." or "..", which would not name a subfolder of base, fall back to the fixed name.
    if (name.empty() || name == "." || name == "..")
        name = kUnknownArchiveName;
    return CreateUniqueTempDirectory(AppendPathName(base, name), kTempDirectoryAttempts);
}

bool AssetBundleLoadFromStreamAsyncOperation::MoveFilesToCachePath()
{
    // A memory-file-system archive has nothing to move.
    if (m_CacheItemPath.empty())
        return true;
    const core::string temp = m_TempFolder;
    if (CachingManager* caching = GetCachingManager())
        caching->ReleaseTempFolder(m_TempFolder);
    m_TempFolder.clear();
    // From here on a failure leaves the folder for the next start's sweep of "Temp".
    if (m_Cache == nullptr)
    {
        // A failure with no cache object still gets a result code, so later steps see the cache
        // failure.
        SetResult(kAssetBundleLoadCacheFailed);
        return false;
    }
    const core::string root = CreateCachePath(m_Cache->GetPath());
    if (root.empty())
    {
        SetResult(kAssetBundleLoadCacheFailed,
                  Format("Couldn't create cache folder '%s' when caching AssetBundle '%s'.", temp.c_str(),
                         m_Name.c_str())
                      .c_str());
        ReleaseCacheWrite();
        return false;
    }
    const core::string destination = m_Cache->GetFullCacheFolder(m_CacheItemPath, false);
    // Only the destination's parent is created. This failure records no result, so FinalizeStream
    // records DecompressionFailed.
    if (destination.empty() || !CreateDirectoryRecursive(DeleteLastPathNameComponent(destination)))
    {
        ReleaseCacheWrite();
        return false;
    }
    if (!MoveFolderToCacheFolder(temp, destination))
    {
        SetResult(kAssetBundleLoadCacheFailed,
                  Format("Couldn't move cache data '%s' into place '%s' when caching AssetBundle '%s'.", temp.c_str(),
                         destination.c_str(), m_Name.c_str())
                      .c_str());
        ReleaseCacheWrite();
        return false;
    }
    const std::vector<core::string> files{core::string(kCachedArchiveFilename, kMemString)};
    // The info file lists only the archive file and returns the number of bytes written, with 0
    // meaning failure.
    const int infoBytes = Cache::WriteInfoFileForCachedFile(destination, files);
    if (infoBytes == 0)
    {
        SetResult(kAssetBundleLoadCacheFailed,
                  Format("Couldn't write cache header file when caching AssetBundle '%s'.", m_Name.c_str()).c_str());
        ReleaseCacheWrite();
        return false;
    }
    // Sizes stay 64-bit: a bundle above 2 GB must not count as negative in the index.
    const std::int64_t dataSize =
        static_cast<std::int64_t>(GetFileLength(AppendPathName(destination, kCachedArchiveFilename)));
    m_Cache->AddLoadedAssetBundle(destination);
    // The index counts the info file plus the data. For example, 120 bytes of info and a
    // 3,000,000,000-byte archive give 3,000,000,120.
    m_Cache->AddToCache(destination, static_cast<std::int64_t>(infoBytes) + dataSize);
    m_ArchivePath = destination;
    m_StoredInCache = true;
    // The temporary folder is already cleared here, so this call only drops the cache reference.
    ReleaseCacheWrite();
    return true;
}

float AssetBundleLoadFromStreamAsyncOperation::GetProgress() const
{
    // Once the bundle object exists, progress is complete.
    if (GetAssetBundleInstanceID() != 0)
        return 1.0f;
    // Otherwise conversion weighs nine tenths. Preload progress 0.5 and conversion 0.8 give 0.05 +
    // 0.72 = 0.77.
    return 0.1f * PreloadManagerOperation::GetProgress() + 0.9f * m_ConversionProgress.load(std::memory_order_relaxed);
}

void AssetBundleLoadFromStreamAsyncOperation::SetPriority(int priority)
{
    AssetBundleLoadFromAsyncOperation::SetPriority(priority);
    // A running converter follows the new priority; one created later takes it in FeedStream.
    if (m_Converter != nullptr)
        m_Converter->SetPriority(static_cast<ThreadPriority>(priority));
}

std::uint64_t AssetBundleLoadFromStreamAsyncOperation::GetDownloadedBytes() const
{
    // Until the header is read this is 0; after that it is the whole original archive size, not
    // the count of bytes fed so far.
    if (m_Converter == nullptr || !m_Converter->IsHeaderProcessed())
        return 0;
    return m_Converter->GetOriginalArchiveSize();
}

void ScheduleAssetBundleJob(void (*job)(void*), void* userData)
{
    // Without a job queue the job runs inline on the calling thread.
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
        queue->ScheduleJobInternal(job, userData);
    else
        job(userData);
}

bool AssetBundleLoadFromStreamAsyncOperation::ConvertOpenArchive(FileAccessor& file, std::uint64_t offset)
{
    const std::uint64_t length = file.Size();
    // An offset past the end fails before any read.
    if (offset > length || !file.Seek(static_cast<std::int64_t>(offset), kBeginning))
        return false;
    // A source whose length is not known (a managed stream may not tell) reports 0.
    const std::uint64_t remaining = length - offset;
    dynamic_array<std::uint8_t> buffer(kMemTempAlloc);
    // The buffer is no larger than what remains. For 1000 bytes left below kReadBufferSize it is
    // 1000 bytes, and for an unknown length it is the full read size.
    buffer.resize_uninitialized(
        static_cast<std::size_t>(remaining == 0 ? kReadBufferSize : std::min(remaining, kReadBufferSize)));
    // Conversion from a readable source is never bounded, whatever the constructor set.
    SetBoundedConversion(false);
    for (;;)
    {
        std::uint64_t read = 0;
        // A failed read or a zero-byte read both end the data.
        if (file.Read(buffer.size(), buffer.data(), &read) && read > 0)
        {
            if (!FeedStream(buffer.data(), static_cast<unsigned long>(read)))
                return false;
            continue;
        }
        // Finalizing is skipped when the data ended after a failure or once a reader exists.
        if (GetResult() != kAssetBundleLoadSuccess || m_ArchiveReader != nullptr)
            return false;
        return FinalizeStream();
    }
}

void AssetBundleLoadFromStreamAsyncOperation::LoadArchiveJob(void* userData)
{
    AssetBundleLoadFromStreamAsyncOperation* operation = static_cast<AssetBundleLoadFromStreamAsyncOperation*>(userData);
    // Only an answer of 1 schedules the conversion job, which hands over by itself, so every path
    // drops the pipeline reference exactly once.
    if (!operation->IsCancelled() && operation->LoadArchive() == 1)
    {
        ScheduleAssetBundleJob(ConvertArchiveJob, operation);
        return;
    }
    operation->HandToPreloadManager();
}

void AssetBundleLoadFromStreamAsyncOperation::ConvertArchiveJob(void* userData)
{
    AssetBundleLoadFromStreamAsyncOperation* operation = static_cast<AssetBundleLoadFromStreamAsyncOperation*>(userData);
    if (!operation->IsCancelled())
        static_cast<void>(operation->ConvertArchive());
    operation->HandToPreloadManager();
}

void AssetBundleLoadFromStreamAsyncOperation::ExecuteArchiveJobs()
{
    ScheduleAssetBundleJob(LoadArchiveJob, this);
}

void AssetBundleLoadFromStreamAsyncOperation::ExecuteArchiveJobsSynchronously()
{
    // The synchronous path does not check for cancellation before loading.
    if (LoadArchive() == 1)
        static_cast<void>(ConvertArchive());
    IntegrateImmediately();
}
