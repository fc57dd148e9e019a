/*
 * Keeps a scene graph of transforms in two forms at once: the tree of father and children links
 * that is saved and loaded, and a flat block per tree whose slots hold each transform's live local
 * pose, change bits, parent slot and deep child count, linked in tree order through nextIndex.
 * Each transform points into its block through m_Hierarchy and m_Index. Each tree edit below
 * (reparenting, reordering, removal, destruction) changes both forms together and then repoints
 * the moved transforms. Pose setters write the slot, mark change bits for the systems watching it
 * and, except for the WithoutNotification forms, hand the block to the change dispatch. Scene root
 * membership and script messages about parent and children changes follow the edits.
 */
#include "runtime/transform/Transform.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/transform/GameObjectTransforms.h"
#include "runtime/transform/RectTransform.h"
#include "runtime/transform/TransformInternal.h"
#include "runtime/transform/TransformSceneHooks.h"
#include "runtime/transform/TransformSpatial.h"

#include <cmath>
#include <cstring>

// Script messages sent through game objects: the before and after parent-change messages go to the
// moved transform and its descendants, and children-changed goes to the old and new parent.
MessageIdentifier kBeforeTransformParentChanged("OnBeforeTransformParentChanged", MessageIdentifier::kScriptMessage);
MessageIdentifier kTransformParentChanged("OnTransformParentChanged", MessageIdentifier::kScriptMessage);
MessageIdentifier kTransformChildrenChanged("OnTransformChildrenChanged", MessageIdentifier::kScriptMessage);

// Handles of change systems registered with the dispatchers; -1 means not registered, and
// SystemBit and HierarchySystemBit turn -1 into an empty mask, so callers can OR them in without
// checking.
TransformChangeSystemHandle gHasChangedDeprecatedSystem = -1;
TransformChangeSystemHandle gRectTransformGlobalTChangeSystem = -1;
TransformHierarchyChangeSystemHandle gRectTransformParentHierarchyChangeSystem = -1;

namespace
{
// Slot index of a transform that has no block.
const std::uint32_t kNoSlot = 0xFFFFFFFFu;

// Null until SetTransformSceneHooks installs a record; while null, no transform joins a scene's
// roots and ActiveScene returns null.
const TransformSceneHooks* s_SceneHooks = nullptr;

PlenxScene* ActiveScene()
{
    return s_SceneHooks != nullptr ? s_SceneHooks->getActiveScene() : nullptr;
}

TransformChangeDispatch* ChangeDispatch()
{
    return TransformChangeDispatch::gTransformChangeDispatch;
}

TransformHierarchyChangeDispatch* HierarchyDispatch()
{
    return TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch;
}

// Bit of a change system in the 64-bit per-slot masks: handle 3 gives 8, and a negative,
// unregistered handle gives 0.
std::uint64_t SystemBit(std::int32_t handle)
{
    return handle >= 0 ? std::uint64_t(1) << handle : 0;
}

std::uint32_t HierarchySystemBit(std::int32_t handle)
{
    return handle >= 0 ? 1u << handle : 0;
}

// A null transform, or one without a game object, counts as not being destroyed, so
// SetParent(nullptr) passes this check.
bool IsBeingDestroyed(const Transform* transform)
{
    const GameObject* go = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
    return go != nullptr && go->IsDestroying();
}

bool IsBeingActivated(const Transform* transform)
{
    const GameObject* go = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
    return go != nullptr && go->IsActivating();
}

// Hierarchy dispatch for a transform and its ancestors; a null transform, a missing dispatcher or
// a transform without a block makes it a no-op, which lets callers pass a null old or new parent.
void DispatchSelfAndParents(const Transform* transform, std::uint32_t interests)
{
    if (transform != nullptr && HierarchyDispatch() != nullptr && transform->GetTransformHierarchy() != nullptr)
        HierarchyDispatch()->DispatchSelfAndParents(transform->GetTransformAccess(), interests);
}

// The transform of a component (its game object's) or of a game object.
Transform* TransformOf(Object& object)
{
    // Objects that are neither game objects nor components give null, and the Object overload of
    // the world-space copy then does nothing.
    GameObject* go = nullptr;
    if (object.IsDerivedFrom(TypeOf<GameObject>()))
        go = static_cast<GameObject*>(&object);
    else if (object.IsDerivedFrom(TypeOf<Plenx::Component>()))
        go = static_cast<Plenx::Component&>(object).GetGameObjectPtr();
    return go != nullptr ? go->QueryTransform() : nullptr;
}

// Does nothing for a null transform or one without a game object; the parents passed here may be
// null.
void SendToGameObject(Transform* transform, const MessageIdentifier& message)
{
    if (transform == nullptr)
        return;
    if (GameObject* go = transform->GetGameObjectPtr())
    {
        MessageData data;
        go->SendMessageAny(message, data);
    }
}
} // namespace

// A new transform has no block (m_Hierarchy null, m_Index kNoSlot) until AwakeFromLoad or
// EnsureTransformHierarchyExists builds one, and it is its own scene root node.
Transform::Transform(MemLabelId label, ObjectCreationMode mode)
    : Plenx::Component(label, mode), m_LocalRotation(Quaternionf::identity()), m_LocalPosition(Vector3f::zero),
      m_LocalScale(Vector3f::one), m_Hierarchy(nullptr), m_Index(kNoSlot), m_Children(label), m_Father(nullptr),
      m_SceneRootNode(this), m_Scene(nullptr)
{
}

Transform::~Transform() = default;

void Transform::InitializeClass()
{
    // The game object hooks are installed even without a change dispatch; then the has-changed
    // handle stays -1 and its bit stays 0 in every slot mask.
    InstallGameObjectTransformHooks();
    if (ChangeDispatch() == nullptr)
        return;
    // Registers a system that watches global position, rotation and scale, and gives its bit to
    // the dispatch as the has-changed mask.
    gHasChangedDeprecatedSystem = ChangeDispatch()->RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest |
                                                                   TransformChangeDispatch::kGlobalRotationInterest |
                                                                   TransformChangeDispatch::kGlobalScaleInterest);
    ChangeDispatch()->SetHasChangedDeprecatedMask(SystemBit(gHasChangedDeprecatedSystem));
}

void Transform::CleanupClass()
{
    // Reverses InitializeClass; resetting the handle to -1 makes later slots carry no bit for the
    // removed system.
    if (ChangeDispatch() != nullptr)
    {
        ChangeDispatch()->UnregisterSystem(gHasChangedDeprecatedSystem);
        ChangeDispatch()->SetHasChangedDeprecatedMask(0);
    }
    gHasChangedDeprecatedSystem = -1;
    RemoveGameObjectTransformHooks();
}

// Resets the stored fields only; a transform that already has a block keeps its slot's live pose
// until something writes the slot.
void Transform::Reset()
{
    Super::Reset();
    m_LocalRotation = Quaternionf::identity();
    m_LocalPosition = Vector3f::zero;
    m_LocalScale = Vector3f::one;
}

void Transform::ResetReplacement()
{
}

void Transform::MainThreadCleanup()
{
    // A root leaves its scene's root list first. The block is destroyed only when this transform
    // heads it (slot 0, and the slot still names it); a transform inside another root's block only
    // drops its accessors.
    if (m_Father == nullptr)
        LeaveSceneRoots();
    if (m_Hierarchy != nullptr && m_Index == 0 && m_Hierarchy->transforms[0] == this)
        TransformInternal::DestroyTransformHierarchy(m_Hierarchy);
    m_Hierarchy = nullptr;
    m_Index = kNoSlot;
    Super::MainThreadCleanup();
}

