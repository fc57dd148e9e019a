/*
 * Loads an asset bundle archive in stages. InitializeAssetBundleStorage opens the archive, refuses
 * unusable ones, checks the CRC and sums the compressed size. TryToLoadAndInitializeAssetBundle
 * mounts the archive and loads its serialized files under the persistent manager lock.
 * InitializeAssetBundle then finds or makes the AssetBundle object, hands it the reader and
 * archive path, and registers it. The first failure passed to SetResult sticks, makes IsDone true
 * and supplies the message PrintError logs. The constructor takes an extra reference for the
 * pipeline, which IntegrateImmediately or HandToPreloadManager gives back.
 */
#include "runtime/assetbundles/AssetBundleLoadFromAsyncOperation.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/assetbundles/AssetBundleManager.h"
#include "runtime/assetbundles/AssetBundleUtility.h"
#include "runtime/assetbundles/CachingManager.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/CRC32.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"
#include "runtime/virtualfilesystem/AssetBundleFileSystem.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include <algorithm>

namespace
{
// The flags the persistent manager opens a bundle's serialized files with.
constexpr std::uint32_t kBundleFileStreamOptions = 256;

// Each format takes the bundle name once. A value with no case falls through to the internal-error
// text.
const char* ResultFormat(AssetBundleLoadResult result)
{
    switch (result)
    {
    case kAssetBundleLoadSuccess: return "";
    case kAssetBundleLoadCancelled: return "Cancelled loading AssetBundle '%s'.";
    case kAssetBundleLoadInvalidCrc: return "AssetBundle '%s' has invalid crc!";
    case kAssetBundleLoadCacheFailed: return "Failed to initialize cache for the AssetBundle '%s'.";
    case kAssetBundleLoadNotValidAssetBundle: return "The '%s' file is not a valid AssetBundle.";
    case kAssetBundleLoadNoSerializedData:
        return "The AssetBundle '%s' can't be loaded because it doesn't have serialized data.";
    case kAssetBundleLoadNotCompatible:
        return "The AssetBundle '%s' can't be loaded because it was not built with the right version or build target.";
    case kAssetBundleLoadAlreadyLoaded:
        return "The AssetBundle '%s' can't be loaded because another AssetBundle with the same files is already "
               "loaded.";
    case kAssetBundleLoadReadFailed: return "Failed to read data for the AssetBundle '%s'.";
    case kAssetBundleLoadDecompressionFailed: return "Failed to decompress data for the AssetBundle '%s'.";
    }
    return "The AssetBundle '%s' can't be loaded because of internal error.";
}
} // namespace

AssetBundleLoadFromAsyncOperation::AssetBundleLoadFromAsyncOperation(MemLabelId label)
    : PreloadManagerOperation(label), m_ArchivePath(kMemString), m_ResultMessage(kMemString),
      m_Name("<no name>", kMemString)
{
    // The loading pipeline's reference, besides the creator's.
    Retain();
}

AssetBundleLoadFromAsyncOperation::~AssetBundleLoadFromAsyncOperation()
{
    // Any reader not yet handed to a bundle is released. InitializeAssetBundle clears
    // m_ArchivePath once the bundle owns the path, so the cache entry or converted folder is only
    // cleaned up here when no bundle took it.
    DeleteStorage();
    if (m_ArchivePath.empty())
        return;
    if (m_StoredInCache)
    {
        if (CachingManager* caching = GetCachingManager())
            caching->RemoveloadedAssetBundle(m_ArchivePath);
    }
    else
        ReleaseConvertedArchiveFolder(m_ArchivePath);
}

bool AssetBundleLoadFromAsyncOperation::IsDone() const
{
    // A recorded failure counts as done even if the preload manager has not finished.
    if (GetResult() != kAssetBundleLoadSuccess)
        return true;
    return PreloadManagerOperation::IsDone();
}

void AssetBundleLoadFromAsyncOperation::SetResult(AssetBundleLoadResult result, const char* text)
{
    // Success is never stored; only failures are recorded.
    if (result == kAssetBundleLoadSuccess)
        return;
    // The lock keeps GetResultStr from reading the message while it is being written.
    Mutex::AutoLock lock(m_Mutex);
    std::int32_t expected = 0;
    // Only the first call that finds m_Result still zero stores its result and message; later
    // failures are dropped.
    if (!m_Result.compare_exchange_strong(expected, result, std::memory_order_seq_cst))
        return;
    // Given text replaces the standard formatted message.
    m_ResultMessage = text != nullptr ? core::string(text, kMemString) : GetResultStr(result);
}

core::string AssetBundleLoadFromAsyncOperation::GetResultStr(AssetBundleLoadResult result) const
{
    if (result == kAssetBundleLoadSuccess)
        return core::string(kMemString);
    return Format(ResultFormat(result), m_Name.c_str());
}

core::string AssetBundleLoadFromAsyncOperation::GetResultStr() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_ResultMessage;
}

void AssetBundleLoadFromAsyncOperation::DeleteStorage()
{
    if (m_ArchiveReader == nullptr)
        return;
    m_ArchiveReader->Release();
    // Nulling the field keeps a second call from releasing the reader again.
    m_ArchiveReader = nullptr;
}

