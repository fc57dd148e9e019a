#pragma once
// Stand-in for the renderer components' shader-pass helper, which the device and the render
// thread need below the renderer: the values of a pass's stages prepared into one buffer, and
// a pass applied to a back end that takes its shaders through SetShadersThreadable.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"

#include <cstdint>

class GfxThreadableDevice;
class GpuProgram;
class GpuProgramParameters;
class ShaderPropertySheet;

namespace GraphicsHelper
{
// The per-stage program, parameters and prepared values of a pass (null for stages without a
// sub-program or without a GPU program). values holds every present stage's block in stage
// order; the value pointers point into it and stay valid until it next changes.
void PrepareShaderParameterBuffer(dynamic_array<std::uint8_t>& values, GpuProgram* programs[kShaderTypeCount],
                                  const GpuProgramParameters* parameters[kShaderTypeCount],
                                  const std::uint8_t* valuePointers[kShaderTypeCount],
                                  const Quellform::SubPrograms& subPrograms, const ShaderPropertySheet* localSheet,
                                  const ShaderPropertySheet* globalSheet);

// Applies a pass to a back end on the thread that owns it: through SetShadersThreadable
// with freshly prepared values when the back end takes them, else through its
// SetShadersMainThread; then the built-in values count as sent.
void SetShaders(GfxThreadableDevice& device, const Quellform::SubPrograms& subPrograms,
                const ShaderPropertySheet* localSheet, const ShaderPropertySheet* globalSheet);
} // namespace GraphicsHelper
