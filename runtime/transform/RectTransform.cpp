/*
 * Lays out UI rect transforms: each one derives its rectangle and local position from its parent's
 * rect and its own anchors, anchored position, size delta and pivot. Setters change a value and
 * lay the subtree out again. Getters first take in moves made through the plain Transform API,
 * which a registered change-dispatch system reports, by turning them back into anchored positions.
 * A second registered system passes on parent changes so that moved subtrees are laid out again.
 * Layout writes the local position without reporting to the rect system itself, and a rect change
 * sends OnRectTransformDimensionsChange to the game object.
 */
#include "runtime/transform/RectTransform.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/serialize/TransferNameConversions.h"
#include "runtime/transform/RectTransformAnimationBinding.h"
#include "runtime/transform/SpriteLayoutHooks.h"
#include "runtime/transform/TransformInternal.h"
#include "runtime/transform/TransformSpatial.h"

#include <algorithm>
#include <cstring>
#include <functional>

// Sent to the game object after its rect changes.
MessageIdentifier kOnRectTransformDimensionsChange("OnRectTransformDimensionsChange", MessageIdentifier::kScriptMessage);
// Broadcast when the component is being removed.
MessageIdentifier kOnRectTransformRemoved("OnRectTransformRemoved", MessageIdentifier::kScriptMessage);

namespace
{
// Null until hooks are installed; SmartReset then returns without changes.
const SpriteLayoutHooks* s_SpriteLayoutHooks = nullptr;
} // namespace

void SetSpriteLayoutHooks(const SpriteLayoutHooks* hooks)
{
    s_SpriteLayoutHooks = hooks;
}

const SpriteLayoutHooks* GetSpriteLayoutHooks()
{
    return s_SpriteLayoutHooks;
}

namespace UI
{
namespace
{
// Awake modes with any of these bits lay out without sending messages.
const std::uint32_t kAwakeSilentBits = 1 | 4 | 8;

std::uint64_t RectSystemBit()
{
    // Zero while the system is unregistered (negative), so masking with it changes nothing; e.g.
    // system 3 gives the bit value 8.
    return gRectTransformGlobalTChangeSystem >= 0 ? std::uint64_t(1) << gRectTransformGlobalTChangeSystem : 0;
}

bool CompareApproximately2(const Vector2f& a, const Vector2f& b)
{
    // Both components must match under the per-float tolerance.
    return UI::CompareApproximately(a.x, b.x) && UI::CompareApproximately(a.y, b.y);
}

RectTransform* AsRectTransform(Transform* transform)
{
    // A derivation check, so null and plain transforms give null.
    return transform != nullptr && transform->IsDerivedFrom(TypeOf<RectTransform>())
               ? static_cast<RectTransform*>(transform)
               : nullptr;
}

// The live rect transform of an instance ID, or null once it is destroyed.
RectTransform* FindRectTransform(int instanceID)
{
    Object* object = Object::IDToPointer(instanceID);
    return object != nullptr && object->IsDerivedFrom(TypeOf<RectTransform>()) ? static_cast<RectTransform*>(object)
                                                                                : nullptr;
}

int SlotDepth(TransformAccessReadOnly access)
{
    // Counts parent links up to the block's root (-1); a root slot has depth 0.
    int depth = 0;
    for (std::int32_t s = access.hierarchy->parentIndex[access.index]; s != -1; s = access.hierarchy->parentIndex[s])
        ++depth;
    return depth;
}

// A changed rect transform with its sort key computed once.
struct PendingMove
{
    TransformAccessReadOnly access;
    // Computed once per entry so the sort does not walk parent chains at each comparison.
    int depth;
};
} // namespace

bool CompareApproximately(float a, float b)
{
    // Compares the bit patterns as integers: values of the same sign are equal within 10 steps of
    // the float grid, e.g. 1.0f and the float 3 steps above it. With opposite signs only == holds,
    // so +0 equals -0.
    std::int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof(ia));
    std::memcpy(&ib, &b, sizeof(ib));
    if ((ia < 0) != (ib < 0))
        return a == b;
    const std::int64_t difference = static_cast<std::int64_t>(ia) - static_cast<std::int64_t>(ib);
    return difference >= -10 && difference <= 10;
}

