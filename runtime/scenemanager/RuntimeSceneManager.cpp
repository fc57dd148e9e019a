/*
 * Keeps the player's scene list, the active scene, the DontDestroyOnLoad scene and the scenes
 * waiting to load, and drives loading and unloading. A load marks a scene loading, takes a
 * reference to it for the waiting list and queues a LoadSceneOperation. The operation later calls
 * BeginIntegrateMainThread and EndIntegrateMainThread, which mark the scene loaded, drop the
 * waiting reference and may make it active. Unloading destroys a scene's roots and level game
 * managers and drops the list's reference. GetSceneManager creates the manager on first use, and
 * its constructor registers callbacks that notify the managed SceneManager class and mark level
 * game managers during garbage collection.
 */
#include "runtime/scenemanager/RuntimeSceneManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/assetbundles/AssetBundleManager.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/gamecode/GarbageCollectSharedAssets.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/preloadmanager/UnloadUnusedAssetsOperation.h"
#include "runtime/scenemanager/LoadSceneOperation.h"
#include "runtime/scenemanager/UnloadSceneOperation.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/transform/Transform.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/StringUtilities.h"

#include <algorithm>

// A zero-initialized array of timing callbacks; LoadSceneOperation skips null entries.
RuntimeSceneManager::SceneTimingCallback RuntimeSceneManager::sceneTiming[kMaxSceneTimingCallbacks] = {};

namespace
{
RuntimeSceneManager* s_SceneManager = nullptr;

// A static method of the managed scene manager with integer arguments; nothing runs without
// a managed runtime that loaded the class. Exceptions are logged by the invocation.
void InvokeManagedSceneCallback(const char* methodName, int argumentCount, int first, int second = 0)
{
    ScriptingClassPtr klass =
        scripting_class_from_fullname("PlenxEngine.dll", "PlenxEngine.SceneManagement", "SceneManager");
    // The method is looked up by name and argument count on every call. An argumentCount of 1 adds
    // only first; 2 adds both.
    ScriptingMethodPtr method = scripting_class_get_method_from_name(klass, methodName, argumentCount);
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.AddInt(first);
    if (argumentCount > 1)
        invocation.AddInt(second);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(exception);
}

void SceneWasUnloaded(int handle)
{
    InvokeManagedSceneCallback("Internal_SceneUnloaded", 1, handle);
}

void ActiveSceneChanged(PlenxScene* previous, PlenxScene* scene)
{
    // A missing scene is passed as handle 0.
    InvokeManagedSceneCallback("Internal_ActiveSceneChanged", 2, previous != nullptr ? previous->GetHandle() : 0,
                               scene != nullptr ? scene->GetHandle() : 0);
}

void MarkLevelGameManagerDependencies(GarbageCollectorThreadState& state)
{
    RuntimeSceneManager& manager = GetSceneManager();
    // Marks each listed scene's level game manager IDs as roots for the shared-asset collection.
    // Empty slots, which have ID 0, are skipped.
    for (int i = 0; i < manager.GetSceneCount(); ++i)
        for (int index = 0; index < PlenxScene::kLevelGameManagerCount; ++index)
            if (const int id = manager.GetSceneAt(i)->GetLevelGameManagerInstanceID(index))
                MarkInstanceIDAsRoot(id, state);
}

// A name without "/" matches the last path component of a scene's name; one with "/"
// matches the whole name; case is ignored either way.
bool CompareSceneName(const core::string& sceneName, const core::string& name)
{
    // For example, a lookup for "forest" matches a scene named Levels/Forest by its last
    // component. "levels/forest" matches it only against the full name.
    if (name.find('/') == core::string::npos)
        return StrICmp(GetLastPathNameComponent(sceneName), name) == 0;
    return StrICmp(sceneName, name) == 0;
}
} // namespace

RuntimeSceneManager::RuntimeSceneManager()
{
    // The DontDestroyOnLoad scene is created already loaded, with build index -1 and no
    // shared-assets path. It is not pushed onto m_Scenes, so GetScene checks it separately.
    m_DontDestroyOnLoadScene = PLX_NEW(PlenxScene, kMemSceneManager)(
        kMemSceneManager, AllocateNextLowestInstanceID(), kDontDestroyOnLoadSceneName, core::string(), PlenxGUID(), -1);
    m_DontDestroyOnLoadScene->SetLoadingState(PlenxScene::kLoaded);
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.garbageCollectSharedAssets.Register(&MarkLevelGameManagerDependencies);
    callbacks.didUnloadScene.Register(&SceneWasUnloaded);
    callbacks.activeSceneChanged.Register(&ActiveSceneChanged);
}

