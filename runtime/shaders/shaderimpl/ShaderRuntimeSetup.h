#pragma once
// The shader runtime's process-wide values: the global render-pipeline name that
// "RenderPipeline" tags are compared with, the global maximum shader level of detail, the
// default grab-pass texture name and the default compute buffer. Written on the main thread
// (start-up and the shader setters), read by render jobs and the render thread without a
// lock. The runtime's tables (keywords, tags) start at order -1 with their own callbacks.

#include "runtime/containers/String.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

namespace Quellform
{
// The global render-pipeline name; empty until set (and outside the runtime's lifetime).
core::string& GlobalRenderPipeline();
extern std::int32_t g_GlobalMaximumShaderLOD;
// "_GrabTexture".
extern FastPropertyName kSLPropGrabTexture;

// The first call marks the runtime initialised and resets the global maximum LOD; later
// calls do nothing until CleanupQuellform.
void InitQuellform();
void CleanupQuellform();
bool IsQuellformInitialized();
} // namespace Quellform

inline constexpr ComputeBufferID kDefaultComputeBufferID{};
