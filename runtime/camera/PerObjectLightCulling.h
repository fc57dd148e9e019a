#pragma once
// Per-object light culling: for every render node lit per object, the camera's active lights
// that can reach it, most important first, in jobs of about 500 node-light pairs (at most 16).
// Blocks write their own lists and offsets; the combine job alone writes the output, which
// readers use after completing its fence.

#include "runtime/camera/CullResults.h"
#include "runtime/geometry/AABB.h"
#include "runtime/math/Matrix4x4f.h"

class RenderNodeQueue;

// Nothing (the fence empty, the output untouched) without nodes or lights.
void CullAllPerObjectLights(int renderPath, const RenderNodeQueue& queue, const ActiveLights& lights,
                            PerObjectLightCullingOutput& output);
// Appends the light with its key: luminance (attenuated by distance for local lights, x16 for
// a shadowed directional light) plus the render-mode bias.
void AddLight(const ActiveLights& lights, const Vector3f& objectCentre, int lightIndex,
              dynamic_array<CulledLight>& list);
bool IsSpotLightCulled(const ActiveLight& light, int layerMask, bool lightmapped, const AABB& worldBounds,
                       const AABB& localBounds, const Matrix4x4f& localToWorld);
// The bias of a light render mode: 0, +1000 (important), -1000 (not important).
float GetRenderModeSortBias(int renderMode);
