/*
 * Binds blend-shape weights to animation curves through one IAnimationBinding subclass, kept in a
 * single process-wide pointer. GenerateBinding turns a "blendShape.<name>" curve path into the
 * hash of the name. BindValue looks that hash up among the target mesh's channels and stores the
 * channel index as the bound attribute. Get/SetFloatValue then read and write the weight through
 * the renderer's function pointers using that index, and serialized property paths convert to and
 * from the same index. Initialize must run before GetBlendShapeAnimationBinding returns anything,
 * and Cleanup deletes the binding.
 */
#include "runtime/graphics/mesh/BlendShapeAnimationBinding.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/graphics/mesh/BlendShapes.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/utilities/StringConversions.h"

#include <cstring>
#include <string>

const char* const kBlendShapePrefix = "blendShape.";
const char* const kBlendShapeSerializedPropertyPath = "m_BlendShapeWeights.Array.data[";

namespace
{
constexpr int kBlendShapeCustomBindingType = 20;

class BlendshapePropertyBinding : public IAnimationBinding
{
public:
    BlendshapePropertyBinding(const Plenx::Type* type, const BlendShapeRendererAccess& access)
        : m_Type(type), m_Access(access)
    {
    }

    float GetFloatValue(const PlenxEngine::Animation::BoundCurve& bind) const override
    {
        // A missing target or a missing getter reads as weight 0 rather than failing.
        if (bind.targetObject == nullptr || m_Access.getBlendShapeWeight == nullptr)
            return 0.0f;
        return m_Access.getBlendShapeWeight(*bind.targetObject, static_cast<int>(bind.attribute));
    }
    void SetFloatValue(const PlenxEngine::Animation::BoundCurve& bind, float value) const override
    {
        if (bind.targetObject != nullptr && m_Access.setBlendShapeWeight != nullptr)
            m_Access.setBlendShapeWeight(*bind.targetObject, static_cast<int>(bind.attribute), value);
    }
    void SetPPtrValue(const PlenxEngine::Animation::BoundCurve&, int) const override {}
    int GetPPtrValue(const PlenxEngine::Animation::BoundCurve&) const override { return 0; }
    bool GenerateBinding(const core::string& path, bool isPPtrCurve,
                         PlenxEngine::Animation::GenericBinding& outputBinding) const override
    {
        // Only float curves bind. The attribute is the hash of the text after the prefix:
        // "blendShape.Smile" hashes "Smile", and "blendShape." alone hashes the empty name to 0.
        const std::size_t prefix = std::strlen(kBlendShapePrefix);
        if (isPPtrCurve || std::strncmp(path.c_str(), kBlendShapePrefix, prefix) != 0)
            return false;
        outputBinding.attribute = HashBlendShapeChannelName(path.c_str() + prefix);
        return true;
    }
    const Plenx::Type* BindValue(Object& target, const PlenxEngine::Animation::GenericBinding& binding,
                                 PlenxEngine::Animation::BoundCurve& bound) const override
    {
        Mesh* mesh = MeshOf(target);
        if (mesh == nullptr)
            return nullptr;
        // The lookup returns the first channel with a matching hash, so two channels of the same
        // name resolve to the lower index. A result of -1 makes the bind fail.
        const int channel = GetChannelIndex(mesh->GetBlendShapeData(), binding.attribute);
        if (channel < 0)
            return nullptr;
        bound.targetObject = &target;
        // From here on the attribute holds the channel index, not the hash. The getters, the
        // setters and CurveAttributeToSerializedPath all use it as an index.
        bound.attribute = static_cast<std::uint32_t>(channel);
        return TypeOf<float>();
    }
    core::string SerializedPropertyPathToCurveAttribute(Object& target, const char* propertyPath) const override
    {
        const std::size_t prefix = std::strlen(kBlendShapeSerializedPropertyPath);
        if (propertyPath == nullptr || std::strncmp(propertyPath, kBlendShapeSerializedPropertyPath, prefix) != 0)
            return core::string();
        // Parses the number after the bracket: "m_BlendShapeWeights.Array.data[3]" gives 3, which
        // names channel 3 of the mesh.
        const int index = StringToInt(propertyPath + prefix);
        Mesh* mesh = MeshOf(target);
        if (mesh == nullptr || index >= static_cast<int>(mesh->GetBlendShapeData().channels.size()))
            return core::string();
        core::string attribute(kBlendShapePrefix);
        attribute += GetChannelName(mesh->GetBlendShapeData(), index);
        return attribute;
    }
    core::string CurveAttributeToSerializedPath(const PlenxEngine::Animation::BoundCurve& bound) const override
    {
        core::string path(kBlendShapeSerializedPropertyPath);
        // The reverse mapping: bound index 3 becomes "m_BlendShapeWeights.Array.data[3]".
        path += std::to_string(bound.attribute).c_str();
        path += "]";
        return path;
    }

private:
    // The renderer's mesh, when the target is of the registered type (or derived).
    Mesh* MeshOf(Object& target) const
    {
        // Targets not of the registered renderer type (or a derived type) have no mesh here, so
        // every operation needing one fails.
        if (m_Type == nullptr || !target.IsDerivedFrom(m_Type) || m_Access.getMesh == nullptr)
            return nullptr;
        return m_Access.getMesh(target);
    }

    const Plenx::Type* m_Type;
    BlendShapeRendererAccess m_Access;
};

BlendshapePropertyBinding* gBinding = nullptr;
} // namespace

void InitializeBlendShapeAnimationBindingInterface(const Plenx::Type* rendererType,
                                                   const BlendShapeRendererAccess& access)
{
    IAnimation* animation = GetIAnimation();
    // A second call is ignored while a binding exists, and nothing is created when the animation
    // module is absent.
    if (animation == nullptr || gBinding != nullptr)
        return;
    gBinding = PLX_NEW(BlendshapePropertyBinding, kMemAnimation)(rendererType, access);
    // The module receives the raw pointer, while gBinding keeps ownership until Cleanup.
    animation->RegisterIAnimationBinding(rendererType, kBlendShapeCustomBindingType, gBinding);
}

void CleanupBlendShapeAnimationBindingInterface()
{
    PLX_DELETE(gBinding, kMemAnimation);
}

IAnimationBinding* GetBlendShapeAnimationBinding()
{
    return gBinding;
}
