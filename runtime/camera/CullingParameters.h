#pragma once
// The geometric input of one culling pass, laid out as the first block of the managed culling
// parameters (416 bytes, little-endian): the camera's LOD parameters, up to 10 planes (camera
// culling fills 6: left, right, bottom, top, near, far; planes past the sixth are user clip
// planes), the layer mask, the scene mask, per-layer cull distances and how they apply, the
// matrix the occlusion kit culls with and the camera position.

#include "runtime/geometry/Plane.h"
#include "runtime/graphics/LODGroupManager.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector3f.h"

#include <cstddef>
#include <cstdint>

struct CullingParameters
{
    static constexpr int kMaxCullingPlanes = 10;
    enum LayerCull : std::int32_t
    {
        kLayerCullNone = 0,
        // Against the far-plane normal at the layer's distance.
        kLayerCullPlanar = 1,
        // By distance from the position.
        kLayerCullSpherical = 2,
    };

    LODParameters lodParameters;
    Plane cullingPlanes[kMaxCullingPlanes];
    std::int32_t cullingPlaneCount = 0;
    std::uint32_t cullingMask = 0;
    // A node is visible only when its scene mask shares a bit with this.
    std::uint64_t sceneMask = 0;
    float layerCullDistances[32] = {};
    std::int32_t layerCull = kLayerCullNone;
    Matrix4x4f worldToClipMatrix = Matrix4x4f::identity;
    Vector3f position = Vector3f(0, 0, 0);
};
static_assert(sizeof(CullingParameters) == 416, "the managed record's first block");
static_assert(offsetof(CullingParameters, sceneMask) == 200, "the managed record's first block");
static_assert(offsetof(CullingParameters, position) == 404, "the managed record's first block");

// Copies count planes (at most 10) and sets the count.
void SetCullingPlanes(CullingParameters& parameters, const Plane* planes, int count);
// The LOD parameters, planes and mask; no layer culling; the scene mask of the top bit only.
// The distances, matrix and position stay as they are.
void CalculateCustomCullingParameters(CullingParameters& parameters, const LODParameters& lod,
                                      std::uint32_t cullingMask, const Plane* planes, int planeCount);
