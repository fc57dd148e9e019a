/*
 * Gathers the frame's realtime lights for one culling request into CullResults. CullLights runs on
 * the calling thread: it counts the manager's lights and splits the valid ones into directional
 * lights, added at once with the main light first, and spot and point lights. Each spot and point
 * light is referenced and packed, with its bounding sphere, into one job-info block.
 * CullLocalLights then schedules per-block frustum and optional occlusion jobs plus a combine job.
 * AddLocalLightsJob runs after those jobs: it builds active records for visible, custom and near
 * lights, registers their shadowed lights, culls their casters, and finally releases the
 * references and frees the block.
 */
#include "runtime/camera/LightCulling.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/camera/IUmbra.h"
#include "runtime/camera/Light.h"
#include "runtime/camera/LightManager.h"
#include "runtime/camera/SceneCulling.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/geometry/LightHull.h"
#include "runtime/geometry/PlaneTests.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/jobs/Jobs.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/scenemanager/PlenxScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();

// The box is centred at the origin with infinite extents, so a directional light's box contains
// everything.
AABB InfiniteBox()
{
    return AABB(Vector3f(0, 0, 0), Vector3f(kInf, kInf, kInf));
}

bool HasShadows(const SharedLightData& light)
{
    return light.m_Shadows.m_Type != kShadowNone;
}

bool IsMixedShadowmask(const SharedLightData& light)
{
    return light.m_BakingOutput.lightmapBakeMode.lightmapBakeType == kLightmapBakeTypeMixed &&
           light.m_BakingOutput.lightmapBakeMode.mixedLightingMode == kMixedLightingModeShadowmask;
}

// A shadowed light counts 16 times its luminance, so a shadowed light of luminance 0.2 (scored
// 3.2) beats an unshadowed one of 1.0.
float Brightness(const SharedLightData& light)
{
    float value = CalculateLightLuminance(light);
    if (HasShadows(light))
        value *= 16.0f;
    return value;
}

// Ties keep the earlier light; render mode 2 never wins.
const Light* ChooseMainLight(const Light* const* lights, std::size_t count)
{
    const Light* best = nullptr;
    // Starting at -1 lets a zero-luminance light still win. A null result means the input was
    // empty or every light was not-important.
    float bestValue = -1.0f;
    for (std::size_t i = 0; i < count; ++i)
    {
        const SharedLightData& data = lights[i]->GetLightData();
        if (data.m_RenderMode == kLightRenderModeNotImportant)
            continue;
        const float value = Brightness(data);
        if (value > bestValue)
        {
            bestValue = value;
            best = lights[i];
        }
    }
    return best;
}

// Copies the fields render code reads into the active record. It takes no reference on the record;
// every caller adds its own.
void FillCommon(const SharedLightData& data, ActiveLight& light)
{
    light.lightmapModeForRender = GetLightmapModeForRender(data);
    light.bakingOutput = data.m_BakingOutput;
    light.cullingMask = static_cast<std::int32_t>(data.m_CullingMask);
    light.hasCookie = data.m_HasCookie;
    light.cookie = data.m_CookieTexture;
    light.renderMode = data.m_RenderMode;
    light.lightType = data.m_Type;
    light.luminance = CalculateLightLuminance(data);
}

// Everything the local-light jobs and the finishing job share, in one allocation with its arrays.
struct AddLocalLightsJobInfo
{
    LocalLightCullingParameters localParameters;
    ActiveLights customLights;
    const SceneCullingParameters* parameters;
    // The referenced records of the spot and point lights found, localCount of them.
    // AddLocalLightsJob releases each one.
    const SharedLightData** lightData;
    // Fades line up with nearList positions, not with lightData indices.
    float* fades;
    Vector4f* spheres;
    // Each light has one rect per eye, starting at index times eyes.
    RectT<float>* rects;
    // Each light's mask starts at zero and is reset to none by the cull job, which then sets one
    // bit per eye whose screen bounds are non-empty.
    TargetEyeMask* eyeMasks;
    IndexList visible;
    IndexList nearList;
    CullResults* results;
    bool shadowsEnabled;
    unsigned localCount;
};

