#pragma once
// Opens a bundle stored in a file, at an offset inside it: read in place when the archive
// allows it, otherwise fed through the converter (on the job's own thread) into a folder
// of the memory file system.

#include "runtime/assetbundles/AssetBundleLoadFromStreamAsyncOperation.h"

class AssetBundleLoadFromFileAsyncOperation : public AssetBundleLoadFromStreamAsyncOperation
{
public:
    explicit AssetBundleLoadFromFileAsyncOperation(MemLabelId label);

    // Sets the name used in messages to the path's last component.
    void SetPath(const core::string& path);
    const core::string& GetPath() const { return m_Path; }
    void SetOffset(std::uint64_t offset) { m_Offset = offset; }

    // Loads on the background job queue; the preload manager integrates.
    void Execute() { ExecuteArchiveJobs(); }
    // Every step on the calling thread, integrated at once.
    void ExecuteSynchronously() { ExecuteArchiveJobsSynchronously(); }

    int LoadArchive() override;
    bool ConvertArchive() override;

private:
    core::string m_Path;
    std::uint64_t m_Offset = 0;
};
