#include "runtime/baseclasses/GameObject.h"

#include "runtime/baseclasses/GameObjectManager.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/gamecode/GameObjectUtility.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/serialize/AwakeFromLoadQueue.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/transform/Transform.h"
#include "runtime/utilities/Format.h"
#include "runtime/transform/RectTransform.h"

#include <utility>

MessageIdentifier kLayerChanged("OnLayersChanged", MessageIdentifier::kNoOptions);
MessageIdentifier kCullSceneChanged("OnCullSceneChanged", MessageIdentifier::kNoOptions);
MessageIdentifier kDidRemoveComponent("OnDidRemoveComponent", MessageIdentifier::kNoOptions,
                                      TypeOf<Plenx::Component>());
MessageIdentifier kDidAddComponent("OnDidAddComponent", MessageIdentifier::kNoOptions, TypeOf<Plenx::Component>());

namespace
{
const std::uint8_t kActiveCacheNotComputed = 255;
// Held only while IsActive walks up through the object.
const std::uint8_t kActiveCacheInChain = 254;

void LogRepair(const core::string& message, const Object& context)
{
    DebugStringToFile(message.c_str(), 0, __FILE__, __LINE__, kLogFlagError, context.GetInstanceID());
}

const char* TypeNameOfIndex(std::uint32_t typeIndex)
{
    return typeIndex < RTTI::GetRuntimeTypeCount() ? RTTI::GetRuntimeTypeAtIndex(typeIndex)->GetName() : "";
}

bool IsRectTransform(const Transform& transform)
{
    return transform.GetType() == TypeOf<UI::RectTransform>();
}

void SetAnchoredPositionFromLocal(UI::RectTransform& rect, const Vector3f& position)
{
    rect.SetAnchoredPositionWithoutNotification(Vector2f(position.x, position.y));
}

// Whether the transform is slot 0 of its own hierarchy block.
bool IsHierarchyRoot(const Transform& transform)
{
    const TransformHierarchy* hierarchy = transform.GetTransformHierarchy();
    return hierarchy != nullptr && transform.GetTransformHierarchyIndex() == 0 && hierarchy->transforms[0] == &transform;
}

// Whether the ancestor is among the transform's parents (loaded parent chains are cut
// where they would close a cycle, so the walk ends).
bool IsAncestorOf(const Transform& ancestor, const Transform& transform)
{
    for (const Transform* t = transform.GetParent(); t != nullptr; t = t->GetParent())
        if (t == &ancestor)
            return true;
    return false;
}
} // namespace

void GameObject::ComponentPair::SetComponentPtr(Plenx::Component* ptr)
{
    component = ptr;
    typeIndex = ptr != nullptr ? ptr->GetType()->GetRuntimeTypeIndex() : kUnassignedTypeIndex;
}

GameObject::GameObject(MemLabelId label, ObjectCreationMode mode)
    : EditorExtension(label, mode), m_Component(label), m_Layer(0), m_Tag(0), m_IsActive(false),
      m_HierarchyActiveCache(kActiveCacheNotComputed), m_ActivationPhase(kIdle), m_SupportedMessagesMask(0),
      m_ActiveListNode(this)
{
}

GameObject::~GameObject() = default;

void GameObject::InitializeClass()
{
    CreateGameObjectManager();
}

void GameObject::CleanupClass()
{
    DestroyGameObjectManager();
}

void GameObject::Reset()
{
    Super::Reset();
    m_Layer = 0;
    m_Tag = 0;
}

void GameObject::SetName(const char* name)
{
    m_Name.assign(name, GetMemoryLabel());
}

void GameObject::SetHideFlags(HideFlags flags)
{
    Super::SetHideFlags(flags);
    for (const ComponentPair& pair : m_Component)
        if (pair.component != nullptr)
            pair.component->SetHideFlags(flags);
}

// ---- Components ------------------------------------------------------------------------

void GameObject::AddComponentInternal(Plenx::Component* component)
{
    ComponentPair pair;
    pair.SetComponentPtr(component);
    m_Component.push_back(pair);
    FinalizeAddComponentInternal(component);
}

