#pragma once
// Transform: a component's place in space and in the transform tree. The live pose and
// the tree links of a transform are kept in a slot of the TransformHierarchy of its root
// (see TransformHierarchy.h); the Transform object holds the links as references
// (m_Father, m_Children in sibling order) and a serialized copy of the local pose that is
// brought up to date before writing and applied to the slot after reading.
//
// Setters compare the new value with the stored one; on change they mark the change bits
// of the whole subtree for the systems interested in that kind of change and queue the
// hierarchy for the change dispatch (the WithoutNotification forms leave queueing to the
// caller). Euler angles are in degrees, RotateAround takes radians. Main thread only.

#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/ImmediatePtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/ListNode.h"
#include "runtime/math/Matrix3x3f.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/math/RotationOrder.h"
#include "runtime/math/Vector3f.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/transform/TransformChangeDispatch.h"
#include "runtime/transform/TransformHierarchy.h"
#include "runtime/transform/TransformHierarchyChangeDispatch.h"

#include <cstdint>

class MessageIdentifier;
class PlenxScene;

class Transform : public Plenx::Component
{
    PLX_DECLARE_OBJECT(Transform, Plenx::Component)
    PLX_DECLARE_SERIALIZE()
    Transform(MemLabelId label, ObjectCreationMode mode);
    ~Transform() override;

    typedef dynamic_array<ImmediatePtr<Transform>> TransformComList;

    enum SetParentOption : std::uint32_t
    {
        kKeepWorldPose = 1,
        kKeepLocalPose = 2,
    };
    enum RemoveFromParentMode : std::uint32_t
    {
        kUnlinkOnly = 0,
        kReleaseSubtree = 1,
    };

    static void InitializeClass();
    static void CleanupClass();

    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    virtual void ResetReplacement();
    // Repairs a damaged stored form when code asks for it: non-finite pose values become 0,
    // a degenerate rotation the identity; a transform missing from its father's children
    // joins them; children that cannot be loaded, that name another father or that are
    // listed more than once are dropped from the list with an error. Meant for stored forms
    // whose hierarchy is not built yet (the links it edits are the ones a build reads).
    void CheckConsistency() override;
    // The two link fields of the stored form; left out of in-memory copies, which rebuild
    // the links themselves.
    template <class TransferFunction> void CompleteTransformTransfer(TransferFunction& transfer);

    // ---- Storage -------------------------------------------------------------------------

    TransformAccess GetTransformAccess() const { return TransformAccess{m_Hierarchy, static_cast<std::int32_t>(m_Index)}; }
    TransformHierarchy* GetTransformHierarchy() const { return m_Hierarchy; }
    std::int32_t GetTransformHierarchyIndex() const { return static_cast<std::int32_t>(m_Index); }
    std::uint32_t GetHierarchyCapacity() const { return m_Hierarchy->capacity; }
    std::uint32_t GetHierarchyCount() const { return m_Hierarchy->deepChildCount[0]; }
    void SetHierarchyCapacity(std::uint32_t capacity);
    void EnsureCapacityIncrease(std::uint32_t count);
    void EnsureTransformHierarchyExists();
    // Builds one block for the whole tree of this transform's root. Parent links that form
    // a cycle and children that are listed by a parent they do not name (or twice) are
    // refused with an error and cut before the block is built, so a damaged loaded tree
    // can never make the build loop or put a transform in two places.
    void RebuildTransformHierarchy();
    void ApplySerializedToRuntimeData();
    void ApplyRuntimeToSerializedData();
    static void UpdateTransformAccessors(TransformHierarchy& hierarchy, std::int32_t slot);

    bool GetHasChangedDeprecated() const;
    void SetHasChangedDeprecated(bool changed);

    // ---- Tree ----------------------------------------------------------------------------

    Transform* GetParent() const { return m_Father; }
    int GetChildrenCount() const { return static_cast<int>(m_Children.size()); }
    Transform& GetChild(int index) const { return *m_Children[index]; }
    TransformComList& GetChildrenInternal() { return m_Children; }
    void SetParentInternal(Transform* father) { m_Father = father; }
    int GetSiblingIndex() const;
    TransformComList::iterator Find(const Transform* child);
    // The slot ending this transform's subtree run: the last child, repeatedly.
    std::int32_t FindLastChildIndex() const;
    Transform& GetRoot();
    // The recorded scene of this transform while it is a listed scene root, else that of
    // its topmost ancestor (null when none).
    PlenxScene* GetScene() const;
    // No parent and not persistent.
    bool IsSceneRoot() const { return m_Father == nullptr && !IsPersistent(); }
    ListNode<Transform>& GetSceneRootNode() { return m_SceneRootNode; }
    // For the scene, which records itself in the roots it lists.
    void SetSceneInternal(PlenxScene* scene) { m_Scene = scene; }
    // Joins the scene's root list unless already listed, through the scene manager's hooks
    // (TransformSceneHooks.h; nothing without them); leaves the list it is in and forgets
    // the scene.
    void JoinSceneRoots(PlenxScene& scene);
    void LeaveSceneRoots();
    static bool IsChildOrSameTransform(const Transform& transform, const Transform& inParent);
    static int GetTransformDepth(const Transform& transform);
    int CountNodesDeep() const;

