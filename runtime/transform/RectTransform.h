#pragma once
// The rect transform: the Transform of user-interface objects. Besides its pose it lays
// its object out as a rectangle relative to the rectangle of its parent rect transform:
// two anchors (fractions of the parent rectangle), an anchored position, a size delta
// and a pivot (a fraction of its own rectangle). Its local x and y are kept at the pivot
// point of that rectangle; moves through the plain Transform interface are turned back
// into anchored positions through its own change system, which layout-driven moves do not
// mark. A parent that is not a rect transform, or none, acts as the empty rectangle.
//
// Layout is recomputed where needed only: a setter lays out its own subtree at once and
// stops at the first level whose rectangle did not change; readers lay out only after a
// construction, reset or read of the stored fields. Main thread only.

#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector3f.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/transform/Rectf.h"
#include "runtime/transform/Transform.h"

#include <cstdint>

namespace UI
{
class RectTransform : public ::Transform
{
    PLX_DECLARE_OBJECT(RectTransform, ::Transform)
    PLX_DECLARE_SERIALIZE()
    RectTransform(MemLabelId label, ObjectCreationMode mode);
    ~RectTransform() override;

    // Results of UpdatePosAndRect.
    enum UpdateResult : std::uint32_t
    {
        kPositionChanged = 1,
        kRectChanged = 2,
    };

    // The layout properties that driving objects may own; none are kept in the player.
    enum DrivenProperties : std::uint32_t
    {
        kDrivenNone = 0,
    };

    static void InitializeClass();
    static void CleanupClass();

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    void SmartReset() override;
    void Deactivate(DeactivateOperation operation) override;
    void ResetReplacement() override;
    void CommonRectTransformReset();
    void SendReapplyDrivenProperties();

    // ---- Layout queries ------------------------------------------------------------------

    // The rectangle in the parent rectangle's space (laying out a dirty parent first).
    Rectf CalculateRectInParentSpace();
    // (-pivot * size, size): the rectangle in this transform's own space.
    Rectf CalculateRectInLocalSpace();
    // The local x and y the layout implies; the 3D form keeps the stored local z.
    Vector2f CalculateLocalPosition2();
    Vector3f CalculateLocalPosition3();
    const Rectf& GetRect();
    const Rectf& GetRectInternal();
    // Corners (xMin, yMin), (xMin, yMax), (xMax, yMax), (xMax, yMin) at z 0, in local and
    // in world space.
    void GetLocalCorners(Vector3f corners[4]);
    void GetWorldCorners(Vector3f corners[4]);
    // The world position and the size of the rectangle.
    void GetWorldSpace(Vector3f& position, Vector2f& size);
    bool IsRectDirty() const { return m_RectDirty; }

    Vector2f GetAnchorMin();
    Vector2f GetAnchorMax();
    Vector2f GetAnchoredPosition();
    Vector2f GetSizeDelta();
    Vector2f GetPivot();

    // ---- Layout changes --------------------------------------------------------------------

    // Values within 10 units in the last place of the stored ones change nothing.
    void SetAnchorMin(const Vector2f& value);
    void SetAnchorMax(const Vector2f& value);
    void SetAnchoredPosition(const Vector2f& value);
    void SetSizeDelta(const Vector2f& value);
    void SetPivot(const Vector2f& value);
    // Stores the anchored position and nothing else.
    void SetAnchoredPositionWithoutNotification(const Vector2f& value) { m_AnchoredPosition = value; }
    // Places the rectangle at a world position with a size: the size delta and the
    // anchored position change so that the current parent reproduces them.
    void SetWorldSpace(const Vector3f& position, const Vector2f& size, bool sendMessages);

    // Turns every pending move of any rect transform made through the Transform interface
    // into anchored positions; one bit test when this transform did not move.
    void UpdateIfTransformDispatchIsDirty();
    // Lays out this transform; returns kPositionChanged and kRectChanged bits.
    std::uint32_t UpdatePosAndRect();
    // Lays out this transform and, when its rectangle changed, its rect transform children,
    // sending "OnRectTransformDimensionsChange" child first when asked.
    void UpdatePosAndRectRecursive(bool sendMessages);

    // ---- Driving objects (kept nowhere in the player) ---------------------------------------

    void SetDrivenByObject(Object*) {}
    Object* GetDrivenByObject() const { return nullptr; }
    void SetDrivenProperties(std::uint32_t) {}
    std::uint32_t GetDrivenProperties() const { return kDrivenNone; }

    // The hierarchy-change callback of the rect transforms whose parent changed.
    static void HandleParentHierarchyChanges(const TransformAccess* accesses, unsigned count);

private:
    void SetLayoutValue(Vector2f& field, const Vector2f& value);

    Rectf m_Rect;
    Vector2f m_AnchorMin;
    Vector2f m_AnchorMax;
    Vector2f m_AnchoredPosition;
    Vector2f m_SizeDelta;
    Vector2f m_Pivot;
    bool m_RectDirty;
};

// The order in which changed rect transforms are brought up to date: grouped by hierarchy,
// and within one hierarchy every transform before its descendants.
bool ShouldUpdateTransformBefore(TransformAccessReadOnly a, TransformAccessReadOnly b);
// Whether a and b share a hierarchy and b is a or one of a's ancestors.
bool IsChildOrSameTransform(TransformAccessReadOnly a, TransformAccessReadOnly b);
// Two floats within 10 units in the last place of each other (+0 and -0 are equal).
bool CompareApproximately(float a, float b);
} // namespace UI

extern MessageIdentifier kOnRectTransformDimensionsChange;
extern MessageIdentifier kOnRectTransformRemoved;