void Transform::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Without a block the whole tree is rebuilt from the loaded links, which also checks them.
    // With a block, only a default load copies the stored pose into the slot again, marks it and
    // queues it; other modes keep the live slot.
    if (m_Hierarchy == nullptr)
        RebuildTransformHierarchy();
    else if (mode == kDefaultAwakeFromLoad)
    {
        ApplySerializedToRuntimeData();
        MarkChanged(GetScaleChangeMask(*m_Hierarchy));
        QueueChanges();
    }
    // A transform not yet in a root list joins the scene being integrated, or else the active
    // scene; JoinSceneAsRoot skips transforms with a parent and persistent ones.
    if (!m_SceneRootNode.IsInList() && s_SceneHooks != nullptr)
    {
        PlenxScene* scene = s_SceneHooks->getIntegratingScene();
        JoinSceneAsRoot(scene != nullptr ? scene : s_SceneHooks->getActiveScene());
    }
}

void Transform::JoinSceneAsRoot(PlenxScene* scene)
{
    if (m_Father == nullptr && scene != nullptr && !IsPersistent())
        JoinSceneRoots(*scene);
}

void Transform::JoinSceneRoots(PlenxScene& scene)
{
    if (s_SceneHooks != nullptr)
        s_SceneHooks->addRootToScene(scene, *this);
}

void Transform::LeaveSceneRoots()
{
    m_SceneRootNode.RemoveFromList();
    m_Scene = nullptr;
}

void SetTransformSceneHooks(const TransformSceneHooks* hooks)
{
    s_SceneHooks = hooks;
}

// ---- Storage ---------------------------------------------------------------------------------

void Transform::QueueChanges()
{
    // Hands this transform's whole block, not only its slot, to the change dispatch; m_Hierarchy
    // must be set.
    if (ChangeDispatch() != nullptr)
        ChangeDispatch()->QueueTransformChangeIfHasChanged(*m_Hierarchy);
}

void Transform::MarkChanged(std::uint64_t mask)
{
    // Sets the mask's bits on this slot only; queueing is a separate step, and the
    // WithoutNotification setters leave it out.
    TransformInternal::OnTransformChangedMask(GetTransformAccess(), mask);
}

void Transform::EnsureTransformHierarchyExists()
{
    if (m_Hierarchy == nullptr)
        RebuildTransformHierarchy();
}

void Transform::ValidateLoadedTreeLinks()
{
    // Parent links: Brent's cycle search, bounded by the links themselves.
    {
        Transform* power = this;
        Transform* tortoise = this;
        Transform* hare = m_Father;
        std::size_t lam = 1, limit = 1;
        // Trace for this transform A whose father is B, and B's father is A: hare B, lam 1 equals
        // limit 1, so the tortoise becomes B and limit 2; the hare moves to A (lam 1), then to B
        // (lam 2), which equals the tortoise, so the loop stops with a non-null hare. A chain that
        // ends at a root stops on a null hare instead.
        while (hare != nullptr && hare != tortoise)
        {
            if (lam == limit)
            {
                tortoise = hare;
                limit *= 2;
                lam = 0;
            }
            hare = hare->m_Father;
            ++lam;
        }
        (void)power;
        // The walk ends on a non-null hare only when a transform repeats, so a parent cycle lies
        // on this transform's ancestor chain.
        if (hare != nullptr)
        {
            // Cut the cycle at this transform: it becomes the root of its tree.
            DebugStringToFile("Transform hierarchy has a cycle in its parent links; the link to the parent is removed",
                              0, __FILE__, __LINE__, kLogFlagError, GetInstanceID());
            // The father's children list drops this transform too, so both link directions agree.
            Transform* father = m_Father;
            if (father != nullptr)
            {
                TransformComList::iterator it = father->Find(this);
                if (it != father->m_Children.end())
                    father->m_Children.erase(it);
            }
            m_Father = nullptr;
        }
    }

    // Child links from the root down: every transform is reached once, through the parent it
    // names. Visited transforms carry the temporary mark, cleared again afterwards.
    Transform* root = this;
    // With any cycle cut, this upward walk ends at a root.
    while (root->m_Father != nullptr)
        root = root->m_Father;
    dynamic_array<Transform*> visited(kMemTempAlloc);
    dynamic_array<Transform*> stack(kMemTempAlloc);
    root->SetTemporaryMark(true);
    visited.push_back(root);
    stack.push_back(root);
    while (!stack.empty())
    {
        Transform* parent = stack.back();
        stack.pop_back();
        // The index advances only past a kept child; after an erase the next child has moved into
        // position i.
        for (std::size_t i = 0; i < parent->m_Children.size();)
        {
            Transform* child = parent->m_Children[i];
            // A child is kept only if it names this parent back and was not reached before. A null
            // entry, a child owned by another parent, or a second listing of the same child, under
            // this or another parent, is logged and erased.
            if (child != nullptr && child->m_Father == parent && !child->GetTemporaryMark())
            {
                child->SetTemporaryMark(true);
                visited.push_back(child);
                stack.push_back(child);
                ++i;
                continue;
            }
            DebugStringToFile("Transform hierarchy lists a child that has another parent or is listed twice; the "
                              "link is removed",
                              0, __FILE__, __LINE__, kLogFlagError,
                              child != nullptr ? child->GetInstanceID() : parent->GetInstanceID());
            parent->m_Children.erase(parent->m_Children.begin() + i);
        }
    }
    // Every visited transform has its mark cleared, so a later validation starts clean.
    for (Transform* transform : visited)
        transform->SetTemporaryMark(false);
}

void Transform::InitializeTransformSlot(TransformHierarchy& hierarchy, std::int32_t slot, std::int32_t parent)
{
    // Points this transform at a slot of the new block and fills it. A transform that already had
    // a slot elsewhere copies its live pose, type and change bits from there, so a subtree merged
    // into a larger tree keeps its runtime state; the old block must still be alive at this point.
    TransformHierarchy* old = m_Hierarchy;
    const std::int32_t oldSlot = static_cast<std::int32_t>(m_Index);
    m_Hierarchy = &hierarchy;
    m_Index = static_cast<std::uint32_t>(slot);
    hierarchy.parentIndex[slot] = parent;
    hierarchy.transforms[slot] = this;
    if (old != nullptr)
    {
        hierarchy.localTRS[slot] = old->localTRS[oldSlot];
        hierarchy.transformType[slot] = old->transformType[oldSlot];
        hierarchy.systemChanged[slot] = old->systemChanged[oldSlot];
        hierarchy.systemInterested[slot] = old->systemInterested[oldSlot];
        hierarchy.hierarchySystemInterested[slot] = old->hierarchySystemInterested[oldSlot];
    }
    else
    {
        // A transform without a previous slot is filled from its stored fields and starts with the
        // has-changed bit both set and watched.
        TransformInternal::InitLocalTRS(GetTransformAccess(), m_LocalPosition, NormalizeTransformRotation(m_LocalRotation),
                                        m_LocalScale);
        hierarchy.systemChanged[slot] = SystemBit(gHasChangedDeprecatedSystem);
        hierarchy.systemInterested[slot] = SystemBit(gHasChangedDeprecatedSystem);
        hierarchy.hierarchySystemInterested[slot] = 0;
        // Only fresh slots set up the rect transform's bits here; copied slots already carry them
        // in their interest masks.
        RegisterChangeSystemInterests();
    }
    // The block-wide changed mask is the OR of its slots' bits, kept current as each slot is
    // filled.
    hierarchy.combinedSystemChanged |= hierarchy.systemChanged[slot];
}

