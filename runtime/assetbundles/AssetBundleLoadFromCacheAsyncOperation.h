#pragma once
// A bundle version of the download cache: opened from its cache item when one is there
// (refreshing its last use and locking it while the bundle is loaded); otherwise the
// download handler feeds the bytes it receives, which are converted into a new item.

#include "runtime/assetbundles/AssetBundleLoadFromStreamAsyncOperation.h"
#include "runtime/utilities/Hash128.h"

class AssetBundleLoadFromCacheAsyncOperation : public AssetBundleLoadFromStreamAsyncOperation
{
public:
    // The item path follows the cache's naming of url, name and version.
    AssetBundleLoadFromCacheAsyncOperation(MemLabelId label, const core::string& url, const core::string& name,
                                           const Hash128& version);

    bool LoadCachedArchive() override;
    void Execute();
    void ExecuteSynchronously();
    static void LoadCachedArchiveJob(void* operation);

    const core::string& GetURL() const { return m_URL; }
    const Hash128& GetVersion() const { return m_Version; }

private:
    core::string m_BundleName;
    Hash128 m_Version;
    core::string m_URL;
};
