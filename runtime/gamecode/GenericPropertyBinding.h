#pragma once
// One animation binding serving the plain float-like properties of a component type: the
// type registers each animatable property under its serialized property path with a
// getter and a setter, and hands the binding to the animation module. Curves address a
// property by the CRC-32 of its path; a bound curve keeps the property's slot, so reading
// and writing a value is one indirect call. At most kMaxProperties properties.
//
// The owner allocates the binding (label Animation) while its class initialises and keeps
// it for the process. Registration happens on the main thread before any curve binds;
// afterwards the binding is read-only.

#include "runtime/interfaces/AnimatorStandIn.h"

#include <cstdint>

class GenericPropertyBinding : public IAnimationBinding
{
public:
    typedef float (*GetFloatFunction)(void* target);
    typedef void (*SetFloatFunction)(void* target, float value);

    static constexpr std::uint32_t kMaxProperties = 16;

    GenericPropertyBinding() = default;
    ~GenericPropertyBinding() = default;

    // Adds a property in the next slot. valueType is the type of the value as the
    // component stores it (the bool or float type record, for example). Paths are not
    // checked for duplicates: of two equal hashes the first registered is found. A full
    // binding refuses the property with an assertion.
    void Register(const char* path, const Plenx::Type* valueType, GetFloatFunction getter, SetFloatFunction setter);
    // The slot of the first property with this path hash, or -1.
    int FindHashIndex(std::uint32_t hash) const;
    std::uint32_t GetCount() const { return m_Count; }

    float GetFloatValue(const PlenxEngine::Animation::BoundCurve& bind) const override;
    void SetFloatValue(const PlenxEngine::Animation::BoundCurve& bind, float value) const override;
    // This binding has no object-reference properties: setting does nothing, reading gives 0.
    void SetPPtrValue(const PlenxEngine::Animation::BoundCurve& bind, int instanceID) const override;
    int GetPPtrValue(const PlenxEngine::Animation::BoundCurve& bind) const override;
    bool GenerateBinding(const core::string& path, bool isPPtrCurve,
                         PlenxEngine::Animation::GenericBinding& outputBinding) const override;
    const Plenx::Type* BindValue(Object& target, const PlenxEngine::Animation::GenericBinding& binding,
                                 PlenxEngine::Animation::BoundCurve& bound) const override;

private:
    std::uint32_t m_Hashes[kMaxProperties] = {};
    GetFloatFunction m_Getters[kMaxProperties] = {};
    SetFloatFunction m_Setters[kMaxProperties] = {};
    const Plenx::Type* m_ValueTypes[kMaxProperties] = {};
    std::uint32_t m_Count = 0;
};