    bool SetParent(Transform* newParent, SetParentOption option = kKeepWorldPose);
    // Takes this transform out of its parent's children. kReleaseSubtree also returns the
    // subtree's slots to the block (announcing it first) and tells the parent. kUnlinkOnly,
    // for a transform destroyed together with its children, also releases the subtree's
    // slots and drops every link to and from its children, so that no destroyed transform
    // stays reachable; children that are not being destroyed become roots of their own.
    void RemoveFromParent(RemoveFromParentMode mode);
    void SetSiblingIndexInternal(int index, bool notify);
    void SetSiblingIndex(int index) { SetSiblingIndexInternal(index, true); }
    void SendTransformChildrenChanged();
    void SendTransformParentChanged();
    // The message to this transform's game object, then to each child's subtree in order.
    void BroadcastMessageAny(const MessageIdentifier& message, MessageData& data);

    // ---- Local values ----------------------------------------------------------------------

    Vector3f GetLocalPosition() const;
    Quaternionf GetLocalRotation() const;
    Vector3f GetLocalScale() const;
    void SetLocalPosition(const Vector3f& position);
    void SetLocalRotation(const Quaternionf& rotation);
    void SetLocalScale(const Vector3f& scale);
    void SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    void SetLocalPositionWithoutNotification(const Vector3f& position, std::uint64_t extraSystems = 0);
    void SetLocalRotationWithoutNotification(const Quaternionf& rotation, std::uint64_t extraSystems = 0);
    void SetLocalScaleWithoutNotification(const Vector3f& scale, std::uint64_t extraSystems = 0);
    void SetLocalPositionIgnoringSpecificSystems(const Vector3f& position, std::uint64_t ignoredSystems);
    void SetLocalEulerAngles(const Vector3f& degrees, math::RotationOrder order = math::kOrderZXY);
    Vector3f GetLocalEulerAngles(math::RotationOrder order = math::kOrderZXY) const;

    // ---- World values ----------------------------------------------------------------------

    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const;
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation);
    void SetPositionWithoutNotification(const Vector3f& position);
    void SetRotationWithoutNotification(const Quaternionf& rotation);
    void SetPositionAndRotationWithoutNotification(const Vector3f& position, const Quaternionf& rotation);
    Matrix3x3f GetWorldScale() const;
    Vector3f GetWorldScaleLossy() const;
    Matrix4x4f GetLocalToWorldMatrix() const;
    void GetLocalToWorldMatrix(Matrix4x4f& matrix) const;
    Matrix4x4f GetWorldToLocalMatrix() const;
    Matrix4x4f GetLocalToWorldMatrixNoScale() const;
    Matrix4x4f GetWorldToLocalMatrixNoScale() const;
    std::uint32_t GetTransformType() const;

    Vector3f TransformPoint(const Vector3f& point) const;
    Vector3f InverseTransformPoint(const Vector3f& point) const;
    Vector3f TransformDirection(const Vector3f& direction) const;
    Vector3f InverseTransformDirection(const Vector3f& direction) const;
    Vector3f TransformVector(const Vector3f& vector) const;
    Vector3f InverseTransformVector(const Vector3f& vector) const;

    void RotateAround(const Vector3f& worldAxis, float radians);
    void RotateAroundLocal(const Vector3f& localAxis, float radians);
    void SetPositionWithLocalOffset(const Vector3f& worldPoint, const Vector3f& localOffset);
    Vector3f TransformPointWithLocalOffset(const Vector3f& worldPoint, const Vector3f& localOffset) const;
    void MakeEditorValuesLookNice();
    void SendTransformChangedScale();

    // The serialized copy of the local pose.
    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;

private:
    void InitializeTransformSlot(TransformHierarchy& hierarchy, std::int32_t slot, std::int32_t parent);
    void InitializeTransformHierarchy(TransformHierarchy& hierarchy);
    void RegisterChangeSystemInterests();
    void QueueChanges();
    void MarkChanged(std::uint64_t mask);
    void ValidateLoadedTreeLinks();
    void JoinSceneAsRoot(PlenxScene* scene);
    void UnlinkSubtreeForDestruction();

    TransformHierarchy* m_Hierarchy;
    std::uint32_t m_Index;
    TransformComList m_Children;
    ImmediatePtr<Transform> m_Father;
    ListNode<Transform> m_SceneRootNode;
    PlenxScene* m_Scene;
};

// Messages of structural changes.
extern MessageIdentifier kBeforeTransformParentChanged;
extern MessageIdentifier kTransformParentChanged;
extern MessageIdentifier kTransformChildrenChanged;

// The handles of the change systems the transform code registers or reads; -1 until then.
extern TransformChangeSystemHandle gHasChangedDeprecatedSystem;
extern TransformChangeSystemHandle gRectTransformGlobalTChangeSystem;
extern TransformHierarchyChangeSystemHandle gRectTransformParentHierarchyChangeSystem;

// Computes the source's world pose and applies it to the target without messages; the
// marks stay. The Object form takes the transforms of two components or game objects and
// does nothing when either has none.
void CopyWorldSpaceTransformDataWithoutNotifications(Transform& source, Transform& target);
void CopyWorldSpaceTransformDataWithoutNotifications(Object& source, Object& target);
