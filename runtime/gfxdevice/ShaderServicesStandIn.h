#pragma once
// Stand-in for the shader runtime's vocabulary that the graphics device interface is written
// in: property names, the texture record of the built-in values, the global shader
// properties of the shared pass context with the context's start and clean-up, and the GPU
// program types. The materials, shaders and shader name map above the device are the shader
// runtime's own (runtime/shaders/ShadersStandIn.h). Replaced when shaders and materials land;
// the callers keep these names.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

namespace Quellform
{
// A shader property name as a 32-bit id; -1 is unset. Built-in names get their table bit
// and index, other names an index below 0x40000000 in registration order.
struct FastPropertyName
{
    std::int32_t index = -1;

    FastPropertyName() = default;
    explicit FastPropertyName(const char* name) { Init(name); }

    // Registers or finds the name (any thread; the name table takes a lock).
    void Init(const char* name);
    bool IsValid() const { return index != -1; }
    bool IsBuiltin() const { return index >= 0x40000000 || index < -1; }
    // The registered text, "" for an unset or unknown id.
    const char* GetName() const;

    bool operator==(const FastPropertyName& o) const { return index == o.index; }
};

// The texture binding of a property value: texture id, bound dimension, required dimension
// (1 accepts any), VR usage, multisampled flag and the id of the default texture's name.
struct TexEnv
{
    TextureID textureID;
    std::int32_t boundDimension = kTexDimNone;
    std::int32_t requiredDimension = kTexDimAny;
    std::int32_t vrUsage = 0;
    std::int32_t multisampled = 0;
    std::int32_t defaultTextureName = -1;
};

class SubProgram
{
public:
    virtual ~SubProgram() = default;
};

// The six program slots of a pass, one per stage.
struct SubPrograms
{
    SubProgram* programs[kShaderTypeCount] = {};
};
} // namespace Quellform

// A typed property container. Only the global textures that the device's render-pass
// emulation sets are kept here.
class ShaderPropertySheet
{
public:
    ShaderPropertySheet();

    void SetTextureWithNoAuxiliaryProperties(const Quellform::FastPropertyName& name, TextureID texture,
                                             TextureDimension dimension, std::uint32_t flags);
    // The texture last set for the name; none when never set.
    TextureID GetTexture(const Quellform::FastPropertyName& name) const;
    void Clear() { m_Textures.clear(); }

private:
    struct TextureProperty
    {
        Quellform::FastPropertyName name;
        TextureID texture;
        TextureDimension dimension;
    };
    dynamic_array<TextureProperty> m_Textures;
};

// The global properties of the shared shader pass context.
ShaderPropertySheet& GetGlobalShaderPropertiesStandIn();

// The state a pass applies with: the shared context holds the global properties.
struct ShaderPassContext
{
    ShaderPropertySheet* properties = nullptr;
};
// The shared pass context (main thread).
ShaderPassContext& GetDefaultPassContext();
// The graphics start makes the shared pass context, the shut-down cleans it up; the stand-in
// only appends the calls to the stand-ins' call log.
void ShaderPassContextInitialize();
void ShaderPassContextCleanup();

// A GPU program of a back end.
class GpuProgram
{
public:
    virtual ~GpuProgram() = default;
};

// The compute shader asset (runtime/shaders/ComputeShaderStandIn.h).
class ComputeShader;

class GpuProgramParameters;
struct ComputeShaderKernel;
struct ComputeShaderCB;
struct ComputeShaderParam;
struct ComputeBufferCounter;
struct CreateGpuProgramOutput;
struct GfxTextureParam;
struct GfxSamplerParam;
struct GfxTextureSamplingParams;