AddLocalLightsJobInfo* AllocateJobInfo(unsigned lightCapacity, int eyes)
{
    // Each part is rounded up to a multiple of 16 bytes (20 becomes 32), so every array inside the
    // single allocation starts 16-byte aligned.
    auto align = [](std::size_t v) { return (v + 15) & ~std::size_t(15); };
    // At least one slot is reserved, so no array is zero-sized even when there are no lights.
    const std::size_t n = std::max(lightCapacity, 1u);
    const std::size_t head = align(sizeof(AddLocalLightsJobInfo));
    const std::size_t dataBytes = align(sizeof(const SharedLightData*) * n);
    const std::size_t fadeBytes = align(sizeof(float) * n);
    const std::size_t sphereBytes = align(sizeof(Vector4f) * n);
    const std::size_t rectBytes = align(sizeof(RectT<float>) * n * static_cast<std::size_t>(eyes));
    const std::size_t maskBytes = align(sizeof(TargetEyeMask) * n);
    char* memory = static_cast<char*>(PLX_MALLOC_ALIGNED(
        kMemTempJobAlloc, head + dataBytes + fadeBytes + sphereBytes + rectBytes + maskBytes, 16));
    // Placement new constructs the header at the front. FreeJobInfo runs its destructor and frees
    // the whole block, arrays included.
    AddLocalLightsJobInfo* info = new (memory) AddLocalLightsJobInfo();
    char* p = memory + head;
    info->lightData = reinterpret_cast<const SharedLightData**>(p);
    p += dataBytes;
    info->fades = reinterpret_cast<float*>(p);
    p += fadeBytes;
    info->spheres = reinterpret_cast<Vector4f*>(p);
    p += sphereBytes;
    info->rects = reinterpret_cast<RectT<float>*>(p);
    p += rectBytes;
    info->eyeMasks = reinterpret_cast<TargetEyeMask*>(p);
    for (std::size_t i = 0; i < n * static_cast<std::size_t>(eyes); ++i)
        new (info->rects + i) RectT<float>(0, 0, 0, 0);
    std::memset(info->eyeMasks, 0, maskBytes);
    return info;
}

void FreeJobInfo(AddLocalLightsJobInfo* info)
{
    info->~AddLocalLightsJobInfo();
    PLX_FREE(kMemTempJobAlloc, info);
}

const ShadowCullData& EnsureShadowCullData(const SceneCullingParameters& parameters, CullResults& results)
{
    // When the camera's shadow set-up exists, it is reused. Otherwise the data built here is
    // stored in results, so later calls and the jobs all read the same object.
    if (results.shadowCullData != nullptr)
        return *results.shadowCullData;
    // Culling without the camera's shadow set-up (a hand-made request): the planes and the
    // matrix of the parameters stand for the camera.
    ShadowCullData* data = PLX_NEW(ShadowCullData, kMemTempJobAlloc)();
    const Plane& nearPlane = parameters.cullingPlanes[4];
    const Plane& farPlane = parameters.cullingPlanes[5];
    data->viewDir = nearPlane.m_Normal;
    data->cameraPosition = parameters.position;
    // Planes 4 and 5 are read as near and far. The near value negates the camera's signed distance
    // to the near plane, so -0.3 gives 0.3. It is 0 when the request has four planes or fewer.
    data->cameraNear = parameters.cullingPlaneCount > 4 ? nearPlane.GetDistanceToPoint(parameters.position) * -1.0f
                                                        : 0.0f;
    data->projectionNear = data->cameraNear;
    data->cameraFar = parameters.cullingPlaneCount > 5 ? farPlane.GetDistanceToPoint(parameters.position) : 0.0f;
    data->projectionFar = data->cameraFar;
    // The shadow distance is set to the far distance, so the shadow range test in
    // SetupActiveLocalLight reaches as far as the far plane.
    data->shadowDistance = data->cameraFar;
    data->worldToClip = parameters.worldToClipMatrix;
    data->eyeWorldToClip[0] = data->eyeWorldToClip[1] = parameters.worldToClipMatrix;
    data->stereo = parameters.stereo;
    data->shadowRangePlane = farPlane;
    data->sceneCullParameters = &parameters;
    data->cullingMask = parameters.cullingMask;
    results.shadowCullData = data;
    return *data;
}

// ---- Local-light jobs ----

