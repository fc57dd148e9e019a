/*
 * Implements the game object: an ordered array of component pairs, each caching its component's
 * runtime type index for type queries, plus layer, tag, name and active state. Components join
 * through FinalizeAddComponentInternal, and messages reach each component whose type has a
 * callback. Hierarchy activity is cached per object and computed up the parent chain, which comes
 * only from the installed transform hooks; without hooks every object is a childless root.
 * Activation changes run as one explicit-stack pass over the subtree that refreshes each cache,
 * deactivates components at once and queues activated ones for one AwakeFromLoad at the end.
 */
#include "runtime/baseclasses/GameObject.h"

#include "runtime/baseclasses/AwakeFromLoadQueue.h"
#include "runtime/baseclasses/GameObjectManager.h"
#include "runtime/baseclasses/GameObjectTransformHooks.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <utility>

// Both layer and tag changes send this message, with empty data.
MessageIdentifier kLayerChanged("OnLayersChanged", MessageIdentifier::kNoOptions);
MessageIdentifier kCullSceneChanged("OnCullSceneChanged", MessageIdentifier::kNoOptions);
// These two carry a Component as their data; RemoveComponentAtIndex sends the removed component
// with that type.
MessageIdentifier kDidRemoveComponent("OnDidRemoveComponent", MessageIdentifier::kNoOptions,
                                      TypeOf<Plenx::Component>());
MessageIdentifier kDidAddComponent("OnDidAddComponent", MessageIdentifier::kNoOptions, TypeOf<Plenx::Component>());

namespace
{
// Values of m_HierarchyActiveCache besides 0 and 1, which mean inactive and active in the
// hierarchy.
const std::uint8_t kActiveCacheNotComputed = 255;
// Held only while IsActive walks up through the object.
const std::uint8_t kActiveCacheInChain = 254;

void LogRepair(const core::string& message, const Object& context)
{
    DebugStringToFile(message.c_str(), 0, __FILE__, __LINE__, kLogFlagError, context.GetInstanceID());
}

// Any index at or beyond the runtime type count names as an empty string.
const char* TypeNameOfIndex(std::uint32_t typeIndex)
{
    return typeIndex < RTTI::GetRuntimeTypeCount() ? RTTI::GetRuntimeTypeAtIndex(typeIndex)->GetName() : "";
}

// Null until SetGameObjectTransformHooks installs hooks; until then the parent and child-count
// helpers report no parent and no children.
const GameObjectTransformHooks* s_TransformHooks = nullptr;

// The hierarchy through the game objects' transforms.
GameObject* ParentGameObject(const GameObject& gameObject)
{
    return s_TransformHooks != nullptr ? s_TransformHooks->getParentGameObject(gameObject) : nullptr;
}

int ChildCount(const GameObject& gameObject)
{
    return s_TransformHooks != nullptr ? s_TransformHooks->getChildCount(gameObject) : 0;
}

GameObject* ChildGameObject(const GameObject& gameObject, int index)
{
    return s_TransformHooks->getChildGameObject(gameObject, index);
}
} // namespace

void SetGameObjectTransformHooks(const GameObjectTransformHooks* hooks)
{
    s_TransformHooks = hooks;
}

const GameObjectTransformHooks* GetGameObjectTransformHooks()
{
    return s_TransformHooks;
}

void GameObject::ComponentPair::SetComponentPtr(Plenx::Component* ptr)
{
    component = ptr;
    // The cached index is what type queries and message dispatch compare against, so it is set
    // together with the pointer.
    typeIndex = ptr != nullptr ? ptr->GetType()->GetRuntimeTypeIndex() : kUnassignedTypeIndex;
}

// A new object starts inactive by itself, with its hierarchy state not yet computed and an empty
// message mask.
GameObject::GameObject(MemLabelId label, ObjectCreationMode mode)
    : EditorExtension(label, mode), m_Component(label), m_Layer(0), m_Tag(0), m_IsActive(false),
      m_HierarchyActiveCache(kActiveCacheNotComputed), m_ActivationPhase(kIdle), m_SupportedMessagesMask(0),
      m_ActiveListNode(this)
{
}

GameObject::~GameObject() = default;

// The class hooks create and destroy the game object manager whose tagged and untagged lists
// UpdateActiveGONode fills.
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
    // The name is stored under the object's own memory label.
    m_Name.assign(name, GetMemoryLabel());
}