RuntimeSceneManager::~RuntimeSceneManager()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    // Unregisters the same three functions the constructor registered.
    callbacks.garbageCollectSharedAssets.Unregister(&MarkLevelGameManagerDependencies);
    callbacks.didUnloadScene.Unregister(&SceneWasUnloaded);
    callbacks.activeSceneChanged.Unregister(&ActiveSceneChanged);
    // The waiting list's references go first. Each listed scene then has its managers destroyed
    // before the list's reference is released.
    for (PlenxScene* scene : m_WaitingForLoading)
        scene->Release();
    for (PlenxScene* scene : m_Scenes)
    {
        scene->DestroyLevelGameManagers();
        scene->Release();
    }
    m_DontDestroyOnLoadScene->Release();
}

bool RuntimeSceneManager::IsListed(const PlenxScene* scene) const
{
    // A null scene is never listed.
    return scene != nullptr && std::find(m_Scenes.begin(), m_Scenes.end(), scene) != m_Scenes.end();
}

void RuntimeSceneManager::ChangeActiveScene(PlenxScene* previous, PlenxScene* scene)
{
    // The new active scene's managers take the manager-context slots. The change callbacks then
    // run with both scenes, either of which may be null.
    m_ActiveScene = scene;
    if (scene != nullptr)
        scene->RegisterLevelGameManagersWithManagerContext();
    GlobalCallbacks::Get().activeSceneChanged.Invoke(previous, scene);
}

// ---- Loading ----------------------------------------------------------------------------------

LoadSceneOperation* RuntimeSceneManager::LoadSceneAsync(const core::string& path, const core::string& sceneFilePath,
                                                        const core::string& sharedAssetsPath, const PlenxGUID& guid,
                                                        int buildIndex, LoadingMode mode, bool mustCompleteNextFrame,
                                                        PlenxScene*& scene)
{
    // The new scene is listed at once, before it loads, with a handle from
    // AllocateNextLowestInstanceID.
    scene = PLX_NEW(PlenxScene, kMemSceneLoad)(kMemSceneLoad, AllocateNextLowestInstanceID(), path, sharedAssetsPath,
                                               guid, buildIndex);
    m_Scenes.push_back(scene);
    return LoadSceneAsyncInto(*scene, sceneFilePath, mode, mustCompleteNextFrame);
}

LoadSceneOperation* RuntimeSceneManager::LoadSceneAsyncInto(PlenxScene& scene, const core::string& sceneFilePath,
                                                            LoadingMode mode, bool mustCompleteNextFrame)
{
    LoadSceneOperation* operation =
        PLX_NEW(LoadSceneOperation, kMemFile)(kMemFile, scene, sceneFilePath, mode, mustCompleteNextFrame);
    // Besides the operation's own reference, the scene gets one for the waiting list.
    // RemoveWaitingForLoadingScene drops it when integration ends.
    scene.SetLoadingState(PlenxScene::kLoading);
    scene.Retain();
    m_WaitingForLoading.push_back(&scene);
    GetPreloadManager().AddToQueue(operation);
    // A single load also queues an unload of unused assets. The returned reference is released at
    // once.
    if (mode == kLoadSceneSingle)
        CreateUnloadUnusedAssetsOperation(true)->Release();
    return operation;
}

PlenxScene* RuntimeSceneManager::LoadScene(const core::string& path, const core::string& sceneFilePath,
                                           const core::string& sharedAssetsPath, const PlenxGUID& guid, int buildIndex,
                                           LoadingMode mode)
{
    PlenxScene* scene = nullptr;
    // The operation is marked to complete next frame. The wait then blocks until every queued
    // operation, this one included, has completed, and the caller's reference is released before
    // the scene is returned.
    LoadSceneOperation* operation =
        LoadSceneAsync(path, sceneFilePath, sharedAssetsPath, guid, buildIndex, mode, true, scene);
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    operation->Release();
    return scene;
}

