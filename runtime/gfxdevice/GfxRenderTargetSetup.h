/*
 * Gathers what one binding of render targets needs into a single value type. Its defaults describe
 * no colour targets, no depth surface, mip 0 and no flags.
 */
#pragma once
// The render targets bound by one GfxDevice::SetRenderTargets call.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

class RenderSurfaceBase;

struct GfxRenderTargetSetup
{
    RenderSurfaceBase* color[kMaxSupportedRenderTargets] = {};
    RenderSurfaceBase* depth = nullptr;
    std::int32_t colorCount = 0;
    std::int32_t mipLevel = 0;
    std::int32_t cubemapFace = -1;
    std::int32_t depthSlice = 0;
    std::uint32_t flags = 0; // kGfxRenderTargetReadOnlyDepth
    // Zero-filled, so each colour target gets the action whose value is 0 unless the caller sets
    // one.
    std::uint8_t colorLoadAction[kMaxSupportedRenderTargets] = {};
    std::uint8_t colorStoreAction[kMaxSupportedRenderTargets] = {};
    // By default the depth contents are kept: loaded before drawing and stored after.
    std::uint8_t depthLoadAction = kGfxRTLoadActionLoad;
    std::uint8_t depthStoreAction = kGfxRTStoreActionStore;
};
