#pragma once
// Opens a bundle held in memory. The bytes are always copied through the converter (on its
// own thread, with a bounded buffer) into a folder of the memory file system, never read
// in place, so the caller may free them as soon as Execute returns.

#include "runtime/assetbundles/AssetBundleLoadFromStreamAsyncOperation.h"

class AssetBundleLoadFromMemoryAsyncOperation : public AssetBundleLoadFromStreamAsyncOperation
{
public:
    explicit AssetBundleLoadFromMemoryAsyncOperation(MemLabelId label);

    void Execute(const unsigned char* data, unsigned long size);
    void ExecuteSynchronously(const unsigned char* data, unsigned long size);
    static void FinalizeJob(void* operation);

private:
    void FinalizeIfPending();
};