void Transform::InitializeTransformHierarchy(TransformHierarchy& hierarchy)
{
    // Depth-first preorder with an explicit stack: a loaded scene may nest deeper than the
    // thread's stack would allow a recursion to go.
    struct Frame
    {
        Transform* transform;
        std::int32_t slot;
        std::size_t nextChild;
    };
    dynamic_array<Frame> stack(kMemTempAlloc);
    std::int32_t counter = 0;
    InitializeTransformSlot(hierarchy, counter, -1);
    stack.push_back(Frame{this, counter++, 0});
    while (!stack.empty())
    {
        // frame refers into the stack, so its slot is read into parent before push_back can
        // reallocate the array; nothing reads frame after the push.
        Frame& frame = stack.back();
        if (frame.nextChild < frame.transform->m_Children.size())
        {
            Transform* child = frame.transform->m_Children[frame.nextChild++];
            const std::int32_t parent = frame.slot;
            child->InitializeTransformSlot(hierarchy, counter, parent);
            stack.push_back(Frame{child, counter++, 0});
            continue;
        }
        // Once every descendant is numbered, counter is one past the subtree's last slot. A root
        // with two childless children: A takes slot 1 and closes with 2 - 1 = 1, B takes slot 2
        // with 3 - 2 = 1, and the root closes with 3 - 0 = 3, counting itself.
        hierarchy.deepChildCount[frame.slot] = static_cast<std::uint32_t>(counter - frame.slot);
        stack.pop_back();
    }
}

void Transform::RebuildTransformHierarchy()
{
    // Links are checked first, so the count and the walks below see a tree without cycles or
    // duplicate children.
    ValidateLoadedTreeLinks();
    Transform& root = GetRoot();
    TransformHierarchy* old = root.m_Hierarchy;
    const std::uint32_t count = static_cast<std::uint32_t>(root.CountNodesDeep());
    // The new block is created for exactly the tree's transform count; later growth goes through
    // SetHierarchyCapacity.
    TransformHierarchy* hierarchy = TransformInternal::CreateTransformHierarchy(count, root.GetMemoryLabel());
    TransformInternal::AllocateTransformThread(*hierarchy, count);

    // Transforms of other blocks (a subtree loaded under an existing tree) keep their
    // slots' data; blocks whose root leaves them are freed once everything is copied.
    dynamic_array<TransformHierarchy*> oldBlocks(kMemTempAlloc);
    {
        dynamic_array<Transform*> stack(kMemTempAlloc);
        stack.push_back(&root);
        while (!stack.empty())
        {
            Transform* t = stack.back();
            stack.pop_back();
            // A block is collected only when its root transform lies in this tree; blocks headed
            // by transforms outside it are not freed here.
            if (t->m_Hierarchy != nullptr && t->m_Index == 0 && t->m_Hierarchy->transforms[0] == t)
                oldBlocks.push_back(t->m_Hierarchy);
            for (std::size_t i = 0; i < t->m_Children.size(); ++i)
                stack.push_back(t->m_Children[i]);
        }
    }
    (void)old;
    root.InitializeTransformHierarchy(*hierarchy);

    // QueueChanges reads m_Hierarchy, which now names the new block because this transform was
    // given a slot in it.
    QueueChanges();
    for (TransformHierarchy* block : oldBlocks)
        TransformInternal::DestroyTransformHierarchy(block);
    // Every transform's slot moved, so the whole tree is reported with the moved interest.
    if (HierarchyDispatch() != nullptr)
        HierarchyDispatch()->DispatchSelfAndAllChildren(TransformAccess{hierarchy, 0},
                                                       TransformHierarchyChangeDispatch::kHierarchyMovedInterest);
}

void Transform::RegisterChangeSystemInterests()
{
    // Only rect transforms watch the rect transform's systems, which it registers itself.
    if (gRectTransformGlobalTChangeSystem < 0)
        return;
    const bool wanted = IsDerivedFrom(TypeOf<UI::RectTransform>());
    const std::uint64_t bit = SystemBit(gRectTransformGlobalTChangeSystem);
    std::uint64_t& interested = m_Hierarchy->systemInterested[m_Index];
    // Nothing changes when the slot's rect bit already matches whether this transform is a rect
    // transform.
    if (((interested & bit) != 0) == wanted)
        return;
    // The dispatch refreshes the block's TRS change masks before any interest bit is changed.
    if (ChangeDispatch() != nullptr)
        ChangeDispatch()->InitTransformHierarchyTRSChangedMasks(*m_Hierarchy);
    std::uint32_t& hierarchyInterested = m_Hierarchy->hierarchySystemInterested[m_Index];
    const std::uint32_t hierarchyBit = HierarchySystemBit(gRectTransformParentHierarchyChangeSystem);
    if (wanted)
    {
        interested |= bit;
        hierarchyInterested |= hierarchyBit;
    }
    else
    {
        // Dropping interest also clears a pending change bit for that system, so it is not
        // reported a change on a slot it no longer watches.
        interested &= ~bit;
        m_Hierarchy->systemChanged[m_Index] &= ~bit;
        hierarchyInterested &= ~hierarchyBit;
    }
}

void Transform::UpdateTransformAccessors(TransformHierarchy& hierarchy, std::int32_t slot)
{
    // Walks the deepChildCount[slot] slots of a subtree along the nextIndex thread, pointing each
    // transform at this block and slot and recomputing its parent slot from its father's m_Index.
    // A father inside the subtree must come before its children on the thread, and one outside
    // must already hold its slot in this block; slot 0 and parentless transforms get -1.
    std::int32_t s = slot;
    for (std::uint32_t i = 0, n = hierarchy.deepChildCount[slot]; i < n; ++i, s = hierarchy.nextIndex[s])
    {
        Transform* t = hierarchy.transforms[s];
        t->m_Hierarchy = &hierarchy;
        t->m_Index = static_cast<std::uint32_t>(s);
        hierarchy.parentIndex[s] = (i == 0 && s == 0) || t->m_Father == nullptr
                                       ? -1
                                       : static_cast<std::int32_t>(t->m_Father->m_Index);
    }
}

void Transform::SetHierarchyCapacity(std::uint32_t capacity)
{
    TransformHierarchy* old = m_Hierarchy;
    // Same capacity: no copy, and accessors stay valid.
    if (capacity == old->capacity)
        return;
    TransformHierarchy* hierarchy = TransformInternal::CreateTransformHierarchy(capacity, GetRoot().GetMemoryLabel());
    // The whole block is copied from slot 0, every transform in it is repointed, and only then is
    // the old block freed; the dispatchers see the tree as moved because each transform's accessor
    // changed.
    TransformInternal::CopyTransformSubhierarchy(*old, 0, *hierarchy, 0, 0, 0, false);
    UpdateTransformAccessors(*hierarchy, 0);
    TransformInternal::DestroyTransformHierarchy(old);
    if (ChangeDispatch() != nullptr)
        ChangeDispatch()->QueueTransformChangeIfHasChanged(*hierarchy);
    if (HierarchyDispatch() != nullptr)
        HierarchyDispatch()->DispatchSelfAndAllChildren(TransformAccess{hierarchy, 0},
                                                       TransformHierarchyChangeDispatch::kHierarchyMovedInterest);
}

void Transform::EnsureCapacityIncrease(std::uint32_t count)
{
    // Grows to twice what is needed: 10 transforms plus 5 new against capacity 12 needs 15 and
    // reallocates to 30; against capacity 16 nothing happens.
    const std::uint32_t needed = GetHierarchyCount() + count;
    if (GetHierarchyCapacity() < needed)
        SetHierarchyCapacity(2 * needed);
}

void Transform::ApplySerializedToRuntimeData()
{
    // Copies the stored fields into the slot without marking or queueing; AwakeFromLoad marks and
    // queues afterwards.
    TransformInternal::InitLocalTRS(GetTransformAccess(), m_LocalPosition, NormalizeTransformRotation(m_LocalRotation),
                                    m_LocalScale);
}

void Transform::ApplyRuntimeToSerializedData()
{
    // The slot's live pose overwrites the stored fields, as Transfer does before writing.
    m_LocalPosition = ::GetLocalPosition(GetTransformAccess());
    m_LocalRotation = ::GetLocalRotation(GetTransformAccess());
    m_LocalScale = ::GetLocalScale(GetTransformAccess());
}

