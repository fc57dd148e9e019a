#include "runtime/bootstrap/EngineShutdown.h"

#include "platformdependent/osx/PlayerPrefs.h"
#include "runtime/utilities/StartupClock.h"
#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/assetbundles/AssetBundleManager.h"
#include "runtime/assetbundles/AssetBundleUtility.h"
#include "runtime/assetbundles/CachingManager.h"
#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/RegisteredClassesStandIn.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/baseclasses/TypeManager.h"
#include "platformdependent/osx/Cursors.h"
#include "platformdependent/osx/ScreenManager.h"
#include "runtime/bootstrap/EngineNeighboursStandIn.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/bootstrap/PlayerState.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/DelayedCallManager.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/gfxdevice/FrameTimingManager.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/TexturesStandIn.h"
#include "runtime/jobs/JobSystem.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/BuiltinResourceManager.h"
#include "runtime/misc/EngineServicesStandIn.h"
#include "runtime/modules/ModuleManager.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/transform/Transform.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"
#include "runtime/virtualfilesystem/AssetBundleFileSystem.h"
#include "runtime/virtualfilesystem/FileSystem.h"

#include "modules/input/HIDInputBackEnd.h"

#include <algorithm>
#include <optional>

namespace
{
constexpr std::uint32_t kHideFlagDontSave = 4;

constexpr std::uint32_t kArchiveNodeSerializedFile = 4;

// Objects of the bundle's file die; the components a game object got at run time (not from
// any file) first, last to first, so they do not outlive their game object.
void DeleteObjectsLoadedFromPath(const core::string& path)
{
    std::set<int> ids;
    GetPersistentManager().GetLoadedInstanceIDsAtPath(path, ids);
    LockObjectCreation();
    for (int id : ids)
    {
        auto* gameObject = dynamic_cast<GameObject*>(Object::IDToPointer(id));
        if (gameObject == nullptr)
            continue;
        for (int index = gameObject->GetComponentCount(); index-- > 0;)
        {
            Object* component = gameObject->GetComponentPtrAtIndex(index);
            if (component == nullptr || component->IsPersistent())
                continue;
            gameObject->RemoveComponentAtIndex(index);
            delete_object_internal(component);
        }
    }
    for (int id : ids)
        delete_object_internal(Object::IDToPointer(id));
    UnlockObjectCreation();
}

bool HasDontSaveFlag(const Object& object)
{
    return (static_cast<std::uint32_t>(object.GetHideFlags()) & kHideFlagDontSave) != 0;
}

bool IsRootGameObject(GameObject& gameObject, bool withoutTransformToo)
{
    Transform* transform = gameObject.QueryComponent<Transform>();
    if (transform == nullptr)
        return withoutTransformToo;
    return transform->GetParent() == nullptr;
}

// Destroys the root game objects among the IDs, re-reading each before its turn: an earlier
// destruction may have taken it with its parent.
void DestroyRootGameObjects(const dynamic_array<int>& ids, bool skipDontSave, bool withoutTransformToo)
{
    for (int id : ids)
    {
        auto* gameObject = static_cast<GameObject*>(Object::IDToPointer(id));
        if (gameObject == nullptr || gameObject->IsPersistent() || (skipDontSave && HasDontSaveFlag(*gameObject)))
            continue;
        if (IsRootGameObject(*gameObject, withoutTransformToo))
            DestroyObjectHighLevel(gameObject);
    }
}

// Deletes, without notifications, every object the filter accepts; each is re-read first.
template <typename Filter> void DeleteObjects(Filter accept)
{
    dynamic_array<int> ids(kMemTempAlloc);
    Object::FindInstanceIDsOfType(TypeOf<Object>(), ids);
    for (int id : ids)
    {
        Object* object = Object::IDToPointer(id);
        if (object != nullptr && accept(*object))
            delete_object_internal(object);
    }
}

bool IsGameManager(const Object& object)
{
    return object.Is<GameManager>();
}

void TellScriptableObjectsTheyDie()
{
    dynamic_array<int> ids(kMemTempAlloc);
    Object::FindInstanceIDsOfType(TypeOf<MonoBehaviour>(), ids);
    std::stable_sort(ids.begin(), ids.end(), SortBehaviourByExecutionOrder);
    for (int id : ids)
    {
        auto* behaviour = static_cast<MonoBehaviour*>(Object::IDToPointer(id));
        if (behaviour == nullptr || (behaviour->IsActive() && behaviour->GetEnabled()))
            continue;
        GetEngineNeighboursStandIn().Record("WillDestroyScriptableObject");
    }
}
} // namespace