int AssetBundleLoadFromAsyncOperation::InitializeAssetBundleStorage(const core::string& path, std::uint64_t offset)
{
    return InitializeAssetBundleStorage(FileSystemEntry(path), offset, true);
}

int AssetBundleLoadFromAsyncOperation::InitializeAssetBundleStorage(const FileSystemEntry& entry,
                                                                    std::uint64_t offset, bool closeWhenUnused)
{
    // Returns -1 when the archive cannot be read or its CRC does not match, 1 when the directory
    // is unknown or it has stream blocks, and 0 on success. Any earlier reader is released first.
    DeleteStorage();
    ArchiveStorageReader* reader = PLX_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    if (reader->Initialize(entry, offset, closeWhenUnused) != 0)
    {
        // A failed initialisation may still hold the storage open.
        reader->MakeStorageUnused();
        reader->Release();
        return -1;
    }
    if (!reader->IsDirectoryKnown() || reader->HasStreamBlocks())
    {
        reader->MakeStorageUnused();
        reader->Release();
        return 1;
    }
    // The reader is stored before the CRC check because IsCrc32Valid reads through
    // m_ArchiveReader.
    m_ArchiveReader = reader;
    if (!IsCrc32Valid())
    {
        reader->MakeStorageUnused();
        DeleteStorage();
        return -1;
    }
    std::uint64_t size = 0;
    // m_Size is the compressed total: blocks of 100 and 250 compressed bytes give 350.
    for (const ArchiveStorageHeader::StorageBlock& block : reader->GetBlocksInfo().blocks)
        size += block.compressedSize;
    m_Size = size;
    // The storage is marked unused once the header and CRC have been read.
    reader->MakeStorageUnused();
    return 0;
}

bool AssetBundleLoadFromAsyncOperation::IsCrc32Valid()
{
    if (m_ArchiveReader == nullptr)
        return false;
    // An expected CRC of zero skips the check.
    if (m_ExpectedCrc == 0)
        return true;
    // The CRC covers the uncompressed content of all blocks, read in buffer-sized pieces: with a
    // buffer of 4 bytes and 10 bytes in total, it reads 4, 4 and 2.
    std::uint64_t total = 0;
    for (const ArchiveStorageHeader::StorageBlock& block : m_ArchiveReader->GetBlocksInfo().blocks)
        total += block.uncompressedSize;
    dynamic_array<std::uint8_t> buffer(kMemTempAlloc);
    buffer.resize_uninitialized(kCrcBufferSize);
    std::uint32_t state = CRCBegin();
    std::uint64_t offset = 0;
    while (offset < total)
    {
        const std::uint64_t piece = std::min<std::uint64_t>(kCrcBufferSize, total - offset);
        std::uint64_t read = 0;
        // A failed or empty read ends the loop, and the CRC of the bytes read so far is compared.
        if (!m_ArchiveReader->Read(offset, piece, buffer.data(), &read) || read == 0)
            break;
        state = CRCFeed(state, buffer.data(), static_cast<std::size_t>(read));
        offset += read;
    }
    const std::uint32_t computed = CRCDone(state);
    if (computed == m_ExpectedCrc)
        return true;
    // A mismatch is recorded as an invalid-CRC failure, with both values in hex.
    SetResult(kAssetBundleLoadInvalidCrc,
              Format("CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle '%s'",
                     m_ExpectedCrc, computed, m_Name.c_str())
                  .c_str());
    return false;
}

bool AssetBundleLoadFromAsyncOperation::IsDirectoryInfoValid(const ArchiveStorageHeader::DirectoryInfo& directory)
{
    // The directory is accepted when at least one node is a serialized file.
    for (const ArchiveStorageHeader::Node& node : directory.nodes)
    {
        if ((node.flags & ArchiveStorageHeader::kNodeSerializedFile) != 0)
            return true;
    }
    return false;
}

