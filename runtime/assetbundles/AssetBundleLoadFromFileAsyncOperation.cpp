#include "runtime/assetbundles/AssetBundleLoadFromFileAsyncOperation.h"

#include "runtime/file/PathNameUtility.h"
#include "runtime/jobs/BackgroundJobQueue.h"
#include "runtime/virtualfilesystem/FileAccessor.h"

#include <algorithm>

void ScheduleAssetBundleJob(void (*job)(void*), void* userData)
{
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
        queue->ScheduleJobInternal(job, userData);
    else
        job(userData);
}

AssetBundleLoadFromFileAsyncOperation::AssetBundleLoadFromFileAsyncOperation(MemLabelId label)
    : AssetBundleLoadFromStreamAsyncOperation(label), m_Path(kMemString)
{
}

void AssetBundleLoadFromFileAsyncOperation::SetPath(const core::string& path)
{
    m_Path = path;
    m_Name = GetLastPathNameComponent(path);
}

int AssetBundleLoadFromFileAsyncOperation::LoadArchive()
{
    return InitializeAssetBundleStorage(m_Path, m_Offset);
}

bool AssetBundleLoadFromFileAsyncOperation::ConvertArchive()
{
    FileAccessor file;
    if (!file.Open(m_Path, kReadPermission, 0))
        return false;
    const std::uint64_t length = file.Size();
    if (m_Offset > length || !file.Seek(static_cast<std::int64_t>(m_Offset), kBeginning))
        return false;
    dynamic_array<std::uint8_t> buffer(kMemTempAlloc);
    buffer.resize_uninitialized(static_cast<std::size_t>(std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(length - m_Offset, kReadBufferSize))));
    SetBoundedConversion(false);
    for (;;)
    {
        std::uint64_t read = 0;
        if (file.Read(buffer.size(), buffer.data(), &read) && read > 0)
        {
            if (!FeedStream(buffer.data(), static_cast<unsigned long>(read)))
                return false;
            continue;
        }
        if (GetResult() != kAssetBundleLoadSuccess || m_ArchiveReader != nullptr)
            return false;
        return FinalizeStream();
    }
}

void AssetBundleLoadFromFileAsyncOperation::LoadArchiveJob(void* userData)
{
    AssetBundleLoadFromFileAsyncOperation* operation = static_cast<AssetBundleLoadFromFileAsyncOperation*>(userData);
    if (!operation->IsCancelled() && operation->LoadArchive() == 1)
    {
        ScheduleAssetBundleJob(ConvertArchiveJob, operation);
        return;
    }
    operation->HandToPreloadManager();
}

void AssetBundleLoadFromFileAsyncOperation::ConvertArchiveJob(void* userData)
{
    AssetBundleLoadFromFileAsyncOperation* operation = static_cast<AssetBundleLoadFromFileAsyncOperation*>(userData);
    if (!operation->IsCancelled())
        static_cast<void>(operation->ConvertArchive());
    operation->HandToPreloadManager();
}

void AssetBundleLoadFromFileAsyncOperation::Execute()
{
    ScheduleAssetBundleJob(LoadArchiveJob, this);
}

void AssetBundleLoadFromFileAsyncOperation::ExecuteSynchronously()
{
    if (LoadArchive() == 1)
        static_cast<void>(ConvertArchive());
    IntegrateImmediately();
}