bool ShouldUpdateTransformBefore(TransformAccessReadOnly a, TransformAccessReadOnly b)
{
    // Groups by block address, an arbitrary but consistent order, then puts parents before
    // children inside a block.
    if (a.hierarchy != b.hierarchy)
        return std::less<const TransformHierarchy*>()(a.hierarchy, b.hierarchy);
    return SlotDepth(a) < SlotDepth(b);
}

bool IsChildOrSameTransform(TransformAccessReadOnly a, TransformAccessReadOnly b)
{
    // True when b is a itself or one of a's ancestors in the same block, found by walking a's
    // parent chain.
    if (a.hierarchy != b.hierarchy)
        return false;
    for (std::int32_t s = a.index; s != -1; s = a.hierarchy->parentIndex[s])
        if (s == b.index)
            return true;
    return false;
}

// The rect starts dirty, so the first read lays it out.
RectTransform::RectTransform(MemLabelId label, ObjectCreationMode mode)
    : ::Transform(label, mode), m_AnchorMin(0.5f, 0.5f), m_AnchorMax(0.5f, 0.5f), m_AnchoredPosition(0.0f, 0.0f),
      m_SizeDelta(100.0f, 100.0f), m_Pivot(0.5f, 0.5f), m_RectDirty(true)
{
}

RectTransform::~RectTransform() = default;

void RectTransform::InitializeClass()
{
    // Stored data naming m_Position is read into m_AnchoredPosition.
    RegisterAllowNameConversion("RectTransform", "m_Position", "m_AnchoredPosition");
    // Each system is registered only when its dispatch exists; the parent-change system calls
    // HandleParentHierarchyChanges.
    if (TransformChangeDispatch::gTransformChangeDispatch != nullptr)
        gRectTransformGlobalTChangeSystem = TransformChangeDispatch::gTransformChangeDispatch->RegisterSystem(
            TransformChangeDispatch::kGlobalPositionInterest);
    if (TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch != nullptr)
        gRectTransformParentHierarchyChangeSystem =
            TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch->RegisterSystem(
                TransformHierarchyChangeDispatch::kParentChangedInterest, HandleParentHierarchyChanges);
    InitializeRectTransformAnimationBindingInterface();
}

void RectTransform::CleanupClass()
{
    if (TransformChangeDispatch::gTransformChangeDispatch != nullptr)
        TransformChangeDispatch::gTransformChangeDispatch->UnregisterSystem(gRectTransformGlobalTChangeSystem);
    if (TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch != nullptr)
        TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch->UnregisterSystem(
            gRectTransformParentHierarchyChangeSystem);
    // Reset to -1 so that RectSystemBit gives 0 afterwards.
    gRectTransformGlobalTChangeSystem = -1;
    gRectTransformParentHierarchyChangeSystem = -1;
    CleanupRectTransformAnimationBindingInterface();
}

// ---- Lifecycle ---------------------------------------------------------------------------------

void RectTransform::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // On activation, pending moves are taken in before the subtree is laid out.
    if ((mode & kActivateAwakeFromLoad) != 0)
        UpdateIfTransformDispatchIsDirty();
    // Messages are sent only when none of the silent bits is set.
    UpdatePosAndRectRecursive((mode & kAwakeSilentBits) == 0);
    if (mode == kActivateAwakeFromLoad || (mode & kAwakeSilentBits) == 0)
        SendReapplyDrivenProperties();
}

void RectTransform::Reset()
{
    Super::Reset();
    CommonRectTransformReset();
    // Only Reset clears the anchored position; ResetReplacement keeps it.
    m_AnchoredPosition = Vector2f(0.0f, 0.0f);
}

void RectTransform::CommonRectTransformReset()
{
    m_AnchorMin = Vector2f(0.5f, 0.5f);
    m_AnchorMax = Vector2f(0.5f, 0.5f);
    m_SizeDelta = Vector2f(100.0f, 100.0f);
    m_Pivot = Vector2f(0.5f, 0.5f);
    m_RectDirty = true;
}

void RectTransform::ResetReplacement()
{
    CommonRectTransformReset();
    SmartReset();
}

