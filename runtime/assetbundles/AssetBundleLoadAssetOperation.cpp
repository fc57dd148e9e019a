/*
 * Implements an asynchronous load of one path of a bundle as a requested managed type. The
 * constructor registers with the bundle manager and, if the bundle is still alive, chooses
 * candidate entries. It puts their preload slices into one list for assets not yet in memory and
 * another for assets already loaded. Perform extends both lists with dependency data through the
 * manager before the base operation loads m_InstanceIDs. GetLoadedAssets blocks until done, then
 * filters the candidates by managed class.
 */
#include "runtime/assetbundles/AssetBundleLoadAssetOperation.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/assetbundles/AssetBundleManager.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/utilities/Format.h"

#include <algorithm>

bool IsObjectOfRequestedScriptingType(Object* object, ScriptingClassPtr requested)
{
    // A missing object, or one without a managed wrapper, never matches.
    if (object == nullptr)
        return false;
    ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(object);
    if (wrapper == nullptr)
        return false;
    ScriptingClassPtr klass = scripting_object_get_class(wrapper);
    return klass != nullptr && (klass == requested || scripting_class_is_subclass_of(klass, requested));
}

AssetBundleLoadAssetOperation::AssetBundleLoadAssetOperation(MemLabelId label, AssetBundle& bundle,
                                                             const core::string& path,
                                                             ScriptingSystemTypeObjectPtr type, bool withSubAssets)
    : LoadOperation(label), m_Bundle(&bundle), m_BundleName(bundle.m_AssetBundleName), m_AssetPath(path),
      m_RequestedType(type)
{
    // Registration happens first, so the manager sees the operation even when it can never
    // complete.
    GetAssetBundleManager().AddAssetBundleLoadAssetOperation(this);
    // The bundle may already be unloaded, so it is checked by instance ID. If it is gone, there
    // are no candidates and only a warning is logged.
    if (Object::IDToPointerThreadSafe(m_Bundle.GetInstanceID()) != nullptr)
    {
        // An empty path selects every entry in the bundle.
        const AssetBundle::range range = path.empty() ? bundle.GetAll() : bundle.GetPathRange(path);
        PreparePreloadAssets(bundle, range, type, !withSubAssets, m_PreloadList, m_LoadedAssetPreloadList,
                             m_CandidateAssets);
    }
    else
        WarningString(
            Format("AssetBundleRequest won't complete. Asset bundle %s was already unloaded.", m_BundleName.c_str()));
}

AssetBundleLoadAssetOperation::~AssetBundleLoadAssetOperation()
{
    GetAssetBundleManager().RemoveAssetBundleLoadAssetOperation(this);
}

AssetBundleLoadAssetOperation* AssetBundleLoadAssetOperation::LoadAsset(AssetBundle& bundle, const core::string& path,
                                                                        ScriptingSystemTypeObjectPtr type,
                                                                        bool withSubAssets)
{
    AssetBundleLoadAssetOperation* operation =
        PLX_NEW_ALIGNED(AssetBundleLoadAssetOperation, kMemFile, 16)(kMemFile, bundle, path, type, withSubAssets);
    GetPreloadManager().AddToQueue(operation);
    return operation;
}

void AssetBundleLoadAssetOperation::PreparePreloadAssets(const AssetBundle& bundle, AssetBundle::range range,
                                                         ScriptingSystemTypeObjectPtr type, bool singleAsset,
                                                         dynamic_array<int>& preloadList,
                                                         dynamic_array<int>& loadedAssetPreloadList,
                                                         dynamic_array<PPtr<Object>>& candidates)
{
    ScriptingClassPtr requested = scripting_class_from_systemtypeinstance(type);
    // The script behaviour's class lies above the bundles: found by name.
    static const TypeByName s_ScriptType("MonoBehaviour");
    for (auto it = range.first; it != range.second; ++it)
    {
        const int id = it->second.asset.GetInstanceID();
        const Plenx::Type* assetType = bundle.GetAssetType(id);
        // Entries whose serialized type is unknown or cannot be produced are skipped.
        if (assetType == nullptr || assetType->GetFactory() == nullptr)
            continue;
        ScriptingClassPtr klass = GetManagedClassForNativeType(assetType);
        const bool matches = klass != nullptr && requested != nullptr &&
                             (klass == requested || scripting_class_is_subclass_of(klass, requested));
        // Script behaviour assets stay candidates whatever type was requested; GetLoadedAssets
        // checks their managed class once they are loaded.
        if (!matches && !s_ScriptType.IsExactly(assetType))
            continue;
        candidates.push_back(it->second.asset);
        bundle.AppendPreloadSlice(it->second,
                                  Object::IDToPointerThreadSafe(id) != nullptr ? loadedAssetPreloadList : preloadList);
        // When sub-assets are not wanted, the search stops at the first entry that matches by
        // type. Script candidates met before it do not stop the search.
        if (singleAsset && matches)
            break;
    }
    // With implicit layout, overlapping slices are merged: [5,3,5,7] becomes [3,5,7]. With
    // explicit layout, order and duplicates are kept.
    if (!bundle.m_ExplicitDataLayout)
    {
        std::sort(preloadList.begin(), preloadList.end());
        preloadList.erase(std::unique(preloadList.begin(), preloadList.end()), preloadList.end());
    }
}

int AssetBundleLoadAssetOperation::PrepareMainAssetPreloadList(const AssetBundle& bundle, dynamic_array<int>& out)
{
    // A refused slice leaves out unchanged, but the main asset's ID is still returned.
    bundle.AppendPreloadSlice(bundle.m_MainAsset, out);
    return bundle.m_MainAsset.asset.GetInstanceID();
}

void AssetBundleLoadAssetOperation::CollectFullPreloadDataDependencies(dynamic_array<int>& out)
{
    AssetBundleManager& manager = GetAssetBundleManager();
    manager.CollectPreloadDataDependencies(m_Bundle, m_PreloadList, false);
    manager.CollectPreloadDataDependencies(m_Bundle, m_LoadedAssetPreloadList, false);
    // Only the not-yet-loaded list becomes the list to load.
    out = m_PreloadList;
}

void AssetBundleLoadAssetOperation::Perform()
{
    // m_InstanceIDs must be filled before the base Perform, which loads those IDs.
    CollectFullPreloadDataDependencies(m_InstanceIDs);
    LoadOperation::Perform();
}

void AssetBundleLoadAssetOperation::GetLoadedAssets(dynamic_array<Object*>& out, bool firstOnly)
{
    out.clear();
    // The calling thread blocks until every queued asynchronous operation has finished, so the
    // candidates can resolve.
    if (!IsDone())
        GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    ScriptingClassPtr requested = scripting_class_from_systemtypeinstance(m_RequestedType);
    for (const PPtr<Object>& candidate : m_CandidateAssets)
    {
        Object* object = candidate;
        if (!IsObjectOfRequestedScriptingType(object, requested))
            continue;
        out.push_back(object);
        if (firstOnly)
            return;
    }
}

Object* AssetBundleLoadAssetOperation::GetLoadedAsset()
{
    dynamic_array<Object*> assets(kMemTempAlloc);
    GetLoadedAssets(assets, true);
    // Null when no candidate has the requested managed class.
    return assets.empty() ? nullptr : assets[0];
}