bool SortBehaviourByExecutionOrder(int lhsInstanceID, int rhsInstanceID)
{
    const ExecutionOrderManager* manager = GetExecutionOrderManager();
    if (manager == nullptr)
        return false;
    const Object* lhs = Object::IDToPointer(lhsInstanceID);
    const Object* rhs = Object::IDToPointer(rhsInstanceID);
    const int lhsOrder = manager->GetScriptExecutionOrder(lhsInstanceID, lhs != nullptr ? lhs->GetType() : nullptr);
    const int rhsOrder = manager->GetScriptExecutionOrder(rhsInstanceID, rhs != nullptr ? rhs->GetType() : nullptr);
    return lhsOrder < rhsOrder;
}

void CleanupAllObjects()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.shutdownBeforeCleanupAllObjects.Invoke();

    dynamic_array<int> gameObjects(kMemTempAlloc);
    Object::FindInstanceIDsOfType(TypeOf<GameObject>(), gameObjects);
    DestroyRootGameObjects(gameObjects, true, true);
    gameObjects.clear();
    Object::FindInstanceIDsOfType(TypeOf<GameObject>(), gameObjects);
    DestroyRootGameObjects(gameObjects, false, false);

    TellScriptableObjectsTheyDie();

    // The settings managers leave the persistent manager while object creation is locked;
    // its mutex comes first (the order every load takes: manager mutex, integration mutex,
    // object-creation lock), so it is held across the whole locked span.
    PersistentManager* persistent = GetPersistentManagerPtr();
    if (persistent != nullptr)
        persistent->Lock();
    LockObjectCreation();
    TextRenderingFlushMeshGenerators();
    if (HasRenderBufferManager())
        CleanupRenderBuffers();
    Quellform::GrabPasses::DidClearAllTempRenderTextures();

    DeleteObjects([](const Object& object) { return !IsGameManager(object) && !HasDontSaveFlag(object); });
    callbacks.shutdownDuringCleanupAllObjects.Invoke();
    DeleteObjects([](const Object& object) { return !IsGameManager(object); });

    for (int slot = ManagerContext::kManagerCount - 1; slot >= 1; --slot)
    {
        Object* manager = GetManagerPtrFromContext(slot);
        if (manager == nullptr)
            continue;
        if (persistent != nullptr)
            persistent->MakeObjectUnpersistent(manager->GetInstanceID(), kDontDestroyFromFile);
        delete_object_internal(manager);
        SetManagerPtrInContext(slot, nullptr);
    }
    DeleteObjects([](const Object&) { return true; });
    // Nothing may read the player settings after this point; the slot must not dangle.
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);

    ClearAllMaterialProperties();
    UnlockObjectCreation();
    if (persistent != nullptr)
        persistent->Unlock();
    callbacks.shutdownAfterCleanupAllObjects.Invoke();
}

void CleanupEngine()
{
    if (IsGfxDevice())
    {
        GfxDeviceWaitForAllRenderJobsToComplete();
        GetGfxDevice().FinishRendering();
    }

    CleanupAllObjects();

    CleanupManagedClassManagers();
    MessageHandler::Get().Cleanup();
    TypeManager::Get().CleanupAllTypes();

    ModuleManager& modules = ModuleManager::Get();
    modules.Load();
    modules.m_CleanupCallbacks.Invoke();

    ReleaseSkyboxVertexBuffers();
    CleanupRenderBufferManager();

    if (IsEngineGraphicsInitialized())
    {
        CleanupShaders();
        CleanupMeshVertexFormatManager();
        if (BuiltinResourceManager* resources = GetBuiltinResourceManager())
            resources->DestroyAllResources();
        ShaderPassContextCleanup();
        ReleaseFrameTimingManager();
        DestroyGfxDevice();
        MarkEngineGraphicsCleanedUp();
    }

    CleanupBatchDelete();
    Cursors::CleanupCursors();
    ReleaseScreenManager();
    JobSystem::ShutdownJobThreads();
}

bool PlayerCleanup(bool forcedQuit)
{
    SetPlayerPauseWithoutSideEffects(kPlayerPausing);
    if (!NotifyPlayerQuit(forcedQuit))
    {
        SetPlayerPauseWithoutSideEffects(kPlayerRunning);
        return false;
    }

    GlobalCallbacks::Get().playerQuit.Invoke();

    ReleasePreloadManager();
    PlayerPrefs::Sync();

    CleanupEngine();

    InputShutdown();
    CleanupPersistentManager();
    CleanupAsyncReadManager();
    UnloadManagedRuntime();
    JobSystem::DestroyJobSystem();
    // The process ends next; an engine started again in the same process starts running.
    SetPlayerPauseWithoutSideEffects(kPlayerRunning);
    return true;
}

void PlayerAbandonStart()
{
    ReleasePreloadManager();
    CleanupAsyncReadManager();
    JobSystem::DestroyJobSystem();
}

