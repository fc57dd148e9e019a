/*
 * Serves default texture records from a table built once at static initialization. The table holds
 * one record per dimension index 0 to 6, each binding and requiring its own dimension, plus a
 * multisampled 2D record. Every default texture is an empty TextureID.
 */
#include "runtime/shaders/shaderimpl/BuiltinTexturesStandIn.h"

namespace builtintex
{
namespace
{
struct DefaultTexEnvs
{
    Quellform::TexEnv perDimension[7];
    Quellform::TexEnv multisampled;

    DefaultTexEnvs()
    {
        for (int d = 0; d < 7; ++d)
        {
            perDimension[d].boundDimension = d;
            perDimension[d].requiredDimension = d;
        }
        multisampled.boundDimension = kTexDim2D;
        multisampled.requiredDimension = kTexDim2D;
        multisampled.multisampled = 1;
    }
};
const DefaultTexEnvs s_Defaults;
} // namespace

const Quellform::TexEnv& GetDefaultTexEnv(TextureDimension dimension, bool multisampled)
{
    if (multisampled)
        return s_Defaults.multisampled;
    // Dimensions outside 0 to 6 fall back to record 0; for example, dimension 9 gets
    // perDimension[0].
    return s_Defaults.perDimension[dimension >= 0 && dimension < 7 ? dimension : 0];
}

TextureID GetDefaultTexture(TextureDimension)
{
    return TextureID();
}
} // namespace builtintex