bool AssetBundleLoadFromAsyncOperation::TryToLoadAndInitializeAssetBundle()
{
    // After an earlier failure, such as a cancel, the reader is released and nothing is loaded.
    if (GetResult() != kAssetBundleLoadSuccess)
    {
        DeleteStorage();
        return false;
    }
    if (m_ArchiveReader == nullptr)
        return false;

    const ArchiveStorageHeader::DirectoryInfo& directory = m_ArchiveReader->GetDirectoryInfo();
    // The first node's path decides the mount prefix. An empty directory uses an empty path.
    const core::string firstNode = directory.nodes.empty() ? core::string() : directory.nodes[0].path;
    m_ArchiveReader->SetMountPrefix(GetAssetBundlePrefix(firstNode));
    const core::string absolutePrefix = GetAbsoluteAssetBundlePrefix(firstNode);

    std::vector<core::string> paths;
    for (const ArchiveStorageHeader::Node& node : directory.nodes)
    {
        if ((node.flags & ArchiveStorageHeader::kNodeSerializedFile) != 0)
            paths.push_back(AppendPathName(absolutePrefix, node.path));
    }
    if (paths.empty())
    {
        SetResult(kAssetBundleLoadNoSerializedData);
        return false;
    }

    PersistentManager& manager = GetPersistentManager();
    // The lock is held across the already-loaded check, the mount and the stream loads, and is
    // released on every exit before SetResult.
    manager.Lock();
    for (const core::string& path : paths)
    {
        // If any of the files is already loaded, the whole bundle is refused.
        if (manager.IsStreamLoaded(path))
        {
            manager.Unlock();
            SetResult(kAssetBundleLoadAlreadyLoaded);
            return false;
        }
    }
    // The archive is mounted before LoadFileStream because the stream paths lie under its prefix.
    if (!GetAssetBundleFileSystem().AddArchive(m_ArchiveReader))
    {
        manager.Unlock();
        SetResult(kAssetBundleLoadReadFailed);
        return false;
    }
    std::vector<core::string> loaded;
    // Successful loads are tracked so that a failure unloads exactly those streams and then
    // unmounts the archive.
    for (const core::string& path : paths)
    {
        if (!manager.LoadFileStream(path, path, static_cast<TransferInstructionFlags>(kBundleFileStreamOptions), 0,
                                    -1))
        {
            manager.Unlock();
            SetResult(kAssetBundleLoadNotCompatible);
            UnloadAssetBundleFileStreams(loaded);
            GetAssetBundleFileSystem().RemoveArchive(m_ArchiveReader);
            return false;
        }
        loaded.push_back(path);
    }
    if (m_CompatibilityCheck)
    {
        for (const core::string& path : paths)
        {
            core::string reason;
            if (!TestAssetBundleCompatibility(path, m_Name, reason))
            {
                manager.Unlock();
                SetResult(kAssetBundleLoadNotCompatible, reason.c_str());
                UnloadAssetBundleFileStreams(loaded);
                GetAssetBundleFileSystem().RemoveArchive(m_ArchiveReader);
                return false;
            }
        }
    }
    manager.Unlock();
    // The AssetBundle object is looked for in the first serialized file, after the lock is
    // released.
    return InitializeAssetBundle(paths[0]);
}

bool AssetBundleLoadFromAsyncOperation::InitializeAssetBundle(const core::string& firstPath)
{
    PersistentManager& manager = GetPersistentManager();
    AssetBundle* bundle = nullptr;
    // File IDs 1 and 2 are checked in that order, and the first whose serialized type is
    // AssetBundle is taken.
    for (std::int64_t fileID : {std::int64_t(1), std::int64_t(2)})
    {
        if (manager.GetTypeFromPathAndFileID(firstPath, fileID) != TypeOf<AssetBundle>())
            continue;
        Object* object = PPtr<Object>(manager.GetInstanceIDFromPathAndFileID(firstPath, fileID));
        bundle = dynamic_cast<AssetBundle*>(object);
        break;
    }
    // When no AssetBundle object is found, a fresh empty one is produced, so loading still yields
    // a bundle.
    if (bundle == nullptr)
    {
        bundle = Object::Produce<AssetBundle>();
        bundle->SetHideFlags(static_cast<HideFlags>(61));
        bundle->Reset();
        bundle->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    }

    bundle->SetArchiveReader(m_ArchiveReader);
    // Ownership of the reader moves to the bundle. The field is nulled, and the path cleared
    // below, so that neither DeleteStorage nor the destructor releases them.
    m_ArchiveReader = nullptr;
    bundle->SetArchivePath(m_ArchivePath, m_StoredInCache);
    m_ArchivePath.clear();

    if (m_CompatibilityCheck)
    {
        core::string reason;
        if (!TestAssetBundleCompatibility(*bundle, m_Name, reason))
        {
            SetResult(kAssetBundleLoadNotCompatible, reason.c_str());
            // The bundle already owns the reader, so it is unloaded as a whole.
            UnloadAssetBundle(bundle, true, true);
            return false;
        }
    }
    GetAssetBundleManager().RegisterAssetBundle(bundle);
    // The fence and the release store make the registration visible before any thread sees the
    // instance ID.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_AssetBundleInstanceID.store(bundle->GetInstanceID(), std::memory_order_release);
    return true;
}

void AssetBundleLoadFromAsyncOperation::IntegrateMainThread()
{
    if (!TryToLoadAndInitializeAssetBundle())
        PrintError();
}

void AssetBundleLoadFromAsyncOperation::PrintError() const
{
    const AssetBundleLoadResult result = GetResult();
    // A cancel is not logged as an error.
    if (result == kAssetBundleLoadSuccess || result == kAssetBundleLoadCancelled)
        return;
    ErrorString(GetResultStr());
}

void AssetBundleLoadFromAsyncOperation::IntegrateImmediately()
{
    IntegrateMainThread();
    // Drops the pipeline's reference, which may be the last one.
    SetStatus(kPreloadDone);
    Release();
}

void AssetBundleLoadFromAsyncOperation::IntegrateWithPreloadManager()
{
    HandToPreloadManager();
}

void AssetBundleLoadFromAsyncOperation::HandToPreloadManager()
{
    GetPreloadManager().AddToQueue(this);
    // Drops the reference the constructor took for the pipeline once the operation is queued.
    Release();
}
