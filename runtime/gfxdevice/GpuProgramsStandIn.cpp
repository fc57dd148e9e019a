/*
 * Creates no GPU program: every request returns null and leaves output unchanged.
 */
#include "runtime/gfxdevice/GpuProgramsStandIn.h"

GpuProgram* CreateGpuProgram(ShaderGpuProgramType, const dynamic_array<std::uint8_t>&, CreateGpuProgramOutput&)
{
    return nullptr;
}
