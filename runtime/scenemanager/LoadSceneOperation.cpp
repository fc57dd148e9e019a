/*
 * Loads one scene in two phases. Perform runs on the loading thread: it reads the preload list,
 * then the shared-assets file, then the scene file, filling the time-slice queue and the awake
 * queue and advancing the progress value. IntegrateTimeSliced then drains the time-slice queue
 * within a budget and, once the load is performed, lets the global-illumination module load
 * lightmap data. IntegrateMainThread finishes in one call: it unloads earlier scenes for
 * non-additive loads, awakens the queued objects and hands the scene back to the scene manager.
 * The scene is retained for the operation's whole life.
 */
#include "runtime/scenemanager/LoadSceneOperation.h"

#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/assetbundles/AssetBundleManager.h"
#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/GameObjectQueries.h"
#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/input/TimeManager.h"
#include "runtime/interfaces/AudioModuleStandIn.h"
#include "runtime/interfaces/GIModuleStandIn.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/RuntimeInitializeOnLoadManager.h"
#include "runtime/preloadmanager/PreloadData.h"
#include "runtime/scenemanager/SceneLoadHooks.h"
#include "runtime/scenemanager/UnloadGameScene.h"
#include "runtime/serialize/persistentmanager/LoadProgress.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"

#include <vector>

// A script message carrying one int argument. IntegrateMainThread sends it with the scene's build
// index after non-additive loads, except for the first scene.
MessageIdentifier kLevelWasLoaded("OnLevelWasLoaded", MessageIdentifier::kScriptMessage, TypeOf<int>());

LoadSceneOperation::LoadSceneOperation(MemLabelId label, PlenxScene& scene, const core::string& sceneFilePath,
                                       RuntimeSceneManager::LoadingMode mode, bool mustCompleteNextFrame)
    : LoadOperation(label), m_Scene(&scene), m_SceneFilePath(sceneFilePath, label), m_AwakeQueue(label), m_LoadingMode(mode),
      m_MustCompleteNextFrame(mustCompleteNextFrame)
{
    // The reference taken here is dropped in the destructor. The scene therefore stays allocated
    // even if the scene manager removes it from its list during the load.
    m_Scene->Retain();
}

LoadSceneOperation::~LoadSceneOperation()
{
    m_Scene->Release();
}

// Decides which scene-file objects Perform puts in the awake list. A null type is excluded, as are
// time-sliced types and anything derived from Material or Sprite. Every other type, such as one
// that is neither time-sliced nor derived from those two, returns true.
bool LoadSceneOperation::IsAwakenedWithTheScene(const Plenx::Type* type)
{
    if (type == nullptr)
        return false;
    // Materials and sprites live above scene loading.
    static const TypeByName s_Material("Material");
    // The names are resolved once, on the first call. Initialization of a static local is
    // thread-safe in C++11, which matters because Perform calls this on the loading thread.
    static const TypeByName s_Sprite("Sprite");
    if (IsTimeSlicedType(type) || IsDerivedFromTypeByName(type, s_Material) || IsDerivedFromTypeByName(type, s_Sprite))
        return false;
    return true;
}

// Fills the list of instance IDs to read before the scene file. The object at file ID 1 of the
// shared-assets file decides the form. Preload data gives its own ID array plus the dependencies
// the asset bundle manager resolves from its names. An asset bundle gives the preload slices of
// every entry filed under the scene's path. Nothing is added when there is no shared-assets path,
// when the object cannot be read, or when it is of neither type.
void LoadSceneOperation::CollectPreloadList(dynamic_array<int>& preload)
{
    const core::string& sharedAssetsPath = m_Scene->GetSharedAssetsPath();
    if (sharedAssetsPath.empty())
        return;
    PersistentManager& manager = GetPersistentManager();
    const int id = manager.GetInstanceIDFromPathAndFileID(sharedAssetsPath, 1);
    // An object already in memory is used as it is; only otherwise is it read from disk on this
    // thread.
    Object* object = Object::IDToPointerThreadSafe(id);
    if (object == nullptr)
        object = manager.ReadObjectThreaded(id);
    if (object == nullptr)
        return;
    if (PreloadData* data = dynamic_cast<PreloadData*>(object))
    {
        data->GetInstanceIDArray(preload);
        // The asset bundle manager takes ConstantString names, so each dependency name is
        // converted into one. Reserving first avoids regrowth.
        std::vector<ConstantString> dependencies;
        dependencies.reserve(data->m_Dependencies.size());
        for (const core::string& name : data->m_Dependencies)
            dependencies.emplace_back(name.c_str());
        GetAssetBundleManager().CollectPreloadDataDependencies(nullptr, dependencies, preload, false, false);
    }
    else if (AssetBundle* bundle = dynamic_cast<AssetBundle*>(object))
    {
        const AssetBundle::range range = bundle->GetPathRange(m_Scene->GetPath());
        for (auto it = range.first; it != range.second; ++it)
            bundle->AppendPreloadSlice(it->second, preload);
    }
}