void GameObject::AddComponentInternal(GameObject& gameObject, Plenx::Component& component)
{
    ComponentPair pair;
    pair.SetComponentPtr(&component);
    gameObject.m_Component.push_back(pair);
    component.m_GameObject = &gameObject;
}

void GameObject::AddFirstTransformComponentInternal(Transform* transform)
{
    ComponentPair pair;
    pair.SetComponentPtr(transform);
    m_Component.insert(m_Component.begin(), pair);
    FinalizeAddComponentInternal(transform);
}

void GameObject::FinalizeAddComponentInternal(Plenx::Component* component)
{
    component->m_GameObject = this;
    component->SetHideFlags(GetHideFlags());
    SetSupportedMessagesDirty();
    component->AwakeFromLoad(IsActive() ? kActivateAwakeFromLoad : kDefaultAwakeFromLoad);
}

void GameObject::RemoveComponentAtIndex(int index)
{
    Plenx::Component* component = m_Component[index].component;
    m_Component.erase(m_Component.begin() + index);
    if (component != nullptr)
        component->m_GameObject = nullptr;
    MessageData data;
    data.SetData(component, TypeOf<Plenx::Component>());
    SendMessageAny(kDidRemoveComponent, data);
    SetSupportedMessagesDirty();
}

Plenx::Component* GameObject::QueryComponentByType(const Plenx::Type* type) const
{
    const std::uint32_t base = type->GetRuntimeTypeIndex();
    const std::uint32_t count = type->GetDescendantCount();
    for (const ComponentPair& pair : m_Component)
        if (pair.typeIndex - base < count)
            return pair.component;
    return nullptr;
}

Plenx::Component* GameObject::QueryComponentByExactType(const Plenx::Type* type) const
{
    const std::uint32_t index = type->GetRuntimeTypeIndex();
    for (const ComponentPair& pair : m_Component)
        if (pair.typeIndex == index)
            return pair.component;
    return nullptr;
}

Transform* GameObject::QueryTransform() const
{
    return QueryComponent<Transform>();
}

int GameObject::GetComponentIndex(const Plenx::Component* component) const
{
    for (std::size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].component == component)
            return static_cast<int>(i);
    return -1;
}

void GameObject::SetSupportedMessagesDirty()
{
    const std::uint32_t oldMask = m_SupportedMessagesMask;
    m_SupportedMessagesMask = 0;
    if (IsDestroying())
        return;
    for (const ComponentPair& pair : m_Component)
        if (pair.component != nullptr)
            m_SupportedMessagesMask |= pair.component->CalculateSupportedMessages();
    if (m_SupportedMessagesMask == oldMask)
        return;
    for (const ComponentPair& pair : m_Component)
        if (pair.component != nullptr)
            pair.component->SupportedMessagesDidChange(m_SupportedMessagesMask);
}

// ---- Messages and properties --------------------------------------------------------------

void GameObject::SendMessageAny(const MessageIdentifier& message, MessageData& data)
{
    if (GetExecutionRestrictions() & kForbidSendMessage)
        WarningString("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate");
    const MessageHandler& handler = MessageHandler::Get();
    // The array is read again after every call: handlers may add or remove components.
    for (std::size_t i = 0; i < m_Component.size(); ++i)
    {
        const ComponentPair pair = m_Component[i];
        if (handler.HasMessageCallback(pair.typeIndex, message.messageID))
            handler.HandleMessage(pair.component, pair.typeIndex, message.messageID, data);
    }
}

bool GameObject::WillHandleMessage(const MessageIdentifier& message)
{
    const MessageHandler& handler = MessageHandler::Get();
    for (const ComponentPair& pair : m_Component)
        if (handler.HasMessageCallback(pair.typeIndex, message.messageID) &&
            handler.WillHandleMessage(pair.component, pair.typeIndex, message))
            return true;
    return false;
}

void SendMessageDirect(Object& object, const MessageIdentifier& message, MessageData& data)
{
    const MessageHandler& handler = MessageHandler::Get();
    const std::uint32_t typeIndex = object.GetType()->GetRuntimeTypeIndex();
    if (handler.HasMessageCallback(typeIndex, message.messageID))
        handler.HandleMessage(&object, typeIndex, message.messageID, data);
}