void GameObject::SetHideFlags(HideFlags flags)
{
    // Each attached component takes on the same hide flags, as it also does when it is added.
    Super::SetHideFlags(flags);
    for (const ComponentPair& pair : m_Component)
        if (pair.component != nullptr)
            pair.component->SetHideFlags(flags);
}

// ---- Components ------------------------------------------------------------------------

void GameObject::AddComponentInternal(Plenx::Component* component)
{
    // Appends at the end, then links and wakes the component through FinalizeAddComponentInternal.
    ComponentPair pair;
    pair.SetComponentPtr(component);
    m_Component.push_back(pair);
    FinalizeAddComponentInternal(component);
}

// Links both sides only: no hide flags, no message mask update and no AwakeFromLoad, unlike the
// member overload.
void GameObject::AddComponentInternal(GameObject& gameObject, Plenx::Component& component)
{
    ComponentPair pair;
    pair.SetComponentPtr(&component);
    gameObject.m_Component.push_back(pair);
    component.m_GameObject = &gameObject;
}

void GameObject::AddFirstTransformComponentInternal(Plenx::Component* transform)
{
    ComponentPair pair;
    pair.SetComponentPtr(transform);
    // Slot 0 is where ReplaceTransformComponentInternal looks for the transform.
    m_Component.insert(m_Component.begin(), pair);
    FinalizeAddComponentInternal(transform);
}

void GameObject::FinalizeAddComponentInternal(Plenx::Component* component)
{
    // The owner is linked first so that the component's AwakeFromLoad at the end already sees its
    // game object; the owner's active state picks the awake mode.
    component->m_GameObject = this;
    component->SetHideFlags(GetHideFlags());
    SetSupportedMessagesDirty();
    component->AwakeFromLoad(IsActive() ? kActivateAwakeFromLoad : kDefaultAwakeFromLoad);
}

void GameObject::RemoveComponentAtIndex(int index)
{
    Plenx::Component* component = m_Component[index].component;
    // Erased and unlinked before the message goes out, so only the remaining components get
    // OnDidRemoveComponent and the mask is recomputed without the removed one.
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
    // Unsigned arithmetic makes one compare test the range [base, base + count): with base 10 and
    // count 3, indices 10 to 12 match, while index 9 gives 9 - 10, a huge value, and fails. The
    // first match in array order wins.
    const std::uint32_t base = type->GetRuntimeTypeIndex();
    const std::uint32_t count = type->GetDescendantCount();
    for (const ComponentPair& pair : m_Component)
        if (pair.typeIndex - base < count)
            return pair.component;
    return nullptr;
}

Plenx::Component* GameObject::QueryComponentByExactType(const Plenx::Type* type) const
{
    // Only the type's own index matches; derived classes do not.
    const std::uint32_t index = type->GetRuntimeTypeIndex();
    for (const ComponentPair& pair : m_Component)
        if (pair.typeIndex == index)
            return pair.component;
    return nullptr;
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
    // Cleared first, so a destroying object keeps an empty mask and its components are not told.
    m_SupportedMessagesMask = 0;
    if (IsDestroying())
        return;
    // The mask is the union of every component's bits; with components returning 0b001 and 0b100
    // it becomes 0b101.
    for (const ComponentPair& pair : m_Component)
        if (pair.component != nullptr)
            m_SupportedMessagesMask |= pair.component->CalculateSupportedMessages();
    // Components hear about the mask only when it differs from the old one.
    if (m_SupportedMessagesMask == oldMask)
        return;
    for (const ComponentPair& pair : m_Component)
        if (pair.component != nullptr)
            pair.component->SupportedMessagesDidChange(m_SupportedMessagesMask);
}

// ---- Messages and properties --------------------------------------------------------------

void GameObject::SendMessageAny(const MessageIdentifier& message, MessageData& data)
{
    // Only a warning: the message is still delivered.
    if (GetExecutionRestrictions() & kForbidSendMessage)
        WarningString("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate");
    const MessageHandler& handler = MessageHandler::Get();
    // The array is read again after every call: handlers may add or remove components.
    for (std::size_t i = 0; i < m_Component.size(); ++i)
    {
        // A copy of the pair, so a handler that grows the array cannot leave it referring to freed
        // storage.
        const ComponentPair pair = m_Component[i];
        if (handler.HasMessageCallback(pair.typeIndex, message.messageID))
            handler.HandleMessage(pair.component, pair.typeIndex, message.messageID, data);
    }
}