void RectTransform::SmartReset()
{
    // Sizes the rect to a sprite found by the hooks on the same game object; without a game
    // object, hooks or renderer it changes nothing.
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr)
        return;
    const SpriteLayoutHooks* sprites = GetSpriteLayoutHooks();
    Plenx::Component* renderer = sprites != nullptr ? sprites->findSpriteRenderer(*go) : nullptr;
    if (renderer == nullptr)
        return;
    SpriteLayoutData sprite;
    if (sprites->getSprite(*renderer, sprite))
    {
        // Pixels turn into units, e.g. a 200x100 pixel rect at 100 pixels per unit gives a size of
        // 2x1.
        const Vector2f size(sprite.rectWidth / sprite.pixelsPerUnit, sprite.rectHeight / sprite.pixelsPerUnit);
        if (!CompareApproximately2(m_SizeDelta, size))
        {
            UpdateIfTransformDispatchIsDirty();
            m_SizeDelta = size;
            UpdatePosAndRectRecursive(true);
        }
        // A zero size would divide by zero in the pivot below.
        if (size.x == 0.0f || size.y == 0.0f)
            return;
        // The pivot puts the origin relative to the bounds' lower-left corner, e.g. centre (0.5,
        // 0.5), extent (1, 0.5) and size (2, 1) give pivot (0.25, 0).
        const Vector2f pivot(-(sprite.boundsCenter.x - sprite.boundsExtent.x) / size.x,
                             -(sprite.boundsCenter.y - sprite.boundsExtent.y) / size.y);
        if (!CompareApproximately2(m_Pivot, pivot))
        {
            UpdateIfTransformDispatchIsDirty();
            m_Pivot = pivot;
            UpdatePosAndRectRecursive(true);
        }
    }
    else if (!CompareApproximately2(m_SizeDelta, Vector2f(1.0f, 1.0f)))
    {
        // Without a sprite the size falls back to 1x1.
        UpdateIfTransformDispatchIsDirty();
        m_SizeDelta = Vector2f(1.0f, 1.0f);
        UpdatePosAndRectRecursive(true);
    }
}

void RectTransform::Deactivate(DeactivateOperation operation)
{
    Super::Deactivate(operation);
    if (operation == kDeactivateRemovingComponent)
    {
        MessageData data;
        BroadcastMessageAny(kOnRectTransformRemoved, data);
    }
    SendReapplyDrivenProperties();
}

void RectTransform::SendReapplyDrivenProperties()
{
    // The layout scripts reapply what they drive through the managed runtime; without one
    // there is nobody to tell.
    if (GetMonoManagerPtr() == nullptr)
        return;
}

// ---- Layout ------------------------------------------------------------------------------------

Rectf RectTransform::CalculateRectInParentSpace()
{
    Rectf parentRect;
    // Without a rect transform parent the parent rect keeps its default construction.
    if (RectTransform* parent = AsRectTransform(GetParent()))
    {
        // A dirty parent is laid out first, silently, so the child reads its current rect.
        if (parent->m_RectDirty)
            parent->UpdatePosAndRectRecursive(false);
        parentRect = parent->m_Rect;
    }
    // Anchors pick points in the parent rect, and the size delta and pivot then shape the result.
    // E.g. a parent rect of (-50, -50, 100, 100), x anchors 0 to 1, anchored x 0, size delta x -20
    // and pivot x 0.5 give x -40 and width 80.
    const float lowX = m_AnchorMin.x * parentRect.width + parentRect.x;
    const float highX = m_AnchorMax.x * parentRect.width + parentRect.x;
    const float lowY = m_AnchorMin.y * parentRect.height + parentRect.y;
    const float highY = m_AnchorMax.y * parentRect.height + parentRect.y;
    return Rectf(lowX + m_AnchoredPosition.x - m_SizeDelta.x * m_Pivot.x,
                 lowY + m_AnchoredPosition.y - m_SizeDelta.y * m_Pivot.y, highX - lowX + m_SizeDelta.x,
                 highY - lowY + m_SizeDelta.y);
}

Rectf RectTransform::CalculateRectInLocalSpace()
{
    const Rectf rect = CalculateRectInParentSpace();
    // The same size, moved so the pivot sits at the origin.
    return Rectf(-m_Pivot.x * rect.width, -m_Pivot.y * rect.height, rect.width, rect.height);
}

