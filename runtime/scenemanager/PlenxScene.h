#pragma once
// One scene of the player: its root transforms in the order they became roots, its four
// level game managers, its identity (a handle taken from the instance-ID counter, path,
// name, build index) and its loading state. Scenes are reference counted: the scene list
// holds one reference, each load operation and the waiting list one more, so a scene
// removed from the list stays valid until its last operation lets go. Main thread, except
// that a loading operation reads the shared-assets path and the memory label.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/List.h"
#include "runtime/containers/ListNode.h"
#include "runtime/containers/String.h"
#include "runtime/utilities/PlenxGUID.h"

#include <atomic>
#include <cstdint>

class AwakeFromLoadQueue;
class GameObject;
class Object;
class Transform;

class PlenxScene
{
public:
    typedef List<ListNode<Transform>> RootList;

    enum LoadingState : std::int32_t
    {
        kNotLoaded = 0,
        kLoading = 1,
        kLoaded = 2,
        kUnloading = 3,
    };

    static constexpr int kLevelGameManagerCount = 4;
    static constexpr std::uint64_t kDefaultCullingMask = 0x8000000000000000ull;

    PlenxScene(MemLabelId label, int handle, const core::string& path, const core::string& sharedAssetsPath,
               const PlenxGUID& guid, int buildIndex);
    // Unlinks the roots still listed.
    ~PlenxScene();
    PlenxScene(const PlenxScene&) = delete;
    PlenxScene& operator=(const PlenxScene&) = delete;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys the scene and frees it with its label.
    void Release();
    int GetReferenceCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    // Nothing when the transform is already a root of a scene; otherwise appends it to the
    // scene's roots and records the scene in the transform (a game object's root-moved
    // callbacks run).
    static void AddRootToScene(PlenxScene& scene, Transform& transform);
    // Unlinks the transform's root node when linked and clears its recorded scene.
    static void RemoveRootFromScene(Transform& transform, bool gotParent);
    // Unlinks every root without destroying it.
    void ClearRoots();
    const RootList& GetRoots() const { return m_Roots; }
    RootList& GetRoots() { return m_Roots; }
    int GetRootCount() const;

    int GetHandle() const { return m_Handle; }
    const core::string& GetPath() const { return m_Path; }
    const core::string& GetName() const { return m_Name; }
    void SetName(const core::string& name) { m_Name = name; }
    const core::string& GetSharedAssetsPath() const { return m_SharedAssetsPath; }
    const PlenxGUID& GetGUID() const { return m_GUID; }
    int GetBuildIndex() const { return m_BuildIndex; }
    LoadingState GetLoadingState() const { return m_LoadingState; }
    void SetLoadingState(LoadingState state) { m_LoadingState = state; }
    bool IsLoaded() const { return m_LoadingState == kLoaded; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    std::uint64_t GetCullingMask() const { return m_CullingMask; }
    void SetCullingMask(std::uint64_t mask) { m_CullingMask = mask; }

    // The manager of slot 24 + index (0 to 3), loaded from its file when needed.
    Object* GetLevelGameManager(int index) const;
    int GetLevelGameManagerInstanceID(int index) const { return m_LevelGameManagers[index].GetInstanceID(); }
    // Takes the scene's managers from the awake queue's manager group (the first of each
    // kind; a second one is logged and ignored) and makes a default one for each kind
    // missing.
    void ExtractLevelGameManagers(AwakeFromLoadQueue& queue);
    // A fresh default manager of each kind.
    void CreateDefaultLevelGameManagers();
    void RegisterLevelGameManagersWithManagerContext();
    void DestroyLevelGameManagers();

private:
    MemLabelId m_Label;
    std::atomic<std::int32_t> m_RefCount{1};
    int m_Handle;
    core::string m_Path;
    core::string m_Name;
    core::string m_SharedAssetsPath;
    PlenxGUID m_GUID;
    int m_BuildIndex;
    LoadingState m_LoadingState = kNotLoaded;
    PPtr<Object> m_LevelGameManagers[kLevelGameManagerCount];
    RootList m_Roots;
    std::uint64_t m_CullingMask = kDefaultCullingMask;
};

// The culling mask of the scene that holds the game object's transform; all bits without a
// scene (or without a transform).
std::uint64_t GetCullSceneMask(const GameObject& gameObject);
