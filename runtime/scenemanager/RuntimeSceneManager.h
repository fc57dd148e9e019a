#pragma once
// The one registry of scenes in the player: the list of scenes (loaded, loading and being
// unloaded), the active scene, the scenes waiting for their load to finish, the scenes
// being integrated, and the built-in "DontDestroyOnLoad" scene that holds the game objects
// kept across single loads. It starts scene loads, creates, activates, merges and unloads
// scenes, and reports scene events to the managed side. Main thread only; the loading
// thread reaches a scene only through its load operation.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/scenemanager/PlenxScene.h"
#include "runtime/utilities/PlenxGUID.h"

#include <cstdint>
#include <set>

class AsyncOperation;
class LoadSceneOperation;
class Object;
class UnloadSceneOperation;
struct SceneLoadTiming;

struct SceneBuildInfo
{
    core::string scenePath;
    core::string sceneFilePath;
    core::string sharedAssetsPath;
    int buildIndex = -1;
};

class RuntimeSceneManager
{
public:
    // How a scene load treats the scenes already loaded.
    enum LoadingMode : std::int32_t
    {
        // The new scene replaces every loaded scene.
        kLoadSceneSingle = 0,
        kLoadSceneAdditive = 1,
        // The player's first scene.
        kLoadFirstScene = 2,
    };

    static constexpr const char* kDontDestroyOnLoadSceneName = "DontDestroyOnLoad";
    static constexpr int kMaxSceneTimingCallbacks = 65;
    typedef void (*SceneTimingCallback)(const SceneLoadTiming& timing, const core::string& sceneName);

    RuntimeSceneManager();
    virtual ~RuntimeSceneManager();
    RuntimeSceneManager(const RuntimeSceneManager&) = delete;
    RuntimeSceneManager& operator=(const RuntimeSceneManager&) = delete;

    virtual PlenxScene* GetScene(int handle);
    virtual void MergeScenes(PlenxScene& source, PlenxScene& destination);

    // ---- Loading ---------------------------------------------------------------------

    // Creates the scene (not loaded), lists it and queues its load; the returned operation's
    // creator reference belongs to the caller.
    LoadSceneOperation* LoadSceneAsync(const core::string& path, const core::string& sceneFilePath,
                                       const core::string& sharedAssetsPath, const PlenxGUID& guid, int buildIndex,
                                       LoadingMode mode, bool mustCompleteNextFrame, PlenxScene*& scene);
    LoadSceneOperation* LoadSceneAsyncInto(PlenxScene& scene, const core::string& sceneFilePath, LoadingMode mode,
                                           bool mustCompleteNextFrame);
    // Loads and integrates at once (everything queued before completes first).
    PlenxScene* LoadScene(const core::string& path, const core::string& sceneFilePath,
                          const core::string& sharedAssetsPath, const PlenxGUID& guid, int buildIndex,
                          LoadingMode mode);
    // By name (build index -1) or by build index; null, with an error logged, when the scene
    // is not in the build settings nor in a loaded bundle.
    LoadSceneOperation* LoadSceneAsyncByNameOrBuildIndex(const core::string& name, int buildIndex, LoadingMode mode,
                                                         bool mustCompleteNextFrame);
    [[nodiscard]] bool GetSceneBuildInfo(const core::string& name, int buildIndex, SceneBuildInfo& info) const;

    // ---- Scenes ----------------------------------------------------------------------

    PlenxScene* CreateScene();
    PlenxScene* PrepareNewBootstrapScene();
    bool SetActiveScene(PlenxScene& scene);
    // The active scene; while none is set, the scene being integrated.
    PlenxScene* GetActiveScene() const;
    PlenxScene* GetIntegratingScene() const
    {
        return m_Integrating.empty() ? nullptr : m_Integrating[m_Integrating.size() - 1];
    }
    int GetSceneCount() const { return static_cast<int>(m_Scenes.size()); }
    PlenxScene* GetSceneAt(int index) const
    {
        return index >= 0 && index < GetSceneCount() ? m_Scenes[static_cast<std::size_t>(index)] : nullptr;
    }
    void GetLoadedScenes(dynamic_array<PlenxScene*>& scenes) const;
    PlenxScene* FindSceneByPath(const core::string& path) const;
    PlenxScene* FindSceneByName(const core::string& name) const;
    PlenxScene* FindSceneByBuildIndex(int buildIndex) const;
    PlenxScene& GetDontDestroyOnLoadScene() { return *m_DontDestroyOnLoadScene; }
    int GetWaitingForLoadingCount() const { return static_cast<int>(m_WaitingForLoading.size()); }

    // ---- Unloading and merging ---------------------------------------------------------

    bool CanUnloadScene(PlenxScene* scene) const;
    bool UnloadScene(PlenxScene* scene);
    UnloadSceneOperation* UnloadSceneAsync(PlenxScene* scene);
    void UnloadSceneInternal(PlenxScene* scene);
    bool RemoveAndDeleteScene(PlenxScene* scene);
    void UnloadAllScenesWithoutDestroyingGameObjects();
    void ClearAndUnloadWaitingForLoadingScenes();

    void DontDestroyOnLoad(Object& object);
    void CollectDontDestroyOnLoadObjects(std::set<int>& instanceIDs) const;

    // ---- Integration (the scene load operation) ------------------------------------------

    void BeginIntegrateMainThread(PlenxScene* scene);
    void EndIntegrateMainThread(PlenxScene* scene, LoadingMode mode);
    void RemoveWaitingForLoadingScene(PlenxScene* scene);

    static SceneTimingCallback sceneTiming[kMaxSceneTimingCallbacks];

private:
    bool IsListed(const PlenxScene* scene) const;
    void ChangeActiveScene(PlenxScene* previous, PlenxScene* scene);

    dynamic_array<PlenxScene*> m_Scenes{kMemDynamicArray};
    dynamic_array<PlenxScene*> m_WaitingForLoading{kMemDynamicArray};
    dynamic_array<PlenxScene*> m_Integrating{kMemDynamicArray};
    PlenxScene* m_ActiveScene = nullptr;
    PlenxScene* m_DontDestroyOnLoadScene;
};

// Made on first use (label SceneManager).
RuntimeSceneManager& GetSceneManager();
RuntimeSceneManager* GetSceneManagerPtr();
// Destroys the manager (tests and shut-down).
void ReleaseSceneManager();
