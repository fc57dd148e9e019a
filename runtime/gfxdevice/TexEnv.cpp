/*
 * Builds a texture binding from a shader's declared texture property, then checks each later
 * binding's dimension against the declared one. Dimensions are named through a fixed seven-entry
 * table.
 */
#include "runtime/gfxdevice/TexEnv.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

namespace Quellform
{
TexEnv::TexEnv(const SerializedTextureProperty& property) : requiredDimension(property.m_TexDim)
{
    defaultTextureName.Init(property.m_DefaultName.c_str());
}

void TexEnv::SetTextureInfo(TextureID texture, TextureDimension dimension, std::int32_t vrUsageMode,
                            std::int32_t samplingType, const FastPropertyName& name)
{
    textureID = texture;
    boundDimension = dimension;
    // An empty binding (invalid texture, dimension None) is never reported. With a required 2D,
    // binding a Cube texture logs the error but keeps the binding, because the fields were already
    // stored above.
    if ((texture.IsValid() || dimension != kTexDimNone) && requiredDimension != kTexDimAny &&
        requiredDimension != dimension)
    {
        ErrorString(Format("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                           GetTextureDimensionName(dimension), GetTextureDimensionName(requiredDimension),
                           name.GetName())
                        .c_str());
    }
    vrUsage = vrUsageMode;
    // Only sampling type 1 counts as multisampled; 0, 2 or any other value stores 0.
    multisampled = samplingType == 1 ? 1 : 0;
}

const char* GetTextureDimensionName(int dimension)
{
    static const char* const kNames[] = {"None", "Any", "2D", "3D", "Cube", "2DArray", "CubeArray"};
    return dimension >= 0 && dimension < 7 ? kNames[dimension] : "Unknown";
}
} // namespace Quellform