bool Transform::GetHasChangedDeprecated() const
{
    // Reads only this slot's bit; with the has-changed system unregistered the mask is 0 and the
    // result is always false.
    return (m_Hierarchy->systemChanged[m_Index] & SystemBit(gHasChangedDeprecatedSystem)) != 0;
}

void Transform::SetHasChangedDeprecated(bool changed)
{
    TransformInternal::SetSelfTransformHasChanged_Deprecated(GetTransformAccess(), SystemBit(gHasChangedDeprecatedSystem),
                                                             changed);
}

// ---- Tree --------------------------------------------------------------------------------------

int Transform::GetSiblingIndex() const
{
    // A root, or a transform its father does not list, reports 0, the same as a first child.
    if (m_Father == nullptr)
        return 0;
    const TransformComList& siblings = m_Father->m_Children;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i] == this)
            return static_cast<int>(i);
    return 0;
}

Transform::TransformComList::iterator Transform::Find(const Transform* child)
{
    for (TransformComList::iterator it = m_Children.begin(); it != m_Children.end(); ++it)
        if (*it == child)
            return it;
    return m_Children.end();
}

std::int32_t Transform::FindLastChildIndex() const
{
    // Follows the last child down to the deepest last descendant and returns its slot; SetParent
    // and SetSiblingIndexInternal insert after it so a subtree follows all existing descendants on
    // the thread. A childless transform gives its own slot.
    const Transform* t = this;
    while (!t->m_Children.empty())
        t = t->m_Children.back();
    return static_cast<std::int32_t>(t->m_Index);
}

PlenxScene* Transform::GetScene() const
{
    const Transform* t = this;
    // A transform in a root list answers from its own m_Scene; any other walks to its root and
    // asks it, getting null when that root is in no scene.
    if (!m_SceneRootNode.IsInList())
        while (t->m_Father != nullptr)
            t = t->m_Father;
    return t->m_SceneRootNode.IsInList() ? t->m_Scene : nullptr;
}

Transform& Transform::GetRoot()
{
    Transform* t = this;
    while (t->m_Father != nullptr)
        t = t->m_Father;
    return *t;
}

bool Transform::IsChildOrSameTransform(const Transform& transform, const Transform& inParent)
{
    // Also true when both are the same transform; SetParent uses this to refuse moving a transform
    // under itself or its own descendant.
    for (const Transform* t = &transform; t != nullptr; t = t->m_Father)
        if (t == &inParent)
            return true;
    return false;
}

int Transform::GetTransformDepth(const Transform& transform)
{
    // A root has depth 0 and its child 1.
    int depth = 0;
    for (const Transform* t = transform.m_Father; t != nullptr; t = t->m_Father)
        ++depth;
    return depth;
}

int Transform::CountNodesDeep() const
{
    // Counts this transform and all its descendants; pop order does not matter for a count.
    int count = 0;
    dynamic_array<const Transform*> stack(kMemTempAlloc);
    stack.push_back(this);
    while (!stack.empty())
    {
        const Transform* t = stack.back();
        stack.pop_back();
        ++count;
        for (std::size_t i = 0; i < t->m_Children.size(); ++i)
            stack.push_back(t->m_Children[i]);
    }
    return count;
}

void Transform::BroadcastMessageAny(const MessageIdentifier& message, MessageData& data)
{
    // Preorder in sibling order without recursion; deep trees stay off the thread's stack.
    struct Frame
    {
        Transform* transform;
        std::size_t nextChild;
    };
    dynamic_array<Frame> stack(kMemTempAlloc);
    // This transform's game object is messaged before any descendant; transforms without a game
    // object are skipped, but their children are still visited.
    if (GameObject* go = GetGameObjectPtr())
        go->SendMessageAny(message, data);
    stack.push_back(Frame{this, 0});
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        if (frame.nextChild >= frame.transform->m_Children.size())
        {
            stack.pop_back();
            continue;
        }
        // frame is read and advanced before push_back, which may reallocate the stack and leave
        // the reference dangling.
        Transform* child = frame.transform->m_Children[frame.nextChild++];
        if (GameObject* go = child->GetGameObjectPtr())
            go->SendMessageAny(message, data);
        stack.push_back(Frame{child, 0});
    }
}

void Transform::SendTransformChildrenChanged()
{
    SendToGameObject(m_Father, kTransformChildrenChanged);
}

void Transform::SendTransformParentChanged()
{
    // The game object is told first, then this transform and every descendant get the script
    // message.
    if (GameObject* go = GetGameObjectPtr())
        go->TransformParentHasChanged();
    MessageData data;
    BroadcastMessageAny(kTransformParentChanged, data);
}

