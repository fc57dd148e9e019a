/*
 * Binds a pass's sub-programs on a device in one of two ways. A threadable device gets each
 * stage's program, its parameters and a pointer to its packed values, all resolved here into a
 * single temporary byte buffer. Any other device gets the sub-programs and property sheets to
 * resolve on the main thread. In both cases the built-in parameter values are marked unchanged
 * afterwards.
 */
#include "runtime/gfxdevice/GraphicsHelperStandIn.h"

#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"

namespace GraphicsHelper
{
void PrepareShaderParameterBuffer(dynamic_array<std::uint8_t>& values, GpuProgram* programs[kShaderTypeCount],
                                  const GpuProgramParameters* parameters[kShaderTypeCount],
                                  const std::uint8_t* valuePointers[kShaderTypeCount],
                                  const Quellform::SubPrograms& subPrograms, const ShaderPropertySheet* localSheet,
                                  const ShaderPropertySheet* globalSheet)
{
    // Offsets rather than pointers are recorded because PrepareValues can reallocate the buffer.
    std::size_t offsets[kShaderTypeCount] = {};
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        const Quellform::SubProgram* subProgram = subPrograms.programs[stage];
        GpuProgram* program = subProgram != nullptr && Quellform::g_GetSubProgramGpuProgram != nullptr
                                  ? Quellform::g_GetSubProgramGpuProgram(subProgram)
                                  : nullptr;
        const GpuProgramParameters* params = program != nullptr && Quellform::g_GetSubProgramParameters != nullptr
                                                 ? Quellform::g_GetSubProgramParameters(subProgram)
                                                 : nullptr;
        // A program without parameters is dropped, so the program and parameter entries are always
        // both set or both null.
        if (params == nullptr)
            program = nullptr;
        programs[stage] = program;
        parameters[stage] = params;
        // Example: if stage 0 appends 64 bytes, stage 1's offset is 64.
        offsets[stage] = values.size();
        if (params != nullptr)
            params->PrepareValues(localSheet, globalSheet, values);
    }
    // Pointers only once the buffer stopped growing.
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
        valuePointers[stage] = programs[stage] != nullptr ? values.data() + offsets[stage] : nullptr;
}

void SetShaders(GfxThreadableDevice& device, const Quellform::SubPrograms& subPrograms,
                const ShaderPropertySheet* localSheet, const ShaderPropertySheet* globalSheet)
{
    if (device.TakesThreadableShaders())
    {
        // The value pointers point into this buffer, which is freed when the branch ends.
        dynamic_array<std::uint8_t> values(kMemTempAlloc);
        GpuProgram* programs[kShaderTypeCount];
        const GpuProgramParameters* parameters[kShaderTypeCount];
        const std::uint8_t* valuePointers[kShaderTypeCount];
        PrepareShaderParameterBuffer(values, programs, parameters, valuePointers, subPrograms, localSheet, globalSheet);
        device.SetShadersThreadable(programs, parameters, valuePointers);
    }
    else
        device.SetShadersMainThread(subPrograms, localSheet, globalSheet);
    // Runs on both paths, so built-in changes are cleared after every bind.
    device.GetBuiltinParamValues().ClearChanged();
}
} // namespace GraphicsHelper