void FrustumAndOcclusionCullLocalLightsJob(void* userData, unsigned blockIndex)
{
    LocalLightCullJobData& job = *static_cast<LocalLightCullJobData*>(userData);
    BlockRange& block = job.blocks[blockIndex];
    const SceneCullingParameters& parameters = *job.parameters;
    // Each block writes its results compacted from its own start offset in the shared lists; the
    // combine job later closes the gaps between blocks.
    const int eyes = job.shadowJobData->stereo ? 2 : 1;
    std::int32_t* visible = job.visible->indices + block.startIndex;
    std::int32_t* nearList = job.nearList->indices + block.startIndex;
    float* fades = job.fades + block.startIndex;
    int visibleCount = 0;
    int nearCount = 0;
    for (std::uint64_t a = block.startIndex; a < block.startIndex + block.rangeSize; ++a)
    {
        job.eyeMasks[a] = kTargetEyeMaskNone;
        const Vector4f& sphere = job.spheres[a];
        const float m = PointDistanceToFrustum(sphere, parameters.cullingPlanes, parameters.cullingPlaneCount);
        const float r = sphere.w;
        // A sphere whose radius exceeds its frustum distance m counts as visible. Up to m < 2r the
        // light counts as near, and its fade falls from 1 at m = r to 0 at m = 2r. For example, r
        // = 10 and m = 15 give a fade of 0.5.
        if (r > m)
        {
            visible[visibleCount++] = static_cast<std::int32_t>(a);
            const LightType type = job.lightData[a]->m_Type;
            if (type == kLightSpot || type == kLightPoint)
                CalculateLightScreenBounds(*job.shadowJobData, *job.lightData[a], job.rects + a * eyes,
                                           job.eyeMasks[a]);
        }
        else if (m < 2.0f * r)
        {
            fades[nearCount] = 1.0f - (m - r) / r;
            nearList[nearCount++] = static_cast<std::int32_t>(a);
        }
    }
    job.visibleCounts[blockIndex] = visibleCount;
    job.nearCounts[blockIndex] = nearCount;
    if (job.useOcclusionCulling)
        if (IUmbra* umbra = GetIUmbra())
        {
            // The kit shrinks the block's visible slice; its size travels in the block.
            BlockRange slice = block;
            slice.rangeSize = static_cast<std::uint64_t>(visibleCount);
            umbra->OcclusionCullLocalLights(job, slice);
            // The count written back is capped at the frustum count, so occlusion can only shrink
            // the block's visible slice, never grow it.
            job.visibleCounts[blockIndex] =
                static_cast<int>(std::min<std::uint64_t>(slice.rangeSize, static_cast<std::uint64_t>(visibleCount)));
        }
}

void FrustumAndOcclusionCullLocalLightsCombineJob(void* userData)
{
    LocalLightCullJobData* job = static_cast<LocalLightCullJobData*>(userData);
    std::uint64_t visibleCounts[16];
    std::uint64_t nearCounts[16];
    // The per-block counts are widened for CombineBlockRangesOrdered, which packs each block's
    // prefix together in block order and returns the total. Fades are packed with the near counts,
    // so they stay aligned with nearList.
    for (int i = 0; i < job->jobCount; ++i)
    {
        visibleCounts[i] = static_cast<std::uint64_t>(job->visibleCounts[i]);
        nearCounts[i] = static_cast<std::uint64_t>(job->nearCounts[i]);
    }
    job->visible->size = static_cast<std::int32_t>(CombineBlockRangesOrdered(
        job->visible->indices, sizeof(std::int32_t), job->blocks, visibleCounts, job->jobCount));
    job->nearList->size = static_cast<std::int32_t>(CombineBlockRangesOrdered(
        job->nearList->indices, sizeof(std::int32_t), job->blocks, nearCounts, job->jobCount));
    CombineBlockRangesOrdered(job->fades, sizeof(float), job->blocks, nearCounts, job->jobCount);
    // The combine job owns the job data and destroys and frees it as its last step.
    job->~LocalLightCullJobData();
    PLX_FREE(kMemTempJobAlloc, job);
}

void AddActiveLocalLights(CullResults& results, const LocalLightCullingParameters& parameters,
                          const SharedLightData** lightData, const Vector4f* spheres, const IndexList& visible,
                          float* fades, IndexList& nearList, ActiveLights& out, ActiveLights& custom,
                          const RectT<float>* rects, const TargetEyeMask* eyeMasks)
{
    const bool stereo = results.sceneCullingParameters.stereo;
    const int eyes = stereo ? 2 : 1;
    const ShadowCullData& shadow = *results.shadowCullData;
    // The output order is: visible spots, custom spots, visible points, custom points, then
    // off-screen spots and off-screen points from the near list. The spot and point counts
    // therefore include the custom lights.
    out.hasLocalShadowmask = false;
    const LightType types[2] = {kLightSpot, kLightPoint};
    std::size_t counts[2] = {0, 0};
    for (int t = 0; t < 2; ++t)
    {
        for (int i = 0; i < visible.size; ++i)
        {
            const int index = visible.indices[i];
            const SharedLightData& data = *lightData[index];
            if (data.m_Type != types[t])
                continue;
            // A visible light whose screen bounds came out empty in every eye moves to the near
            // list with full fade while the list has reserved room left. Once the list is full,
            // such a light is dropped.
            if (eyeMasks[index] == kTargetEyeMaskNone)
            {
                if (nearList.size < nearList.reservedSize)
                {
                    fades[nearList.size] = 1.0f;
                    nearList.indices[nearList.size++] = index;
                }
                continue;
            }
            ActiveLight light;
            light.lightData = const_cast<SharedLightData*>(&data);
            // Each active record holds its own reference on the light's record, separate from the
            // one FindActiveLights took.
            light.lightData->AddRef();
            SetupActiveLocalLight(parameters, shadow, spheres[index], rects + index * eyes, stereo, true, 1.0f, light);
            if (IsMixedShadowmask(data))
                out.hasLocalShadowmask = true;
            out.lights.push_back(light);
            ++counts[t];
        }
        // Custom lights are laid out spots first, with points after them. With 2 spots and 3
        // points, the points are entries 2 to 4.
        const std::size_t first = t == 0 ? 0 : custom.numSpotLights;
        const std::size_t number = t == 0 ? custom.numSpotLights : custom.numPointLights;
        for (std::size_t c = first; c < first + number && c < custom.lights.size(); ++c)
        {
            ActiveLight light = custom.lights[c];
            if (light.lightData != nullptr)
                light.lightData->AddRef();
            out.lights.push_back(light);
            ++counts[t];
        }
    }
    out.numSpotLights = counts[0];
    out.numPointLights = counts[1];
    std::size_t offscreen[2] = {0, 0};
    const RectT<float> zero[2] = {RectT<float>(0, 0, 0, 0), RectT<float>(0, 0, 0, 0)};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < nearList.size; ++i)
        {
            const int index = nearList.indices[i];
            const SharedLightData& data = *lightData[index];
            if (data.m_Type != types[t])
                continue;
            ActiveLight light;
            light.lightData = const_cast<SharedLightData*>(&data);
            light.lightData->AddRef();
            // Near lights get zero screen rects, are marked not visible, and take the fade from
            // the cull job (or 1 if they were moved over from the visible list).
            SetupActiveLocalLight(parameters, shadow, spheres[index], zero, stereo, false, fades[i], light);
            out.lights.push_back(light);
            ++offscreen[t];
        }
    out.numOffScreenSpotLights = offscreen[0];
    out.numOffScreenPointLights = offscreen[1];
}