bool Transform::SetParent(Transform* newParent, SetParentOption option)
{
    Transform* oldParent = m_Father;
    // Setting the same parent again succeeds with no messages and no slot work.
    if (newParent == oldParent)
        return true;
    // Refused silently when either game object is being destroyed, and with a logged error while
    // the old or new parent's game object is activating.
    if (IsBeingDestroyed(this) || IsBeingDestroyed(newParent))
        return false;
    if (IsBeingActivated(oldParent) || IsBeingActivated(newParent))
    {
        DebugStringToFile("Cannot change GameObject hierarchy while activating or deactivating the parent.", 0, __FILE__,
                          __LINE__, kLogFlagError, GetInstanceID());
        return false;
    }
    // Moving under itself or one of its descendants would form a cycle; refused silently.
    if (newParent != nullptr && IsChildOrSameTransform(*newParent, *this))
        return false;

    // Both sides need a block before slots can move; this may build one from the loaded links.
    EnsureTransformHierarchyExists();
    if (newParent != nullptr)
        newParent->EnsureTransformHierarchyExists();

    {
        MessageData data;
        // The before-change message reaches this transform and its descendants while the old links
        // are still in place.
        BroadcastMessageAny(kBeforeTransformParentChanged, data);
    }

    // With kKeepWorldPose the world pose is captured now and written back after the move, so the
    // transform stays put while its local values change; without it the local values stay and the
    // world pose follows the new parent.
    const bool keepWorld = (option & kKeepWorldPose) != 0;
    Vector3f worldPosition;
    Quaternionf worldRotation;
    Matrix3x3f worldScale;
    if (keepWorld)
    {
        GetPositionAndRotation(worldPosition, worldRotation);
        worldScale = GetWorldScale();
    }
    // Only an object of exactly the rect transform type refreshes its rect and captures its world
    // position and size, which are restored after a kept-world move.
    UI::RectTransform* rect = GetType() == TypeOf<UI::RectTransform>() ? static_cast<UI::RectTransform*>(this) : nullptr;
    Vector3f rectWorldPosition;
    Vector2f rectSize;
    if (rect != nullptr)
    {
        rect->UpdateIfTransformDispatchIsDirty();
        if (rect->IsRectDirty())
            rect->UpdatePosAndRectRecursive(false);
        rect->GetWorldSpace(rectWorldPosition, rectSize);
    }

    if (oldParent != nullptr)
    {
        TransformComList::iterator it = oldParent->Find(this);
        if (it != oldParent->m_Children.end())
            oldParent->m_Children.erase(it);
    }

    std::int32_t insertAfter = -1;
    if (newParent != nullptr)
    {
        // A move within one block needs no room; a move into another block grows the target first
        // to twice what the merged tree needs. Example: a parent block holding 20 with capacity 24
        // receives a subtree of 6, needs 26 and grows to 52.
        if (oldParent == nullptr || oldParent->m_Hierarchy != newParent->m_Hierarchy)
        {
            const std::uint32_t needed = newParent->GetHierarchyCount() + m_Hierarchy->deepChildCount[m_Index];
            if (newParent->GetHierarchyCapacity() < needed)
                newParent->SetHierarchyCapacity(2 * needed);
        }
        // Taken before this transform joins the children list, and after the old parent dropped
        // it, so even when the new parent is an ancestor the walk cannot end inside the moved
        // subtree.
        insertAfter = newParent->FindLastChildIndex();
        newParent->m_Children.push_back(this);
    }
    m_Father = newParent;

    TransformHierarchy* old = m_Hierarchy;
    const std::int32_t index = static_cast<std::int32_t>(m_Index);
    // n counts the subtree's transforms and last is its final slot on the thread; both are read
    // from the old block before anything moves.
    const std::int32_t n = static_cast<std::int32_t>(old->deepChildCount[index]);
    const std::int32_t last = TransformInternal::FindLastSubtreeSlot(*old, index);
    const std::int32_t oldParentSlot = oldParent != nullptr ? static_cast<std::int32_t>(oldParent->m_Index) : -1;
    std::uint32_t hierarchyInterest = TransformHierarchyChangeDispatch::kParentChangedInterest |
                                      TransformHierarchyChangeDispatch::kHierarchyMovedInterest;
    const std::uint64_t interestMask = SystemBit(gRectTransformGlobalTChangeSystem) | SystemBit(gHasChangedDeprecatedSystem);
    const std::uint32_t hierarchyInterestMask = HierarchySystemBit(gRectTransformParentHierarchyChangeSystem);

    if (oldParent != nullptr && newParent != nullptr && oldParent->m_Hierarchy == newParent->m_Hierarchy)
    {
        // Same block: the subtree's slots are unthreaded and relinked after insertAfter, and both
        // ancestor chains' deep counts shift by n; no slot data moves, so only the parent-changed
        // interest is reported.
        TransformInternal::DetachTransformThread(*old, index, last);
        TransformInternal::UpdateDeepChildCountUpwards(*old, oldParentSlot, -n);
        TransformInternal::InsertTransformThreadAfter(*old, insertAfter, index, last);
        TransformInternal::UpdateDeepChildCountUpwards(*old, static_cast<std::int32_t>(newParent->m_Index), n);
        UpdateTransformAccessors(*old, index);
        hierarchyInterest = TransformHierarchyChangeDispatch::kParentChangedInterest;
    }
    else if (newParent != nullptr)
    {
        // Another block: the subtree is added to the new parent's block and linked in first, then
        // removed from the old one; with no old parent the old block is destroyed whole instead of
        // having slots freed.
        TransformHierarchy& target = *newParent->m_Hierarchy;
        std::int32_t first = -1, lastNew = -1;
        TransformInternal::AddTransformSubhierarchy(*old, index, target, first, lastNew, interestMask, 0,
                                                    hierarchyInterestMask, false);
        TransformInternal::InsertTransformThreadAfter(target, insertAfter, first, lastNew);
        TransformInternal::UpdateDeepChildCountUpwards(target, static_cast<std::int32_t>(newParent->m_Index), n);
        // The parent's slot must be current before the moved slots read it.
        UpdateTransformAccessors(target, first);
        if (oldParent != nullptr)
        {
            TransformInternal::DetachTransformThread(*old, index, last);
            TransformInternal::UpdateDeepChildCountUpwards(*old, oldParentSlot, -n);
            TransformInternal::FreeTransformThread(*old, index, last);
        }
        else
            TransformInternal::DestroyTransformHierarchy(old);
    }
    else
    {
        // No new parent: the subtree is copied into a fresh block created for its n transforms,
        // with this transform at slot 0, and its slots are freed from the old tree.
        TransformHierarchy* hierarchy = TransformInternal::CreateTransformHierarchy(static_cast<std::uint32_t>(n),
                                                                                   GetMemoryLabel());
        TransformInternal::CopyTransformSubhierarchy(*old, index, *hierarchy, interestMask, 0, hierarchyInterestMask,
                                                     false);
        TransformInternal::DetachTransformThread(*old, index, last);
        TransformInternal::FreeTransformThread(*old, index, last);
        TransformInternal::UpdateDeepChildCountUpwards(*old, oldParentSlot, -n);
        UpdateTransformAccessors(*hierarchy, 0);
    }

    if (ChangeDispatch() != nullptr)
    {
        // This slot is marked for global position, rotation and scale and for the parent change,
        // since its world pose can change even when its local values did not.
        MarkChanged(ChangeDispatch()->GetChangeMaskForInterest(
            TransformChangeDispatch::kGlobalPositionInterest | TransformChangeDispatch::kGlobalRotationInterest |
            TransformChangeDispatch::kGlobalScaleInterest | TransformChangeDispatch::kParentChangeInterest));
        QueueChanges();
    }
    if (keepWorld)
    {
        // The captured world position, rotation and scale become new local values under the new
        // parent, and a rect transform then restores its captured world position and size.
        SetGlobalMatrixLossy(GetTransformAccess(), worldPosition, worldRotation, worldScale);
        if (rect != nullptr)
            rect->SetWorldSpace(rectWorldPosition, rectSize, true);
    }
    // Queued again because restoring the world pose can change the slot after the first queueing.
    QueueChanges();

    // The moved subtree, then both parents' ancestor chains, hear of the change before scripts get
    // their messages.
    if (HierarchyDispatch() != nullptr)
        HierarchyDispatch()->DispatchSelfAndAllChildren(GetTransformAccess(), hierarchyInterest);
    DispatchSelfAndParents(oldParent, TransformHierarchyChangeDispatch::kChildrenChangedInterest);
    DispatchSelfAndParents(newParent, TransformHierarchyChangeDispatch::kChildrenChangedInterest);

    SendTransformParentChanged();
    SendToGameObject(oldParent, kTransformChildrenChanged);
    SendToGameObject(newParent, kTransformChildrenChanged);

    // A former root leaves its scene's root list; a transform that becomes a root joins the old
    // parent's scene, or the active scene when the old parent is in none.
    if (oldParent == nullptr)
        LeaveSceneRoots();
    else if (newParent == nullptr)
    {
        PlenxScene* scene = oldParent->GetScene();
        JoinSceneAsRoot(scene != nullptr ? scene : ActiveScene());
    }
    return true;
}

void Transform::RemoveFromParent(RemoveFromParentMode mode)
{
    // With kReleaseSubtree the dispatchers first hear that the whole subtree will be destroyed.
    if (mode == kReleaseSubtree && m_Hierarchy != nullptr && HierarchyDispatch() != nullptr)
        HierarchyDispatch()->DispatchSelfAndAllChildren(GetTransformAccess(),
                                                       TransformHierarchyChangeDispatch::kWillBeDestroyedInterest);
    Transform* parent = m_Father;
    // A root has no list to leave; with kUnlinkOnly its children are still cut loose.
    if (parent == nullptr)
    {
        if (mode == kUnlinkOnly)
            UnlinkSubtreeForDestruction();
        return;
    }
    TransformComList& siblings = parent->m_Children;
    // A last child is popped without searching the list.
    if (!siblings.empty() && siblings.back() == this)
        siblings.pop_back();
    else
    {
        TransformComList::iterator it = parent->Find(this);
        if (it != siblings.end())
            siblings.erase(it);
    }
    // kUnlinkOnly hands the slots to UnlinkSubtreeForDestruction, which also gives surviving
    // children their own blocks.
    if (mode == kUnlinkOnly)
    {
        UnlinkSubtreeForDestruction();
        return;
    }
    // Otherwise the subtree's slots are unthreaded and freed from the shared block, and the old
    // parent's ancestors lose n from their deep counts.
    if (m_Hierarchy == nullptr)
        return;
    TransformHierarchy& h = *m_Hierarchy;
    const std::int32_t index = static_cast<std::int32_t>(m_Index);
    const std::int32_t n = static_cast<std::int32_t>(h.deepChildCount[index]);
    const std::int32_t last = TransformInternal::FindLastSubtreeSlot(h, index);
    TransformInternal::DetachTransformThread(h, index, last);
    TransformInternal::FreeTransformThread(h, index, last);
    TransformInternal::UpdateDeepChildCountUpwards(h, static_cast<std::int32_t>(parent->m_Index), -n);
    DispatchSelfAndParents(parent, TransformHierarchyChangeDispatch::kChildrenChangedInterest);
    SendToGameObject(parent, kTransformChildrenChanged);
}

