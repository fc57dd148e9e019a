#pragma once
// Stand-in for the shader runtime's program vocabulary that the graphics device interface is
// written in: the per-stage sub-programs of a pass and the GPU programs of a back end. The
// property names, sheets, keywords and pass context are the device's own (FastPropertyName.h,
// ShaderPropertySheet.h, ShaderKeywords.h, ShaderPassContext.h); the materials, shaders and
// shader name map above the device are the shader runtime's (runtime/shaders/ShadersStandIn.h).
// Replaced when GPU programs land; the callers keep these names.

#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/TexEnv.h"

namespace Quellform
{
// A compiled variant of one stage (runtime/shaders/shaderimpl/SubProgram.h).
class SubProgram;
// Frees a sub-program handed to a device's DestroySubProgram. The shader runtime sets it
// when it makes its first sub-program, so every sub-program a device meets has its deleter.
inline void (*g_DeleteSubProgram)(SubProgram* subProgram) = nullptr;

// The six program slots of a pass, one per stage.
struct SubPrograms
{
    SubProgram* programs[kShaderTypeCount] = {};
};
} // namespace Quellform

// A GPU program of a back end: whether the device can run it, and per vertex channel the
// program input it feeds.
class GpuProgram
{
public:
    virtual ~GpuProgram() = default;
    bool IsSupported() const { return m_Supported; }
    void SetSupported(bool supported) { m_Supported = supported; }
    std::int32_t m_ChannelBindings[kShaderChannelCount] = {-1, -1, -1, -1, -1, -1, -1, -1};

private:
    bool m_Supported = true;
};

// The compute shader asset (runtime/shaders/ComputeShaderStandIn.h).
class ComputeShader;

class GpuProgramParameters;
struct ComputeShaderKernel;
struct ComputeShaderCB;
struct ComputeShaderParam;
struct ComputeBufferCounter;
struct CreateGpuProgramOutput;
struct GfxSamplerParam;
struct GfxTextureSamplingParams;
