#pragma once
// Stand-in for the built-in default textures of the textures above the shaders, as the
// property look-up needs them: the default texture record and texture of each dimension.
// Until the built-in textures land there are none: every record binds texture 0 of its
// dimension. Replaced when layered textures build the built-in ones; the names stay.

#include "runtime/gfxdevice/TexEnv.h"

namespace builtintex
{
// The default record of a dimension (multisampled: the multisampled 2D one).
const Quellform::TexEnv& GetDefaultTexEnv(TextureDimension dimension, bool multisampled);
// The default texture of a dimension.
TextureID GetDefaultTexture(TextureDimension dimension);
} // namespace builtintex