Vector2f RectTransform::CalculateLocalPosition2()
{
    const Rectf rect = CalculateRectInParentSpace();
    // The local position is the pivot point of the parent-space rect.
    return Vector2f(rect.x + m_Pivot.x * rect.width, rect.y + m_Pivot.y * rect.height);
}

Vector3f RectTransform::CalculateLocalPosition3()
{
    EnsureTransformHierarchyExists();
    const Vector2f xy = CalculateLocalPosition2();
    // Layout drives only x and y; z comes from the stored local position.
    return Vector3f(xy.x, xy.y, GetLocalPosition().z);
}

std::uint32_t RectTransform::UpdatePosAndRect()
{
    EnsureTransformHierarchyExists();
    // Returns kPositionChanged and kRectChanged bits for this transform alone.
    std::uint32_t result = 0;
    const Rectf rect = CalculateRectInParentSpace();
    const Vector2f xy(rect.x + m_Pivot.x * rect.width, rect.y + m_Pivot.y * rect.height);
    const Vector3f stored = GetLocalPosition();
    // Written as negations so that a NaN counts as a difference.
    if (!(stored.x == xy.x) || !(stored.y == xy.y))
    {
        const TransformAccess access = GetTransformAccess();
        // The change is marked and the block queued only when the store reports that it stored
        // something.
        if (StoreLocalPosition(access, Vector3f(xy.x, xy.y, stored.z)))
        {
            // The rect transforms' own system must not see moves that the layout makes.
            TransformInternal::OnTransformChangedMask(access, GetPositionChangeMask(*access.hierarchy) & ~RectSystemBit());
            if (TransformChangeDispatch::gTransformChangeDispatch != nullptr)
                TransformChangeDispatch::gTransformChangeDispatch->QueueTransformChangeIfHasChanged(*access.hierarchy);
        }
        // Set whenever the computed position differed from the stored one.
        result |= kPositionChanged;
    }
    const Rectf local(-m_Pivot.x * rect.width, -m_Pivot.y * rect.height, rect.width, rect.height);
    if (local != m_Rect)
    {
        m_Rect = local;
        result |= kRectChanged;
    }
    // Cleared on every path, so the next read uses m_Rect.
    m_RectDirty = false;
    return result;
}

void RectTransform::UpdatePosAndRectRecursive(bool sendMessages)
{
    // Children are laid out only when this rect changed, since a pure move leaves their parent
    // rect the same.
    if ((UpdatePosAndRect() & kRectChanged) == 0)
        return;
    for (int i = 0; i < GetChildrenCount(); ++i)
        if (RectTransform* child = AsRectTransform(&GetChild(i)))
            child->UpdatePosAndRectRecursive(sendMessages);
    // Children get their messages first, so this game object's handlers see a laid-out subtree.
    if (sendMessages)
        if (GameObject* go = GetGameObjectPtr())
        {
            MessageData data;
            go->SendMessageAny(kOnRectTransformDimensionsChange, data);
        }
}

