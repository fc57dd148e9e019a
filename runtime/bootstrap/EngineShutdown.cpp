/*
 * Tears the engine down in layers and handles the upkeep after a scene load. PlayerCleanup asks
 * scripts whether the quit may go ahead. It then calls CleanupEngine, which waits for rendering,
 * runs CleanupAllObjects, and releases class managers, modules and graphics (graphics only when
 * they were started). After that it stops input, the persistent manager, the reader, the managed
 * runtime and the job system. CleanupAllObjects destroys scene roots through the high-level path
 * first, then deletes what remains without notifications while it holds the persistent manager's
 * lock and the object-creation lock. The pause state is shared with PlayerState.cpp.
 */
#include "runtime/bootstrap/EngineShutdown.h"

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/bootstrap/PlayerState.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/camera/SkyboxStandIn.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/dynamics/PhysicsStandIn.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/DelayedCallManager.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/gfxdevice/FrameTimingManager.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/graphics/mesh/MeshVertexFormatManager.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/jobs/JobSystem.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/BuiltinResourceManager.h"
#include "runtime/misc/ICursors.h"
#include "runtime/modules/ModuleManager.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/scripting/ScriptingStandIn.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/Shader.h"
#include "runtime/shaders/shaderimpl/GrabPasses.h"
#include "runtime/textrendering/TextRenderingStandIn.h"
#include "runtime/transform/Transform.h"

#include "modules/input/HIDInputBackEnd.h"

#include <algorithm>
#include <optional>

namespace
{
// Bit tested in an object's hide flags by HasDontSaveFlag; objects carrying it are spared by the
// first root pass and the first unnotified sweep in CleanupAllObjects.
constexpr std::uint32_t kHideFlagDontSave = 4;

// Set by SetPlayerPreferencesSync; PlayerCleanup calls it only when non-null, right after the
// preload manager is released.
void (*s_SyncPlayerPreferences)() = nullptr;

bool HasDontSaveFlag(const Object& object)
{
    return (static_cast<std::uint32_t>(object.GetHideFlags()) & kHideFlagDontSave) != 0;
}

// A game object with no Transform counts as a root only when withoutTransformToo is set; otherwise
// a root is one whose Transform has no parent.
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
        // Null means the ID died with a root destroyed earlier in this loop; persistent objects
        // are never destroyed here and are left to the unnotified deletes.
        if (gameObject == nullptr || gameObject->IsPersistent() || (skipDontSave && HasDontSaveFlag(*gameObject)))
            continue;
        if (IsRootGameObject(*gameObject, withoutTransformToo))
            DestroyObjectHighLevel(gameObject);
    }
}

// Deletes, without notifications, every object the filter accepts; each is re-read first.
template <typename Filter> void DeleteObjects(Filter accept)
{
    // The ID list is taken once, so objects deleted along the way read back as null and are
    // skipped.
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
    // The stable sort keeps ID order among behaviours with equal execution order, and keeps it
    // entirely when no execution-order manager exists.
    std::stable_sort(ids.begin(), ids.end(), SortBehaviourByExecutionOrder);
    for (int id : ids)
    {
        auto* behaviour = static_cast<MonoBehaviour*>(Object::IDToPointer(id));
        // Active and enabled behaviours are passed over; WillDestroyScriptableObject is called
        // once for each other live behaviour, in execution order.
        if (behaviour == nullptr || (behaviour->IsActive() && behaviour->GetEnabled()))
            continue;
        WillDestroyScriptableObject();
    }
}
} // namespace

