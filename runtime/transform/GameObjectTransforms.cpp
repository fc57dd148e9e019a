/*
 * Supplies the transform side of the game object hooks and the repairs that keep a game object
 * down to one transform. The hooks answer the object model's questions about transform type,
 * parent and children through the game object's transform. They also send repair requests on to
 * EnsureUniqueTransform and TakeOverTransformPlace. EnsureUniqueTransform scans the component
 * list, folds surplus transforms into a kept one through MergeTransformComponents, destroys them
 * and moves the survivor to index 0. Merging and replacement both move parent links, children and
 * scene-root registration first, then rebuild hierarchy blocks in an order set by whether the
 * outgoing transform owns its block.
 */
#include "runtime/transform/GameObjectTransforms.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/GameObjectTransformHooks.h"
#include "runtime/containers/String.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/transform/RectTransform.h"
#include "runtime/transform/Transform.h"

namespace
{
void LogRepair(const core::string& message, const Object& context)
{
    // Logged as an error with the game object's instance ID as the context object.
    DebugStringToFile(message.c_str(), 0, __FILE__, __LINE__, kLogFlagError, context.GetInstanceID());
}

bool IsRectTransform(const Transform& transform)
{
    // Compares the exact type, not derivation.
    return transform.GetType() == TypeOf<UI::RectTransform>();
}

void SetAnchoredPositionFromLocal(UI::RectTransform& rect, const Vector3f& position)
{
    // Only x and y are used; z stays in the local position alone.
    rect.SetAnchoredPositionWithoutNotification(Vector2f(position.x, position.y));
}

// Whether the transform is slot 0 of its own hierarchy block.
bool IsHierarchyRoot(const Transform& transform)
{
    const TransformHierarchy* hierarchy = transform.GetTransformHierarchy();
    // Index 0 alone is not enough: the block's slot 0 must also hold this very transform, so an
    // index into a block it no longer occupies reads as not owning it.
    return hierarchy != nullptr && transform.GetTransformHierarchyIndex() == 0 && hierarchy->transforms[0] == &transform;
}

// Whether the ancestor is among the transform's parents (loaded parent chains are cut
// where they would close a cycle, so the walk ends).
bool IsAncestorOf(const Transform& ancestor, const Transform& transform)
{
    // The walk starts at the parent, so a transform is not its own ancestor, and a root gives
    // false at once.
    for (const Transform* t = transform.GetParent(); t != nullptr; t = t->GetParent())
        if (t == &ancestor)
            return true;
    return false;
}

// ---- The hooks -------------------------------------------------------------------------------

bool IsTransformComponent(const Plenx::Component& component)
{
    // A derivation check, so rect transforms count as transforms here too.
    return component.IsDerivedFrom(TypeOf<Transform>());
}

GameObject* GetParentGameObject(const GameObject& gameObject)
{
    const Transform* transform = gameObject.QueryTransform();
    const Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
    // Null when the game object has no transform or its transform is a root.
    return parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
}

int GetChildCount(const GameObject& gameObject)
{
    const Transform* transform = gameObject.QueryTransform();
    // Zero for a game object without a transform.
    return transform != nullptr ? transform->GetChildrenCount() : 0;
}

GameObject* GetChildGameObject(const GameObject& gameObject, int index)
{
    // The index goes straight to GetChild, so callers keep it below GetChildCount and call this
    // only for a game object that has a transform.
    return gameObject.QueryTransform()->GetChild(index).GetGameObjectPtr();
}

void RepairTransforms(GameObject& gameObject)
{
    // Counted by type index before the repair, because EnsureUniqueTransform removes the surplus
    // and the log must still tell whether there were several.
    int transforms = 0;
    for (const GameObject::ComponentPair& pair : gameObject.GetComponentContainer())
        transforms += RTTI::IsDerivedFromIndex(pair.typeIndex, TypeOf<Transform>()) ? 1 : 0;
    EnsureUniqueTransform(gameObject);
    // For a persistent game object EnsureUniqueTransform returns without merging, which is why
    // that message says nothing was removed.
    if (transforms > 1)
        LogRepair(core::string(gameObject.IsPersistent()
                                   ? "Prefab has multiple Transform components! Removing them automatically would "
                                     "not be safe."
                                   : "GameObject has multiple Transform components! Merged into single one.",
                               kMemString),
                  gameObject);
}

void TakeOverTransformPlace(Plenx::Component& oldComponent, Plenx::Component& replacementComponent)
{
    // Both components are taken to be transforms; nothing here checks their types.
    Transform* old = static_cast<Transform*>(&oldComponent);
    Transform* replacement = static_cast<Transform*>(&replacementComponent);
    // The block must exist and the runtime pose be written back to the serialized fields before
    // those fields are copied, or the replacement would get stale local values.
    old->EnsureTransformHierarchyExists();
    old->ApplyRuntimeToSerializedData();
    replacement->m_LocalPosition = old->m_LocalPosition;
    replacement->m_LocalRotation = old->m_LocalRotation;
    replacement->m_LocalScale = old->m_LocalScale;
    // Read before any relinking, since afterwards the old transform's block and index no longer
    // tell whether it was slot 0.
    const bool oldOwnsBlock = IsHierarchyRoot(*old);

    if (Transform* parent = old->GetParent())
    {
        // The replacement takes the old transform's entry in the parent's child list, so sibling
        // order is kept; when no entry is found only the parent pointer is set.
        Transform::TransformComList::iterator it = parent->Find(old);
        if (it != parent->GetChildrenInternal().end())
            *it = ImmediatePtr<Transform>(replacement);
        replacement->SetParentInternal(parent);
        old->SetParentInternal(nullptr);
    }
    else if (old->GetSceneRootNode().IsInList())
    {
        // The scene is read before the old transform leaves the root list, so the replacement can
        // join that same scene.
        PlenxScene* scene = old->GetScene();
        old->LeaveSceneRoots();
        if (scene != nullptr)
            replacement->JoinSceneRoots(*scene);
    }
    // Swapping moves the whole child list in its order; each child's parent pointer is then
    // pointed at the replacement.
    replacement->GetChildrenInternal().swap(old->GetChildrenInternal());
    for (int i = 0; i < replacement->GetChildrenCount(); ++i)
        replacement->GetChild(i).SetParentInternal(replacement);

    // The old transform keeps a valid block of its own, taken before its tree's block is
    // rebuilt (or after, when the block is its own and the children still read from it).
    if (!oldOwnsBlock)
        old->RebuildTransformHierarchy();
    // Rebuilt once all links are final, so the new block matches the replacement's parent and
    // children.
    replacement->RebuildTransformHierarchy();
    if (oldOwnsBlock)
        old->RebuildTransformHierarchy();

    // The replacement's stored pose and anchors, which nothing of the game object reads.
    replacement->ApplyRuntimeToSerializedData();
    // For a rect transform the copied local x and y also become the anchored position.
    if (IsRectTransform(*replacement))
        SetAnchoredPositionFromLocal(*static_cast<UI::RectTransform*>(replacement), replacement->m_LocalPosition);
}

// Aggregate initialisation, so the order must follow the fields of GameObjectTransformHooks;
// EnsureUniqueTransform serves directly as one hook.
constexpr GameObjectTransformHooks kHooks = {
    &IsTransformComponent, &GetParentGameObject, &GetChildCount,         &GetChildGameObject,
    &RepairTransforms,     &EnsureUniqueTransform, &TakeOverTransformPlace,
};
} // namespace

