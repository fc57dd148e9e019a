#include "runtime/gamecode/GameObjectDestruction.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/GameObjectUtility.h"
#include "runtime/gamecode/ScriptBehaviourHooks.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/transform/Transform.h"
#include "runtime/utilities/Format.h"

#include <cstddef>

namespace
{
const char* const kDestroyMultipleTimes =
    "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";
const char* const kGameObjectBusy = "Cannot destroy GameObject while it is being activated or deactivated.";

void LogDestroyError(const char* message, int instanceID)
{
    DebugStringToFile(message, 0, __FILE__, __LINE__, kLogFlagError, instanceID);
}

Transform* ParentTransform(const GameObject& go)
{
    const Transform* transform = go.QueryTransform();
    return transform != nullptr ? transform->GetParent() : nullptr;
}

// Children's game objects in child order; game objects without a transform have none.
void AppendChildGameObjects(const GameObject& go, dynamic_array<GameObject*>& out)
{
    const Transform* transform = go.QueryTransform();
    if (transform == nullptr)
        return;
    for (int i = 0; i < transform->GetChildrenCount(); ++i)
        if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
            out.push_back(child);
}

// State of one teardown: the object count gathered for the first batch and the busy game
// objects that stay alive.
struct Teardown
{
    std::size_t objectCount = 0;
    dynamic_array<GameObject*> spared{kMemTempAlloc};
};

// Tells the game object and its descendants (in child order, parents first) that they
// will be destroyed and counts them with their components. A game object being activated
// or deactivated is logged and left out with its subtree.
void PreDestroyRecursive(GameObject& top, Teardown& teardown)
{
    dynamic_array<GameObject*> stack(kMemTempAlloc);
    dynamic_array<GameObject*> children(kMemTempAlloc);
    stack.push_back(&top);
    while (!stack.empty())
    {
        GameObject* go = stack.back();
        stack.pop_back();
        if (go->IsActivating())
        {
            LogDestroyError(kGameObjectBusy, go->GetInstanceID());
            teardown.spared.push_back(go);
            continue;
        }
        go->WillDestroyGameObject();
        teardown.objectCount += static_cast<std::size_t>(go->GetComponentCount()) + 1;
        children.clear();
        AppendChildGameObjects(*go, children);
        for (std::size_t i = children.size(); i-- > 0;)
            stack.push_back(children[i]);
    }
}

// A spared game object below a destroyed parent becomes a root of its own, keeping its
// world pose, before the parent's slots are released: nothing alive may keep a link to
// the destroyed objects or to their slots.
void DetachSparedGameObjects(const Teardown& teardown, const GameObject* exceptRoot)
{
    for (GameObject* go : teardown.spared)
    {
        if (go == exceptRoot)
            continue;
        Transform* transform = go->QueryTransform();
        if (transform != nullptr && transform->GetParent() != nullptr)
            transform->SetParent(nullptr, Transform::kKeepWorldPose);
    }
}

// The objects of the hierarchy in destruction order: children's hierarchies first (in
// child order), then each game object's components in array order and the game object.
// Game objects being activated or deactivated are logged and left with their subtree.
void CollectDestructionOrder(GameObject& top, dynamic_array<Object*>& out)
{
    struct Frame
    {
        GameObject* go;
        int nextChild;
    };
    dynamic_array<Frame> stack(kMemTempAlloc);
    if (top.IsActivating())
    {
        LogDestroyError(kGameObjectBusy, top.GetInstanceID());
        return;
    }
    stack.push_back(Frame{&top, 0});
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        const Transform* transform = frame.go->QueryTransform();
        if (transform != nullptr && frame.nextChild < transform->GetChildrenCount())
        {
            GameObject* child = transform->GetChild(frame.nextChild++).GetGameObjectPtr();
            if (child == nullptr)
                continue;
            if (child->IsActivating())
            {
                LogDestroyError(kGameObjectBusy, child->GetInstanceID());
                continue;
            }
            stack.push_back(Frame{child, 0});
            continue;
        }
        GameObject* go = frame.go;
        stack.pop_back();
        for (int i = 0; i < go->GetComponentCount(); ++i)
            if (Plenx::Component* component = go->GetComponentPtrAtIndex(i))
                out.push_back(component);
        out.push_back(go);
    }
}

void AddToBatch(BatchDelete& batch, Object& object)
{
    if (object.IsPersistent())
        GetPersistentManager().MakeObjectUnpersistent(object.GetInstanceID(), kDestroyFromFile);
    batch.Add(&object);
}

