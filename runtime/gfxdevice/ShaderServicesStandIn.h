#pragma once
// Stand-in for the shader runtime's program vocabulary that the graphics device interface is
// written in: the per-stage sub-programs of a pass. The property names, sheets, keywords,
// pass context and GPU programs are the device's own (FastPropertyName.h,
// ShaderPropertySheet.h, ShaderKeywords.h, ShaderPassContext.h, GpuProgram.h,
// GpuProgramParameters.h); the materials, shaders and shader name map above the device are
// the shader runtime's (runtime/shaders/Shader.h, ScriptMapper.h, Material.h).

#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/GpuProgram.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/TexEnv.h"

class GpuProgramParameters;
struct CreateGpuProgramOutput;
struct GfxSamplerParam;

namespace Quellform
{
// A compiled variant of one stage (runtime/shaders/shaderimpl/SubProgram.h).
class SubProgram;
// Frees a sub-program handed to a device's DestroySubProgram. The shader runtime sets it
// when it makes its first sub-program, so every sub-program a device meets has its deleter.
inline void (*g_DeleteSubProgram)(SubProgram* subProgram) = nullptr;

// What a device reads of a sub-program: its GPU program (null until compiled) and its
// parameter layout. The shader runtime sets both with its first sub-program; left null, a
// device sees every stage as without a program.
inline GpuProgram* (*g_GetSubProgramGpuProgram)(const SubProgram* subProgram) = nullptr;
inline const GpuProgramParameters* (*g_GetSubProgramParameters)(const SubProgram* subProgram) = nullptr;

// The six program slots of a pass, one per stage.
struct SubPrograms
{
    SubProgram* programs[kShaderTypeCount] = {};
};
} // namespace Quellform

// The compute shader asset (runtime/shaders/ComputeShaderStandIn.h).
class ComputeShader;

struct ComputeShaderKernel;
struct ComputeShaderCB;
struct ComputeShaderParam;