// Runs on the loading thread. The order matters. Preload objects are read first, then the
// shared-assets file, then the scene objects under the persistent manager's lock. The awake items
// are extracted from the load queue only after the scene file has been read.
void LoadSceneOperation::Perform()
{
    IEnlighten* gi = GetIEnlighten();
    // Tells the global-illumination module that a load started. Without the module, nothing is
    // signalled.
    if (gi != nullptr)
        gi->BeginLoading();
    PersistentManager& manager = GetPersistentManager();

    dynamic_array<int> preload(kMemTempAlloc);
    CollectPreloadList(preload);

    // Global managers stored in a scene file are never loaded with it; the awake list holds
    // the load-list positions of the scene's own objects of light types.
    dynamic_array<std::int64_t> loadIdentifiers(kMemTempAlloc);
    dynamic_array<int> awakePositions(kMemTempAlloc);
    {
        // The listing and the error checks run under the persistent manager's lock. The lock is
        // released before the preload read and taken again for the scene file read.
        manager.Lock();
        dynamic_array<std::int64_t> identifiers(kMemTempAlloc);
        dynamic_array<const Plenx::Type*> types(kMemTempAlloc);
        manager.GetAllFileIDsAndTypesFromPath(m_SceneFilePath, identifiers, types);
        // The listing opens the file: only now does the manager know whether it could be
        // read. A scene file that cannot be read leaves an empty scene, never silently.
        const core::string error = manager.GetLoadErrorMessageFromPath(m_SceneFilePath);
        if (!error.empty())
            ErrorString(error);
        else if (!manager.IsStreamLoaded(m_SceneFilePath))
            ErrorString("Failed to load the scene file '" + m_SceneFilePath + "'.");
        loadIdentifiers.reserve(identifiers.size());
        for (std::size_t i = 0; i < identifiers.size(); ++i)
        {
            // When the types array is shorter than the identifiers, the extra objects get a null
            // type. They stay in the load list but are never awakened with the scene.
            const Plenx::Type* type = i < types.size() ? types[i] : nullptr;
            if (type != nullptr && type->IsDerivedFrom(TypeOf<GlobalGameManager>()))
                continue;
            if (IsAwakenedWithTheScene(type))
                awakePositions.push_back(static_cast<int>(loadIdentifiers.size()));
            loadIdentifiers.push_back(identifiers[i]);
        }
        manager.Unlock();
    }

    LoadProgress progress;
    // The progress total is preload count plus scene objects, for example 40 + 160 = 200. The
    // shared assets' objects are counted on top of this during their own read.
    PrepareProgress(progress, static_cast<float>(preload.size() + loadIdentifiers.size()));
    manager.LoadObjectsThreaded(preload.data(), static_cast<int>(preload.size()), progress, false);
    // Swapping with an empty temporary frees the preload list's memory now, before the scene file
    // read, rather than at the end of Perform.
    dynamic_array<int>(kMemTempAlloc).swap(preload);

    const core::string& sharedAssetsPath = m_Scene->GetSharedAssetsPath();
    if (!sharedAssetsPath.empty())
    {
        // The shared assets' objects count on top of the total the progress started with. A
        // scene without assets of its own has no such file; a damaged one is reported.
        if (manager.LoadFileCompletelyThreaded(sharedAssetsPath, nullptr, nullptr, -1, false, progress) ==
            kLoadFileFailed)
        {
            const core::string error = manager.GetLoadErrorMessageFromPath(sharedAssetsPath);
            if (!error.empty())
                ErrorString(error);
        }
    }
    // Moves out the time-sliced objects from the preload and shared-assets reads before the scene
    // file adds its own objects to the load queue.
    manager.ExtractTimeSliceAwakeFromLoadQueue(m_TimeSliceQueue);

    // Scene objects are no assets: they take fresh IDs from a block reserved for the file and
    // are not persistent, so a scene loaded twice has two sets of objects.
    manager.Lock();
    dynamic_array<int> instanceIDs(kMemTempAlloc);
    // Zero-filled, so any slot the read leaves unset stands for no object and is skipped below.
    instanceIDs.resize_initialized(loadIdentifiers.size(), 0);
    // A file that could not be opened was reported above and listed nothing.
    if (!loadIdentifiers.empty())
        (void)manager.LoadFileCompletelyThreaded(m_SceneFilePath, loadIdentifiers.data(), instanceIDs.data(),
                                                 static_cast<int>(loadIdentifiers.size()), true, progress);
    dynamic_array<int> awakeIDs(kMemTempAlloc);
    awakeIDs.reserve(awakePositions.size());
    // Maps awake positions to the instance IDs the read assigned, dropping zero IDs. For example,
    // positions 0, 1 with IDs 5001, 0 pass on only 5001.
    for (int position : awakePositions)
        if (const int id = instanceIDs[static_cast<std::size_t>(position)])
            awakeIDs.push_back(id);
    manager.ExtractAwakeFromLoadQueue(awakeIDs.data(), static_cast<int>(awakeIDs.size()), m_AwakeQueue);
    // Collects the time-sliced objects the scene file read added, into the same queue as the
    // earlier ones.
    manager.ExtractTimeSliceAwakeFromLoadQueue(m_TimeSliceQueue);
    bool (*areRealtimeLightmapsEnabled)() = GetSceneLightingHooks().areRealtimeLightmapsEnabled;
    // Realtime lightmap materials and the environment are refreshed only when the module exists,
    // the hook is installed and the hook reports realtime lightmaps enabled.
    if (gi != nullptr && areRealtimeLightmapsEnabled != nullptr && areRealtimeLightmapsEnabled())
    {
        gi->UpdateAllMaterials();
        gi->ScheduleEnvironmentUpdate();
    }
    // Streams held in memory or cache stay open. The others are closed now that their objects have
    // been read.
    if (!manager.HasMemoryOrCachedSerializedFile(m_SceneFilePath))
        manager.UnloadStream(m_SceneFilePath);
    if (!sharedAssetsPath.empty() && !manager.HasMemoryOrCachedSerializedFile(sharedAssetsPath))
        manager.UnloadStream(sharedAssetsPath);
    manager.Unlock();
    // 0.9 marks the loading thread's share as done; IntegrateMainThread later sets 1.0.
    SetProgress(0.9f);
}