void GameObject::SetLayer(int layer)
{
    if (static_cast<unsigned>(layer) >= 32)
    {
        ErrorString("A game object can only be in one layer. The layer needs to be in the range [0...31]");
        return;
    }
    m_Layer = static_cast<std::uint32_t>(layer);
    MessageData data;
    SendMessageAny(kLayerChanged, data);
}

void GameObject::SetTag(std::uint32_t tag)
{
    m_Tag = static_cast<std::uint16_t>(tag);
    UpdateActiveGONode();
    MessageData data;
    SendMessageAny(kLayerChanged, data);
}

std::uint64_t GameObject::GetCullSceneMask() const
{
    const Transform* transform = QueryTransform();
    const PlenxScene* scene = transform != nullptr ? transform->GetScene() : nullptr;
    return scene != nullptr ? scene->GetCullingMask() : ~std::uint64_t(0);
}

void GameObject::CopyProperties(GameObject& destination) const
{
    destination.m_Layer = m_Layer;
    destination.m_Tag = m_Tag;
    destination.m_IsActive = m_IsActive;
    destination.m_Name = m_Name;
    destination.m_HierarchyActiveCache = kActiveCacheNotComputed;
}

// ---- Activation ------------------------------------------------------------------------------

bool GameObject::IsActive() const
{
    if (m_HierarchyActiveCache != kActiveCacheNotComputed)
        return m_HierarchyActiveCache != 0;
    // Up the parents while each object's own state is active, to the first game object whose
    // state is known or is inactive by itself; then every cache on the way is filled from
    // the top down. An object inactive by itself never asks its parent, so the caches of its
    // ancestors stay as they were. A loop, so a deep hierarchy cannot overflow the stack.
    dynamic_array<const GameObject*> chain(kMemTempAlloc);
    bool above = true;
    for (const GameObject* object = this; object != nullptr;)
    {
        // Damaged data can close the parents into a loop (through the transforms or through
        // a transform naming another object's game object): the walk ends where it closes.
        if (object->m_HierarchyActiveCache == kActiveCacheInChain)
            break;
        if (object->m_HierarchyActiveCache != kActiveCacheNotComputed)
        {
            above = object->m_HierarchyActiveCache != 0;
            break;
        }
        if (!object->m_IsActive || object->IsPersistent())
        {
            object->m_HierarchyActiveCache = 0;
            above = false;
            break;
        }
        chain.push_back(object);
        object->m_HierarchyActiveCache = kActiveCacheInChain;
        const Transform* transform = object->QueryTransform();
        const Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        object = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
    }
    for (std::size_t i = chain.size(); i-- > 0;)
        chain[i]->m_HierarchyActiveCache = above;
    return m_HierarchyActiveCache != 0;
}

bool GameObject::IsActiveIgnoreImplicitPrefab() const
{
    const GameObject* object = this;
    // Bounded by the transforms' own depth; a game object without a transform ends the walk.
    while (object != nullptr)
    {
        if (!object->m_IsActive)
            return false;
        const Transform* transform = object->QueryTransform();
        const Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        object = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
    }
    return true;
}

namespace
{
// One game object of an activation walk whose children are being visited.
struct ActivationFrame
{
    GameObject* object;
    int nextChild;
    bool active;
    bool changed;
};
} // namespace

bool GameObject::BeginActivationStep(bool& outActive, bool& outChanged)
{
    if (IsActivating())
    {
        DebugStringToFile("GameObject is already being activated or deactivated.", 0, __FILE__, __LINE__, kLogFlagError,
                          GetInstanceID());
        return false;
    }
    bool changed = true;
    bool active;
    if (m_HierarchyActiveCache != kActiveCacheNotComputed)
    {
        const bool old = m_HierarchyActiveCache != 0;
        m_HierarchyActiveCache = kActiveCacheNotComputed;
        active = IsActive();
        changed = old != active;
    }
    else
        active = IsActive();
    m_ActivationPhase = active ? kActivatingChildren : kDeactivatingChildren;
    outActive = active;
    outChanged = changed;
    return true;
}

