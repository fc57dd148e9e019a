/*
 * Implements a scene's reference count, its list of root transforms and its level game managers,
 * and installs the hooks that transforms use to reach scenes. Transforms join a scene's roots
 * through AddRootToScene. ExtractLevelGameManagers fills the manager slots from an awake queue or
 * creates defaults. RegisterLevelGameManagersWithManagerContext exposes those slots to the manager
 * context. DestroyLevelGameManagers destroys the managers and clears both the context slots and
 * the scene's slots.
 */
#include "runtime/scenemanager/PlenxScene.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/AwakeFromLoadQueue.h"
#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/transform/Transform.h"
#include "runtime/transform/TransformSceneHooks.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"

namespace
{
// The transforms join the scenes' root lists through these, installed wherever the program
// holds the scenes' code; asking for a scene creates the scene manager as any other use does.
PlenxScene* IntegratingSceneForTransforms()
{
    return GetSceneManager().GetIntegratingScene();
}

PlenxScene* ActiveSceneForTransforms()
{
    return GetSceneManager().GetActiveScene();
}

// A constant table handed to the transform code: the integrating-scene lookup, the active-scene
// lookup and the root-adding function.
constexpr TransformSceneHooks kTransformSceneHooks = {&IntegratingSceneForTransforms, &ActiveSceneForTransforms,
                                                      &PlenxScene::AddRootToScene};

struct TransformSceneHooksInstaller
{
    TransformSceneHooksInstaller() { SetTransformSceneHooks(&kTransformSceneHooks); }
};
// A namespace-scope object whose constructor installs the hooks during static initialization.
TransformSceneHooksInstaller s_TransformSceneHooksInstaller;
} // namespace

PlenxScene::PlenxScene(MemLabelId label, int handle, const core::string& path, const core::string& sharedAssetsPath,
                       const PlenxGUID& guid, int buildIndex)
    : m_Label(label), m_Handle(handle), m_Path(path, label), m_Name(DeletePathNameExtension(GetLastPathNameComponent(path))),
      m_SharedAssetsPath(sharedAssetsPath, label), m_GUID(guid), m_BuildIndex(buildIndex)
{
}

PlenxScene::~PlenxScene()
{
    ClearRoots();
}

void PlenxScene::Release()
{
    // fetch_sub returns the old value, so only the call that takes the count from 1 to 0 deletes.
    // acq_rel orders every earlier use before the deletion.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        // The label is copied out first, because PLX_DELETE destroys the scene that holds it.
        const MemLabelId label = m_Label;
        PlenxScene* self = this;
        PLX_DELETE(self, label);
    }
}

void PlenxScene::AddRootToScene(PlenxScene& scene, Transform& transform)
{
    ListNode<Transform>& node = transform.GetSceneRootNode();
    // A linked node already belongs to a scene, so the call returns without moving it. To move a
    // root, remove it first.
    if (node.IsInList())
        return;
    scene.m_Roots.push_back(node);
    transform.SetSceneInternal(&scene);
    if (GameObject* gameObject = transform.GetGameObjectPtr())
        GlobalCallbacks::Get().rootGameObjectMovedScene.Invoke(*gameObject);
}

void PlenxScene::RemoveRootFromScene(Transform& transform, bool)
{
    transform.LeaveSceneRoots();
}

void PlenxScene::ClearRoots()
{
    // Each pass unlinks the current first root, so the loop ends once the list is empty. The
    // transforms themselves are not destroyed.
    while (!m_Roots.empty())
        RemoveRootFromScene(*m_Roots.begin()->GetData(), false);
}

int PlenxScene::GetRootCount() const
{
    return static_cast<int>(m_Roots.size_slow());
}

namespace
{
const Plenx::Type* LevelGameManagerType(int index)
{
    // Level game manager types follow the global managers in the manager-context table; for
    // example, index 2 reads slot kGlobalManagerCount + 2.
    return GetManagerContext().m_ManagerTypes[ManagerContext::kGlobalManagerCount + index];
}
} // namespace

Object* PlenxScene::GetLevelGameManager(int index) const
{
    if (index < 0 || index >= kLevelGameManagerCount)
        return nullptr;
    return m_LevelGameManagers[index];
}

void PlenxScene::ExtractLevelGameManagers(AwakeFromLoadQueue& queue)
{
    // All slots are emptied first, so a manager from an earlier extraction is never kept.
    for (PPtr<Object>& manager : m_LevelGameManagers)
        manager = PPtr<Object>();
    const AwakeFromLoadQueue::ItemArray& managers = queue.GetItemArray(AwakeFromLoadQueue::kManagersQueue);
    for (int index = 0; index < kLevelGameManagerCount; ++index)
    {
        const Plenx::Type* type = LevelGameManagerType(index);
        if (type == nullptr)
            continue;
        for (const AwakeFromLoadQueue::Item& item : managers)
        {
            if (item.objectType != type)
                continue;
            // The first matching item wins; later items of the same type are only reported.
            if (m_LevelGameManagers[index].IsNull())
                m_LevelGameManagers[index] = item.objectPPtr;
            else
                ErrorString(Format("Multiple managers are loaded of type: %s", type->GetName()));
        }
    }
    for (int index = 0; index < kLevelGameManagerCount; ++index)
    {
        const Plenx::Type* type = LevelGameManagerType(index);
        // A missing kind gets a newly produced manager, reset and awakened with the default mode.
        // A type that cannot be produced leaves its slot null.
        if (type != nullptr && m_LevelGameManagers[index].IsNull())
            if (Object* manager = Object::Produce(type, type, 0, kMemBaseObject, kProduceOnMainThread))
            {
                manager->Reset();
                manager->AwakeFromLoad(kDefaultAwakeFromLoad);
                m_LevelGameManagers[index] = PPtr<Object>(manager);
            }
    }
}

void PlenxScene::CreateDefaultLevelGameManagers()
{
    // An empty queue holds no managers, so every kind with a registered type gets a default.
    AwakeFromLoadQueue none(kMemTempAlloc);
    ExtractLevelGameManagers(none);
}

void PlenxScene::RegisterLevelGameManagersWithManagerContext()
{
    for (int index = 0; index < kLevelGameManagerCount; ++index)
        if (Object* manager = m_LevelGameManagers[index])
            SetManagerPtrInContext(ManagerContext::kGlobalManagerCount + index, manager);
}

void PlenxScene::DestroyLevelGameManagers()
{
    for (int index = 0; index < kLevelGameManagerCount; ++index)
    {
        Object* manager = Object::IDToPointer(m_LevelGameManagers[index].GetInstanceID());
        if (manager != nullptr)
        {
            // The context slot is cleared only while it still points at this scene's manager, so a
            // manager another scene registered there is left in place.
            if (GetManagerPtrFromContext(ManagerContext::kGlobalManagerCount + index) == manager)
                SetManagerPtrInContext(ManagerContext::kGlobalManagerCount + index, nullptr);
            DestroySingleObject(manager);
        }
        m_LevelGameManagers[index] = PPtr<Object>();
    }
}

std::uint64_t GetCullSceneMask(const GameObject& gameObject)
{
    const Transform* transform = gameObject.QueryTransform();
    const PlenxScene* scene = transform != nullptr ? transform->GetScene() : nullptr;
    // Without a scene or a transform, the mask has all 64 bits set.
    return scene != nullptr ? scene->GetCullingMask() : ~std::uint64_t(0);
}