LoadSceneOperation* RuntimeSceneManager::LoadSceneAsyncByNameOrBuildIndex(const core::string& name, int buildIndex,
                                                                          LoadingMode mode, bool mustCompleteNextFrame)
{
    SceneBuildInfo info;
    // The error message names the build index when one is given, otherwise the name, and reports
    // an empty name with an invalid index separately. nullptr is returned in each case.
    if (!GetSceneBuildInfo(name, buildIndex, info))
    {
        if (buildIndex >= 0)
            ErrorString(Format("Scene with build index: %d couldn't be loaded because it has not been added to the "
                               "build settings.\nTo add a scene to the build settings use the menu File->Build "
                               "Settings...",
                               buildIndex));
        else if (!name.empty())
            ErrorString(Format("Scene '%s' couldn't be loaded because it has not been added to the build settings "
                               "or the AssetBundle has not been loaded.\nTo add a scene to the build settings use "
                               "the menu File->Build Settings...",
                               name.c_str()));
        else
            ErrorString(
                Format("Cannot load scene: Invalid scene name (empty string) and invalid build index %d", buildIndex));
        return nullptr;
    }
    PlenxScene* scene = nullptr;
    return LoadSceneAsync(info.scenePath, info.sceneFilePath, info.sharedAssetsPath, PlenxGUID(), info.buildIndex, mode,
                          mustCompleteNextFrame, scene);
}

bool RuntimeSceneManager::GetSceneBuildInfo(const core::string& name, int buildIndex, SceneBuildInfo& info) const
{
    info = SceneBuildInfo();
    const BuildSettings* settings = GetBuildSettingsPtr();
    // A build index of -1 means lookup by name. An asset bundle scene wins, but only when both its
    // scene file and its shared-assets file are held in memory or cache. Otherwise the name is
    // resolved through the build settings.
    if (buildIndex == -1)
    {
        core::string scenePath, sceneFilePath, sharedAssetsPath;
        PersistentManager* persistent = GetPersistentManagerPtr();
        if (!name.empty() &&
            GetAssetBundleManager().GetAssetBundleScenePaths(name, scenePath, sceneFilePath, sharedAssetsPath) &&
            persistent != nullptr && persistent->HasMemoryOrCachedSerializedFile(sceneFilePath) &&
            persistent->HasMemoryOrCachedSerializedFile(sharedAssetsPath))
        {
            info.scenePath = scenePath;
            info.sceneFilePath = sceneFilePath;
            info.sharedAssetsPath = sharedAssetsPath;
            info.buildIndex = -1;
            return true;
        }
        if (settings == nullptr || name.empty())
            return false;
        buildIndex = settings->GetSceneIndex(name);
        // Any resolved index outside 0 to count - 1 fails.
        if (buildIndex < 0 || buildIndex >= settings->GetSceneCount())
            return false;
    }
    else if (settings == nullptr || buildIndex < 0 || buildIndex >= settings->GetSceneCount())
        return false;

    info.buildIndex = buildIndex;
    info.scenePath = settings->scenes[static_cast<std::size_t>(buildIndex)];
    info.sceneFilePath = settings->GetScenePathName(buildIndex);
    // An entry with neither a scene path nor a scene file path fails.
    if (info.scenePath.empty() && info.sceneFilePath.empty())
        return false;
    // Build scenes use a shared-assets file named after the index; for example, index 3 gives
    // sharedassets3.assets.
    info.sharedAssetsPath = Format("sharedassets%d.assets", buildIndex);
    return true;
}

// ---- Scenes -----------------------------------------------------------------------------------

PlenxScene* RuntimeSceneManager::CreateScene()
{
    // Created with an empty path and build index -1. It gets default managers, so it counts as
    // loaded at once.
    PlenxScene* scene = PLX_NEW(PlenxScene, kMemSceneManager)(kMemSceneManager, AllocateNextLowestInstanceID(),
                                                              core::string(), core::string(), PlenxGUID(), -1);
    m_Scenes.push_back(scene);
    scene->CreateDefaultLevelGameManagers();
    scene->SetLoadingState(PlenxScene::kLoaded);
    return scene;
}