void AddLocalLightsJob(void* userData)
{
    AddLocalLightsJobInfo* info = static_cast<AddLocalLightsJobInfo*>(userData);
    CullResults& results = *info->results;
    ActiveLights& active = results.activeLights;
    AddActiveLocalLights(results, info->localParameters, info->lightData, info->spheres, info->visible, info->fades,
                         info->nearList, active, info->customLights, info->rects, info->eyeMasks);
    DestroyIndexList(info->visible);
    DestroyIndexList(info->nearList);
    // Local shadowed lights are registered only when the quality settings enable shadows and the
    // render path is non-zero. Their indices continue after the directional entries already in
    // shadowedLights.
    if (info->shadowsEnabled && info->parameters->renderPath != 0)
    {
        const int first = static_cast<int>(results.shadowedLights.size());
        const std::size_t begin = active.numDirLights;
        // This span covers the visible and custom spot and point lights after the directional
        // ones. Off-screen lights lie past it and get no shadow slot here.
        const std::size_t end = std::min(begin + active.numSpotLights + active.numPointLights, active.lights.size());
        for (std::size_t i = begin; i < end; ++i)
        {
            ActiveLight& light = active.lights[i];
            light.shadowedLightIndex = -1;
            // Custom lights may come without a record, hence the null check before reading their
            // shadow type.
            if (light.isVisible && light.shadowCasterInRange && light.lightData != nullptr &&
                HasShadows(*light.lightData))
            {
                ShadowedLight shadowed;
                shadowed.lightIndex = static_cast<std::int32_t>(i);
                light.shadowedLightIndex = static_cast<std::int32_t>(results.shadowedLights.size());
                results.shadowedLights.push_back(shadowed);
            }
        }
        const int last = static_cast<int>(results.shadowedLights.size());
        if (last > first)
            CullLocalLightShadowCasters(first, last, info->parameters->useShadowmaskCulling, results);
    }
    // Releases the references FindActiveLights took; the active records keep their own.
    for (unsigned i = 0; i < info->localCount; ++i)
        const_cast<SharedLightData*>(info->lightData[i])->Release();
    FreeJobInfo(info);
}
} // namespace

float CalculateLightLuminance(const SharedLightData& light)
{
    // The result is a weighted sum of the colour channels times the intensity. For example, colour
    // (1, 0.5, 0) at intensity 2 gives (0.3 + 0.295) times 2 = 1.19.
    return (0.3f * light.m_Color.r + 0.59f * light.m_Color.g + 0.11f * light.m_Color.b) * light.m_Intensity;
}

bool IsValidRealtimeLight(const SharedLightData& light, LightType, std::uint32_t cullingMask)
{
    // Lights that render as baked are rejected first, then those that share no layer with the mask
    // or whose intensity is below 0.001, and the rest go to IsLightValidToRender.
    if (GetLightmapModeForRender(light) == kLightmapModeForRenderBaked)
        return false;
    if ((light.m_CullingMask & cullingMask) == 0 || light.m_Intensity < 0.001f)
        return false;
    return IsLightValidToRender(light);
}

