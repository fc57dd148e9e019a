#pragma once
// Light culling: the light manager's lights become one camera's ActiveLights. The main
// (brightest) directional light first, then the other directional lights, then the spot and
// point lights that touch the view frustum (with screen rectangles, depth range and shadow
// eligibility), then the local lights just outside it with a fade. Every light that will cast
// shadows gets a ShadowedLight and its caster culling is started.
//
// CullLights runs on the main thread; the local-light blocks (at least 16 lights each, at most
// 16 blocks), their combine and the job that finishes the active lights run on workers, in
// that order, on localLightCullingFence and then activeLightsFence. The finishing job is the
// only writer of the active lights while it runs; the light records are shared by counts.

#include "runtime/camera/CullResults.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/jobs/BlockRange.h"
#include "runtime/math/RectT.h"
#include "runtime/math/Vector4f.h"

#include <cstdint>

class Light;
struct ShadowCullData;
struct ShadowJobData;

inline constexpr int kMinLightsPerCullingJob = 16;

struct LocalLightCullingParameters
{
    // The camera's view direction as normal, through the camera.
    Plane viewPlane = Plane(0, 0, -1, 0);
    float farDistance = 0.0f;
    // The shadow distance exceeds the camera's near clip distance.
    bool shadowsAllowed = false;
    std::int32_t cullingMask = 0;
};

// What the local-light blocks share.
struct LocalLightCullJobData
{
    const SceneCullingParameters* parameters;
    const Vector4f* spheres;
    int lightCount;
    const std::uint8_t* fullShadowFlags;
    const SharedLightData* const* lightData;
    const ShadowJobData* shadowJobData;
    IndexList* visible;
    IndexList* nearList;
    float* fades;
    RectT<float>* rects;
    TargetEyeMask* eyeMasks;
    bool useOcclusionCulling;
    const CullingOutput* cullingOutput;
    BlockRange blocks[16];
    // The survivors of each block.
    int visibleCounts[16];
    int nearCounts[16];
    int jobCount;
};

void CullLights(const SceneCullingParameters& parameters, CullResults& results);

// The light manager's lights the camera may see: directional ones into directional, local ones
// (one reference each) with their spheres and full-shadow flags at localCount on.
void FindActiveLights(const SceneCullingParameters& parameters, dynamic_array<const Light*>& directional,
                      const SharedLightData** localData, Vector4f* localSpheres,
                      dynamic_array<std::uint8_t>& fullShadowFlags, unsigned& localCount);
void AddDirectionalLights(const Light* const* lights, std::size_t count, ActiveLights& out);
// Blocks of the local lights against the planes on fence, behind dependsOn; nothing for 0.
void CullLocalLights(JobFence& fence, JobFence& dependsOn, const SceneCullingParameters& parameters, int count,
                     const Vector4f* spheres, const dynamic_array<std::uint8_t>& fullShadowFlags, IndexList& visible,
                     IndexList& nearList, float* fades, RectT<float>* rects, TargetEyeMask* eyeMasks,
                     const SharedLightData** lightData, const ShadowJobData& shadowJobData,
                     const CullingOutput* cullingOutput = nullptr);
void InitLocalLightCullingParameters(const CullResults& results, LocalLightCullingParameters& out);
void AddActiveCustomLights(const LocalLightCullingParameters& parameters, CullResults& results,
                           ActiveLights& custom);
bool IsValidRealtimeLight(const SharedLightData& light, LightType type, std::uint32_t cullingMask);
// The main directional light of the scene, or null.
Light* FindBrightestDirectionalLight(bool onlyRenderable);

// ---- Records and screen bounds ----
// Fills a record whose light data (and reference) is set.
void SetupActiveLocalLight(const LocalLightCullingParameters& parameters, const ShadowJobData& shadowJobData,
                           const Vector4f& sphere, const RectT<float>* rects, bool stereo, bool isVisible, float fade,
                           ActiveLight& light);
// One rectangle per eye (two in stereo) and the mask of the eyes that see the light.
void CalculateLightScreenBounds(const ShadowJobData& shadowJobData, const SharedLightData& light,
                                RectT<float>* rects, TargetEyeMask& eyeMask);
float CalculateLightLuminance(const SharedLightData& light);