PlenxScene* RuntimeSceneManager::PrepareNewBootstrapScene()
{
    PlenxScene* scene = CreateScene();
    // The new scene is loaded, so it becomes active unless it already is.
    SetActiveScene(*scene);
    return scene;
}

bool RuntimeSceneManager::SetActiveScene(PlenxScene& scene)
{
    // A scene still loading or unloading cannot become active. Activating the scene that is
    // already active changes nothing and returns false.
    if (!scene.IsLoaded() || m_ActiveScene == &scene)
        return false;
    ChangeActiveScene(m_ActiveScene, &scene);
    return true;
}

PlenxScene* RuntimeSceneManager::GetActiveScene() const
{
    // With no active scene, the most recently begun integrating scene stands in, or nullptr when
    // there is none.
    return m_ActiveScene != nullptr ? m_ActiveScene : GetIntegratingScene();
}

PlenxScene* RuntimeSceneManager::GetScene(int handle)
{
    for (PlenxScene* scene : m_Scenes)
        if (scene->GetHandle() == handle)
            return scene;
    // The DontDestroyOnLoad scene is checked only after the list.
    if (m_DontDestroyOnLoadScene->GetHandle() == handle)
        return m_DontDestroyOnLoadScene;
    return nullptr;
}

void RuntimeSceneManager::GetLoadedScenes(dynamic_array<PlenxScene*>& scenes) const
{
    // Scenes that are loading or unloading count along with loaded ones; only kNotLoaded scenes
    // are left out. Results are appended to the caller's array.
    for (PlenxScene* scene : m_Scenes)
        if (scene->GetLoadingState() != PlenxScene::kNotLoaded)
            scenes.push_back(scene);
}

PlenxScene* RuntimeSceneManager::FindSceneByPath(const core::string& path) const
{
    for (PlenxScene* scene : m_Scenes)
        if (scene->GetPath() == path)
            return scene;
    return nullptr;
}

PlenxScene* RuntimeSceneManager::FindSceneByName(const core::string& name) const
{
    // The first match in list order is returned.
    for (PlenxScene* scene : m_Scenes)
        if (CompareSceneName(scene->GetName(), name))
            return scene;
    return nullptr;
}

PlenxScene* RuntimeSceneManager::FindSceneByBuildIndex(int buildIndex) const
{
    for (PlenxScene* scene : m_Scenes)
        if (scene->GetBuildIndex() == buildIndex)
            return scene;
    return nullptr;
}

// ---- Unloading and merging ----------------------------------------------------------------------

bool RuntimeSceneManager::CanUnloadScene(PlenxScene* scene) const
{
    // A null or unlisted scene cannot be unloaded, and neither can one that is already loading or
    // unloading.
    if (!IsListed(scene))
        return false;
    const PlenxScene::LoadingState state = scene->GetLoadingState();
    if (state == PlenxScene::kLoading || state == PlenxScene::kUnloading)
        return false;
    if (state == PlenxScene::kLoaded)
    {
        // With two loaded scenes, either may go. With one, the unload is refused with a warning. A
        // kNotLoaded scene skips this count.
        int loaded = 0;
        for (const PlenxScene* listed : m_Scenes)
            if (listed->IsLoaded())
                ++loaded;
        if (loaded == 1)
        {
            WarningString(Format("Unloading the last loaded scene %s(build index: %d), is not supported. Please use "
                                 "SceneManager.LoadScene()/EditorSceneManager.OpenScene() to switch to another scene.",
                                 scene->GetPath().c_str(), scene->GetBuildIndex()));
            return false;
        }
    }
    return true;
}