void FindActiveLights(const SceneCullingParameters& parameters, dynamic_array<const Light*>& directional,
                      const SharedLightData** localData, Vector4f* localSpheres,
                      dynamic_array<std::uint8_t>& fullShadowFlags, unsigned& localCount)
{
    LightManager* manager = GetLightManagerPtr();
    if (manager == nullptr)
        return;
    for (ListNode<Light>& node : manager->GetAllLights())
    {
        Light* light = node.GetData();
        // Lights without a game object skip the scene-mask test.
        if (const GameObject* gameObject = light->GetGameObjectPtr())
            if ((GetCullSceneMask(*gameObject) & parameters.sceneMask) == 0)
                continue;
        // Transforms are brought up to date before the record is read, because the culling sphere
        // takes the light's position from it.
        light->EnsureLightDataTransformsUpToDate();
        const SharedLightData& data = light->GetLightData();
        if (!IsValidRealtimeLight(data, data.m_Type, parameters.cullingMask))
            continue;
        if (data.m_Type == kLightDirectional)
        {
            directional.push_back(light);
            continue;
        }
        if (data.m_Type != kLightSpot && data.m_Type != kLightPoint)
        {
            DebugStringToFile("Unsupported light type", 0, __FILE__, __LINE__, kLogFlagError, light->GetInstanceID());
            continue;
        }
        float radius = data.m_Range;
        // A spot light's sphere radius is its range divided by the cosine of half its angle. A
        // 60-degree spot of range 10 gets 10 / cos 30°, about 11.55.
        if (data.m_Type == kLightSpot)
            radius *= 1.0f / std::cos(data.m_SpotAngle * 0.5f * 3.14159265358979f / 180.0f);
        const Vector3f position = data.m_LocalToWorld.GetPosition();
        // Each local light's record gets a reference here, which AddLocalLightsJob releases once
        // the jobs are done.
        const_cast<SharedLightData&>(data).AddRef();
        localData[localCount] = &data;
        localSpheres[localCount] = Vector4f(position.x, position.y, position.z, radius);
        ++localCount;
        // There is one full-shadow flag per local light, in the same order as localData. The flag
        // is 1 when the light is shadowed at a strength of 1 or more.
        fullShadowFlags.push_back(HasShadows(data) && data.m_Shadows.m_Strength >= 1.0f ? 1 : 0);
    }
}

void AddDirectionalLights(const Light* const* lights, std::size_t count, ActiveLights& out)
{
    out.hasDirShadows = false;
    out.hasShadowmask = false;
    // The main light is appended first, so it sits at index 0 when one exists, and the rest follow
    // in input order. hasDirShadows looks at every light, including the main one.
    const Light* main = ChooseMainLight(lights, count);
    out.hasMainLight = main != nullptr;
    auto append = [&out](const Light* light) {
        const_cast<Light*>(light)->EnsureLightDataTransformsUpToDate();
        SharedLightData& data = light->GetLightData();
        ActiveLight active;
        active.lightData = &data;
        data.AddRef();
        active.shadowCasterInRange = true;
        active.isVisible = true;
        active.boundingBox = InfiniteBox();
        active.shadowedLightIndex = -1;
        active.screenRect[0] = RectT<float>(0, 0, 1, 1);
        active.screenRect[1] = RectT<float>(0, 0, 1, 1);
        FillCommon(data, active);
        active.position = data.m_LocalToWorld.GetPosition();
        active.range = data.m_Range;
        active.isOffscreen = false;
        active.fade = 1.0f;
        if (IsMixedShadowmask(data))
            out.hasShadowmask = true;
        out.lights.push_back(active);
    };
    if (main != nullptr)
        append(main);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (HasShadows(lights[i]->GetLightData()))
            out.hasDirShadows = true;
        if (lights[i] != main)
            append(lights[i]);
    }
    // This counts every record in out.lights, so it equals the directional count only when out
    // starts with no records.
    out.numDirLights = out.lights.size();
}

Light* FindBrightestDirectionalLight(bool onlyRenderable)
{
    LightManager* manager = GetLightManagerPtr();
    if (manager == nullptr)
        return nullptr;
    dynamic_array<const Light*> lights(kMemTempAlloc);
    lights.reserve(8);
    for (ListNode<Light>& node : manager->GetAllLights())
    {
        const Light* light = node.GetData();
        const SharedLightData& data = light->GetLightData();
        if (data.m_Type != kLightDirectional)
            continue;
        // These are the same filters as IsValidRealtimeLight, except that any non-zero culling
        // mask passes instead of one matched against a request.
        if (onlyRenderable && (GetLightmapModeForRender(data) == kLightmapModeForRenderBaked ||
                               data.m_CullingMask == 0 || data.m_Intensity < 0.001f || !IsLightValidToRender(data)))
            continue;
        lights.push_back(light);
    }
    return const_cast<Light*>(ChooseMainLight(lights.data(), lights.size()));
}

