#pragma once
// Stand-in for the creation of GPU programs by program type until GPU programs and their
// parameter layouts land: no program type can be created yet. The name stays.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

class GpuProgram;
struct CreateGpuProgramOutput;

// Null: the program type is not supported.
GpuProgram* CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& source,
                             CreateGpuProgramOutput& output);