void BatchDestroy(GameObject* const* tops, std::size_t topCount, std::size_t objectCount)
{
    // The order is gathered before anything is destroyed: a full batch commits on the way,
    // and the links of committed objects must not be read afterwards.
    dynamic_array<Object*> order(kMemTempAlloc);
    order.reserve(objectCount);
    for (std::size_t i = 0; i < topCount; ++i)
        CollectDestructionOrder(*tops[i], order);
    BatchDelete batch;
    CreateBatchDelete(batch, objectCount);
    for (Object* object : order)
        AddToBatch(batch, *object);
    CommitBatchDelete(batch);
}

void DestroyComponentHighLevel(Plenx::Component& component, bool forceDestroy)
{
    // The script behaviour's class, which the scripting library registers.
    static const TypeByName s_MonoBehaviourType("MonoBehaviour");
    const ScriptBehaviourHooks* scripts = GetScriptBehaviourHooks();
    if (scripts != nullptr && IsDerivedFromTypeByName(component.GetType(), s_MonoBehaviourType) &&
        scripts->getDidDestroyNotification(component))
    {
        LogDestroyError(kDestroyMultipleTimes, 0);
        return;
    }
    GameObject* go = component.GetGameObjectPtr();
    if (go == nullptr)
    {
        component.WillDestroyComponent();
        DestroySingleObject(&component);
        return;
    }
    if ((GetExecutionRestrictions() & kForbidImmediateDestroy) != 0)
    {
        LogDestroyError("Destroying components immediately is not permitted during physics trigger/contact, animation "
                        "event callbacks or OnValidate. You must use Destroy instead.",
                        component.GetInstanceID());
        return;
    }
    if (go->IsDestroying())
    {
        LogDestroyError(kDestroyMultipleTimes, 0);
        return;
    }
    if (go->IsActivating())
    {
        LogDestroyError("Cannot destroy Component while GameObject is being activated or deactivated.",
                        go->GetInstanceID());
        return;
    }
    if (!forceDestroy)
    {
        core::string error(kMemTempAlloc);
        if (!CanRemoveComponent(component, &error))
        {
            LogDestroyError(error.c_str(), component.GetInstanceID());
            return;
        }
    }
    if (component.Is<Transform>())
    {
        const char* typeName = component.GetType()->GetName();
        const core::string message =
            Format("Can't destroy %s component of '%s'. If you want to destroy the game object, please call 'Destroy' "
                   "on the game object instead. Destroying the %s component is not allowed.",
                   typeName, go->GetName(), typeName);
        LogDestroyError(message.c_str(), component.GetInstanceID());
        return;
    }

    // Scripts may destroy the component from its own callbacks; whatever they left decides.
    const int instanceID = component.GetInstanceID();
    if (go->IsActive())
    {
        component.Deactivate(kDeactivateRemovingComponent);
        if (Object::IDToPointer(instanceID) != &component)
            return;
    }
    component.WillDestroyComponent();
    if (Object::IDToPointer(instanceID) != &component)
        return;
    GameObject* owner = component.GetGameObjectPtr();
    const int index = owner != nullptr ? owner->GetComponentIndex(&component) : -1;
    if (index >= 0)
        owner->RemoveComponentAtIndex(index);
    else
        DebugStringToFile("Component Removing internal failure", 0, __FILE__, __LINE__, kLogFlagError, 0);
    DestroySingleObject(&component);
}

void DestroyGameObjectHighLevel(GameObject& go)
{
    if ((GetExecutionRestrictions() & kForbidImmediateDestroy) != 0)
    {
        LogDestroyError("Destroying GameObjects immediately is not permitted during physics trigger/contact, "
                        "animation event callbacks or OnValidate. You must use Destroy instead.",
                        go.GetInstanceID());
        return;
    }
    if (go.IsDestroying())
    {
        LogDestroyError(kDestroyMultipleTimes, 0);
        return;
    }
    if (go.IsActivating())
    {
        LogDestroyError(kGameObjectBusy, go.GetInstanceID());
        return;
    }
    if (const Transform* parent = ParentTransform(go))
    {
        const GameObject* parentObject = parent->GetGameObjectPtr();
        const std::uint32_t phase = parentObject != nullptr ? parentObject->GetActivationPhase() : 0;
        if (phase == GameObject::kActivatingChildren || phase == GameObject::kDeactivatingChildren)
        {
            LogDestroyError("Cannot destroy GameObject while it's parent is being activated or deactivated.",
                            go.GetInstanceID());
            return;
        }
    }
    DestroyGameObjectHierarchy(go);
}

// Asset bundles unload through their own interface; their class is found by name, as its
// library lies above this one.
bool IsAssetBundle(const Object& object)
{
    const Plenx::Type* type = RTTI::FindTypeByName("AssetBundle");
    return type != nullptr && object.IsDerivedFrom(type);
}
} // namespace

