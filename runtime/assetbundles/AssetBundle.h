#pragma once
// The table of contents of one asset bundle, stored in the bundle's first serialized file:
// asset paths to the bundle's objects, for every asset the slice of the preload table that
// must be loaded before it, the main asset, the bundles this one depends on and, in a scene
// bundle, the scene paths and the file names the scenes are stored under. At run time it
// also carries the reader of the bundle's archive (not owned) and where it was unpacked.
//
// The name indexes and the two lookups are derived from the container at the end of every
// transfer and are read-only afterwards, by the main thread and the loading thread alike.
// Preload slices come from data: every use checks them against the table and refuses (with
// a logged error) one that is negative, past the table or overflowing.

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/HashMap.h"
#include "runtime/containers/String.h"
#include "runtime/utilities/ConstantString.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class ArchiveStorageReader;

class AssetBundle : public NamedObject
{
    PLX_DECLARE_OBJECT(AssetBundle, NamedObject)
    PLX_DECLARE_SERIALIZE()
    AssetBundle(MemLabelId label, ObjectCreationMode mode);
    ~AssetBundle() override;

    static constexpr const char* kAssetBundleRootPath = "archive:/";

    struct AssetInfo
    {
        std::int32_t preloadIndex = 0;
        std::int32_t preloadSize = 0;
        PPtr<Object> asset;

        static const char* GetTypeString() { return "AssetInfo"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(preloadIndex, "preloadIndex");
            transfer.Transfer(preloadSize, "preloadSize");
            transfer.Transfer(asset, "asset");
        }
    };

    enum PathFlags : std::int32_t
    {
        kPathFlagsNone = 0,
        kIndexByFileNameWithoutExtension = 1,
        kIndexByFileNameWithExtension = 2,
        kDefaultPathFlags = 3,
    };

    typedef std::multimap<core::string, AssetInfo> AssetMap;
    typedef AssetMap::const_iterator iterator;
    typedef std::pair<iterator, iterator> range;

    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }

    // The entries for a path or a bare file name (see the class comment).
    range GetPathRange(const core::string& path) const;
    range GetAll() const { return range(m_Container.begin(), m_Container.end()); }
    // The first object under the path whose type derives from type; null when none does.
    Object* GetImpl(const Plenx::Type* type, const core::string& path) const;
    // Appends the preload slice of the asset; false when the bundle does not hold it.
    bool GetPreloadData(int instanceID, dynamic_array<int>& out) const;
    // Appends an entry's preload slice; false (logged) when the slice lies outside the table.
    bool AppendPreloadSlice(const AssetInfo& info, dynamic_array<int>& out) const;
    bool GetSceneHash(const core::string& scenePath, core::string& out) const;
    const Plenx::Type* GetAssetType(int instanceID) const;
    void BuildLookupAndNameContainerFromPathContainer();
    void DebugPrintContents() const;

    ArchiveStorageReader* GetArchiveReader() const { return m_ArchiveReader; }
    void SetArchiveReader(ArchiveStorageReader* reader) { m_ArchiveReader = reader; }
    const core::string& GetArchivePath() const { return m_ArchivePath; }
    void SetArchivePath(const core::string& path, bool storedInCache)
    {
        m_ArchivePath = path;
        m_StoredInCache = storedInCache;
    }
    bool IsStoredInCache() const { return m_StoredInCache; }

    std::uint32_t m_RuntimeCompatibility = 1;
    AssetInfo m_MainAsset;
    dynamic_array<PPtr<Object>> m_PreloadTable;
    AssetMap m_Container;
    ConstantString m_AssetBundleName;
    std::vector<ConstantString> m_Dependencies;
    bool m_IsStreamedSceneAssetBundle = false;
    bool m_ExplicitDataLayout = false;
    PathFlags m_PathFlags = kDefaultPathFlags;
    core::hash_map<core::string, core::string> m_SceneHashes;

private:
    template <class TransferFunction> void TransferVersion1(TransferFunction& transfer);

    AssetMap m_NameContainer;
    AssetMap m_ExtensionNameContainer;
    core::hash_map<int, const AssetInfo*> m_AssetLookup;
    core::hash_map<int, const Plenx::Type*> m_TypeLookup;
    ArchiveStorageReader* m_ArchiveReader = nullptr;
    core::string m_ArchivePath{kMemString};
    bool m_StoredInCache = false;
};