bool GameObject::WillHandleMessage(const MessageIdentifier& message)
{
    // True at the first component whose type has a callback and whose handler reports it will
    // handle the message.
    const MessageHandler& handler = MessageHandler::Get();
    for (const ComponentPair& pair : m_Component)
        if (handler.HasMessageCallback(pair.typeIndex, message.messageID) &&
            handler.WillHandleMessage(pair.component, pair.typeIndex, message))
            return true;
    return false;
}

void SendMessageDirect(Object& object, const MessageIdentifier& message, MessageData& data)
{
    // For a single object, with no game object involved: dispatches by the object's own runtime
    // type index.
    const MessageHandler& handler = MessageHandler::Get();
    const std::uint32_t typeIndex = object.GetType()->GetRuntimeTypeIndex();
    if (handler.HasMessageCallback(typeIndex, message.messageID))
        handler.HandleMessage(&object, typeIndex, message.messageID, data);
}

void GameObject::SetLayer(int layer)
{
    // The unsigned cast rejects negative layers too: -1 becomes 4294967295, which is not below 32.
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
    // The tag is kept in 16 bits; the active-list node is re-filed because tagged and untagged
    // objects live in different lists.
    m_Tag = static_cast<std::uint16_t>(tag);
    UpdateActiveGONode();
    MessageData data;
    SendMessageAny(kLayerChanged, data);
}

void GameObject::CopyProperties(GameObject& destination) const
{
    destination.m_Layer = m_Layer;
    destination.m_Tag = m_Tag;
    destination.m_IsActive = m_IsActive;
    destination.m_Name = m_Name;
    // The destination's cache is reset because its place in the hierarchy, and so its active
    // state, may differ.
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
    // The state found above the chain, which the whole chain then takes.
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
        // Persistent objects count as inactive in the hierarchy, whatever their own flag says.
        if (!object->m_IsActive || object->IsPersistent())
        {
            object->m_HierarchyActiveCache = 0;
            above = false;
            break;
        }
        // Example: self and parent active by themselves, grandparent cached as 1: the chain holds
        // self and parent, above becomes true and both caches become 1. With the parent inactive
        // by itself, the chain holds only self, the parent's cache becomes 0 and so does self's.
        chain.push_back(object);
        // The marker lets the walk recognise an object it has already passed.
        object->m_HierarchyActiveCache = kActiveCacheInChain;
        object = ParentGameObject(*object);
    }
    for (std::size_t i = chain.size(); i-- > 0;)
        chain[i]->m_HierarchyActiveCache = above;
    return m_HierarchyActiveCache != 0;
}

bool GameObject::IsActiveIgnoreImplicitPrefab() const
{
    // Reads only the objects' own flags: neither the cache nor persistence is consulted.
    const GameObject* object = this;
    // Bounded by the transforms' own depth; a game object without a transform ends the walk.
    while (object != nullptr)
    {
        if (!object->m_IsActive)
            return false;
        object = ParentGameObject(*object);
    }
    return true;
}

namespace
{
// One game object of an activation walk whose children are being visited.
struct ActivationFrame
{
    GameObject* object;
    // Index of the next child to visit, compared with a fresh child count at each step.
    int nextChild;
    // Hierarchy state and whether it differs from the cached one, as BeginActivationStep reported;
    // EndActivationStep uses both.
    bool active;
    bool changed;
};
} // namespace

