#pragma once
// The device's state objects: the engine's description, translated into GL values once,
// when the object is made. The description comes first and is the object's identity.

#include "runtime/gfxdevice/GfxDeviceStates.h"

#include <cstdint>

struct DeviceBlendStateGLES : DeviceBlendState
{
    // Per render target: source and destination colour factors, source and destination
    // alpha factors, colour and alpha equations, flags (kFlagMinMax, kFlagAdvanced).
    struct RenderTarget
    {
        std::uint16_t srcColor, dstColor, srcAlpha, dstAlpha, colorEquation, alphaEquation, flags;
    };
    static constexpr std::uint16_t kFlagMinMax = 1;
    static constexpr std::uint16_t kFlagAdvanced = 2;

    explicit DeviceBlendStateGLES(const GfxBlendState& desc);

    RenderTarget renderTargets[8];
    bool blendEnabled = false;
};

struct DeviceStencilStateGLES : DeviceStencilState
{
    explicit DeviceStencilStateGLES(const GfxStencilState& desc);

    std::uint16_t frontFunc, frontPass, frontFail, frontZFail;
    std::uint16_t backFunc, backPass, backFail, backZFail;
};

struct DeviceDepthStateGLES : DeviceDepthState
{
    explicit DeviceDepthStateGLES(const GfxDepthState& desc);

    // The compare function; a disabled compare (0) is GL_ALWAYS.
    std::uint16_t depthFunc;
};