bool SortBehaviourByExecutionOrder(int lhsInstanceID, int rhsInstanceID)
{
    const ExecutionOrderManager* manager = GetExecutionOrderManager();
    // Without the manager every pair compares equal, so the stable sort in
    // TellScriptableObjectsTheyDie leaves the order unchanged.
    if (manager == nullptr)
        return false;
    const Object* lhs = Object::IDToPointer(lhsInstanceID);
    const Object* rhs = Object::IDToPointer(rhsInstanceID);
    // An ID that no longer resolves is still ranked, with a null type.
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
    // The first pass destroys parentless roots and Transform-less game objects, sparing don't-save
    // ones. The second pass, on a fresh ID list, also takes don't-save roots, but only those with
    // a Transform. Transform-less don't-save objects therefore fall to the plain deletes below.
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

    // Three sweeps: ordinary objects first, then (after the during-cleanup callbacks) don't-save
    // objects too. Game managers wait for the slot loop, so they outlive everything deleted before
    // them.
    DeleteObjects([](const Object& object) { return !IsGameManager(object) && !HasDontSaveFlag(object); });
    callbacks.shutdownDuringCleanupAllObjects.Invoke();
    DeleteObjects([](const Object& object) { return !IsGameManager(object); });

    // Slots run from the highest down to 1, so later-numbered managers die first; with
    // kManagerCount of 4 the order is 3, 2, 1. Slot 0 is left to the catch-all delete below. Each
    // manager is detached from the persistent manager before deletion, and its slot is cleared so
    // no lookup returns the freed object.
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

    // Cached material data is reset after every material is gone and while creation is still
    // locked; the locks are then released in reverse of the order taken.
    Material::ResetAllCachedMaterialData(nullptr);
    UnlockObjectCreation();
    if (persistent != nullptr)
        persistent->Unlock();
    callbacks.shutdownAfterCleanupAllObjects.Invoke();
}

void CleanupEngine()
{
    // Render jobs and the device must finish before the objects they may read are destroyed.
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
    // The same Load-then-invoke pair as in InitializeEngineNoGraphics, here with the cleanup
    // callbacks.
    modules.Load();
    modules.m_CleanupCallbacks.Invoke();

    ReleaseSkyboxVertexBuffers();
    CleanupRenderBufferManager();

    // Graphics parts are torn down only when InitializeEngineGraphics completed;
    // MarkEngineGraphicsCleanedUp clears its flag so a later start builds them again.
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
    if (ICursors* cursors = GetICursors())
        cursors->CleanupCursors();
    ReleaseScreenManager();
    // Only the job threads stop here; the job system itself is destroyed by PlayerCleanup or
    // PlayerAbandonStart.
    JobSystem::ShutdownJobThreads();
}

bool PlayerCleanup(bool forcedQuit)
{
    // The state goes to pausing without events while scripts are asked; a cancelled quit puts it
    // back to running, again without events.
    SetPlayerPauseWithoutSideEffects(kPlayerPausing);
    if (!NotifyPlayerQuit(forcedQuit))
    {
        SetPlayerPauseWithoutSideEffects(kPlayerRunning);
        return false;
    }

    GlobalCallbacks::Get().playerQuit.Invoke();

    ReleasePreloadManager();
    // Preferences are written after the preload manager is released and before any engine object
    // is destroyed.
    if (s_SyncPlayerPreferences != nullptr)
        s_SyncPlayerPreferences();

    CleanupEngine();

    InputShutdown();
    // Below the engine the order is input, persistent manager, asynchronous reader, managed
    // runtime, then the job system whose threads CleanupEngine already stopped.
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
    // Same order as the tail of PlayerCleanup, without preferences, engine objects or pause state.
    ReleasePreloadManager();
    CleanupAsyncReadManager();
    JobSystem::DestroyJobSystem();
}

void CleanupAfterLoad()
{
    GlobalCallbacks::Get().cleanupAfterLoad.Invoke();

    // After the cleanupAfterLoad listeners, render buffers are collected, cached device state is
    // dropped, repeated-log memory is cleared and the managed heap is collected; only then are
    // renderers, physics, delayed calls and quality settings refreshed.
    GarbageCollectRenderBuffers(0);
    if (IsGfxDevice())
        GetGfxDevice().InvalidateState();
    ClearRepeatingLogMessageState();
    CollectManagedHeapFully();

    UpdateAllRenderers();
    // Physics is woken only when its manager slot is filled.
    if (GetManagerPtrFromContext(ManagerContext::kPhysicsManager) != nullptr)
        PhysicsManagerAwakeFromLoad();
    if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
        delayed->Update(16);
    if (QualitySettings* quality = GetQualitySettingsPtr())
        quality->ApplySettings(-1, false);
}

void PostprocessScene(PlenxScene&, const core::string&) {}

void VerifyNothingIsPersistentInLoadedScene(PlenxScene&, const core::string&) {}

void SetPlayerPreferencesSync(void (*sync)())
{
    // Overwrites any earlier function; passing null turns the write off.
    s_SyncPlayerPreferences = sync;
}
