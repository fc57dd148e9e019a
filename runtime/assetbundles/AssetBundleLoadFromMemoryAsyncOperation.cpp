/*
 * Opens a bundle from a caller's buffer. All of the bytes are fed to the converter on the calling
 * thread inside Execute. Only the finalize step, which writes, checks and opens the archive, runs
 * as a background job, or at once in the synchronous variant.
 */
#include "runtime/assetbundles/AssetBundleLoadFromMemoryAsyncOperation.h"

AssetBundleLoadFromMemoryAsyncOperation::AssetBundleLoadFromMemoryAsyncOperation(MemLabelId label)
    : AssetBundleLoadFromStreamAsyncOperation(label)
{
    m_Name = "Memory";
    SetBoundedConversion(true);
}

void AssetBundleLoadFromMemoryAsyncOperation::FinalizeIfPending()
{
    // Nothing to finish after a cancel or an earlier failure, or when a reader already exists.
    if (IsCancelled() || GetResult() != kAssetBundleLoadSuccess || m_ArchiveReader != nullptr)
        return;
    static_cast<void>(FinalizeStream());
}

void AssetBundleLoadFromMemoryAsyncOperation::Execute(const unsigned char* data, unsigned long size)
{
    // A failed feed skips the job and hands over directly, so the recorded failure is integrated
    // without scheduling anything.
    if (FeedStream(data, size))
        ScheduleAssetBundleJob(FinalizeJob, this);
    else
        HandToPreloadManager();
}

void AssetBundleLoadFromMemoryAsyncOperation::FinalizeJob(void* userData)
{
    AssetBundleLoadFromMemoryAsyncOperation* operation =
        static_cast<AssetBundleLoadFromMemoryAsyncOperation*>(userData);
    operation->FinalizeIfPending();
    operation->HandToPreloadManager();
}

void AssetBundleLoadFromMemoryAsyncOperation::ExecuteSynchronously(const unsigned char* data, unsigned long size)
{
    if (FeedStream(data, size))
        FinalizeIfPending();
    IntegrateImmediately();
}
