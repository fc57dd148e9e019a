#pragma once
// The binding of one texture property: the texture, its bound dimension, the dimension the
// property declares (1 accepts any), VR usage, whether it is multisampled and the name of
// the built-in texture that stands in for a missing one. It is the first 24 bytes of a
// property sheet's texture record and the record of each built-in texture of the device.

#include "runtime/containers/String.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

struct GfxTextureParam;

namespace Quellform
{
// A shader's declaration of a texture property as its serialized record keeps it: the name
// of its default texture and its declared dimension (a new record accepts any). Its stored
// form is the shader records' (runtime/shaders/SerializedShader.cpp).
struct SerializedTextureProperty
{
    core::string m_DefaultName;
    TextureDimension m_TexDim = kTexDimAny;

    static const char* GetTypeString() { return "SerializedTextureProperty"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct TexEnv
{
    TextureID textureID;
    std::int32_t boundDimension = kTexDimNone;
    std::int32_t requiredDimension = kTexDimAny;
    std::int32_t vrUsage = 0;
    std::int32_t multisampled = 0; // sampling type: non-zero for a multisampled texture
    FastPropertyName defaultTextureName;

    TexEnv() = default;
    // Texture 0, the declared dimension, not multisampled, the declared default texture.
    explicit TexEnv(const SerializedTextureProperty& property);

    // Stores the texture and its dimension; a bound dimension that the declared one does not
    // accept is reported as an error (the binding is kept). samplingType 1 is multisampled.
    void SetTextureInfo(TextureID texture, TextureDimension dimension, std::int32_t vrUsageMode,
                        std::int32_t samplingType, const FastPropertyName& name);

    // Fills a program's texture binding: the record's texture (or the default texture of its
    // dimension when it has none), refused with an error when the multisampled state of the
    // texture and of the sampler differ.
    void PrepareData(int textureIndex, int samplerIndex, bool multisampledSampler, GfxTextureParam* out) const;
};
static_assert(sizeof(TexEnv) == 24, "the texture record's binding is six 32-bit fields");

// "None", "Any", "2D", "3D", "Cube", "2DArray", "CubeArray"; "Unknown" otherwise.
const char* GetTextureDimensionName(int dimension);
} // namespace Quellform