void Transform::UnlinkSubtreeForDestruction()
{
    // This transform goes away with its children: nothing may keep reaching them through
    // this transform or through the slots of a block once their memory is released.
    // Children that are not being destroyed become roots with their own block and keep
    // their live pose.
    TransformHierarchy* old = m_Hierarchy;
    dynamic_array<Transform*> survivors(kMemTempAlloc);
    for (std::size_t i = 0; i < m_Children.size(); ++i)
    {
        Transform* child = m_Children[i];
        if (child == nullptr)
            continue;
        const GameObject* go = child->GetGameObjectPtr();
        // A child survives only if it has a game object that is not being destroyed; every child,
        // surviving or not, loses its father link here.
        if (go != nullptr && !go->IsDestroying())
            survivors.push_back(child);
        child->m_Father = nullptr;
    }
    m_Children.clear();
    if (old != nullptr)
    {
        for (Transform* child : survivors)
        {
            // Only survivors still in this block are copied; each gets a fresh block holding its
            // subtree from slot 0, and its transforms are repointed there.
            if (child->m_Hierarchy != old)
                continue;
            const std::int32_t slot = static_cast<std::int32_t>(child->m_Index);
            TransformHierarchy* block =
                TransformInternal::CreateTransformHierarchy(old->deepChildCount[slot], child->GetMemoryLabel());
            TransformInternal::CopyTransformSubhierarchy(*old, slot, *block, 0, 0, 0, false);
            UpdateTransformAccessors(*block, 0);
            if (ChangeDispatch() != nullptr)
                ChangeDispatch()->QueueTransformChangeIfHasChanged(*block);
        }
        const std::int32_t index = static_cast<std::int32_t>(m_Index);
        const std::int32_t last = TransformInternal::FindLastSubtreeSlot(*old, index);
        for (std::int32_t s = index;; s = old->nextIndex[s])
        {
            Transform* t = old->transforms[s];
            // Survivors and their descendants were repointed above, so this check passes them by;
            // every other transform of the subtree is left without a block, and each slot's
            // transform entry is cleared.
            if (t != nullptr && t->m_Hierarchy == old && t->m_Index == static_cast<std::uint32_t>(s))
            {
                t->m_Hierarchy = nullptr;
                t->m_Index = kNoSlot;
            }
            old->transforms[s] = nullptr;
            if (s == last)
                break;
        }
        // At slot 0 this transform headed the block, which is destroyed whole; otherwise the
        // subtree's slots are unthreaded and freed and its ancestors lose n, which is read before
        // the detach.
        if (index == 0)
            TransformInternal::DestroyTransformHierarchy(old);
        else
        {
            const std::int32_t n = static_cast<std::int32_t>(old->deepChildCount[index]);
            const std::int32_t parentSlot = old->parentIndex[index];
            TransformInternal::DetachTransformThread(*old, index, last);
            TransformInternal::FreeTransformThread(*old, index, last);
            TransformInternal::UpdateDeepChildCountUpwards(*old, parentSlot, -n);
        }
    }
    // Survivors that had no slot get a block built now; every survivor joins the active scene as a
    // root.
    for (Transform* child : survivors)
    {
        if (child->m_Hierarchy == nullptr)
            child->RebuildTransformHierarchy();
        child->JoinSceneAsRoot(ActiveScene());
    }
}

void Transform::SetSiblingIndexInternal(int index, bool notify)
{
    Transform* parent = m_Father;
    if (parent == nullptr)
        return;
    TransformComList& siblings = parent->m_Children;
    // Already at the requested position: nothing moves and no message is sent.
    if (index >= 0 && static_cast<std::size_t>(index) < siblings.size() && siblings[index] == this)
        return;
    // The position is clamped to the last place: with three siblings 7 becomes 2, and a negative
    // index turns into a huge unsigned value that also becomes 2.
    const std::size_t target = std::min<std::size_t>(static_cast<unsigned>(index), siblings.size() - 1);
    TransformComList::iterator it = parent->Find(this);
    if (it != siblings.end())
        siblings.erase(it);
    // Siblings A, B, C with this as C and index 0 become C, A, B.
    siblings.insert(siblings.begin() + target, ImmediatePtr<Transform>(this));

    if (m_Hierarchy != nullptr)
    {
        TransformHierarchy& h = *m_Hierarchy;
        const std::int32_t slot = static_cast<std::int32_t>(m_Index);
        const std::int32_t last = TransformInternal::FindLastSubtreeSlot(h, slot);
        TransformInternal::DetachTransformThread(h, slot, last);
        // The subtree is relinked after the parent's own slot when it comes first, or else after
        // the previous sibling's last descendant, so the thread keeps sibling order.
        const std::int32_t after =
            target == 0 ? static_cast<std::int32_t>(parent->m_Index) : siblings[target - 1]->FindLastChildIndex();
        TransformInternal::InsertTransformThreadAfter(h, after, slot, last);
    }
    // With notify false only the links and the thread change; no bits are marked and no message
    // goes out.
    if (!notify)
        return;
    DispatchSelfAndParents(parent, TransformHierarchyChangeDispatch::kChildrenChangedInterest);
    if (m_Hierarchy != nullptr && ChangeDispatch() != nullptr)
    {
        MarkChanged(ChangeDispatch()->GetChangeMaskForInterest(TransformChangeDispatch::kSiblingOrderInterest));
        QueueChanges();
    }
    SendToGameObject(parent, kTransformChildrenChanged);
}

// ---- Local values -------------------------------------------------------------------------

Vector3f Transform::GetLocalPosition() const
{
    return ::GetLocalPosition(GetTransformAccess());
}

Quaternionf Transform::GetLocalRotation() const
{
    return ::GetLocalRotation(GetTransformAccess());
}

Vector3f Transform::GetLocalScale() const
{
    return ::GetLocalScale(GetTransformAccess());
}

void Transform::SetLocalPosition(const Vector3f& position)
{
    // When the store reports false, no bits are marked and nothing is queued.
    if (!StoreLocalPosition(GetTransformAccess(), position))
        return;
    MarkChanged(GetPositionChangeMask(*m_Hierarchy));
    QueueChanges();
}

void Transform::SetLocalRotation(const Quaternionf& rotation)
{
    if (!StoreLocalRotation(GetTransformAccess(), rotation))
        return;
    MarkChanged(GetRotationChangeMask(*m_Hierarchy));
    QueueChanges();
}

void Transform::SetLocalScale(const Vector3f& scale)
{
    if (!StoreLocalScale(GetTransformAccess(), scale))
        return;
    MarkChanged(GetScaleChangeMask(*m_Hierarchy));
    QueueChanges();
}

void Transform::SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    const TransformAccess access = GetTransformAccess();
    const bool positionChanged = StoreLocalPosition(access, position);
    const bool rotationChanged = StoreLocalRotation(access, rotation);
    const bool scaleChanged = StoreLocalScale(access, scale);
    // One mask covers position and rotation: the rotation mask when the rotation changed, the
    // position mask when only the position did. Scale is marked on its own, and the block is
    // queued once for all three.
    if (positionChanged || rotationChanged)
        MarkChanged(rotationChanged ? GetRotationChangeMask(*m_Hierarchy) : GetPositionChangeMask(*m_Hierarchy));
    if (scaleChanged)
        MarkChanged(GetScaleChangeMask(*m_Hierarchy));
    if (positionChanged || rotationChanged || scaleChanged)
        QueueChanges();
}

