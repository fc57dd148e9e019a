#pragma once
// The process-wide registry of loaded asset bundles. It answers which loaded bundle has a
// name (to follow dependencies), which one holds a scene and under which file names, which
// objects finished asynchronous asset loads still hold (the unused-asset sweep keeps them),
// and which objects must be loaded before a set of objects, gathered across bundle
// dependencies and sorted into file order.
//
// One reader-writer lock guards the maps. Writers: registering and unloading bundles,
// copying the bundle map, tracking load requests. Readers: preload collection (on the
// loading thread) and scene-path resolution. The object-creation lock may be taken while
// the manager's lock is held, never the other way round.

#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/HashMap.h"
#include "runtime/containers/String.h"
#include "runtime/serialize/SerializedObjectIdentifier.h"
#include "runtime/threads/ReadWriteLock.h"
#include "runtime/utilities/ConstantString.h"

#include <cstdint>
#include <map>
#include <vector>

class AssetBundle;
class AssetBundleLoadAssetOperation;

class AssetBundleManager
{
public:
    typedef std::map<core::string, AssetBundle*> AssetBundleMap;

    struct PreloadData
    {
        std::int32_t instanceID;
        SerializedObjectIdentifier identifier;
        // -1 for scripts, so they sort first.
        std::int32_t scriptRank;
    };
    struct SortPreloadDataByIdentifier
    {
        bool operator()(const PreloadData& a, const PreloadData& b) const;
    };

    AssetBundleManager();
    ~AssetBundleManager();
    AssetBundleManager(const AssetBundleManager&) = delete;
    AssetBundleManager& operator=(const AssetBundleManager&) = delete;

    void RegisterAssetBundle(AssetBundle* bundle);
    void UnloadAssetBundle(AssetBundle* bundle);
    // As above for a caller that already holds the lock for writing.
    void UnloadAssetBundleLocked(AssetBundle* bundle);
    // Held for writing while a bundle is removed and destroyed, so no loading-thread reader
    // still walks it.
    ReadWriteLock& GetLock() { return m_Lock; }
    void GetAllLoadedAssetBundles(AssetBundleMap& out);
    void AddAssetBundleLoadAssetOperation(AssetBundleLoadAssetOperation* operation);
    void RemoveAssetBundleLoadAssetOperation(AssetBundleLoadAssetOperation* operation);

    // Ascending and without duplicates: what finished asynchronous loads hold.
    void CollectPreloadObjectsFromAssetBundleLoadAssetOperations(dynamic_array<int>& out);
    [[nodiscard]] bool GetAssetBundleScenePaths(const core::string& sceneName, core::string& scenePath,
                                                core::string& sceneFilePath, core::string& sharedAssetsPath);
    // The caller holds the lock.
    void GetAssetBundleAndScenePathBySceneName(const core::string& sceneName, AssetBundle*& bundle,
                                               core::string& scenePath);

    void CollectPreloadDataDependencies(const AssetBundle* bundle, const std::vector<ConstantString>& dependencies,
                                        dynamic_array<int>& ids, bool scriptsOnly, bool lockHeld);
    void CollectPreloadDataDependencies(const PPtr<AssetBundle>& bundle, dynamic_array<int>& ids, bool scriptsOnly);
    void CollectPreloadDataRecursively(const AssetBundle* bundle, const std::vector<ConstantString>& dependencies,
                                       dynamic_array<int>& ids, bool lockHeld);
    AssetBundle* CollectPreloadData(int instanceID, const AssetBundle* bundle,
                                    const std::vector<ConstantString>& dependencies, dynamic_array<int>& out,
                                    bool lockHeld);
    static void SortPreloadObjects(dynamic_array<int>& ids, bool scriptsOnly);
    static void PopulatePreloadData(const dynamic_array<int>& ids, dynamic_array<PreloadData>& out, bool scriptsOnly);

    std::size_t GetLoadedAssetBundleCount();

private:
    AssetBundle* FindLoadedBundleLocked(const ConstantString& name) const;

    AssetBundleMap m_AssetBundles;
    core::hash_map<AssetBundleLoadAssetOperation*, bool> m_Operations;
    core::hash_map<core::string, AssetBundle*> m_ScenePaths;
    core::hash_map<core::string, AssetBundle*> m_SceneNames;
    // Taken before the persistent manager's lock, never while that one is held: an unload
    // removes objects from their files under it, and preload sorting reads the files under it.
    ReadWriteLock m_Lock;
};

AssetBundleManager& GetAssetBundleManager();

// Every container key of a scene bundle, in key order; nothing for other bundles.
void GetAllScenePathsFromAssetBundle(const AssetBundle& bundle, std::vector<core::string>& out);
