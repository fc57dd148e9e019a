#pragma once
// Stand-in for the scene manager until scene loading lands: only what the transform and
// the game object use of it. A scene keeps the list of its root transforms and its
// culling mask; the scene manager names the active scene and the scenes whose loaded
// objects are being integrated on the main thread (new root transforms join the last of
// them). Main thread only. Replaced when scene loading lands; the calls stay.

#include "runtime/containers/List.h"
#include "runtime/containers/ListNode.h"
#include "runtime/utilities/PlenxGUID.h"

#include <cstdint>

class Transform;

class PlenxScene
{
public:
    typedef List<ListNode<Transform>> RootList;

    static constexpr std::uint64_t kDefaultCullingMask = 0x8000000000000000ull;

    PlenxScene() = default;
    // Unlinks the roots still listed.
    ~PlenxScene();
    PlenxScene(const PlenxScene&) = delete;
    PlenxScene& operator=(const PlenxScene&) = delete;

    // Nothing when the transform's root node is already linked; otherwise appends it to the
    // scene's roots and records the scene in the transform.
    static void AddRootToScene(PlenxScene& scene, Transform& transform);
    // Unlinks the transform's root node when linked and clears its recorded scene; the flag
    // (whether the transform got a parent) changes nothing.
    static void RemoveRootFromScene(Transform& transform, bool gotParent);

    // Unlinks every root (the scene of objects kept across scene loads, at the first scene).
    void ClearRoots()
    {
        while (!m_Roots.empty())
            RemoveRootFromScene(*m_Roots.begin()->GetData(), false);
    }

    std::uint64_t GetCullingMask() const { return m_CullingMask; }
    void SetCullingMask(std::uint64_t mask) { m_CullingMask = mask; }
    const RootList& GetRoots() const { return m_Roots; }

private:
    std::uint64_t m_CullingMask = kDefaultCullingMask;
    RootList m_Roots;
};

class AsyncOperation;

class RuntimeSceneManager
{
public:
    // How a scene load treats the scenes already loaded; handed to the scene-load callbacks.
    enum LoadingMode : std::int32_t
    {
        kLoadSceneSingle = 0,
        kLoadSceneAdditive = 1,
        // The player's first scene.
        kLoadFirstScene = 2,
    };

    PlenxScene* GetActiveScene() const { return m_ActiveScene; }
    void SetActiveScene(PlenxScene* scene) { m_ActiveScene = scene; }
    // The scenes whose loaded objects are being integrated; the last one begun is the scene
    // that new root transforms join during an awake.
    // Integrations nest at most kMaxIntegrating deep.
    void BeginIntegrateMainThread(PlenxScene& scene) { m_Integrating[m_IntegratingCount++] = &scene; }
    void EndIntegrateMainThread() { --m_IntegratingCount; }
    PlenxScene* GetIntegratingScene() const
    {
        return m_IntegratingCount > 0 ? m_Integrating[m_IntegratingCount - 1] : nullptr;
    }

    static constexpr int kMaxIntegrating = 8;

    // The engine start's and shut-down's calls. The stand-in loads nothing: it records the
    // calls and the last load's names (tests read them).
    void PrepareNewBootstrapScene() { ++m_BootstrapScenesPrepared; }
    void LoadScene(const char* path, const char* fileName, const char* sharedAssetsName, const PlenxGUID& sceneGUID,
                   int priority, LoadingMode mode)
    {
        RecordLoad(path, fileName, sharedAssetsName, mode);
    }
    AsyncOperation* LoadSceneAsync(const char* path, const char* fileName, const char* sharedAssetsName,
                                   const PlenxGUID& sceneGUID, int priority, LoadingMode mode)
    {
        RecordLoad(path, fileName, sharedAssetsName, mode);
        ++m_AsyncLoads;
        return reinterpret_cast<AsyncOperation*>(&m_AsyncLoads);
    }
    void UnloadAllScenesWithoutDestroyingGameObjects() { ++m_UnloadsWithoutDestroying; }
    void ClearAndUnloadWaitingForLoadingScenes() { ++m_WaitingScenesCleared; }
    // The scene that holds the objects kept across scene loads.
    PlenxScene& GetDontDestroyOnLoadScene() { return m_DontDestroyOnLoadScene; }

    struct LoadRecordStandIn
    {
        const char* path = nullptr;
        const char* fileName = nullptr;
        const char* sharedAssetsName = nullptr;
        LoadingMode mode = kLoadSceneSingle;
    };
    int m_BootstrapScenesPrepared = 0;
    int m_Loads = 0;
    int m_AsyncLoads = 0;
    int m_UnloadsWithoutDestroying = 0;
    int m_WaitingScenesCleared = 0;
    // Names of the last load; they point at the caller's texts, valid during its call only.
    LoadRecordStandIn m_LastLoad;
    void ResetStandIn()
    {
        m_BootstrapScenesPrepared = m_Loads = m_AsyncLoads = m_UnloadsWithoutDestroying = m_WaitingScenesCleared = 0;
        m_LastLoad = LoadRecordStandIn();
    }

private:
    void RecordLoad(const char* path, const char* fileName, const char* sharedAssetsName, LoadingMode mode)
    {
        ++m_Loads;
        m_LastLoad = LoadRecordStandIn{path, fileName, sharedAssetsName, mode};
    }

    PlenxScene m_DontDestroyOnLoadScene;

    PlenxScene* m_ActiveScene = nullptr;
    PlenxScene* m_Integrating[kMaxIntegrating] = {};
    int m_IntegratingCount = 0;
};

RuntimeSceneManager& GetSceneManager();