void Transform::SetLocalPositionWithoutNotification(const Vector3f& position, std::uint64_t extraSystems)
{
    // extraSystems is marked together with the position mask, and only when the position actually
    // changed; queueing is left to the caller.
    if (StoreLocalPosition(GetTransformAccess(), position))
        MarkChanged(extraSystems | GetPositionChangeMask(*m_Hierarchy));
}

void Transform::SetLocalRotationWithoutNotification(const Quaternionf& rotation, std::uint64_t extraSystems)
{
    if (StoreLocalRotation(GetTransformAccess(), rotation))
        MarkChanged(extraSystems | GetRotationChangeMask(*m_Hierarchy));
}

void Transform::SetLocalScaleWithoutNotification(const Vector3f& scale, std::uint64_t extraSystems)
{
    if (StoreLocalScale(GetTransformAccess(), scale))
        MarkChanged(extraSystems | GetScaleChangeMask(*m_Hierarchy));
}

void Transform::SetLocalPositionIgnoringSpecificSystems(const Vector3f& position, std::uint64_t ignoredSystems)
{
    // Marks the position mask minus the ignored systems' bits, without queueing.
    if (StoreLocalPosition(GetTransformAccess(), position))
        MarkChanged(GetPositionChangeMask(*m_Hierarchy) & ~ignoredSystems);
}

void Transform::SetLocalEulerAngles(const Vector3f& degrees, math::RotationOrder order)
{
    SetLocalRotation(EulerDegreesToTransformRotation(degrees, order));
}

Vector3f Transform::GetLocalEulerAngles(math::RotationOrder order) const
{
    return GetLocalEuler(GetTransformAccess(), order);
}

// ---- World values ----------------------------------------------------------------------------

Vector3f Transform::GetPosition() const
{
    return CalculateGlobalPosition(GetTransformAccess());
}

Quaternionf Transform::GetRotation() const
{
    return CalculateGlobalRotation(GetTransformAccess());
}

void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    CalculateGlobalPositionAndRotation(GetTransformAccess(), position, rotation);
}

void Transform::SetPositionWithoutNotification(const Vector3f& position)
{
    Vector3f local = position;
    // Slot 0 has no parent, so the world position is already local; any other slot is converted
    // into its parent's space through a read-only access to the parent slot.
    if (m_Index != 0)
        InverseTransformPosition(TransformAccessReadOnly(m_Hierarchy, m_Hierarchy->parentIndex[m_Index]), local);
    if (StoreLocalPosition(GetTransformAccess(), local))
        MarkChanged(GetPositionChangeMask(*m_Hierarchy));
}

void Transform::SetRotationWithoutNotification(const Quaternionf& rotation)
{
    Quaternionf local = rotation;
    if (m_Index != 0)
        InverseTransformRotation(TransformAccessReadOnly(m_Hierarchy, m_Hierarchy->parentIndex[m_Index]), local);
    if (StoreLocalRotation(GetTransformAccess(), local))
        MarkChanged(GetRotationChangeMask(*m_Hierarchy));
}

void Transform::SetPositionAndRotationWithoutNotification(const Vector3f& position, const Quaternionf& rotation)
{
    Vector3f localPosition = position;
    Quaternionf localRotation = rotation;
    if (m_Index != 0)
        InverseTransformPositionAndRotation(TransformAccessReadOnly(m_Hierarchy, m_Hierarchy->parentIndex[m_Index]),
                                            localPosition, localRotation);
    const bool positionChanged = StoreLocalPosition(GetTransformAccess(), localPosition);
    const bool rotationChanged = StoreLocalRotation(GetTransformAccess(), localRotation);
    // Marking follows SetLocalTRS: one mask, the rotation's when the rotation changed.
    if (positionChanged || rotationChanged)
        MarkChanged(rotationChanged ? GetRotationChangeMask(*m_Hierarchy) : GetPositionChangeMask(*m_Hierarchy));
}

void Transform::SetPosition(const Vector3f& position)
{
    // The public world setters are the WithoutNotification forms followed by queueing the block.
    SetPositionWithoutNotification(position);
    QueueChanges();
}

void Transform::SetRotation(const Quaternionf& rotation)
{
    SetRotationWithoutNotification(rotation);
    QueueChanges();
}

void Transform::SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
    SetPositionAndRotationWithoutNotification(position, rotation);
    QueueChanges();
}

Matrix3x3f Transform::GetWorldScale() const
{
    return CalculateGlobalScale(GetTransformAccess());
}

Vector3f Transform::GetWorldScaleLossy() const
{
    const Matrix3x3f m = GetWorldScale();
    // Keeps only the diagonal of the world scale matrix; any off-diagonal part, such as skew from
    // a rotated child under non-uniform scale, is dropped.
    return Vector3f(m.Get(0, 0), m.Get(1, 1), m.Get(2, 2));
}

Matrix4x4f Transform::GetLocalToWorldMatrix() const
{
    Matrix4x4f m;
    CalculateGlobalMatrix(GetTransformAccess(), m);
    return m;
}

void Transform::GetLocalToWorldMatrix(Matrix4x4f& matrix) const
{
    CalculateGlobalMatrix(GetTransformAccess(), matrix);
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    Matrix4x4f m;
    CalculateGlobalMatrixInverse(GetTransformAccess(), m);
    // After the inversion, elements 3, 7 and 11 are set to exactly 0 and element 15 to 1, whatever
    // values the inversion left there.
    m.m_Data[3] = m.m_Data[7] = m.m_Data[11] = 0.0f;
    m.m_Data[15] = 1.0f;
    return m;
}

Matrix4x4f Transform::GetLocalToWorldMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    // Position and rotation only; scale is left out of both no-scale matrices.
    GetPositionAndRotation(position, rotation);
    Matrix4x4f m;
    m.SetTR(position, rotation);
    return m;
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    GetPositionAndRotation(position, rotation);
    Matrix4x4f m;
    m.SetTRInverse(position, rotation);
    return m;
}

std::uint32_t Transform::GetTransformType() const
{
    return TransformInternal::CalculateHierarchyTransformType(GetTransformAccess());
}

Vector3f Transform::TransformPoint(const Vector3f& point) const
{
    return ::TransformPoint(GetTransformAccess(), point);
}

Vector3f Transform::InverseTransformPoint(const Vector3f& point) const
{
    Vector3f p = point;
    InverseTransformPosition(GetTransformAccess(), p);
    return p;
}

Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
    return ::TransformDirection(GetTransformAccess(), direction);
}

Vector3f Transform::InverseTransformDirection(const Vector3f& direction) const
{
    Vector3f d = direction;
    ::InverseTransformDirection(GetTransformAccess(), d, false);
    return d;
}

Vector3f Transform::TransformVector(const Vector3f& vector) const
{
    return ::TransformVector(GetTransformAccess(), vector);
}

Vector3f Transform::InverseTransformVector(const Vector3f& vector) const
{
    Vector3f v = vector;
    ::InverseTransformVector(GetTransformAccess(), v);
    return v;
}

void Transform::RotateAround(const Vector3f& worldAxis, float radians)
{
    // Queued only when the free function reports a change.
    if (::RotateAround(GetTransformAccess(), worldAxis, radians))
        QueueChanges();
}

void Transform::RotateAroundLocal(const Vector3f& localAxis, float radians)
{
    // Axes with squared length up to 1e-5, and NaN axes, which fail the comparison, leave the
    // rotation alone. The axis is normalised, so (0, 0, 2) becomes (0, 0, 1); the new rotation
    // goes on the left of the current local one and through SetLocalRotation, which marks and
    // queues.
    const float lengthSquared = SqrMagnitude(localAxis);
    if (!(lengthSquared > 1e-5f))
        return;
    const Quaternionf j = AxisAngleToQuaternion(localAxis / std::sqrt(lengthSquared), radians);
    SetLocalRotation(j * GetLocalRotation());
}