void GameObject::EndActivationStep(bool active, bool changed, DeactivateOperation operation, AwakeFromLoadQueue& queue)
{
    if (changed)
    {
        m_ActivationPhase = active ? kActivatingComponents : kDeactivatingComponents;
        for (std::size_t i = 0; i < m_Component.size(); ++i)
        {
            Plenx::Component* component = m_Component[i].component;
            if (component == nullptr)
                continue;
            if (active)
            {
                component->m_GameObject = this;
                queue.Add(*component);
            }
            else
                component->Deactivate(operation);
        }
        if (active)
            UpdateActiveGONode();
        else
            m_ActiveListNode.RemoveFromList();
    }
    m_ActivationPhase = kIdle;
}

void GameObject::ActivateAwakeRecursivelyInternal(DeactivateOperation operation, AwakeFromLoadQueue& queue)
{
    // Children before their game object's components, as a recursion would, but over a
    // stack of our own so that a deep hierarchy cannot overflow the thread's stack. The child
    // count is read anew at each step: deactivation callbacks may change the hierarchy.
    dynamic_array<ActivationFrame> frames(kMemTempAlloc);
    ActivationFrame first{this, 0, false, false};
    if (!BeginActivationStep(first.active, first.changed))
        return;
    frames.push_back(first);
    while (!frames.empty())
    {
        ActivationFrame& top = frames.back();
        Transform* transform = top.object->QueryTransform();
        if (transform != nullptr && top.nextChild < transform->GetChildrenCount())
        {
            GameObject* child = transform->GetChild(top.nextChild++).GetGameObjectPtr();
            ActivationFrame frame{child, 0, false, false};
            if (child != nullptr && child->BeginActivationStep(frame.active, frame.changed))
                frames.push_back(frame);
            continue;
        }
        const ActivationFrame done = top;
        frames.pop_back();
        done.object->EndActivationStep(done.active, done.changed, operation, queue);
    }
}

void GameObject::ActivateAwakeRecursively(DeactivateOperation operation)
{
    AwakeFromLoadQueue queue(kMemTempAlloc);
    ActivateAwakeRecursivelyInternal(operation, queue);
    queue.AwakeFromLoad(kActivateAwakeFromLoad, false);
}

void GameObject::Activate()
{
    if (IsActive())
        return;
    if (IsDestroying())
    {
        DebugStringToFile("GameObjects can not be made active when they are being destroyed.", 0, __FILE__, __LINE__,
                          kLogFlagError, GetInstanceID());
        return;
    }
    m_IsActive = true;
    ActivateAwakeRecursively(kDeactivateNormal);
}

void GameObject::Deactivate(DeactivateOperation operation)
{
    if (IsActive())
    {
        m_IsActive = false;
        ActivateAwakeRecursively(operation);
    }
    else
        m_IsActive = false;
}

void GameObject::SetSelfActive(bool active)
{
    if (active)
        Activate();
    else
        Deactivate(kDeactivateNormal);
}

void GameObject::SetActiveRecursivelyDeprecated(bool active)
{
    MarkActiveRecursively(active);
    ActivateAwakeRecursively(kDeactivateNormal);
}

void GameObject::MarkActiveRecursively(bool active)
{
    dynamic_array<GameObject*> pending(kMemTempAlloc);
    pending.push_back(this);
    while (!pending.empty())
    {
        GameObject* object = pending.back();
        pending.pop_back();
        object->m_IsActive = active;
        if (Transform* transform = object->QueryTransform())
        {
            for (int i = 0; i < transform->GetChildrenCount(); ++i)
                if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                    pending.push_back(child);
        }
    }
}

void GameObject::TransformParentHasChanged()
{
    if (m_HierarchyActiveCache == kActiveCacheNotComputed)
        return;
    ActivateAwakeRecursively(kDeactivateNormal);
}

void GameObject::UpdateActiveGONode()
{
    m_ActiveListNode.RemoveFromList();
    GameObjectManager* manager = GetGameObjectManagerPtr();
    if (manager == nullptr || !IsActive())
        return;
    if (m_Tag != 0)
        manager->m_TaggedList.push_back(m_ActiveListNode);
    else
        manager->m_UntaggedList.push_back(m_ActiveListNode);
}

