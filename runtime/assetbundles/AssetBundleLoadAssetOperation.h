#pragma once
// An asynchronous load of the assets of one bundle path as a managed type. The main thread
// chooses the candidates and their preload data when the request is made; the loading
// thread closes the preload data over the bundle's dependencies, sorts it into file order
// and loads it; the results are the candidates whose managed class matches. Once done, the
// objects of its preload lists count as roots for the unused-asset sweep until the request
// is destroyed.

#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/preloadmanager/LoadOperation.h"

class AssetBundleLoadAssetOperation : public LoadOperation
{
public:
    AssetBundleLoadAssetOperation(MemLabelId label, AssetBundle& bundle, const core::string& path,
                                  ScriptingSystemTypeObjectPtr type, bool withSubAssets);
    ~AssetBundleLoadAssetOperation() override;

    // Makes and queues the request; the caller owns the creator's reference.
    static AssetBundleLoadAssetOperation* LoadAsset(AssetBundle& bundle, const core::string& path,
                                                    ScriptingSystemTypeObjectPtr type, bool withSubAssets);

    void Perform() override;
    void CollectFullPreloadDataDependencies(dynamic_array<int>& out);
    // Waits for the preload manager when the request is not done yet. Main thread.
    void GetLoadedAssets(dynamic_array<Object*>& out, bool firstOnly);
    Object* GetLoadedAsset();
    void GetAllLoadedAssets(dynamic_array<Object*>& out) { GetLoadedAssets(out, false); }

    const dynamic_array<int>& GetPreloadList() const { return m_PreloadList; }
    const dynamic_array<int>& GetLoadedAssetPreloadList() const { return m_LoadedAssetPreloadList; }
    const dynamic_array<PPtr<Object>>& GetCandidateAssets() const { return m_CandidateAssets; }

    static void PreparePreloadAssets(const AssetBundle& bundle, AssetBundle::range range,
                                     ScriptingSystemTypeObjectPtr type, bool singleAsset,
                                     dynamic_array<int>& preloadList, dynamic_array<int>& loadedAssetPreloadList,
                                     dynamic_array<PPtr<Object>>& candidates);
    // Appends the main asset's preload slice; its instance ID, 0 when the bundle has none.
    static int PrepareMainAssetPreloadList(const AssetBundle& bundle, dynamic_array<int>& out);

protected:
    PPtr<AssetBundle> m_Bundle;
    ConstantString m_BundleName;
    core::string m_AssetPath;
    ScriptingSystemTypeObjectPtr m_RequestedType;
    dynamic_array<PPtr<Object>> m_CandidateAssets{kMemDynamicArray};
    dynamic_array<int> m_PreloadList{kMemThread};
    dynamic_array<int> m_LoadedAssetPreloadList{kMemDynamicArray};
};

// Whether the object's managed wrapper exists and its class is the requested one or derives
// from it.
bool IsObjectOfRequestedScriptingType(Object* object, ScriptingClassPtr requested);