void RectTransform::UpdateIfTransformDispatchIsDirty()
{
    const TransformHierarchy* hierarchy = GetTransformHierarchy();
    const std::uint64_t bit = RectSystemBit();
    // Returns at once unless this slot carries the rect system's change bit, so a clean read costs
    // one check.
    if (hierarchy == nullptr || bit == 0 || (hierarchy->systemChanged[GetTransformHierarchyIndex()] & bit) == 0)
        return;
    TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch;
    if (dispatch == nullptr)
        return;

    // A move through a setter that leaves queueing to its caller has marked the slot
    // without queueing the block yet; the collection only visits queued blocks.
    dispatch->QueueTransformChangeIfHasChanged(*GetTransformHierarchy());
    dynamic_array<TransformAccessReadOnly> changed(kMemTempAlloc);
    // Takes and clears every changed slot the rect system has in queued blocks, not only this
    // transform's.
    dispatch->GetAndClearChangedTransforms(gRectTransformGlobalTChangeSystem, changed);
    dynamic_array<PendingMove> moves(kMemTempAlloc);
    moves.reserve(changed.size());
    for (const TransformAccessReadOnly& access : changed)
        moves.push_back(PendingMove{access, SlotDepth(access)});
    // Parents come before children in each block, so a child is worked out against its parent's
    // corrected rect.
    std::sort(moves.begin(), moves.end(), [](const PendingMove& a, const PendingMove& b) {
        return a.access.hierarchy != b.access.hierarchy
                   ? std::less<const TransformHierarchy*>()(a.access.hierarchy, b.access.hierarchy)
                   : a.depth < b.depth;
    });
    // Message handlers of earlier entries may restructure trees or destroy objects: the
    // transforms are taken from their slots before anything is laid out, and kept by
    // instance ID, so one destroyed meanwhile is passed over.
    dynamic_array<int> transforms(kMemTempAlloc);
    transforms.reserve(moves.size());
    for (const PendingMove& move : moves)
        if (RectTransform* rect = AsRectTransform(move.access.hierarchy->transforms[move.access.index]))
            transforms.push_back(rect->GetInstanceID());

    for (int instanceID : transforms)
    {
        RectTransform* rect = FindRectTransform(instanceID);
        if (rect == nullptr)
            continue;
        const Vector3f local = rect->GetLocalPosition();
        const Rectf r = rect->CalculateRectInParentSpace();
        // The move is the gap between the stored local position and where layout would put the
        // pivot; e.g. layout x 10 and stored x 15 add 5 to the anchored x.
        const Vector2f moved(local.x - (r.x + rect->m_Pivot.x * r.width), local.y - (r.y + rect->m_Pivot.y * r.height));
        const Vector2f anchored = rect->m_AnchoredPosition + moved;
        // Entries whose move is within tolerance are passed over.
        if (CompareApproximately2(anchored, rect->m_AnchoredPosition))
            continue;
        // Called again in case handlers of earlier entries have marked new moves.
        rect->UpdateIfTransformDispatchIsDirty();
        rect->m_AnchoredPosition = anchored;
        rect->UpdatePosAndRectRecursive(true);
    }
}

void RectTransform::HandleParentHierarchyChanges(const TransformAccess* accesses, unsigned count)
{
    // Entries come in depth-first order: a subtree laid out from its top needs no second
    // pass for the rect transforms below it.
    // Kept by instance ID: the messages of one layout may destroy a later entry.
    dynamic_array<int> kept(kMemTempAlloc);
    // The top of the last kept subtree; e.g. entries A, A/B and C keep A and C.
    TransformAccessReadOnly reference(nullptr, -1);
    for (unsigned i = 0; i < count; ++i)
    {
        if (reference.hierarchy != nullptr && UI::IsChildOrSameTransform(accesses[i], reference))
            continue;
        reference = accesses[i];
        if (RectTransform* rect = AsRectTransform(accesses[i].hierarchy->transforms[accesses[i].index]))
            kept.push_back(rect->GetInstanceID());
    }
    for (int instanceID : kept)
        if (RectTransform* rect = FindRectTransform(instanceID))
            rect->UpdatePosAndRectRecursive(true);
}

const Rectf& RectTransform::GetRect()
{
    // Pending moves are taken in before the rect is read; GetRectInternal skips this step.
    UpdateIfTransformDispatchIsDirty();
    return GetRectInternal();
}

const Rectf& RectTransform::GetRectInternal()
{
    // A dirty rect is laid out silently on read.
    if (m_RectDirty)
        UpdatePosAndRectRecursive(false);
    return m_Rect;
}

void RectTransform::GetLocalCorners(Vector3f corners[4])
{
    const Rectf& r = GetRect();
    // Lower-left, upper-left, upper-right, lower-right, in local space with z 0.
    corners[0] = Vector3f(r.x, r.y, 0.0f);
    corners[1] = Vector3f(r.x, r.GetYMax(), 0.0f);
    corners[2] = Vector3f(r.GetXMax(), r.GetYMax(), 0.0f);
    corners[3] = Vector3f(r.GetXMax(), r.y, 0.0f);
}

void RectTransform::GetWorldCorners(Vector3f corners[4])
{
    // Each local corner goes through the full transform into world space.
    GetLocalCorners(corners);
    for (int i = 0; i < 4; ++i)
        corners[i] = TransformPoint(corners[i]);
}

