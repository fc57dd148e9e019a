#pragma once
// Stand-in for what the object model needs of the animator and avatars until that
// subsystem lands: the records of a serialized and of a resolved curve binding (only the
// fields the bindings read and write), the interface that component bindings implement,
// and the animation module's interface through which they are registered. A module
// interface, so it sits with the others. Replaced when the animation module lands; the
// names stay.

#include "runtime/baseclasses/RTTI.h"
#include "runtime/containers/String.h"
#include "runtime/interfaces/ModuleInterfaces.h"

#include <cstdint>

class Object;

namespace PlenxEngine
{
namespace Animation
{
// A binding as clips store it.
struct GenericBinding
{
    // What the curve drives inside its component: the CRC-32 of the property path, or
    // whatever the component's binding chose.
    std::uint32_t attribute = 0;
    // The curve sets object references rather than floats.
    bool isPPtrCurve = false;

    bool IsPPtrCurve() const { return isPPtrCurve; }
};

// A binding resolved against a live object.
struct BoundCurve
{
    // The object whose property the curve drives; null while unbound.
    Object* targetObject = nullptr;
    // The component binding's own index of the property.
    std::uint32_t attribute = 0;
};
} // namespace Animation
} // namespace PlenxEngine

// A component type's way of exposing properties to animation curves. The operations are
// declared in the order the animation module calls them through its table. Bindings are
// owned by whoever registers them and outlive their registration; the animation module
// calls them on the main thread.
class IAnimationBinding
{
public:
    virtual float GetFloatValue(const PlenxEngine::Animation::BoundCurve& bind) const = 0;
    virtual void SetFloatValue(const PlenxEngine::Animation::BoundCurve& bind, float value) const = 0;
    virtual void SetPPtrValue(const PlenxEngine::Animation::BoundCurve& bind, int instanceID) const = 0;
    virtual int GetPPtrValue(const PlenxEngine::Animation::BoundCurve& bind) const = 0;
    // Turns a property path of a clip into a binding; false when the path is not animatable.
    virtual bool GenerateBinding(const core::string& path, bool isPPtrCurve,
                                 PlenxEngine::Animation::GenericBinding& outputBinding) const = 0;
    // Resolves a binding against a target; the type of the bound value, or null when the
    // binding does not apply.
    virtual const Plenx::Type* BindValue(Object& target, const PlenxEngine::Animation::GenericBinding& binding,
                                         PlenxEngine::Animation::BoundCurve& bound) const = 0;
    virtual core::string SerializedPropertyPathToCurveAttribute(Object& target, const char* propertyPath) const
    {
        return core::string();
    }
    virtual core::string CurveAttributeToSerializedPath(const PlenxEngine::Animation::BoundCurve& bound) const
    {
        return core::string();
    }

protected:
    // Never destroyed through the interface: each owner frees its own binding.
    ~IAnimationBinding() = default;
};

// The animation module's interface, as component classes use it when they initialise.
class IAnimation
{
public:
    virtual ~IAnimation() = default;
    // Makes the binding serve curves of components of the type under the custom binding
    // type; the binding stays owned by the caller.
    virtual void RegisterIAnimationBinding(const Plenx::Type* type, int customBindingType,
                                           IAnimationBinding* binding) = 0;
};

// The animation module registers itself in the module interface registry
// (ModuleInterfaces.h): GetIAnimation is null when the player has none, and SetIAnimation
// registers the module (null removes it), which stays owned by the caller.