void RuntimeSceneManager::UnloadSceneInternal(PlenxScene* scene)
{
    // The active role passes to the first other loaded scene in list order. When none is left, the
    // pointer is simply cleared and no change callback runs.
    if (scene == m_ActiveScene)
    {
        PlenxScene* next = nullptr;
        for (PlenxScene* listed : m_Scenes)
            if (listed != scene && listed->IsLoaded())
            {
                next = listed;
                break;
            }
        if (next != nullptr)
            ChangeActiveScene(scene, next);
        else
            m_ActiveScene = nullptr;
    }
    PlenxScene::RootList& roots = scene->GetRoots();
    while (!roots.empty())
    {
        Transform* root = roots.begin()->GetData();
        GameObject* gameObject = root->GetGameObjectPtr();
        // A root without a game object is only unlinked by the check below.
        if (gameObject != nullptr)
            DestroyObjectHighLevel(gameObject, true);
        // A root that could not be destroyed must still leave the list, or this never ends.
        if (!roots.empty() && roots.begin()->GetData() == root)
            PlenxScene::RemoveRootFromScene(*root, false);
    }
    // The unload callbacks run after the roots are gone and before the managers are destroyed.
    GlobalCallbacks::Get().didUnloadScene.Invoke(scene->GetHandle());
    scene->DestroyLevelGameManagers();
    scene->SetLoadingState(PlenxScene::kNotLoaded);
}

bool RuntimeSceneManager::UnloadScene(PlenxScene* scene)
{
    if (!CanUnloadScene(scene))
        return false;
    // The scene is marked unloading, unloaded synchronously, then removed from the list, which
    // drops the list's reference.
    scene->SetLoadingState(PlenxScene::kUnloading);
    UnloadSceneInternal(scene);
    RemoveAndDeleteScene(scene);
    return true;
}

UnloadSceneOperation* RuntimeSceneManager::UnloadSceneAsync(PlenxScene* scene)
{
    if (!CanUnloadScene(scene))
        return nullptr;
    // The asynchronous form only marks the scene and queues the operation; the scene stays in the
    // list here.
    UnloadSceneOperation* operation = PLX_NEW(UnloadSceneOperation, kMemDefault)(kMemDefault, *scene);
    scene->SetLoadingState(PlenxScene::kUnloading);
    GetPreloadManager().AddToQueue(operation);
    return operation;
}

bool RuntimeSceneManager::RemoveAndDeleteScene(PlenxScene* scene)
{
    auto found = std::find(m_Scenes.begin(), m_Scenes.end(), scene);
    if (found == m_Scenes.end())
        return false;
    m_Scenes.erase(found);
    // Clears the active pointer if it points at this scene. The list's reference is released last
    // and may destroy the scene.
    if (m_ActiveScene == scene)
        m_ActiveScene = nullptr;
    scene->Release();
    return true;
}

void RuntimeSceneManager::UnloadAllScenesWithoutDestroyingGameObjects()
{
    // Unload callbacks run for every loaded scene before any scene is released.
    for (std::size_t i = 0; i < m_Scenes.size(); ++i)
        if (m_Scenes[i]->IsLoaded())
            GlobalCallbacks::Get().didUnloadScene.Invoke(m_Scenes[i]->GetHandle());
    dynamic_array<PlenxScene*> kept(kMemDynamicArray);
    for (PlenxScene* scene : m_Scenes)
    {
        // Scenes still loading stay listed with their reference. All others lose the list's
        // reference. Loaded ones first lose their managers and have their roots unlinked, leaving
        // the game objects alive.
        if (scene->GetLoadingState() == PlenxScene::kLoading)
        {
            kept.push_back(scene);
            continue;
        }
        if (scene->IsLoaded())
        {
            scene->DestroyLevelGameManagers();
            scene->ClearRoots();
        }
        scene->Release();
    }
    // The kept scenes become the new list, and no scene stays active.
    m_Scenes.swap(kept);
    m_ActiveScene = nullptr;
}

void RuntimeSceneManager::ClearAndUnloadWaitingForLoadingScenes()
{
    // The swap hands the local's label to the member, so the local takes the member's.
    dynamic_array<PlenxScene*> waiting(m_WaitingForLoading.get_memory_label());
    waiting.swap(m_WaitingForLoading);
    // Each waiting scene is unloaded and removed from m_Scenes, then loses the waiting list's
    // reference.
    for (PlenxScene* scene : waiting)
    {
        // The list's reference is dropped after the unload so the scene outlives it.
        UnloadSceneInternal(scene);
        RemoveAndDeleteScene(scene);
        scene->Release();
    }
}

