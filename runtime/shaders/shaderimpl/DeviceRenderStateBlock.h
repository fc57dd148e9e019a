#pragma once
// A render loop's override of the state objects a pass sets (the render-state blocks of
// command buffers and of the scriptable pipeline): each object the block holds replaces the
// pass's, and its stencil reference replaces the pass's when it holds a stencil state. Plain
// data, read by every thread that applies passes.

#include "runtime/gfxdevice/GfxDeviceStates.h"
#include "runtime/shaders/shaderimpl/ShaderState.h"

#include <cstdint>

class DeviceRenderStateBlock
{
public:
    enum OverrideMask : std::uint32_t
    {
        kOverrideBlend = 1,
        kOverrideRaster = 2,
        kOverrideDepth = 4,
        kOverrideStencil = 8,
    };

    void Override(Quellform::ShaderState::DeviceStates& states, int& stencilReference) const
    {
        if ((mask & kOverrideBlend) != 0)
            states.blend = blend;
        if ((mask & kOverrideRaster) != 0)
            states.raster = raster;
        if ((mask & kOverrideDepth) != 0)
            states.depth = depth;
        if ((mask & kOverrideStencil) != 0)
        {
            states.stencil = stencil;
            stencilReference = stencilRef;
        }
    }

    std::uint32_t mask = 0;
    const DeviceBlendState* blend = nullptr;
    const DeviceRasterState* raster = nullptr;
    const DeviceDepthState* depth = nullptr;
    const DeviceStencilState* stencil = nullptr;
    int stencilRef = 0;
};