// Returns true only when the time-slice queue is drained within budgetMs, the load has been
// performed, and every lightmap settings item in the manager group has finished its time-sliced
// data load. A false return means work remains or the loading thread has not finished.
bool LoadSceneOperation::IntegrateTimeSliced(int budgetMs)
{
    if (!IntegrateTimeSliceQueue(budgetMs))
        return false;
    // The awake queue below is still being filled by the loading thread until it reports the
    // load performed. The caller read that status before this drain, so a pass it accepts has
    // already seen everything the thread queued.
    if (GetStatus() != kPreloadPerformed)
        return false;
    // Without the global-illumination module, the lightmap data step is skipped and the pass
    // succeeds.
    if (IEnlighten* gi = GetIEnlighten())
    {
        // The lightmap settings type comes from the manager context. When that slot is null, no
        // item matches and no data is loaded.
        const Plenx::Type* lightmapType = GetManagerContext().m_ManagerTypes[ManagerContext::kLightmapSettings];
        for (const AwakeFromLoadQueue::Item& item : m_AwakeQueue.GetItemArray(AwakeFromLoadQueue::kManagersQueue))
            if (item.objectType == lightmapType && lightmapType != nullptr)
                if (!gi->LoadDataTimeSliced(budgetMs, m_Scene->GetHandle(),
                                            reinterpret_cast<LightmapSettings*>(item.object),
                                            static_cast<int>(m_LoadingMode)))
                    return false;
    }
    return true;
}

// Runs in a fixed order. The scene first takes its level game managers from the queue, creating
// defaults for any missing kinds, and registers them with the manager context unless the load is
// additive. Then the before-awake callbacks run, then the awake itself, then the after-awake
// callbacks, each callback receiving the scene handle, the queue and the mode.
void LoadSceneOperation::CompleteAwakeSequence()
{
    m_Scene->ExtractLevelGameManagers(m_AwakeQueue);
    // An additive load leaves the manager context pointing at the managers already registered.
    if (m_LoadingMode != RuntimeSceneManager::kLoadSceneAdditive)
        m_Scene->RegisterLevelGameManagersWithManagerContext();
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.sceneLoadedBeforeAwake.Invoke(m_Scene->GetHandle(), m_AwakeQueue, static_cast<int>(m_LoadingMode));
    m_AwakeQueue.PersistentManagerAwakeFromLoad();
    callbacks.sceneLoadedAfterAwake.Invoke(m_Scene->GetHandle(), m_AwakeQueue, static_cast<int>(m_LoadingMode));
}