void InstallGameObjectTransformHooks()
{
    // A pointer to the static table, which lives as long as the program.
    SetGameObjectTransformHooks(&kHooks);
}

void RemoveGameObjectTransformHooks()
{
    // Null uninstalls the hooks.
    SetGameObjectTransformHooks(nullptr);
}

Plenx::Component* AddTransformComponentUnchecked(GameObject& gameObject, const Plenx::Type* type)
{
    // Produces an object of the requested class as a Component; null when production fails, and
    // then nothing is attached.
    Object* object = Object::Produce(TypeOf<Plenx::Component>(), type, 0, kMemBaseObject, kProduceOnMainThread);
    if (object == nullptr)
        return nullptr;
    Plenx::Component* component = static_cast<Plenx::Component*>(object);
    component->Reset();
    gameObject.AddComponentInternal(component);
    component->Reset();
    component->SmartReset();
    // Awake comes last, once the component is attached and reset.
    component->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return component;
}

bool EnsureUniqueTransform(GameObject& gameObject)
{
    // The internal container is used directly, because the kept pair is moved to the front at the
    // end.
    GameObject::Container& components = gameObject.GetComponentContainerInternal();
    const Plenx::Type* transformType = TypeOf<Transform>();
    Transform* kept = nullptr;
    std::size_t keptIndex = 0;
    // Counts every transform seen, merged ones included, so the result is true only when exactly
    // one existed.
    int found = 0;
    // Set once a mixed pair has been merged; later transforms are then merged into the survivor
    // whatever their type.
    bool merged = false;
    // The count is read again for every pair: merging removes pairs.
    for (std::size_t i = 0; i < components.size();)
    {
        Plenx::Component* component = components[i].component;
        // Null entries and non-transform components are stepped over.
        if (component == nullptr || !component->IsDerivedFrom(transformType))
        {
            ++i;
            continue;
        }
        ++found;
        Transform* transform = static_cast<Transform*>(component);
        if (kept == nullptr)
        {
            kept = transform;
            // The first transform found is kept for now, and i moves past it.
            keptIndex = i++;
            continue;
        }
        // A persistent game object keeps all its transforms and their order; false, since a second
        // one was found.
        if (gameObject.IsPersistent())
            return false;
        // Same type, or after a mixed merge: the surplus is folded in without its local values,
        // then removed at i and destroyed; i stays, since the next pair slides into slot i.
        if (merged || transform->GetType() == kept->GetType())
        {
            MergeTransformComponents(*transform, *kept, false);
            gameObject.RemoveComponentAtIndex(static_cast<int>(i));
            DestroySingleObject(transform);
        }
        else if (IsRectTransform(*kept))
        {
            MergeTransformComponents(*transform, *kept, true);
            gameObject.RemoveComponentAtIndex(static_cast<int>(i));
            DestroySingleObject(transform);
            merged = true;
        }
        else
        {
            MergeTransformComponents(*kept, *transform, true);
            gameObject.RemoveComponentAtIndex(static_cast<int>(keptIndex));
            DestroySingleObject(kept);
            kept = transform;
            keptIndex = i - 1;
            merged = true;
        }
    }

    // No transform at all: one is added, and found stays 0, so the call returns false.
    if (kept == nullptr)
    {
        LogRepair(core::string("Transform component could not be found on game object. Adding one!", kMemString),
                  gameObject);
        kept = static_cast<Transform*>(AddTransformComponentUnchecked(gameObject, transformType));
        if (kept == nullptr)
            return false;
        keptIndex = components.size() - 1;
    }
    // The survivor is moved to the front while the others keep their order, e.g. [A, B, T] becomes
    // [T, A, B]; the pair is copied before the erase.
    if (keptIndex != 0)
    {
        const GameObject::ComponentPair pair = components[keptIndex];
        components.erase(components.begin() + keptIndex);
        components.insert(components.begin(), pair);
    }
    return found == 1;
}