void InitLocalLightCullingParameters(const CullResults& results, LocalLightCullingParameters& out)
{
    const ShadowCullData& shadow = *results.shadowCullData;
    const Vector3f dir = shadow.viewDir;
    // The view plane runs through the camera position and faces along the view direction, so
    // GetDistanceToPoint gives a point's depth in front of the camera.
    out.viewPlane = Plane(dir, -Dot(dir, shadow.cameraPosition));
    out.farDistance = shadow.cameraFar;
    // Local shadows are allowed only when the shadow distance reaches past the near distance.
    out.shadowsAllowed = shadow.shadowDistance > shadow.cameraNear;
    out.cullingMask = static_cast<std::int32_t>(results.sceneCullingParameters.cullingMask);
}

void AddActiveCustomLights(const LocalLightCullingParameters& parameters, CullResults& results, ActiveLights& custom)
{
    CallbackArray5<const LocalLightCullingParameters&, CullResults&, ActiveLights&, int&, int>& callbacks =
        GlobalCallbacks::Get().addCustomLights;
    int spots = 0;
    int points = 0;
    if (callbacks.GetNumRegistered() != 0)
    {
        // The callbacks are invoked once for spots and then once for points. Each call adds lights
        // to custom and reports its count through the reference, which gives the spots-first
        // layout AddActiveLocalLights reads.
        callbacks.Invoke(parameters, results, custom, spots, static_cast<int>(kLightSpot));
        callbacks.Invoke(parameters, results, custom, points, static_cast<int>(kLightPoint));
    }
    custom.numSpotLights = static_cast<std::size_t>(spots);
    custom.numPointLights = static_cast<std::size_t>(points);
}

void CullLocalLights(JobFence& fence, JobFence& dependsOn, const SceneCullingParameters& parameters, int count,
                     const Vector4f* spheres, const dynamic_array<std::uint8_t>& fullShadowFlags, IndexList& visible,
                     IndexList& nearList, float* fades, RectT<float>* rects, TargetEyeMask* eyeMasks,
                     const SharedLightData** lightData, const ShadowJobData& shadowJobData,
                     const CullingOutput* cullingOutput)
{
    // With no lights, no job is scheduled and the fence is left unchanged.
    if (count <= 0)
        return;
    LocalLightCullJobData* job = PLX_NEW(LocalLightCullJobData, kMemTempJobAlloc)();
    job->parameters = &parameters;
    job->spheres = spheres;
    job->lightCount = count;
    job->fullShadowFlags = fullShadowFlags.data();
    job->lightData = lightData;
    job->shadowJobData = &shadowJobData;
    job->visible = &visible;
    job->nearList = &nearList;
    job->fades = fades;
    job->rects = rects;
    job->eyeMasks = eyeMasks;
    job->cullingOutput = cullingOutput;
    job->useOcclusionCulling = cullingOutput != nullptr && cullingOutput->useOcclusionCulling;
    // Splits the lights into blocks of at least kMinLightsPerCullingJob across the culling
    // workers. Each block runs one cull job, and the combine job is passed as the finishing step.
    job->jobCount = ConfigureCullingBlocks(job->blocks, count, kMinLightsPerCullingJob, GetCullingWorkerCount());
    ScheduleJobForEachDependsInternal(fence, FrustumAndOcclusionCullLocalLightsJob, job,
                                      static_cast<std::uint32_t>(job->jobCount), dependsOn,
                                      FrustumAndOcclusionCullLocalLightsCombineJob);
}