void UnloadGameScene()
{
    GfxDeviceWaitForAllRenderJobsToComplete();
    const double start = GetTimeSinceStartup();

    dynamic_array<int> collected(kMemTempAlloc);
    {
        dynamic_array<int> gameObjects(kMemTempAlloc);
        Object::FindInstanceIDsOfType(TypeOf<GameObject>(), gameObjects);
        for (int id : gameObjects)
        {
            Object* object = Object::IDToPointer(id);
            if (object != nullptr && !object->IsPersistent() && !HasDontSaveFlag(*object))
                collected.push_back(id);
        }
    }
    for (int id : collected)
    {
        auto* gameObject = static_cast<GameObject*>(Object::IDToPointer(id));
        if (gameObject != nullptr && IsRootGameObject(*gameObject, false))
            DestroyObjectHighLevel(gameObject);
    }
    for (int id : collected)
        DestroyObjectHighLevel(Object::IDToPointer(id));

    GetSceneManager().UnloadAllScenesWithoutDestroyingGameObjects();
    GlobalCallbacks::Get().didDestroyWorld.Invoke();

    const double milliseconds = (GetTimeSinceStartup() - start) * 1000.0;
    printf_console("UnloadTime: %f ms\n", milliseconds);
}

void CleanupAfterLoad()
{
    GlobalCallbacks::Get().cleanupAfterLoad.Invoke();

    GarbageCollectRenderBuffers(0);
    if (IsGfxDevice())
        GetGfxDevice().InvalidateState();
    ClearRepeatingLogMessageState();
    CollectManagedHeapFully();

    GetEngineServicesStandIn().rendering.UpdateAllRenderers();
    if (GetManagerPtrFromContext(ManagerContext::kPhysicsManager) != nullptr)
        PhysicsManagerAwakeFromLoad();
    if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
        delayed->Update(16);
    QualitySettingsApplySettings(-1, false);
}

void PostprocessScene(PlenxScene&, const core::string&) {}

void VerifyNothingIsPersistentInLoadedScene(PlenxScene&, const core::string&) {}

void GetAllAssetBundles(std::map<core::string, AssetBundle*>& bundles)
{
    GetAssetBundleManager().GetAllLoadedAssetBundles(bundles);
}

void UnloadAllAssetBundles(bool unloadObjects)
{
    std::map<core::string, AssetBundle*> bundles;
    GetAllAssetBundles(bundles);
    for (const auto& entry : bundles)
        UnloadAssetBundle(*entry.second, unloadObjects, true);
}

void UnloadAssetBundle(AssetBundle& bundle, bool unloadObjects, bool removeFromPath)
{
    AssetBundleManager& manager = GetAssetBundleManager();
    // A loading-thread reader may have found the bundle before it left the manager: the write
    // lock stays until the bundle is destroyed so no reader walks freed memory.
    std::optional<ReadWriteLock::AutoWriteLock> managerLock(std::in_place, manager.GetLock());
    manager.UnloadAssetBundleLocked(&bundle);
    ArchiveStorageReader* archive = bundle.GetArchiveReader();
    if (archive == nullptr)
    {
        ErrorString("Resource file has already been unloaded.");
        return;
    }
    bundle.SetArchiveReader(nullptr);

    // Unloading the objects of the bundle's files destroys the bundle object itself, so
    // everything read from it is read before that.
    const int bundleID = bundle.GetInstanceID();
    const core::string storagePath = bundle.GetArchivePath();
    const bool storedInCache = bundle.IsStoredInCache();
    bundle.SetArchivePath(core::string(), false);
    // The reader is mounted under the bundle prefix of its archive's name.
    const core::string prefix = core::string(AssetBundle::kAssetBundleRootPath) + archive->GetMountPrefix();

    dynamic_array<core::string> serializedFiles(kMemTempAlloc);
    if (archive->IsDirectoryKnown())
        for (const ArchiveStorageHeader::Node& node : archive->GetDirectoryInfo().nodes)
        {
            const core::string path = AppendPathName(prefix, node.path);
            if ((node.flags & kArchiveNodeSerializedFile) != 0)
            {
                if (unloadObjects)
                    DeleteObjectsLoadedFromPath(path);
                if (removeFromPath)
                    (void)GetPersistentManager().RemoveObjectsFromPath(path);
                serializedFiles.push_back(path);
            }
            GetAsyncUploadManager().AsyncResourceUploadCloseFile(path);
        }

    DestroyWithoutLoadingButDontDestroyFromFile(bundleID, removeFromPath);
    managerLock.reset();
    for (const core::string& path : serializedFiles)
        GetPersistentManager().UnloadStream(path, true);

    GetAssetBundleFileSystem().RemoveArchive(archive);
    archive->Release();

    if (storagePath.empty())
        return;
    if (storedInCache)
    {
        if (CachingManager* caching = GetCachingManager())
            caching->RemoveloadedAssetBundle(storagePath);
    }
    else
        ReleaseConvertedArchiveFolder(storagePath);
}
