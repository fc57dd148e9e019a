#pragma once
// One stage of a shader pass without the shader runtime: a GPU program and its parameter
// layout, which the device reads through the sub-program hooks this installs. Tests and
// benchmarks of the client's shader side build their passes from these.

#include "runtime/gfxdevice/GpuProgram.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"

namespace clienttest
{
struct PassStage
{
    GpuProgram program;
    GpuProgramParameters parameters;

    Quellform::SubProgram* AsSubProgram() { return reinterpret_cast<Quellform::SubProgram*>(this); }
};

inline GpuProgram* PassStageProgram(const Quellform::SubProgram* subProgram)
{
    return &reinterpret_cast<PassStage*>(const_cast<Quellform::SubProgram*>(subProgram))->program;
}
inline const GpuProgramParameters* PassStageParameters(const Quellform::SubProgram* subProgram)
{
    return &reinterpret_cast<const PassStage*>(subProgram)->parameters;
}

// The device reads sub-programs as PassStage records for the scope.
struct ScopedPassStageHooks
{
    ScopedPassStageHooks()
    {
        Quellform::g_GetSubProgramGpuProgram = PassStageProgram;
        Quellform::g_GetSubProgramParameters = PassStageParameters;
    }
    ~ScopedPassStageHooks()
    {
        Quellform::g_GetSubProgramGpuProgram = nullptr;
        Quellform::g_GetSubProgramParameters = nullptr;
    }
    ScopedPassStageHooks(const ScopedPassStageHooks&) = delete;
    ScopedPassStageHooks& operator=(const ScopedPassStageHooks&) = delete;
};
} // namespace clienttest