Vector3f Transform::TransformPointWithLocalOffset(const Vector3f& worldPoint, const Vector3f& localOffset) const
{
    // Gives the position that puts the point at localOffset on worldPoint. With no rotation or
    // scale, position (1, 0, 0) and offset (0, 1, 0), TransformPoint gives (1, 1, 0), so
    // worldPoint (5, 5, 0) yields (5, 5, 0) - (1, 1, 0) + (1, 0, 0) = (5, 4, 0), from where the
    // offset lands at (5, 5, 0).
    return worldPoint - TransformPoint(localOffset) + GetPosition();
}

void Transform::SetPositionWithLocalOffset(const Vector3f& worldPoint, const Vector3f& localOffset)
{
    SetPosition(TransformPointWithLocalOffset(worldPoint, localOffset));
}

namespace
{
float LookNice(float v)
{
    // Snaps a value within 1e-5 of a whole number to it and keeps the sign: 2.999995 becomes 3 and
    // -1.000004 becomes -1. Magnitudes from 16777216 up are already whole in a float and come back
    // unchanged; magnitudes below about 1.19e-7 become 0.
    const float a = std::fabs(v);
    if (a >= 16777216.0f)
        return v;
    if (a < 1.1920929e-7f)
        return 0.0f;
    const float f = std::floor(a);
    float r = a;
    if (a - f < 1e-5f)
        r = f;
    else if (a - f > 0.99999f)
        r = f + 1.0f;
    return std::copysign(r, v);
}
} // namespace

void Transform::MakeEditorValuesLookNice()
{
    // Only local position and scale are snapped; rotation is left as it is, and changes are marked
    // but not queued.
    Vector3f p = GetLocalPosition();
    Vector3f s = GetLocalScale();
    for (int i = 0; i < 3; ++i)
    {
        p[i] = LookNice(p[i]);
        s[i] = LookNice(s[i]);
    }
    if (StoreLocalPosition(GetTransformAccess(), p))
        MarkChanged(GetPositionChangeMask(*m_Hierarchy));
    if (StoreLocalScale(GetTransformAccess(), s))
        MarkChanged(GetScaleChangeMask(*m_Hierarchy));
}

void Transform::SendTransformChangedScale()
{
    // Marks the block's scale-changed mask on this slot even though no value was stored, then
    // queues the block.
    MarkChanged(m_Hierarchy->trsChangedMasks[kScaleChangedMask]);
    QueueChanges();
}

void CopyWorldSpaceTransformDataWithoutNotifications(Transform& source, Transform& target)
{
    // Writes the source's world position, rotation and scale into the target as target-local
    // values, without queueing. Rect data goes only from a source of exactly the rect transform
    // type to a target derived from it.
    UI::RectTransform* rect =
        source.GetType() == TypeOf<UI::RectTransform>() ? static_cast<UI::RectTransform*>(&source) : nullptr;
    Vector3f rectWorldPosition;
    Vector2f rectSize;
    if (rect != nullptr)
        rect->GetWorldSpace(rectWorldPosition, rectSize);
    Vector3f position;
    Quaternionf rotation;
    source.GetPositionAndRotation(position, rotation);
    SetGlobalMatrixLossy(target.GetTransformAccess(), position, rotation, source.GetWorldScale());
    if (rect != nullptr && target.IsDerivedFrom(TypeOf<UI::RectTransform>()))
        static_cast<UI::RectTransform&>(target).SetWorldSpace(rectWorldPosition, rectSize, false);
}

void CopyWorldSpaceTransformDataWithoutNotifications(Object& source, Object& target)
{
    Transform* from = TransformOf(source);
    Transform* to = TransformOf(target);
    if (from != nullptr && to != nullptr)
        CopyWorldSpaceTransformDataWithoutNotifications(*from, *to);
}

// ---- Stored form -------------------------------------------------------------------------------

template <class TransferFunction> void Transform::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The slot holds the live pose; scripts may have moved it since the copy was taken.
    if (transfer.IsWriting() && m_Hierarchy != nullptr)
        ApplyRuntimeToSerializedData();
    transfer.Transfer(m_LocalRotation, "m_LocalRotation");
    transfer.Transfer(m_LocalPosition, "m_LocalPosition");
    transfer.Transfer(m_LocalScale, "m_LocalScale");
    CompleteTransformTransfer(transfer);
}

template <class TransferFunction> void Transform::CompleteTransformTransfer(TransferFunction& transfer)
{
    // In-memory copies transfer only the pose; the children and father links are skipped.
    if (transfer.HasFlag(kInMemoryCopy))
        return;
    transfer.Transfer(m_Children, "m_Children", kStrongReferenceMeta | kHiddenFieldMeta);
    transfer.Transfer(m_Father, "m_Father", kHiddenFieldMeta);
}

void Transform::CheckConsistency()
{
    Super::CheckConsistency();
    float* const pose[10] = {&m_LocalRotation.x, &m_LocalRotation.y, &m_LocalRotation.z, &m_LocalRotation.w,
                             &m_LocalPosition.x, &m_LocalPosition.y, &m_LocalPosition.z, &m_LocalScale.x,
                             &m_LocalScale.y,    &m_LocalScale.z};
    for (float* value : pose)
    {
        std::uint32_t bits;
        std::memcpy(&bits, value, sizeof(bits));
        // An exponent with every bit set means infinity or NaN, and such a component becomes 0.
        if ((bits & 0x7F800000u) == 0x7F800000u)
            *value = 0.0f;
    }
    const Quaternionf& q = m_LocalRotation;
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A rotation shorter than 1e-5 becomes identity, and any other is scaled to unit length, so
    // (0, 0, 0, 2) becomes (0, 0, 0, 1).
    if (length < 1e-5f)
        m_LocalRotation = Quaternionf::identity();
    else
        m_LocalRotation = Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);

    // The father must list this transform back; if it does not, this transform is appended to its
    // children.
    if (Transform* father = m_Father)
        if (father->Find(this) == father->m_Children.end())
            father->m_Children.push_back(ImmediatePtr<Transform>(this));

    // Children are pruned in place: null entries and children naming another parent are erased,
    // and later copies of a kept child are removed after it, so A, B, A becomes A, B. i advances
    // only past a kept child.
    for (std::size_t i = 0; i < m_Children.size();)
    {
        Transform* child = m_Children[i];
        if (child == nullptr)
        {
            DebugStringToFile("CheckConsistency: Transform child can't be loaded", 0, __FILE__, __LINE__,
                              kLogFlagError, GetInstanceID());
            m_Children.erase(m_Children.begin() + i);
            continue;
        }
        if (child->m_Father != this)
        {
            DebugStringToFile("CheckConsistency: Transform child has another parent", 0, __FILE__, __LINE__,
                              kLogFlagError, child->GetInstanceID());
            m_Children.erase(m_Children.begin() + i);
            continue;
        }
        bool removed = false;
        for (std::size_t j = i + 1; j < m_Children.size();)
        {
            if (m_Children[j] == child)
            {
                m_Children.erase(m_Children.begin() + j);
                removed = true;
            }
            else
                ++j;
        }
        if (removed)
            DebugStringToFile("CheckConsistency: Transform child is linked multiple times to parent; removed "
                              "extraneous links from parent",
                              0, __FILE__, __LINE__, kLogFlagError, child->GetInstanceID());
        ++i;
    }
}

PLX_IMPLEMENT_SERIALIZE(Transform)
// The rect transform's transfer calls this one first.
template void Transform::Transfer(StreamedBinaryWrite<false>& transfer);
template void Transform::Transfer(StreamedBinaryRead<false>& transfer);
template void Transform::Transfer(RemapPPtrTransfer& transfer);
template void Transform::Transfer(GenerateTypeTreeTransfer& transfer);
template void Transform::Transfer(SafeBinaryRead& transfer);
PLX_IMPLEMENT_CLASS(Transform, 4, kClassNoFlags)