void CullLights(const SceneCullingParameters& parameters, CullResults& results)
{
    LightManager* manager = GetLightManagerPtr();
    // Counts the listed lights to size the job-info arrays; FindActiveLights later fills at most
    // this many local entries.
    unsigned lightCount = 0;
    if (manager != nullptr)
        for (ListNode<Light>& node : manager->GetAllLights())
        {
            (void)node;
            ++lightCount;
        }
    // With neither listed lights nor custom-light callbacks, only the two flags are reset and
    // nothing is scheduled.
    if (lightCount == 0 && GlobalCallbacks::Get().addCustomLights.GetNumRegistered() == 0)
    {
        results.activeLights.hasMainLight = false;
        results.activeLights.hasDirShadows = false;
        return;
    }
    const ShadowCullData& shadow = EnsureShadowCullData(results.sceneCullingParameters, results);
    const int eyes = parameters.stereo ? 2 : 1;
    AddLocalLightsJobInfo* info = AllocateJobInfo(lightCount, eyes);
    info->parameters = &results.sceneCullingParameters;
    info->results = &results;
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Without quality settings, shadows count as disabled.
    info->shadowsEnabled = quality != nullptr && quality->GetCurrent().shadows != 0;
    info->localCount = 0;

    dynamic_array<const Light*> directional(kMemTempAlloc);
    results.localLightFullShadows.clear();
    results.localLightFullShadows.reserve(lightCount);
    FindActiveLights(parameters, directional, info->lightData, info->spheres, results.localLightFullShadows,
                     info->localCount);
    const std::size_t total = directional.size() + info->localCount;
    results.activeLights.lights.reserve(total);
    results.shadowedLights.reserve(total);
    // lightIndexMap starts as the identity, so entry i is i.
    results.lightIndexMap.resize_uninitialized(total);
    for (std::size_t i = 0; i < total; ++i)
        results.lightIndexMap[i] = static_cast<std::int32_t>(i);

    AddDirectionalLights(directional.data(), directional.size(), results.activeLights);
    // Directional shadowed lights are registered here on the calling thread, before the local job
    // appends its own, so directional entries always come first in shadowedLights.
    for (std::size_t i = 0; i < results.activeLights.lights.size(); ++i)
    {
        ActiveLight& light = results.activeLights.lights[i];
        light.shadowedLightIndex = -1;
        if (light.isVisible && light.shadowCasterInRange && HasShadows(*light.lightData))
        {
            ShadowedLight shadowed;
            shadowed.lightIndex = static_cast<std::int32_t>(i);
            light.shadowedLightIndex = static_cast<std::int32_t>(results.shadowedLights.size());
            results.shadowedLights.push_back(shadowed);
        }
    }
    const int directionalShadowed = static_cast<int>(results.shadowedLights.size());

    InitIndexList(info->visible, info->localCount);
    InitIndexList(info->nearList, info->localCount);
    InitLocalLightCullingParameters(results, info->localParameters);
    AddActiveCustomLights(info->localParameters, results, info->customLights);
    // Local culling waits on the occlusion fence and signals localLightCullingFence.
    // AddLocalLightsJob depends on that fence and signals activeLightsFence, so the local part of
    // activeLights is complete only once activeLightsFence has finished.
    CullLocalLights(results.localLightCullingFence, results.occlusionCullingFence, results.sceneCullingParameters,
                    static_cast<int>(info->localCount), info->spheres, results.localLightFullShadows, info->visible,
                    info->nearList, info->fades, info->rects, info->eyeMasks, info->lightData, shadow,
                    &results.sceneCullingOutput);
    CullDirectionalShadowCasters(directionalShadowed, parameters, results);
    ScheduleJobDependsInternal(results.activeLightsFence, AddLocalLightsJob, info, results.localLightCullingFence);
}

// ---- Records and screen bounds ----

void SetupActiveLocalLight(const LocalLightCullingParameters& parameters, const ShadowJobData& shadowJobData,
                           const Vector4f& sphere, const RectT<float>* rects, bool stereo, bool isVisible, float fade,
                           ActiveLight& light)
{
    const SharedLightData& data = *light.lightData;
    light.shadowedLightIndex = -1;
    light.isVisible = isVisible;
    light.hasStereoRect = stereo;
    light.screenRect[0] = rects[0];
    light.screenRect[1] = stereo ? rects[1] : RectT<float>(0, 0, 0, 0);
    light.fade = fade;
    light.boundingSphere = sphere;
    light.position = data.m_LocalToWorld.GetPosition();
    light.range = data.m_Type == kLightArea ? data.m_AreaRange : data.m_Range;
    light.isOffscreen = !isVisible;
    FillCommon(data, light);

    const Vector3f centre(sphere.x, sphere.y, sphere.z);
    // h is the signed depth of the sphere centre. u = h - r is the nearest depth the sphere can
    // reach, and it drives the shadow-distance test below.
    const float h = parameters.viewPlane.GetDistanceToPoint(centre);
    const float r = sphere.w;
    float u = h - r;
    if (data.m_Type != kLightSpot)
    {
        // Non-spot lights use a cube of half-size r around the centre. Their near and far tests
        // widen the sphere to 1.27 times its radius in depth.
        light.boundingBox = AABB(centre, Vector3f(r, r, r));
        light.intersectsNear = shadowJobData.cameraNear * 1.001f >= h - 1.27f * r;
        light.intersectsFar = shadowJobData.cameraFar * 0.999f <= h + 1.27f * r;
    }
    else
    {
        SpotLightBounds bounds;
        // For spots, the depth range of the bound points decides the near and far tests. u takes
        // the larger of the sphere's near depth and the points' nearest depth. If that still lies
        // beyond the far distance (say 120 against 100), the spot is made invisible with empty
        // rects.
        CalculateSpotLightBounds(data.m_Range, data.m_SpotCotangent, data.m_LocalToWorld, bounds);
        float dmin = kInf;
        float dmax = -kInf;
        MinMaxAABB box;
        for (const Vector3f& p : bounds.points)
        {
            const float d = parameters.viewPlane.GetDistanceToPoint(p);
            dmin = std::min(dmin, d);
            dmax = std::max(dmax, d);
            box.Encapsulate(p);
        }
        light.intersectsNear = shadowJobData.cameraNear * 1.001f >= dmin;
        light.intersectsFar = shadowJobData.cameraFar * 0.999f <= dmax;
        u = std::max(u, dmin);
        if (u > parameters.farDistance)
        {
            light.isVisible = false;
            light.screenRect[0] = light.screenRect[1] = RectT<float>(0, 0, 0, 0);
        }
        light.boundingBox = AABB((box.m_Min + box.m_Max) * 0.5f, (box.m_Max - box.m_Min) * 0.5f);
    }
    // Casters count as in range when u is below the shadow distance, shadows are allowed and the
    // light is still visible. With sphere culling, the spheres must also overlap, tested as
    // squared distance against (r + radius) squared. For example, centres 5 apart with radii 2 and
    // 4 pass, since 25 <= 36.
    bool inRange = u < shadowJobData.shadowDistance && parameters.shadowsAllowed && light.isVisible;
    if (inRange && shadowJobData.useSphereCulling)
    {
        const Vector3f d = centre - shadowJobData.shadowCullCenter;
        const float sum = r + shadowJobData.shadowCullRadius;
        inRange = Dot(d, d) <= sum * sum && IsObjectWithinShadowRange(shadowJobData, light.boundingBox);
    }
    light.shadowCasterInRange = inRange;
}

