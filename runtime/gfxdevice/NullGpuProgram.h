#pragma once
// A GPU program of the null device, which applies nothing.

#include "runtime/gfxdevice/ShadersStandIn.h"

class NullGpuProgram : public GpuProgram
{
public:
    void ApplyGpuProgram() {}
};
