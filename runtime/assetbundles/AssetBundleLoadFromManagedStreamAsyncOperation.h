#pragma once
// Opens a bundle that a script hands over as a managed stream: read in place through the
// stream when the archive allows it, otherwise fed through the converter into a folder of
// the memory file system, exactly as a bundle file is. A bundle read in place keeps the
// stream open (and alive) until the bundle is unloaded; the stream must then not be used
// by the script meanwhile, since the loading thread reads from it.

#include "runtime/assetbundles/AssetBundleLoadFromStreamAsyncOperation.h"
#include "runtime/mono/ManagedStreamHelpersStandIn.h"

class FileSystemEntry;

class AssetBundleLoadFromManagedStreamAsyncOperation : public AssetBundleLoadFromStreamAsyncOperation
{
public:
    // Remembers the scripting domain current on the constructing thread.
    explicit AssetBundleLoadFromManagedStreamAsyncOperation(MemLabelId label);
    ~AssetBundleLoadFromManagedStreamAsyncOperation() override;

    void SetManagedStream(ScriptingObjectPtr stream) { m_ManagedStream = stream; }
    ScriptingObjectPtr GetManagedStream() const { return m_ManagedStream; }
    // The managed read buffer's size; 0 means the stream file's default.
    void SetManagedReadBufferSize(std::uint32_t size) { m_ManagedReadBufferSize = size; }

    // Both keep the stream with a strong handle from here until the operation goes.
    // Loads on the background job queue; the preload manager integrates.
    void Execute();
    // Every step on the calling thread, integrated at once.
    void ExecuteSynchronously();

    int LoadArchive() override;
    bool ConvertArchive() override;

private:
    void HoldStream();
    // A new entry over the stream, with a strong handle of its own that the file releases.
    FileSystemEntry CreateStreamEntry() const;

    ScriptingObjectPtr m_ManagedStream = nullptr;
    ScriptingGCHandle m_ManagedStreamHandle;
    ScriptingDomainPtr m_Domain;
    std::uint32_t m_ManagedReadBufferSize = 0;
};
