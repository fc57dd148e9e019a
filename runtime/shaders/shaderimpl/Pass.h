#pragma once
// One draw setup of a sub-shader: its render state and stage programs, its name and tags and
// the options its tags imply; or a grab pass, which copies the current target into a
// texture for later passes; or, while loading, a reference to another shader's pass. Passes
// are shared by reference count between the sub-shaders that hold them (a fallback's copied
// sub-shaders and other shaders' use-passes), counted on the main thread only.
//
// ApplyPass and ComputePassValuesHash run on the main thread, in render jobs and on the
// render thread at once for one pass: they read the pass and reach only locked caches.

#include "runtime/containers/String.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ShaderKeywordSet.h"
#include "runtime/shaders/shaderimpl/ShaderState.h"
#include "runtime/shaders/shaderimpl/ShaderTags.h"

#include <cstdint>
#include <map>

class DeviceRenderStateBlock;
class Shader;
class ShaderPropertySheet;
struct ShaderPassContext;

namespace Quellform
{
class GrabPasses;
class SerializedPass;

typedef std::map<ShaderTagID, ShaderTagID> ShaderTagMap;

class Pass
{
public:
    enum PassType : std::int32_t
    {
        kPassNormal = 0,
        kPassUse = 1,
        kPassGrab = 2,
    };
    enum PassOptions : std::uint32_t
    {
        kPassOptionSoftVegetation = 1,
        kPassOptionOnlyDirectional = 2,
    };

    explicit Pass(PassType type);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // Main thread. The last release destroys the pass.
    void Retain() { ++m_RefCount; }
    void Release();
    int GetRefCount() const { return m_RefCount; }

    // A new normal pass, or null when the pass is dropped for the device (the deferred path
    // it serves does not exist); its programs hold the variants the device can run.
    static Pass* CreateFromSerializedPass(const SerializedPass& serialized, const Shader* owner);
    static Pass* CreateFromSerializedGrabPass(const SerializedPass& serialized);

    // The light mode and the options from the tags.
    void SetupPassOptions();
    bool IsPassSupported(const core::string& shaderName);
    // Applies the pass to the calling thread's device; the vertex channels its programs read,
    // 0xFFFFFFFF for a pass that draws nothing of its own (grab passes, unresolved ones).
    std::uint32_t ApplyPass(std::uint32_t stateKey, const ShaderPropertySheet* materialSheet, ShaderPassContext& context,
                            Shader* shader, int subShaderIndex, const GrabPasses* grabPasses, SubPrograms* outSubPrograms,
                            const DeviceRenderStateBlock* stateOverride);
    // XXH32 over the pass, the keywords and the material values its chosen variants read.
    std::uint32_t ComputePassValuesHash(const ShaderKeywordSet& keywords, const ShaderPropertySheet* materialSheet,
                                        Shader* shader);

    PassType GetType() const { return m_Type; }
    ShaderState& GetState() { return m_State; }
    const ShaderState& GetState() const { return m_State; }
    const core::string& GetName() const { return m_Name; }
    void SetName(const core::string& name) { m_Name = name; }
    ShaderTagMap& GetTags() { return m_Tags; }
    const ShaderTagMap& GetTags() const { return m_Tags; }
    // The value of the tag, 0 when absent.
    ShaderTagID GetTag(ShaderTagID tag) const;
    std::uint32_t GetOptions() const { return m_Options; }
    int GetLightMode() const { return m_State.m_LightMode; }
    const FastPropertyName& GetTextureName() const { return m_TextureName; }
    void SetTextureName(const FastPropertyName& name) { m_TextureName = name; }
    PropertyNamesSet& GetPropertyNames() { return m_PropertyNames; }
    bool HasInstancingVariant() const { return m_HasInstancingVariant; }
    void SetHasInstancingVariant(bool has) { m_HasInstancingVariant = has; }

private:
    ShaderState m_State;
    core::string m_Name;
    PassType m_Type;
    int m_RefCount = 1;
    std::uint32_t m_Options = 0;
    ShaderTagMap m_Tags;
    FastPropertyName m_TextureName;
    PropertyNamesSet m_PropertyNames;
    bool m_HasInstancingVariant = false;
};
} // namespace Quellform