void GameObject::WillDestroyGameObject()
{
    m_ActivationPhase = kDestroyingGameObject;
    for (std::size_t i = 0, n = m_Component.size(); i < n && i < m_Component.size(); ++i)
        if (m_Component[i].component != nullptr)
            m_Component[i].component->WillDestroyComponent();
}

void GameObject::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (mode == kDidLoadFromDisk)
        m_HierarchyActiveCache = kActiveCacheNotComputed;
    SetSupportedMessagesDirty();
    UpdateActiveGONode();
}

// ---- Repair and transform replacement -----------------------------------------------------

void GameObject::CheckConsistency()
{
    Super::CheckConsistency();
    auto idOf = [](const ComponentPair& pair) { return pair.component != nullptr ? pair.component->GetInstanceID() : 0; };

    for (std::size_t i = 0; i < m_Component.size(); ++i)
    {
        const int id = idOf(m_Component[i]);
        for (std::size_t b = i + 1; b < m_Component.size();)
        {
            if (idOf(m_Component[b]) != id)
            {
                ++b;
                continue;
            }
            LogRepair(Format("Object %s (named '%s') has multiple entries of the same %s component. Removing it!",
                             GetType()->GetName(), GetName(), TypeNameOfIndex(m_Component[i].typeIndex)),
                      *this);
            m_Component.erase(m_Component.begin() + b);
        }
    }

    for (std::size_t j = 0; j < m_Component.size();)
    {
        if (IsObjectAvailable(idOf(m_Component[j])))
        {
            ++j;
            continue;
        }
        LogRepair(core::string("Component could not be loaded when loading game object. Cleaning up!", kMemString),
                  *this);
        m_Component.erase(m_Component.begin() + j);
    }

    for (ComponentPair& pair : m_Component)
        pair.SetComponentPtr(pair.component);

    for (std::size_t l = 0; l < m_Component.size();)
    {
        Plenx::Component* component = m_Component[l].component;
        if (component == nullptr || component->m_GameObject == this)
        {
            ++l;
            continue;
        }
        if (component->m_GameObject == nullptr)
        {
            component->m_GameObject = this;
            LogRepair(Format("Component (%s) has a broken GameObject reference. Fixing!", component->GetType()->GetName()),
                      *this);
            continue;
        }
        LogRepair(Format("Failed to load component (%s)! Removing it!", component->GetType()->GetName()), *this);
        component->SetHideFlags(kHideAndDontSave);
        m_Component.erase(m_Component.begin() + l);
    }

    int transforms = 0;
    for (const ComponentPair& pair : m_Component)
        transforms += RTTI::IsDerivedFromIndex(pair.typeIndex, TypeOf<Transform>()) ? 1 : 0;
    EnsureUniqueTransform();
    if (transforms > 1)
        LogRepair(core::string(IsPersistent() ? "Prefab has multiple Transform components! Removing them "
                                                "automatically would not be safe."
                                              : "GameObject has multiple Transform components! Merged into single one.",
                               kMemString),
                  *this);
}

bool GameObject::EnsureUniqueTransform()
{
    const Plenx::Type* transformType = TypeOf<Transform>();
    Transform* kept = nullptr;
    std::size_t keptIndex = 0;
    int found = 0;
    bool merged = false;
    // The count is read again for every pair: merging removes pairs.
    for (std::size_t i = 0; i < m_Component.size();)
    {
        Plenx::Component* component = m_Component[i].component;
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
            keptIndex = i++;
            continue;
        }
        if (IsPersistent())
            return false;
        if (merged || transform->GetType() == kept->GetType())
        {
            MergeTransformComponents(*transform, *kept, false);
            RemoveComponentAtIndex(static_cast<int>(i));
            DestroySingleObject(transform);
        }
        else if (IsRectTransform(*kept))
        {
            MergeTransformComponents(*transform, *kept, true);
            RemoveComponentAtIndex(static_cast<int>(i));
            DestroySingleObject(transform);
            merged = true;
        }
        else
        {
            MergeTransformComponents(*kept, *transform, true);
            RemoveComponentAtIndex(static_cast<int>(keptIndex));
            DestroySingleObject(kept);
            kept = transform;
            keptIndex = i - 1;
            merged = true;
        }
    }

    if (kept == nullptr)
    {
        LogRepair(core::string("Transform component could not be found on game object. Adding one!", kMemString), *this);
        kept = static_cast<Transform*>(AddTransformComponentUnchecked(*this, transformType));
        if (kept == nullptr)
            return false;
        keptIndex = m_Component.size() - 1;
    }
    if (keptIndex != 0)
    {
        const ComponentPair pair = m_Component[keptIndex];
        m_Component.erase(m_Component.begin() + keptIndex);
        m_Component.insert(m_Component.begin(), pair);
    }
    return found == 1;
}