bool GameObject::BeginActivationStep(bool& outActive, bool& outChanged)
{
    // An object already in a pass is refused with an error, and the caller skips it together with
    // its subtree.
    if (IsActivating())
    {
        DebugStringToFile("GameObject is already being activated or deactivated.", 0, __FILE__, __LINE__, kLogFlagError,
                          GetInstanceID());
        return false;
    }
    // An object with no cached state is treated as changed.
    bool changed = true;
    bool active;
    // The old cached state is dropped and recomputed to see whether it changes; within a pass
    // parents begin before their children, so the recomputation reads the parent's already
    // refreshed cache.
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
        // Unchanged objects leave their components alone and only return to idle.
        m_ActivationPhase = active ? kActivatingComponents : kDeactivatingComponents;
        for (std::size_t i = 0; i < m_Component.size(); ++i)
        {
            Plenx::Component* component = m_Component[i].component;
            if (component == nullptr)
                continue;
            if (active)
            {
                // Activated components are relinked to this object and queued, their AwakeFromLoad
                // running only after the whole pass; deactivated ones are told at once with the
                // caller's operation.
                component->m_GameObject = this;
                queue.Add(*component);
            }
            else
                component->Deactivate(operation);
        }
        // An object that becomes active is filed in the manager's lists; one that becomes inactive
        // leaves them.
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
    // If the root cannot begin because a pass is already running on it, nothing happens.
    ActivationFrame first{this, 0, false, false};
    if (!BeginActivationStep(first.active, first.changed))
        return;
    frames.push_back(first);
    while (!frames.empty())
    {
        // Taken anew each iteration because push_back may move the frames; for the same reason the
        // finished frame is copied before pop_back.
        ActivationFrame& top = frames.back();
        if (top.nextChild < ChildCount(*top.object))
        {
            // Null children and children refused by BeginActivationStep are skipped along with
            // their subtrees.
            GameObject* child = ChildGameObject(*top.object, top.nextChild++);
            ActivationFrame frame{child, 0, false, false};
            if (child != nullptr && child->BeginActivationStep(frame.active, frame.changed))
                frames.push_back(frame);
            continue;
        }
        // Post-order: for a root A with child B the steps are Begin A, Begin B, End B, End A.
        const ActivationFrame done = top;
        frames.pop_back();
        done.object->EndActivationStep(done.active, done.changed, operation, queue);
    }
}

void GameObject::ActivateAwakeRecursively(DeactivateOperation operation)
{
    // Components activated anywhere in the subtree are woken together, in activate mode, once the
    // pass is done.
    AwakeFromLoadQueue queue(kMemTempAlloc);
    ActivateAwakeRecursivelyInternal(operation, queue);
    queue.AwakeFromLoad(kActivateAwakeFromLoad, false);
}

void GameObject::Activate()
{
    // Already active in the hierarchy: nothing changes.
    if (IsActive())
        return;
    if (IsDestroying())
    {
        DebugStringToFile("GameObjects can not be made active when they are being destroyed.", 0, __FILE__, __LINE__,
                          kLogFlagError, GetInstanceID());
        return;
    }
    // The own flag is set before the pass so that the recomputed hierarchy state comes out active
    // when the parents are.
    m_IsActive = true;
    ActivateAwakeRecursively(kDeactivateNormal);
}

void GameObject::Deactivate(DeactivateOperation operation)
{
    // Only an object active in the hierarchy has active components to shut down; otherwise just
    // the own flag is cleared.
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
    // The whole subtree's own flags are set first, then a single pass reconciles caches and
    // components; the marking order does not matter.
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
        for (int i = 0; i < ChildCount(*object); ++i)
            if (GameObject* child = ChildGameObject(*object, i))
                pending.push_back(child);
    }
}

void GameObject::TransformParentHasChanged()
{
    // With no cached state there is nothing to reconcile; otherwise the pass re-evaluates the
    // object under its new parent and acts only on a change.
    if (m_HierarchyActiveCache == kActiveCacheNotComputed)
        return;
    ActivateAwakeRecursively(kDeactivateNormal);
}

void GameObject::UpdateActiveGONode()
{
    // Always unlinked first, so the node sits in at most one of the manager's lists, and in none
    // while inactive or without a manager.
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
    // Stops at the count taken on entry, and earlier if a callback shrinks the array; components
    // added by callbacks are not told.
    for (std::size_t i = 0, n = m_Component.size(); i < n && i < m_Component.size(); ++i)
        if (m_Component[i].component != nullptr)
            m_Component[i].component->WillDestroyComponent();
}

void GameObject::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // A disk load may bring a different own flag, so the cached state from before is dropped.
    if (mode == kDidLoadFromDisk)
        m_HierarchyActiveCache = kActiveCacheNotComputed;
    SetSupportedMessagesDirty();
    UpdateActiveGONode();
}

// ---- Repair and transform replacement -----------------------------------------------------