void MergeTransformComponents(Transform& source, Transform& destination, bool copyLocalValues)
{
    // Merging a transform into itself does nothing.
    if (&source == &destination)
        return;
    // Old roots are recorded before relinking (null when the transform is a root), so trees left
    // apart from the destination's can be rebuilt afterwards.
    Transform* sourceRoot = source.GetParent() != nullptr ? &source.GetRoot() : nullptr;
    Transform* destinationRoot = destination.GetParent() != nullptr ? &destination.GetRoot() : nullptr;
    source.EnsureTransformHierarchyExists();
    destination.EnsureTransformHierarchyExists();
    // Runtime values are written back first so the copied local values are current.
    source.ApplyRuntimeToSerializedData();
    destination.ApplyRuntimeToSerializedData();
    const Vector3f position = source.m_LocalPosition;
    const Quaternionf rotation = source.m_LocalRotation;
    const Vector3f scale = source.m_LocalScale;
    // Read before relinking, since relinking changes what the block and index say.
    const bool sourceOwnsBlock = IsHierarchyRoot(source);

    // Damaged data can put one transform of a game object below the other. A destination
    // below the source is cut from the source's subtree first, and a source below the
    // destination only leaves its parent's children: no transform ends as its own ancestor
    // or under the destroyed source.
    if (IsAncestorOf(source, destination))
    {
        // The destination has a parent here, because the source is among its ancestors.
        Transform* parent = destination.GetParent();
        Transform::TransformComList::iterator it = parent->Find(&destination);
        if (it != parent->GetChildrenInternal().end())
            parent->GetChildrenInternal().erase(it);
        destination.SetParentInternal(nullptr);
    }
    // Checked after the cut above, so at most one of the two cases applies.
    const bool sourceBelowDestination = IsAncestorOf(destination, source);

    PlenxScene* sourceScene = source.GetScene();
    // With different scenes the destination moves to the source's scene, joining its root list
    // only while it is a root.
    if (sourceScene != nullptr && destination.GetScene() != sourceScene)
    {
        destination.LeaveSceneRoots();
        if (destination.GetParent() == nullptr)
            destination.JoinSceneRoots(*sourceScene);
    }
    // The source leaves any root list, since it is about to be emptied out.
    source.LeaveSceneRoots();

    if (Transform* parent = source.GetParent())
    {
        source.SetParentInternal(nullptr);
        Transform::TransformComList& siblings = parent->GetChildrenInternal();
        Transform::TransformComList::iterator it = parent->Find(&source);
        if (it != siblings.end())
        {
            // The destination takes the source's entry among its siblings only when it has no
            // parent and is not above the source; otherwise the entry is just erased. Once it
            // takes the entry it has a parent, so it leaves the root list.
            if (destination.GetParent() != nullptr || sourceBelowDestination)
                siblings.erase(it);
            else
            {
                destination.LeaveSceneRoots();
                *it = ImmediatePtr<Transform>(&destination);
                destination.SetParentInternal(parent);
            }
        }
    }

    Transform::TransformComList& children = source.GetChildrenInternal();
    // Children move in order and are appended after the destination's own; a child already listed
    // is not added twice, and the destination itself is skipped. The source's list is then
    // cleared.
    for (std::size_t i = 0; i < children.size(); ++i)
    {
        Transform* child = children[i];
        if (child == nullptr || child == &destination)
            continue;
        if (destination.Find(child) == destination.GetChildrenInternal().end())
            destination.GetChildrenInternal().push_back(ImmediatePtr<Transform>(child));
        child->SetParentInternal(&destination);
    }
    children.clear();

    // The source ends alone in a valid block of its own; it is cut from its old block
    // before that block is rebuilt, unless the block is its own and the moved children
    // still read their data from it.
    if (!sourceOwnsBlock)
        source.RebuildTransformHierarchy();
    destination.RebuildTransformHierarchy();
    Transform& newRoot = destination.GetRoot();
    // Old roots whose trees no longer end at the destination's root keep stale blocks and are
    // rebuilt; the source is left to its own rebuild.
    for (Transform* root : {sourceRoot, destinationRoot})
        if (root != nullptr && root != &source && &root->GetRoot() != &newRoot)
            root->RebuildTransformHierarchy();
    if (sourceOwnsBlock)
        source.RebuildTransformHierarchy();

    // The destination takes the source's local pose, and a rect transform also takes its anchored
    // position from x and y.
    if (copyLocalValues)
    {
        destination.SetLocalPositionWithoutNotification(position);
        destination.SetLocalRotationWithoutNotification(rotation);
        destination.SetLocalScaleWithoutNotification(scale);
        if (IsRectTransform(destination))
            SetAnchoredPositionFromLocal(static_cast<UI::RectTransform&>(destination), position);
    }
}
