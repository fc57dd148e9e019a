/*
 * Implements the animation binding for a rect transform's local z. GenerateBinding accepts only
 * the exact z property path and tags it with a cached CRC attribute. BindValue types that
 * attribute as a float, and the animation module then reads and writes z through GetFloatValue and
 * SetFloatValue on the bound target. The one instance lives in gBinding, created by the
 * initialisation call only when an animation module exists and freed by the clean-up call.
 */
#include "runtime/transform/RectTransformAnimationBinding.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/transform/RectTransform.h"
#include "runtime/utilities/CRC32.h"

#include <cstring>

namespace
{
// Values written by animation: the rect transform lays out with messages.
constexpr AwakeFromLoadMode kAnimationAwakeFromLoad = static_cast<AwakeFromLoadMode>(16);

// Stays null until initialisation finds an animation module.
RectTransformPropertyBinding* gBinding = nullptr;

// Yields the target only when it is a rect transform, so a null or foreign target falls back to
// each caller's default.
UI::RectTransform* AsRectTransform(Object* target)
{
    return target != nullptr && target->Is<UI::RectTransform>() ? static_cast<UI::RectTransform*>(target) : nullptr;
}
} // namespace

std::uint32_t RectTransformPropertyBinding::GetLocalPositionZAttribute()
{
    // A function-local static, so the CRC is computed once on first use and GenerateBinding and
    // BindValue always compare against the same attribute.
    static const std::uint32_t s_Attribute =
        CRCDone(CRCFeed(CRCBegin(), reinterpret_cast<const std::uint8_t*>(kRectTransformSerializedPropertyPath),
                        std::strlen(kRectTransformSerializedPropertyPath)));
    return s_Attribute;
}

float RectTransformPropertyBinding::GetFloatValue(const PlenxEngine::Animation::BoundCurve& bind) const
{
    UI::RectTransform* rect = AsRectTransform(bind.targetObject);
    return rect != nullptr ? rect->GetLocalPosition().z : 0.0f;
}

void RectTransformPropertyBinding::SetFloatValue(const PlenxEngine::Animation::BoundCurve& bind, float value) const
{
    UI::RectTransform* rect = AsRectTransform(bind.targetObject);
    if (rect == nullptr)
        return;
    const Vector3f position = rect->GetLocalPosition();
    // An unchanged z returns early, so a curve holding still causes no relayout or messages.
    if (position.z == value)
        return;
    // The setter stores z without notification; the AwakeFromLoad call that follows then performs
    // the layout.
    rect->SetLocalPositionWithoutNotification(Vector3f(position.x, position.y, value));
    rect->AwakeFromLoad(kAnimationAwakeFromLoad);
}

void RectTransformPropertyBinding::SetPPtrValue(const PlenxEngine::Animation::BoundCurve&, int) const {}

int RectTransformPropertyBinding::GetPPtrValue(const PlenxEngine::Animation::BoundCurve&) const
{
    return 0;
}

bool RectTransformPropertyBinding::GenerateBinding(const core::string& path, bool isPPtrCurve,
                                                   PlenxEngine::Animation::GenericBinding& outputBinding) const
{
    // The length check backs up strcmp, which stops at the first NUL: a path holding the property
    // path followed by an embedded NUL would otherwise match.
    if (isPPtrCurve || std::strcmp(path.c_str(), kRectTransformSerializedPropertyPath) != 0 ||
        path.size() != std::strlen(kRectTransformSerializedPropertyPath))
        return false;
    outputBinding.attribute = GetLocalPositionZAttribute();
    return true;
}

const Plenx::Type* RectTransformPropertyBinding::BindValue(Object&,
                                                           const PlenxEngine::Animation::GenericBinding& binding,
                                                           PlenxEngine::Animation::BoundCurve&) const
{
    return binding.attribute == GetLocalPositionZAttribute() ? TypeOf<float>() : nullptr;
}

core::string RectTransformPropertyBinding::SerializedPropertyPathToCurveAttribute(Object&,
                                                                                  const char* propertyPath) const
{
    // A null or any other path yields an empty string.
    if (propertyPath != nullptr && std::strcmp(propertyPath, kRectTransformSerializedPropertyPath) == 0)
        return core::string(kRectTransformSerializedPropertyPath);
    return core::string();
}

core::string RectTransformPropertyBinding::CurveAttributeToSerializedPath(const PlenxEngine::Animation::BoundCurve&) const
{
    // This binding only ever binds the z curve, so the path is returned without inspecting the
    // curve.
    return core::string(kRectTransformSerializedPropertyPath);
}

void InitializeRectTransformAnimationBindingInterface()
{
    IAnimation* animation = GetIAnimation();
    // Without an animation module nothing is registered and gBinding stays null.
    if (animation == nullptr)
        return;
    gBinding = PLX_NEW(RectTransformPropertyBinding, kMemAnimation);
    animation->RegisterIAnimationBinding(TypeOf<UI::RectTransform>(), kRectTransformCustomBindingType, gBinding);
}

void CleanupRectTransformAnimationBindingInterface()
{
    PLX_DELETE(gBinding, kMemAnimation);
}

RectTransformPropertyBinding* GetRectTransformAnimationBinding()
{
    return gBinding;
}