void RectTransform::GetWorldSpace(Vector3f& position, Vector2f& size)
{
    const Rectf& r = GetRect();
    // The world position of the pivot; the size is the local rect size, unscaled.
    position = GetPosition();
    size = Vector2f(r.width, r.height);
}

Vector2f RectTransform::GetAnchorMin()
{
    UpdateIfTransformDispatchIsDirty();
    return m_AnchorMin;
}

Vector2f RectTransform::GetAnchorMax()
{
    UpdateIfTransformDispatchIsDirty();
    return m_AnchorMax;
}

Vector2f RectTransform::GetAnchoredPosition()
{
    // Every getter first takes in pending moves, so values set through the plain Transform API
    // show up here.
    UpdateIfTransformDispatchIsDirty();
    return m_AnchoredPosition;
}

Vector2f RectTransform::GetSizeDelta()
{
    UpdateIfTransformDispatchIsDirty();
    return m_SizeDelta;
}

Vector2f RectTransform::GetPivot()
{
    UpdateIfTransformDispatchIsDirty();
    return m_Pivot;
}

void RectTransform::SetLayoutValue(Vector2f& field, const Vector2f& value)
{
    // A change within tolerance is ignored and sends nothing.
    if (CompareApproximately2(field, value))
        return;
    // Pending moves are taken in first, so they are measured against the old layout rather than
    // counted against the new value.
    UpdateIfTransformDispatchIsDirty();
    field = value;
    UpdatePosAndRectRecursive(true);
}

void RectTransform::SetAnchorMin(const Vector2f& value)
{
    SetLayoutValue(m_AnchorMin, value);
}

void RectTransform::SetAnchorMax(const Vector2f& value)
{
    SetLayoutValue(m_AnchorMax, value);
}

void RectTransform::SetAnchoredPosition(const Vector2f& value)
{
    SetLayoutValue(m_AnchoredPosition, value);
}

void RectTransform::SetSizeDelta(const Vector2f& value)
{
    SetLayoutValue(m_SizeDelta, value);
}

void RectTransform::SetPivot(const Vector2f& value)
{
    SetLayoutValue(m_Pivot, value);
}

void RectTransform::SetWorldSpace(const Vector3f& position, const Vector2f& size, bool sendMessages)
{
    EnsureTransformHierarchyExists();
    const Rectf current = CalculateRectInParentSpace();
    // The size delta grows by the gap to the requested size, e.g. current width 80 and requested
    // 100 add 20.
    m_SizeDelta += size - Vector2f(current.width, current.height);
    // Laid out once so that GetPosition gives the pivot position for the new size before the delta
    // is measured.
    UpdatePosAndRect();
    const Vector3f delta = position - GetPosition();
    // A root's parent space is world space itself.
    Vector3f local = delta;
    if (Transform* parent = GetParent())
    {
        Matrix4x4f worldToParent;
        // The parent's inverse global matrix turns the world delta into parent space as a
        // direction, without translation.
        CalculateGlobalMatrixInverse(parent->GetTransformAccess(), worldToParent);
        local = worldToParent.MultiplyVector3(delta);
    }
    // Only x and y of the local delta move the anchored position.
    m_AnchoredPosition += Vector2f(local.x, local.y);
    UpdatePosAndRectRecursive(sendMessages);
}

// ---- Stored form -------------------------------------------------------------------------------

template <class TransferFunction> void RectTransform::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_AnchorMin, "m_AnchorMin");
    transfer.Transfer(m_AnchorMax, "m_AnchorMax");
    transfer.Transfer(m_AnchoredPosition, "m_AnchoredPosition");
    transfer.Transfer(m_SizeDelta, "m_SizeDelta");
    transfer.Transfer(m_Pivot, "m_Pivot");
    // Loaded values leave the cached rect stale, so the next read lays it out again.
    if (transfer.IsReading())
        m_RectDirty = true;
}
} // namespace UI

PLX_IMPLEMENT_SERIALIZE(UI::RectTransform)
PLX_IMPLEMENT_CLASS_IN_NAMESPACE(UI, RectTransform, 224, kClassIsSealed)