void GameObject::ReplaceTransformComponentInternal(Transform* replacement)
{
    Transform* old = !m_Component.empty() && m_Component[0].component != nullptr &&
                             m_Component[0].component->IsDerivedFrom(TypeOf<Transform>())
                         ? static_cast<Transform*>(m_Component[0].component)
                         : nullptr;
    if (old == nullptr)
    {
        AddFirstTransformComponentInternal(replacement);
        return;
    }

    old->EnsureTransformHierarchyExists();
    old->ApplyRuntimeToSerializedData();
    replacement->m_LocalPosition = old->m_LocalPosition;
    replacement->m_LocalRotation = old->m_LocalRotation;
    replacement->m_LocalScale = old->m_LocalScale;
    const bool oldOwnsBlock = IsHierarchyRoot(*old);

    if (Transform* parent = old->GetParent())
    {
        Transform::TransformComList::iterator it = parent->Find(old);
        if (it != parent->GetChildrenInternal().end())
            *it = ImmediatePtr<Transform>(replacement);
        replacement->SetParentInternal(parent);
        old->SetParentInternal(nullptr);
    }
    else if (old->GetSceneRootNode().IsInList())
    {
        PlenxScene* scene = old->GetScene();
        PlenxScene::RemoveRootFromScene(*old, false);
        if (scene != nullptr)
            PlenxScene::AddRootToScene(*scene, *replacement);
    }
    replacement->GetChildrenInternal().swap(old->GetChildrenInternal());
    for (int i = 0; i < replacement->GetChildrenCount(); ++i)
        replacement->GetChild(i).SetParentInternal(replacement);

    // The old transform keeps a valid block of its own, taken before its tree's block is
    // rebuilt (or after, when the block is its own and the children still read from it).
    if (!oldOwnsBlock)
        old->RebuildTransformHierarchy();
    replacement->RebuildTransformHierarchy();
    if (oldOwnsBlock)
        old->RebuildTransformHierarchy();
    old->m_GameObject = nullptr;

    m_Component[0].SetComponentPtr(replacement);
    replacement->ApplyRuntimeToSerializedData();
    if (IsRectTransform(*replacement))
        SetAnchoredPositionFromLocal(*static_cast<UI::RectTransform*>(replacement), replacement->m_LocalPosition);
    FinalizeAddComponentInternal(replacement);
    DestroySingleObject(old);
}