void CalculateLightScreenBounds(const ShadowJobData& shadowJobData, const SharedLightData& light,
                                RectT<float>* rects, TargetEyeMask& eyeMask)
{
    Vector3f vertices[24];
    std::uint8_t counts[6];
    std::uint8_t faces = 0;
    const Vector3f position = light.m_LocalToWorld.GetPosition();
    // A point light uses the six faces of a cube of half-size range around it, four vertices each,
    // 24 in all.
    if (light.m_Type == kLightPoint)
    {
        const float s = light.m_Range;
        const Vector3f c[8] = {position + Vector3f(-s, -s, -s), position + Vector3f(s, -s, -s),
                               position + Vector3f(s, s, -s),   position + Vector3f(-s, s, -s),
                               position + Vector3f(-s, -s, s),  position + Vector3f(s, -s, s),
                               position + Vector3f(s, s, s),    position + Vector3f(-s, s, s)};
        const int quads[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}};
        for (int f = 0; f < 6; ++f)
        {
            for (int k = 0; k < 4; ++k)
                vertices[f * 4 + k] = c[quads[f][k]];
            counts[f] = 4;
        }
        faces = 6;
    }
    else if (light.m_Type == kLightSpot)
    {
        // A spot light uses the quad of points 1 to 4 plus four triangles from point 0 to each
        // edge of that quad: 4 + 12 = 16 vertices in five faces.
        SpotLightBounds b;
        CalculateSpotLightBounds(light.m_Range, light.m_SpotCotangent, light.m_LocalToWorld, b);
        int v = 0;
        for (int k = 1; k <= 4; ++k)
            vertices[v++] = b.points[k];
        counts[0] = 4;
        for (int k = 0; k < 4; ++k)
        {
            vertices[v++] = b.points[0];
            vertices[v++] = b.points[1 + k];
            vertices[v++] = b.points[1 + (k + 1) % 4];
            counts[1 + k] = 3;
        }
        faces = 5;
    }
    const Vector3f dir = shadowJobData.viewDir;
    // The clip plane sits at the projection near distance along the view direction. It is then
    // shifted slightly further along the view, by 0.0001 times (range + |offset|); for example,
    // range 10 and offset -5 give 0.0015.
    Plane clip(dir, -Dot(dir, shadowJobData.cameraPosition + dir * shadowJobData.projectionNear));
    const float range = light.m_Type == kLightArea ? light.m_AreaRange : light.m_Range;
    clip.m_Distance -= 0.0001f * (range + std::fabs(clip.m_Distance));

    int mask = kTargetEyeMaskNone;
    const int eyes = shadowJobData.stereo ? 2 : 1;
    for (int eye = 0; eye < eyes; ++eye)
    {
        MinMaxAABB bounds;
        if (faces != 0)
            CalcHullBounds(vertices, counts, faces, clip,
                           shadowJobData.stereo ? shadowJobData.eyeWorldToClip[eye] : shadowJobData.worldToClip,
                           bounds);
        const Vector3f& mn = bounds.m_Min;
        const Vector3f& mx = bounds.m_Max;
        if (mn.x < mx.x && mn.y < mx.y)
        {
            // Clip-space bounds in -1..1 become a 0..1 rect. For example, x from -0.5 to 0.5 gives
            // x 0.25 and width 0.5. An empty or inverted box leaves a zero rect and that eye's bit
            // clear.
            rects[eye] = RectT<float>((mn.x + 1.0f) * 0.5f, (mn.y + 1.0f) * 0.5f, (mx.x - mn.x) * 0.5f,
                                      (mx.y - mn.y) * 0.5f);
            // Bit 0 is set for the first eye and bit 1 for the second.
            mask |= 1 << eye;
        }
        else
            rects[eye] = RectT<float>(0, 0, 0, 0);
    }
    eyeMask = static_cast<TargetEyeMask>(mask);
}
