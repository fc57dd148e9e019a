/*
 * Copies a caller's planes into a CullingParameters record and fills the fields of a custom
 * culling pass, clamping the plane count so the fixed array of ten is never overrun.
 */
#include "runtime/camera/CullingParameters.h"

void SetCullingPlanes(CullingParameters& parameters, const Plane* planes, int count)
{
    // A negative count copies nothing, so planes may then be null; 12 planes keep only the first
    // 10.
    if (count < 0)
        count = 0;
    else if (count > CullingParameters::kMaxCullingPlanes)
        count = CullingParameters::kMaxCullingPlanes;
    for (int i = 0; i < count; ++i)
        parameters.cullingPlanes[i] = planes[i];
    parameters.cullingPlaneCount = count;
}

void CalculateCustomCullingParameters(CullingParameters& parameters, const LODParameters& lod,
                                      std::uint32_t cullingMask, const Plane* planes, int planeCount)
{
    parameters.lodParameters = lod;
    SetCullingPlanes(parameters, planes, planeCount);
    parameters.cullingMask = cullingMask;
    parameters.layerCull = CullingParameters::kLayerCullNone;
    parameters.sceneMask = 0x8000000000000000ull;
}
