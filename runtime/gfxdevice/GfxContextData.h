#pragma once
// The per-context render state of a device: the built-in shader values (which hold the
// device projection, view, inverse view and view-projection) and the transform and
// fixed-function state that follows them. StoreContextData and ApplyContextData copy it out
// of and into a device as one block, so a graphics job can render with the main context's
// state and hand its own back.

#include "runtime/gfxdevice/BuiltinShaderParamValues.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/math/Matrix4x4f.h"

#include <cstdint>

struct GfxContextData
{
    BuiltinShaderParamValues builtinParamValues;

    Matrix4x4f worldMatrix;
    Matrix4x4f projectionMatrix; // as requested, before the device adjusted it
    Matrix4x4f worldViewMatrix;  // view x world, recomputed when stale
    bool worldViewMatrixStale = true;
    bool insideFrame = false;

    // The active render target's sub-resource, from the last SetRenderTargets.
    std::int32_t activeCubemapFace = -1;
    std::int32_t activeMipLevel = 0;
    std::int32_t activeDepthSlice = 0;

    std::int32_t stereoActiveEye = kStereoscopicEyeLeft;
    SinglePassStereo singlePassStereo = kSinglePassStereoNone;
    TargetEyeMask singlePassStereoEyeMask = kTargetEyeMaskBoth;

    bool invertProjectionMatrix = false;
    bool userBackfaceMode = false;
    CullMode forceCullMode = kCullUnknown;

    float globalDepthBias = 0.0f;
    float globalSlopeDepthBias = 0.0f;

    // Set by everything that changes fixed-function or render-target state and by
    // InvalidateState; back ends send their state again before the next draw.
    bool stateDirty = false;

    GfxContextData()
    {
        worldMatrix.SetIdentity();
        projectionMatrix.SetIdentity();
        worldViewMatrix.SetIdentity();
    }
};
