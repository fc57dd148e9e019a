#pragma once
// Stand-in for the rect transform until the UI layout lands: only the hooks that
// reparenting and world-pose copies call on a transform that is exactly a rect transform.
// This rect transform has no rectangle of its own: it is never dirty, its world-space data
// is its world position with a size of zero, and setting that data changes nothing beyond
// what the transform itself already restored. Main thread only. Replaced when the rect
// transform lands; the calls stay.

#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector3f.h"
#include "runtime/transform/Transform.h"

namespace UI
{
class RectTransform : public ::Transform
{
    PLX_DECLARE_OBJECT(RectTransform, ::Transform)
    RectTransform(MemLabelId label, ObjectCreationMode mode) : ::Transform(label, mode) {}

    void UpdateIfTransformDispatchIsDirty() {}
    void UpdatePosAndRectRecursive(bool, void*) {}
    void GetWorldSpace(Vector3f& position, Vector2f& size) const
    {
        position = GetPosition();
        size = Vector2f(0.0f, 0.0f);
    }
    void SetWorldSpace(const Vector3f&, const Vector2f&, bool) {}

    bool m_RectDirty = false;
};
} // namespace UI
