#pragma once
// A GPU program of the null device, which applies nothing.

#include "runtime/gfxdevice/ShaderServicesStandIn.h"

class NullGpuProgram : public GpuProgram
{
public:
    void ApplyGpuProgram() {}
};
