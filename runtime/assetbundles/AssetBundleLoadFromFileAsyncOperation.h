#pragma once
// Opens a bundle stored in a file, at an offset inside it: read in place when the archive
// allows it, otherwise fed through the converter (on the job's own thread) into a folder
// of the memory file system.

#include "runtime/assetbundles/AssetBundleLoadFromStreamAsyncOperation.h"

class AssetBundleLoadFromFileAsyncOperation : public AssetBundleLoadFromStreamAsyncOperation
{
public:
    static constexpr std::uint64_t kReadBufferSize = 131072;

    explicit AssetBundleLoadFromFileAsyncOperation(MemLabelId label);

    // Sets the name used in messages to the path's last component.
    void SetPath(const core::string& path);
    const core::string& GetPath() const { return m_Path; }
    void SetOffset(std::uint64_t offset) { m_Offset = offset; }

    // Loads on the background job queue; the preload manager integrates.
    void Execute();
    // Every step on the calling thread, integrated at once.
    void ExecuteSynchronously();

    int LoadArchive();
    bool ConvertArchive();
    static void LoadArchiveJob(void* operation);
    static void ConvertArchiveJob(void* operation);

private:
    core::string m_Path;
    std::uint64_t m_Offset = 0;
};

// Runs the job on the background job queue, or on the calling thread without one.
void ScheduleAssetBundleJob(void (*job)(void*), void* userData);