void RuntimeSceneManager::MergeScenes(PlenxScene& source, PlenxScene& destination)
{
    PlenxScene::RootList& roots = source.GetRoots();
    while (!roots.empty())
    {
        Transform& root = *roots.begin()->GetData();
        // Relinking the node directly skips the per-object root-moved callbacks that
        // AddRootToScene would run. A single scenesMerged callback covers the whole move.
        root.GetSceneRootNode().RemoveFromList();
        destination.GetRoots().push_back(root.GetSceneRootNode());
        root.SetSceneInternal(&destination);
    }
    GlobalCallbacks::Get().scenesMerged.Invoke(&source, &destination);
    // The emptied source is unloaded only when CanUnloadScene allows it; for example, not while it
    // is still loading.
    if (CanUnloadScene(&source))
        UnloadScene(&source);
}

void RuntimeSceneManager::DontDestroyOnLoad(Object& object)
{
    // A component resolves to its game object. Any other object is ignored without a message.
    GameObject* gameObject = dynamic_cast<GameObject*>(&object);
    if (gameObject == nullptr)
        if (Plenx::Component* component = dynamic_cast<Plenx::Component*>(&object))
            gameObject = component->GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    Transform* transform = gameObject->QueryComponent<Transform>();
    if (transform == nullptr || transform->GetParent() != nullptr)
    {
        WarningString("DontDestroyOnLoad only work for root GameObjects or components on root GameObjects.");
        return;
    }
    // The transform must be removed first, because AddRootToScene ignores a transform whose root
    // node is still linked.
    PlenxScene::RemoveRootFromScene(*transform, false);
    PlenxScene::AddRootToScene(*m_DontDestroyOnLoadScene, *transform);
}

void RuntimeSceneManager::CollectDontDestroyOnLoadObjects(std::set<int>& instanceIDs) const
{
    // The set is cleared, then filled with the PPtrs that CollectPPtrs gathers from each
    // DontDestroyOnLoad root's game object.
    instanceIDs.clear();
    PlenxScene::RootList& roots = m_DontDestroyOnLoadScene->GetRoots();
    for (auto it = roots.begin(); it != roots.end(); ++it)
        if (GameObject* gameObject = it->GetData()->GetGameObjectPtr())
            CollectPPtrs(*gameObject, instanceIDs);
}

// ---- Integration ----------------------------------------------------------------------------------

void RuntimeSceneManager::BeginIntegrateMainThread(PlenxScene* scene)
{
    m_Integrating.push_back(scene);
}

void RuntimeSceneManager::EndIntegrateMainThread(PlenxScene* scene, LoadingMode mode)
{
    if (!m_Integrating.empty())
    {
        // Marks the most recently begun integrating scene as loaded and pops it from the
        // integration stack.
        m_Integrating[m_Integrating.size() - 1]->SetLoadingState(PlenxScene::kLoaded);
        m_Integrating.pop_back();
    }
    RemoveWaitingForLoadingScene(scene);
    // A scene becomes active only when no scene is active and it is listed. The managed
    // SceneLoaded callback then receives the handle and the mode as an int.
    if (m_ActiveScene == nullptr && IsListed(scene))
        ChangeActiveScene(nullptr, scene);
    InvokeManagedSceneCallback("Internal_SceneLoaded", 2, scene->GetHandle(), static_cast<int>(mode));
}

void RuntimeSceneManager::RemoveWaitingForLoadingScene(PlenxScene* scene)
{
    auto found = std::find(m_WaitingForLoading.begin(), m_WaitingForLoading.end(), scene);
    // A scene that is not waiting keeps its references.
    if (found == m_WaitingForLoading.end())
        return;
    m_WaitingForLoading.erase(found);
    scene->Release();
}

RuntimeSceneManager& GetSceneManager()
{
    // Created on first use. GetSceneManagerPtr never creates it and returns null until then.
    if (s_SceneManager == nullptr)
        s_SceneManager = PLX_NEW(RuntimeSceneManager, kMemSceneManager)();
    return *s_SceneManager;
}

RuntimeSceneManager* GetSceneManagerPtr()
{
    return s_SceneManager;
}

void ReleaseSceneManager()
{
    // Deletion runs the destructor, which releases every scene. The pointer is reset so that a
    // later GetSceneManager creates a fresh manager.
    if (s_SceneManager != nullptr)
        PLX_DELETE(s_SceneManager, kMemSceneManager);
    s_SceneManager = nullptr;
}
