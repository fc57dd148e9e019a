#pragma once
// The manifest a build of asset bundles writes into one extra bundle: every bundle of the
// build by index, the bundles that have variants, each bundle's content hash and the
// bundles each one depends on. Read-only at run time; its queries answer in bundle names,
// sorted byte by byte.

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/containers/String.h"
#include "runtime/utilities/Hash128.h"

#include <map>
#include <set>
#include <vector>

class AssetBundleManifest : public NamedObject
{
    PLX_DECLARE_OBJECT(AssetBundleManifest, NamedObject)
    PLX_DECLARE_SERIALIZE()
    AssetBundleManifest(MemLabelId label, ObjectCreationMode mode);
    ~AssetBundleManifest() override;

    struct AssetBundleInfo
    {
        Hash128 AssetBundleHash;
        std::set<int> AssetBundleDependencies;

        static const char* GetTypeString() { return "AssetBundleInfo"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(AssetBundleHash, "AssetBundleHash");
            transfer.Transfer(AssetBundleDependencies, "AssetBundleDependencies");
        }
    };

    void GetAllAssetBundles(std::vector<core::string>& out) const;
    void GetAllAssetBundlesWithVariant(std::vector<core::string>& out) const;
    // -1 when no bundle has the name (lower-cased, backslashes made forward slashes).
    int GetAssetBundleIndex(const core::string& name) const;
    // The all-zero hash (with a warning) for an unknown name.
    Hash128 GetAssetBundleHash(const core::string& name) const;
    void CollectDirectDependencies(const core::string& name, std::vector<core::string>& out) const;
    void CollectAllDependencies(const core::string& name, std::vector<core::string>& out) const;
    // The closure of the bundle's dependencies, without recursion: cycles and diamonds are
    // visited once.
    void CollectAllDependenciesRecursively(int index, std::set<int>& visited) const;

    std::map<int, AssetBundleInfo> AssetBundleInfos;
    std::map<int, core::string> AssetBundleNames;
    std::set<int> AssetBundlesWithVariant;

private:
    core::string GetName(int index) const;
};