// Finishes the load in one call on the main thread. Between BeginIntegrateMainThread and
// EndIntegrateMainThread, the scene manager lists this scene as integrating, and GetActiveScene
// falls back to it while no scene is active.
void LoadSceneOperation::IntegrateMainThread()
{
    RuntimeSceneManager& scenes = GetSceneManager();
    scenes.BeginIntegrateMainThread(m_Scene);
    // The time-slice queue is not used past this point, so its blocks are freed here.
    m_TimeSliceQueue.FreeBlocks();

    if (m_LoadingMode != RuntimeSceneManager::kLoadSceneAdditive)
    {
        // Single and first-scene loads unload the scenes already loaded. Objects reached from the
        // DontDestroyOnLoad roots carry kDontSaveInEditor during UnloadGameScene. Only objects
        // that lacked the flag go into marked, so only their flag is cleared afterwards.
        std::set<int> kept;
        scenes.CollectDontDestroyOnLoadObjects(kept);
        dynamic_array<int> marked(kMemTempAlloc);
        for (int id : kept)
        {
            Object* object = PPtr<Object>(id);
            if (object != nullptr && (object->GetHideFlags() & kDontSaveInEditor) == 0)
            {
                object->SetHideFlags(static_cast<HideFlags>(object->GetHideFlags() | kDontSaveInEditor));
                marked.push_back(id);
            }
        }
        if (IAudio* audio = GetIAudio())
            audio->PauseVideoTextures();
        UnloadGameScene();
        for (int id : marked)
            if (Object* object = Object::IDToPointer(id))
                object->SetHideFlags(static_cast<HideFlags>(object->GetHideFlags() & ~kDontSaveInEditor));
        ResetInput();
        m_AwakeQueue.RegisterObjectInstanceIDs();
        CompleteAwakeSequence();
        if (void (*cleanupAfterLoad)() = GetSceneLoadHooks().cleanupAfterLoad)
            cleanupAfterLoad();
        // The first scene gets no OnLevelWasLoaded message. Every later non-additive load sends
        // its build index, for example 3, to every game object.
        if (m_LoadingMode != RuntimeSceneManager::kLoadFirstScene)
        {
            MessageData data;
            data.SetData(m_Scene->GetBuildIndex(), TypeOf<int>());
            SendMessageToEveryone(kLevelWasLoaded, data);
        }
        GlobalCallbacks::Get().didLoadScene.Invoke();
        if (TimeManager* time = GetTimeManagerPtr())
            time->DidFinishLoadingScene();
        // Only the first scene load awakens the physics manager here, after the time manager has
        // been told the load finished.
        if (m_LoadingMode == RuntimeSceneManager::kLoadFirstScene)
            if (Object* physics = GetManagerPtrFromContext(ManagerContext::kPhysicsManager))
                physics->AwakeFromLoad(kDefaultAwakeFromLoad);
    }
    else
    {
        m_AwakeQueue.RegisterObjectInstanceIDs();
        CompleteAwakeSequence();
    }

    // The lighting post-load hook runs for every mode, additive included, before the scene manager
    // ends integration.
    if (auto postLoadScene = GetSceneLightingHooks().lightmapSettingsPostLoadScene)
        postLoadScene(m_Scene->GetHandle(), m_AwakeQueue, m_LoadingMode);
    scenes.EndIntegrateMainThread(m_Scene, m_LoadingMode);
    // After-scene-load initializers run only for the first scene, once the scene manager has
    // finished with it.
    if (m_LoadingMode == RuntimeSceneManager::kLoadFirstScene)
        if (RuntimeInitializeOnLoadManager* initializers = GetRuntimeInitializeOnLoadManager())
            initializers->ExecuteInitializeOnLoad(kAfterSceneLoad);
    // The queued objects are awake now, so the queue's items are dropped.
    m_AwakeQueue.Clear();
    SetProgress(1.0f);
}

// Packs the build index and timings into one value and passes it, with the scene's name, to every
// non-null slot of the static timing callback array.
void LoadSceneOperation::SetFinalTiming(float performMs, float mainThreadIntegrationMs, float timeSlicedIntegrationMs,
                                        float totalMs)
{
    const SceneLoadTiming timing{m_Scene->GetBuildIndex(), performMs, mainThreadIntegrationMs, timeSlicedIntegrationMs,
                                 totalMs};
    for (RuntimeSceneManager::SceneTimingCallback callback : RuntimeSceneManager::sceneTiming)
        if (callback != nullptr)
            callback(timing, m_Scene->GetName());
}
