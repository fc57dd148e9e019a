/*
 * Makes a script's managed stream usable by the shared archive code. Each load or convert step
 * builds a fresh file-system entry over the stream, which carries its own strong handle.
 * HoldStream pins the stream for the operation's whole lifetime before any job is scheduled, and
 * the destructor releases that pin.
 */
#include "runtime/assetbundles/AssetBundleLoadFromManagedStreamAsyncOperation.h"

#include "runtime/file/ManagedStreamFile.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

AssetBundleLoadFromManagedStreamAsyncOperation::AssetBundleLoadFromManagedStreamAsyncOperation(MemLabelId label)
    : AssetBundleLoadFromStreamAsyncOperation(label), m_Domain(scripting_domain_get())
{
    m_Name = "IO.Stream";
}

AssetBundleLoadFromManagedStreamAsyncOperation::~AssetBundleLoadFromManagedStreamAsyncOperation()
{
    // Ends the hold HoldStream took; the handles owned by entries are released by their files.
    m_ManagedStreamHandle.ReleaseAndClear();
}

void AssetBundleLoadFromManagedStreamAsyncOperation::HoldStream()
{
    // Only the first call acquires a handle, so calling both entry points still leaves exactly one
    // pin.
    if (m_ManagedStreamHandle.IsEmpty())
        m_ManagedStreamHandle.AcquireStrong(m_ManagedStream);
}

FileSystemEntry AssetBundleLoadFromManagedStreamAsyncOperation::CreateStreamEntry() const
{
    ScriptingGCHandle fileHandle;
    // This second strong handle goes with the entry, so the file keeps the stream alive
    // independently of m_ManagedStreamHandle.
    fileHandle.AcquireStrong(m_ManagedStream);
    return ManagedStreamFile::CreateFileSystemEntry(kMemFile, m_ManagedStream, fileHandle, m_Domain,
                                                    m_ManagedReadBufferSize);
}

int AssetBundleLoadFromManagedStreamAsyncOperation::LoadArchive()
{
    // The reader keeps the stream open: closing it would end the managed stream's file.
    return InitializeAssetBundleStorage(CreateStreamEntry(), 0, false);
}

bool AssetBundleLoadFromManagedStreamAsyncOperation::ConvertArchive()
{
    FileAccessor file;
    if (!file.Open(CreateStreamEntry(), kReadPermission, 0))
        return false;
    // Offset 0: the bundle starts at the stream's current beginning.
    return ConvertOpenArchive(file, 0);
}

void AssetBundleLoadFromManagedStreamAsyncOperation::Execute()
{
    HoldStream();
    ExecuteArchiveJobs();
}

void AssetBundleLoadFromManagedStreamAsyncOperation::ExecuteSynchronously()
{
    HoldStream();
    ExecuteArchiveJobsSynchronously();
}