void GameObject::CheckConsistency()
{
    Super::CheckConsistency();
    // Null entries map to ID 0, so they compare equal to each other in the duplicate pass.
    auto idOf = [](const ComponentPair& pair) { return pair.component != nullptr ? pair.component->GetInstanceID() : 0; };

    for (std::size_t i = 0; i < m_Component.size(); ++i)
    {
        const int id = idOf(m_Component[i]);
        // b is advanced only when nothing was erased, since erasing moves the next entry into slot
        // b.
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
        // Entries whose object cannot be made available are dropped.
        if (IsObjectAvailable(idOf(m_Component[j])))
        {
            ++j;
            continue;
        }
        LogRepair(core::string("Component could not be loaded when loading game object. Cleaning up!", kMemString),
                  *this);
        m_Component.erase(m_Component.begin() + j);
    }

    // The cached type indices are refreshed from the components that survived.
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
        // An unowned component is adopted, and the loop looks at the same entry again, which now
        // passes; one owned by another game object is hidden from saving and dropped from this
        // array.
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

    // Transform-specific repair is left to the hooks.
    if (s_TransformHooks != nullptr)
        s_TransformHooks->repairTransforms(*this);
}

bool GameObject::EnsureUniqueTransform()
{
    return s_TransformHooks != nullptr && s_TransformHooks->ensureUniqueTransform(*this);
}

void GameObject::ReplaceTransformComponentInternal(Plenx::Component* replacement)
{
    // A transform is recognised only in slot 0; with none there, the replacement is inserted at
    // the front.
    Plenx::Component* first = !m_Component.empty() ? m_Component[0].component : nullptr;
    Plenx::Component* old =
        first != nullptr && s_TransformHooks != nullptr && s_TransformHooks->isTransform(*first) ? first : nullptr;
    if (old == nullptr)
    {
        AddFirstTransformComponentInternal(replacement);
        return;
    }

    // The hooks hand the old transform's place to the replacement before the old one is detached;
    // the replacement is then linked and woken in slot 0, and only afterwards is the old transform
    // destroyed.
    s_TransformHooks->takeOverTransformPlace(*old, *replacement);
    old->m_GameObject = nullptr;
    m_Component[0].SetComponentPtr(replacement);
    FinalizeAddComponentInternal(replacement);
    DestroySingleObject(old);
}

// ---- Serialized form -------------------------------------------------------------------------

template <class TransferFunction> void GameObject::ComponentPair::Transfer(TransferFunction& transfer)
{
    // Reading resolves the reference and derives the type index from the resolved component.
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
    // Version 5 writes the plain component array; reads of version 4 or older take the branch
    // below.
    transfer.SetVersion(5);
    // An in-memory copy of current-version data leaves the component array out, so the copy keeps
    // its own components.
    if (transfer.IsVersionSmallerOrEqual(4))
    {
        // The older form: (class identifier, component) pairs. Only components that
        // resolved are kept, with the runtime type index of their class.
        typedef std::pair<std::int32_t, ImmediatePtr<Plenx::Component>> OldPair;
        dynamic_array<OldPair> old(kMemTempAlloc);
        transfer.Transfer(old, "m_Component", kStrongReferenceMeta | kHiddenFieldMeta);
        // When the old field is absent, the current array is left untouched.
        if (transfer.DidReadLastProperty())
        {
            m_Component.clear();
            for (const OldPair& entry : old)
            {
                // The class identifiers in the old pairs are not used: each index comes from the
                // resolved component.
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
        // The name goes through a temporary string; on reading it is stored back under kMemString.
        core::string name(kMemString);
        if (!transfer.IsReading())
            name = m_Name.c_str();
        transfer.Transfer(name, "m_Name");
        if (transfer.IsReading())
            m_Name.assign(name.c_str(), kMemString);
    }
    transfer.Transfer(m_Tag, "m_Tag");
    transfer.Transfer(m_IsActive, "m_IsActive");
    // Persistent objects read from version 3 or older are forced active by themselves.
    if (transfer.IsReading() && transfer.IsVersionSmallerOrEqual(3) && IsPersistent())
        m_IsActive = true;
}

PLX_IMPLEMENT_SERIALIZE(GameObject)
PLX_IMPLEMENT_CLASS(GameObject, 1, kClassNoFlags)
