#pragma once
// Turning a shader asset's stored description into its runtime shader for the active
// device: the sub-shaders, passes, programs and variants the device can use, use-passes
// shared with the shaders they name, render-state values bound to properties, and each
// variant's parameter layout. The runtime classes declare the steps; they are defined here,
// beside the stored records they read. Main thread (a build may build the shaders it names).

#include "runtime/baseclasses/PPtr.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <vector>

class GpuProgramParameters;
class PropertyNamesSet;
class Shader;
namespace Quellform
{
class IntShader;
struct SerializedShader;
} // namespace Quellform

// The runtime shader, or null when no sub-shader (nor fallback) suits the device; then
// "ERROR: Shader " and the reason go to the console unless the description silences it.
Quellform::IntShader* ShaderFromSerializedShader(const Quellform::SerializedShader* description,
                                                 std::vector<PPtr<Shader>>& dependencies, bool baked, Shader* owner);

// True when the device can run programs of the type (every type on the null device).
bool IsGpuProgramUsable(ShaderGpuProgramType type, const Shader* owner);

// The longest shader name a fallback or use-pass may give (the name buffer's size, less one).
inline constexpr std::size_t kMaxReferencedShaderNameLength = 255;