void MergeTransformComponents(Transform& source, Transform& destination, bool copyLocalValues)
{
    if (&source == &destination)
        return;
    Transform* sourceRoot = source.GetParent() != nullptr ? &source.GetRoot() : nullptr;
    Transform* destinationRoot = destination.GetParent() != nullptr ? &destination.GetRoot() : nullptr;
    source.EnsureTransformHierarchyExists();
    destination.EnsureTransformHierarchyExists();
    source.ApplyRuntimeToSerializedData();
    destination.ApplyRuntimeToSerializedData();
    const Vector3f position = source.m_LocalPosition;
    const Quaternionf rotation = source.m_LocalRotation;
    const Vector3f scale = source.m_LocalScale;
    const bool sourceOwnsBlock = IsHierarchyRoot(source);

    // Damaged data can put one transform of a game object below the other. A destination
    // below the source is cut from the source's subtree first, and a source below the
    // destination only leaves its parent's children: no transform ends as its own ancestor
    // or under the destroyed source.
    if (IsAncestorOf(source, destination))
    {
        Transform* parent = destination.GetParent();
        Transform::TransformComList::iterator it = parent->Find(&destination);
        if (it != parent->GetChildrenInternal().end())
            parent->GetChildrenInternal().erase(it);
        destination.SetParentInternal(nullptr);
    }
    const bool sourceBelowDestination = IsAncestorOf(destination, source);

    PlenxScene* sourceScene = source.GetScene();
    if (sourceScene != nullptr && destination.GetScene() != sourceScene)
    {
        PlenxScene::RemoveRootFromScene(destination, false);
        if (destination.GetParent() == nullptr)
            PlenxScene::AddRootToScene(*sourceScene, destination);
    }
    PlenxScene::RemoveRootFromScene(source, false);

    if (Transform* parent = source.GetParent())
    {
        source.SetParentInternal(nullptr);
        Transform::TransformComList& siblings = parent->GetChildrenInternal();
        Transform::TransformComList::iterator it = parent->Find(&source);
        if (it != siblings.end())
        {
            if (destination.GetParent() != nullptr || sourceBelowDestination)
                siblings.erase(it);
            else
            {
                PlenxScene::RemoveRootFromScene(destination, true);
                *it = ImmediatePtr<Transform>(&destination);
                destination.SetParentInternal(parent);
            }
        }
    }

    Transform::TransformComList& children = source.GetChildrenInternal();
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
    for (Transform* root : {sourceRoot, destinationRoot})
        if (root != nullptr && root != &source && &root->GetRoot() != &newRoot)
            root->RebuildTransformHierarchy();
    if (sourceOwnsBlock)
        source.RebuildTransformHierarchy();

    if (copyLocalValues)
    {
        destination.SetLocalPositionWithoutNotification(position);
        destination.SetLocalRotationWithoutNotification(rotation);
        destination.SetLocalScaleWithoutNotification(scale);
        if (IsRectTransform(destination))
            SetAnchoredPositionFromLocal(static_cast<UI::RectTransform&>(destination), position);
    }
}

// ---- Serialized form -------------------------------------------------------------------------

template <class TransferFunction> void GameObject::ComponentPair::Transfer(TransferFunction& transfer)
{
    ImmediatePtr<Plenx::Component> reference(component);
    transfer.Transfer(reference, "component");
    if (transfer.IsReading() || transfer.IsReadingPPtr())
    {
        component = reference;
        typeIndex = component != nullptr ? component->GetType()->GetRuntimeTypeIndex() : 0;
    }
}

template <class TransferFunction> void GameObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(5);
    if (transfer.IsVersionSmallerOrEqual(4))
    {
        // The older form: (class identifier, component) pairs. Only components that
        // resolved are kept, with the runtime type index of their class.
        typedef std::pair<std::int32_t, ImmediatePtr<Plenx::Component>> OldPair;
        dynamic_array<OldPair> old(kMemTempAlloc);
        transfer.Transfer(old, "m_Component", kStrongReferenceMeta | kHiddenFieldMeta);
        if (transfer.DidReadLastProperty())
        {
            m_Component.clear();
            for (const OldPair& entry : old)
            {
                if (entry.second.IsNull())
                    continue;
                ComponentPair pair;
                pair.SetComponentPtr(entry.second);
                m_Component.push_back(pair);
            }
        }
    }
    else if (!transfer.HasFlag(kInMemoryCopy))
        transfer.Transfer(m_Component, "m_Component", kStrongReferenceMeta | kHiddenFieldMeta);
    transfer.Transfer(m_Layer, "m_Layer");
    {
        core::string name(kMemString);
        if (!transfer.IsReading())
            name = m_Name.c_str();
        transfer.Transfer(name, "m_Name");
        if (transfer.IsReading())
            m_Name.assign(name.c_str(), kMemString);
    }
    transfer.Transfer(m_Tag, "m_Tag");
    transfer.Transfer(m_IsActive, "m_IsActive");
    if (transfer.IsReading() && transfer.IsVersionSmallerOrEqual(3) && IsPersistent())
        m_IsActive = true;
}

PLX_IMPLEMENT_SERIALIZE(GameObject)
PLX_IMPLEMENT_CLASS(GameObject, 1, kClassNoFlags)