void DestroyObjectHighLevel(Object* object, bool forceDestroy)
{
    if (object == nullptr)
        return;
    if (object->Is<Plenx::Component>())
        DestroyComponentHighLevel(static_cast<Plenx::Component&>(*object), forceDestroy);
    else if (object->Is<GameObject>())
        DestroyGameObjectHighLevel(static_cast<GameObject&>(*object));
    else if (IsAssetBundle(*object))
        LogDestroyError("Destroying AssetBundle directly is not permitted.\nUse AssetBundle.UnloadBundle to destroy an "
                        "AssetBundle.",
                        object->GetInstanceID());
    else
        DestroySingleObject(object);
}

bool CheckAllowDestruction(Object* object)
{
    if (object == nullptr || (object->GetHideFlags() & kDontAllowDestruction) == 0)
        return true;
    const core::string message = Format("Destroying object \"%s\" is not allowed at this time.", object->GetName());
    LogDestroyError(message.c_str(), object->GetInstanceID());
    return false;
}

void DestroyGameObjectHierarchy(GameObject& root)
{
    root.Deactivate(kDeactivateDestroyingGameObject);
    // A root that is itself being activated or deactivated stays whole and linked.
    if (root.IsActivating())
    {
        LogDestroyError(kGameObjectBusy, root.GetInstanceID());
        return;
    }
    Teardown teardown;
    PreDestroyRecursive(root, teardown);
    DetachSparedGameObjects(teardown, &root);
    if (Transform* transform = root.QueryTransform())
        transform->RemoveFromParent(Transform::kReleaseSubtree);
    if (teardown.objectCount == 0)
        return;
    GameObject* top = &root;
    BatchDestroy(&top, 1, teardown.objectCount);
}

void DestroyTransformComponentAndChildHierarchy(Transform& transform)
{
    if (transform.GetChildrenCount() == 0)
    {
        transform.RemoveFromParent(Transform::kUnlinkOnly);
        return;
    }
    dynamic_array<GameObject*> children(kMemTempAlloc);
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        if (GameObject* child = transform.GetChild(i).GetGameObjectPtr())
            children.push_back(child);

    Teardown teardown;
    for (GameObject* child : children)
    {
        child->Deactivate(kDeactivateDestroyingGameObject);
        PreDestroyRecursive(*child, teardown);
    }
    DetachSparedGameObjects(teardown, nullptr);
    // The destroyed children leave the transform's child list and their slots are
    // released, so the transform holds no link to a destroyed object.
    dynamic_array<GameObject*> doomed(kMemTempAlloc);
    for (GameObject* child : children)
    {
        if (!child->IsDestroying())
            continue;
        if (Transform* childTransform = child->QueryTransform())
            childTransform->RemoveFromParent(Transform::kReleaseSubtree);
        doomed.push_back(child);
    }
    transform.RemoveFromParent(Transform::kUnlinkOnly);
    if (teardown.objectCount != 0)
        BatchDestroy(doomed.data(), doomed.size(), teardown.objectCount);
}

void UnloadGameObjectAndComponents(GameObject& go)
{
    LockObjectCreation();
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (Plenx::Component* component = go.GetComponentPtrAtIndex(i))
            delete_object_internal(component);
    delete_object_internal(&go);
    UnlockObjectCreation();
}

bool UnloadGameObjectHierarchy(GameObject& go)
{
    Assert(go.QueryTransform() != nullptr);
    if (Transform* transform = go.QueryTransform())
        if (transform->GetParent() != nullptr)
            transform->RemoveFromParent(Transform::kReleaseSubtree);

    // Every object is listed before the first is deleted: deleting frees it at once.
    dynamic_array<Object*> order(kMemTempAlloc);
    struct Frame
    {
        GameObject* go;
        int nextChild;
    };
    dynamic_array<Frame> stack(kMemTempAlloc);
    stack.push_back(Frame{&go, 0});
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        const Transform* transform = frame.go->QueryTransform();
        if (transform != nullptr && frame.nextChild < transform->GetChildrenCount())
        {
            if (GameObject* child = transform->GetChild(frame.nextChild++).GetGameObjectPtr())
                stack.push_back(Frame{child, 0});
            continue;
        }
        GameObject* current = frame.go;
        stack.pop_back();
        for (int i = 0; i < current->GetComponentCount(); ++i)
            if (Plenx::Component* component = current->GetComponentPtrAtIndex(i))
                order.push_back(component);
        order.push_back(current);
    }
    LockObjectCreation();
    for (Object* object : order)
        delete_object_internal(object);
    UnlockObjectCreation();
    return true;
}
