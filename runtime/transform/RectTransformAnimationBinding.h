#pragma once
// Lets animation clips drive the one property of a rect transform that its layout leaves
// free: the local position's z. The local x and y follow the anchors and pivot, so the
// binding offers z and nothing else, as a plain float property. Its single instance is
// created and registered with the animation module while the rect transform class
// initialises, and only when the player has an animation module. Main thread only: the
// animation module applies bound float values on the main thread.

#include "runtime/interfaces/AnimatorStandIn.h"

#include <cstdint>

// The property path of the animated local z.
inline constexpr const char* kRectTransformSerializedPropertyPath = "m_LocalPosition.z";
// The custom binding type under which the animation module serves rect transforms.
inline constexpr int kRectTransformCustomBindingType = 28;

class RectTransformPropertyBinding final : public IAnimationBinding
{
public:
    RectTransformPropertyBinding() = default;
    ~RectTransformPropertyBinding() = default;

    // Targets that are not rect transforms read as 0 and are not written.
    float GetFloatValue(const PlenxEngine::Animation::BoundCurve& bind) const override;
    // A new z (a NaN always counts as new) is stored with the subtree marked for the
    // position systems, without queueing the hierarchy; then the rect transform lays
    // itself out with messages and asks for its driven properties again.
    void SetFloatValue(const PlenxEngine::Animation::BoundCurve& bind, float value) const override;
    void SetPPtrValue(const PlenxEngine::Animation::BoundCurve& bind, int instanceID) const override;
    int GetPPtrValue(const PlenxEngine::Animation::BoundCurve& bind) const override;
    // Only a float curve of exactly kRectTransformSerializedPropertyPath binds; its
    // attribute is the CRC-32 of that path.
    bool GenerateBinding(const core::string& path, bool isPPtrCurve,
                         PlenxEngine::Animation::GenericBinding& outputBinding) const override;
    // The float type for the z attribute, else null; the bound curve is left as it is.
    const Plenx::Type* BindValue(Object& target, const PlenxEngine::Animation::GenericBinding& binding,
                                 PlenxEngine::Animation::BoundCurve& bound) const override;
    core::string SerializedPropertyPathToCurveAttribute(Object& target, const char* propertyPath) const override;
    core::string CurveAttributeToSerializedPath(const PlenxEngine::Animation::BoundCurve& bound) const override;

    // The CRC-32 of kRectTransformSerializedPropertyPath.
    static std::uint32_t GetLocalPositionZAttribute();
};

// The binding halves of the rect transform's class initialisation and clean-up: create
// and register the binding when GetIAnimation() has a module (nothing otherwise), and
// free it again.
void InitializeRectTransformAnimationBindingInterface();
void CleanupRectTransformAnimationBindingInterface();
// The registered binding, null while none is.
RectTransformPropertyBinding* GetRectTransformAnimationBinding();
