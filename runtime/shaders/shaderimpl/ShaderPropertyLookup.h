#pragma once
// Resolving a shader property name to a value: the first sheet (a material's or a per-draw
// one) before the second (the pass context's global sheet), and the device's built-in
// tables for built-in names. Every getter returns a usable value and says where it came
// from. Read-only: the main thread, render jobs and the render thread call them at once.

#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/TexEnv.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector4f.h"

#include <cstdint>

namespace Quellform
{
namespace shaderprops
{
enum PropertySource : std::int32_t
{
    kSourceFirstSheet = 0,
    kSourceSecondSheet = 1,
    kSourceBuiltin = 2,
    kSourceUnset = 3,   // the name is -1
    kSourceDefault = 4, // nobody has it
};

template <typename T> struct PropertyLookup
{
    const T* value;
    std::int32_t index; // byte offset in the sheet's values, the built-in's number, or -1
    std::uint32_t arraySize;
    PropertySource source;
};

PropertyLookup<float> GetFloat(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                               FastPropertyName name);
PropertyLookup<Vector4f> GetVector(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                   FastPropertyName name);
PropertyLookup<Matrix4x4f> GetMatrix(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                     FastPropertyName name);
// wanted kTexDimAny accepts any dimension; without a match the default record of the wanted
// dimension.
PropertyLookup<TexEnv> GetTexEnv(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                 FastPropertyName name, TextureDimension wanted, bool multisampled);
// A sheet's buffer counts only when it is not 0.
PropertyLookup<ComputeBufferID> GetComputeBuffer(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                                 FastPropertyName name);
} // namespace shaderprops

// Writes the time values every shader may read into the calling thread's device ("_Time",
// "_SinTime", "_CosTime", "_PiTime", "plenx_DeltaTime"); a negative time takes the time
// manager's clock. Main thread.
void UpdateGlobalShaderProperties(float time);
} // namespace Quellform
