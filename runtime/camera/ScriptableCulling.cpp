/*
 * Fills the managed scriptable-culling record from a camera, runs the engine's culling with such a
 * record, and serves the pipeline's reads of the result. A pipeline first calls
 * GetScriptableCullingParameters, may edit the record, then passes it to CullScriptable, which
 * prepares the renderer and LOD arrays, culls the scene and lights, and returns a heap result. The
 * light readers and the index-map setter then read or rewrite that result, each completing the job
 * fence it depends on first. CleanupScriptableCullResults frees it.
 */
#include "runtime/camera/ScriptableCulling.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/Camera.h"
#include "runtime/camera/GraphicsSettings.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/RendererUpdateManager.h"
#include "runtime/camera/SceneCulling.h"
#include "runtime/geometry/Frustum.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/input/TimeManager.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/scenemanager/PlenxScene.h"
#include "runtime/transform/Transform.h"

#include <algorithm>
#include <cstring>

namespace
{
// Returns v scaled to unit length, or the zero vector when its length is at or below epsilon, so a
// degenerate axis never divides by a near-zero length.
Vector3f NormalizedOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > Vector3f::epsilon ? v / length : Vector3f(0, 0, 0);
}

// Full 4x4 inversion, for projective matrices where the affine shortcut does not apply.
Matrix4x4f Inverse(const Matrix4x4f& m)
{
    Matrix4x4f out;
    InvertMatrix4x4_Full(m.GetPtr(), out.GetPtr());
    return out;
}

// A view is affine unless a script set a projective one: its affine inverse is the same matrix
// for less work.
Matrix4x4f InverseOfView(const Matrix4x4f& view)
{
    // Elements 3, 7, 11 and 15 form the bottom row; anything but (0,0,0,1) means a projective
    // view, which needs the full inverse.
    if (view[3] != 0.0f || view[7] != 0.0f || view[11] != 0.0f || view[15] != 1.0f)
        return Inverse(view);
    Matrix4x4f out;
    // A singular 3D part makes the affine inversion fail, so the full inverse is tried instead.
    if (!InvertMatrix4x4_General3D(view.GetPtr(), out.GetPtr()))
        return Inverse(view);
    // The bottom row is forced back to exactly (0,0,0,1) so the result stays strictly affine.
    out[3] = 0.0f;
    out[7] = 0.0f;
    out[11] = 0.0f;
    out[15] = 1.0f;
    return out;
}

// When the far corners of the clip volume are not the near ones pushed away from the camera
// position, the projection is not a plain perspective through the camera (an oblique or
// off-axis one): culling then uses the camera's implicit projection.
bool IsPlainPerspectiveThroughCamera(const Matrix4x4f& clipToWorld, const Vector3f& position, float projectionNear,
                                     float projectionFar)
{
    Vector3f corners[8];
    GetFrustumPoints(clipToWorld, corners);
    // Pushing a near corner away from the camera by far/near should land on its far corner; for
    // example near 0.3 and far 300 give scale 1000.
    const float scale = projectionFar / projectionNear;
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f extrapolated = position + (corners[i] - position) * scale;
        // The comparison uses squared lengths: a miss farther than 10% of that corner's
        // near-to-far edge (0.01 squared ratio) counts as non-plain, and one failing corner is
        // enough.
        if (SqrMagnitude(extrapolated - corners[i + 4]) > 0.01f * SqrMagnitude(corners[i + 4] - corners[i]))
            return false;
    }
    return true;
}

// The lightmaps' shadowmask mode (there are no baked lightmaps yet: never).
bool LightmapsUseShadowmask()
{
    return false;
}

// Null when the camera has no game object; callers then fall back to fixed axes.
const Transform* TransformOf(const Camera& camera)
{
    const GameObject* go = camera.GetGameObjectPtr();
    return go != nullptr ? go->QueryTransform() : nullptr;
}
} // namespace

// The bool becomes 0 or 1 because the managed record stores it as an integer.
void GetCoreCameraValues(const Camera& camera, CoreCameraValues& values)
{
    values.cullingMask = camera.GetCullingMask();
    values.cameraInstanceID = camera.GetInstanceID();
    values.renderImmediateObjects = camera.GetRenderImmediateObjects() ? 1 : 0;
}

bool GetScriptableCullingParameters(Camera& camera, bool stereoAware, ScriptableCullingParameters& p)
{
    // Returns before touching the record, so a failed call leaves the caller's record as it was.
    if (!camera.IsValidToRender())
        return false;

    bool stereo = false;
    Camera::MatrixState saved{};
    float separation = 0.0f;
    IVRDevice* vr = GetIVRDevice();
    // The single-cull path temporarily swaps the camera's matrices for the device's combined
    // culling matrices; the saved state must be restored before returning.
    if (stereoAware && vr != nullptr && camera.GetStereoSingleCullEnabled())
    {
        camera.SaveMatrixState(saved);
        vr->PreCull(camera, true);
        Matrix4x4f view;
        Matrix4x4f projection;
        vr->GetCullingParameters(camera, view, projection, separation);
        camera.SetWorldToCameraMatrix(view);
        camera.SetProjectionMatrix(projection);
        stereo = true;
    }

    // The view and its inverse once: the camera's getters would refresh and invert them anew
    // for every value below.
    Matrix4x4f view = camera.GetWorldToCameraMatrix();
    Matrix4x4f cameraToWorldOfCamera = InverseOfView(view);
    const Matrix4x4f worldToClipOfCullingView = camera.GetProjectionMatrix() * view;
    // Runs while the stereo matrices are still on the camera, so the planes cover both eyes.
    camera.CalculateCullingParameters(p.cullingParameters, &cameraToWorldOfCamera, &worldToClipOfCullingView);
    p.shadowDistance = camera.GetFar();
    p.cullingFlags = ScriptableCullingParameters::kCullShadowCasters;
    p.reflectionProbeSortOptions = 0;
    GetCoreCameraValues(camera, p.coreCameraValues);
    if (camera.GetUseOcclusionCulling())
        p.cullingFlags |= ScriptableCullingParameters::kUseOcclusionCulling;
    // The camera is restored here and the view and its inverse recomputed, so every later value
    // describes the camera's own view and not the combined culling view.
    if (stereo)
    {
        p.cullingFlags |= ScriptableCullingParameters::kStereoCulling;
        p.stereoSeparation = separation;
        p.stereoViewMatrix = view;
        p.stereoProjectionMatrix = camera.GetProjectionMatrix();
        camera.RestoreMatrixState(saved);
        view = camera.GetWorldToCameraMatrix();
        cameraToWorldOfCamera = InverseOfView(view);
    }
    // Overwrites the mask CalculateCullingParameters wrote with the camera's mask; the scene mask
    // gets a top-bit default that the camera's scene, if any, replaces at the end.
    p.cullingParameters.cullingMask = camera.GetCullingMask();
    p.cullingParameters.sceneMask = 0x8000000000000000ull;

    CameraProperties& c = p.cameraProperties;
    c.screenRect = camera.GetCameraRect(true, true);
    // The camera looks down its local -Z, hence the negation of the world Z axis.
    c.viewDir = -NormalizedOrZero(cameraToWorldOfCamera.GetAxisZ());
    c.projectionNear = camera.GetProjectionNear();
    c.projectionFar = camera.GetProjectionFar();
    c.cameraNear = camera.GetNear();
    c.cameraFar = camera.GetFar();
    c.cameraAspect = camera.GetAspect();

    // Without stereo the culling view is the camera's view, so its world-to-clip matrix is reused
    // instead of multiplied again.
    const Matrix4x4f worldToClipOfCamera = stereo ? camera.GetProjectionMatrix() * view : worldToClipOfCullingView;
    const Matrix4x4f clipToWorldOfCamera = Inverse(worldToClipOfCamera);
    // In stereo the exposed matrices are the combined culling ones, while the far-plane length and
    // planes below still use the camera's own inverse view.
    if (stereo)
    {
        c.worldToCamera = p.stereoViewMatrix;
        c.actualWorldToClip = p.stereoProjectionMatrix * p.stereoViewMatrix;
        c.cameraToWorld = Inverse(c.worldToCamera);
        c.cameraClipToWorld = Inverse(c.actualWorldToClip);
    }
    else
    {
        c.worldToCamera = view;
        c.actualWorldToClip = worldToClipOfCamera;
        c.cameraToWorld = cameraToWorldOfCamera;
        c.cameraClipToWorld = clipToWorldOfCamera;
    }

    // World up is taken into camera space, its depth component dropped and mapped back, giving the
    // up direction in the view plane; right is then forward crossed with that up.
    const Vector3f upInCamera = c.worldToCamera.MultiplyVector3(Vector3f(0, 1, 0));
    c.up = NormalizedOrZero(c.cameraToWorld.MultiplyVector3(Vector3f(upInCamera.x, upInCamera.y, 0)));
    c.right = NormalizedOrZero(Cross(c.cameraToWorld.MultiplyVector3(Vector3f(0, 0, -1)), c.up));
    const Transform* transform = TransformOf(camera);
    c.transformDirection = transform != nullptr ? transform->GetLocalToWorldMatrix().GetAxisZ() : Vector3f(0, 0, 1);
    c.cameraEuler = transform != nullptr ? QuaternionToEuler(transform->GetRotation(), math::kOrderZXY)
                                         : Vector3f(0, 0, 0);
    c.velocity = camera.GetVelocity();
    c.farPlaneWorldSpaceLength =
        camera.CalculatePlaneWorldSpaceLength(camera.GetFar(), c.screenRect, cameraToWorldOfCamera, clipToWorldOfCamera);

    const float fieldOfView = camera.GetFov();
    // An oblique or off-axis projection is replaced for culling by the implicit one built from
    // near, far, field of view and aspect, and the clip-to-world inverse is recomputed to match.
    if (!IsPlainPerspectiveThroughCamera(c.cameraClipToWorld, c.cameraToWorld.GetPosition(), c.projectionNear,
                                         c.projectionFar))
    {
        Matrix4x4f implicit;
        camera.GetImplicitProjectionMatrix(c.cameraNear, c.cameraFar, fieldOfView, c.cameraAspect, implicit);
        c.cameraWorldToClip = implicit * c.worldToCamera;
        c.cameraClipToWorld = Inverse(c.cameraWorldToClip);
    }
    else
        c.cameraWorldToClip = c.actualWorldToClip;
    // The implicit projection always uses the projection's near and far, whatever path was taken
    // above.
    camera.GetImplicitProjectionMatrix(c.projectionNear, c.projectionFar, fieldOfView, c.cameraAspect,
                                       c.implicitProjection);

    float shadowDistance = p.shadowDistance;
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    // Only the built-in pipeline, with no render-pipeline asset set, clamps to the quality shadow
    // distance; a scriptable pipeline keeps the camera's far distance.
    if (graphics == nullptr || graphics->GetRenderPipeline().IsNull())
        shadowDistance = std::min(shadowDistance, QualitySettings::GetShadowDistanceForRendering());
    camera.CalculateFrustumPlanes(c.shadowCullPlanes, c.cameraWorldToClip, shadowDistance, c.baseFarDistance, true,
                                  &cameraToWorldOfCamera);
    // The camera planes start as a copy of the shadow planes; the pipeline may edit either before
    // culling.
    std::memcpy(c.cameraCullPlanes, c.shadowCullPlanes, sizeof(c.cameraCullPlanes));

    std::memcpy(c.layerCullDistances, camera.GetLayerCullDistances(), sizeof(c.layerCullDistances));
    c.layerCullSpherical = camera.GetLayerCullSpherical() ? 1 : 0;
    c.stereoWorldToClip[0] = camera.GetStereoWorldToClipMatrix(kStereoscopicEyeLeft);
    c.stereoWorldToClip[1] = camera.GetStereoWorldToClipMatrix(kStereoscopicEyeRight);
    p.cameraType = camera.GetCameraType();
    if (const PlenxScene* scene = camera.GetScene())
        p.cullingParameters.sceneMask = scene->GetCullingMask();
    return true;
}

void PrepareCullingParametersRendererArrays(const CoreCameraValues& values, CullResults& results)
{
    // The renderer scene's static and dynamic nodes; there are no intermediate renderers yet
    // (the scene's own nor the camera's) and no terrain module to give trees.
    SceneCullingParameters& scene = results.sceneCullingParameters;
    // Every kind is reset first, so kinds not filled below keep a null array and a zero count.
    for (RendererCullData& kind : scene.renderers)
        kind = RendererCullData();
    if (RendererScene* renderers = GetRendererScene())
    {
        scene.renderers[kStaticRenderers].bounds = renderers->GetStaticBoundingBoxes();
        scene.renderers[kStaticRenderers].nodes = renderers->GetStaticSceneNodes();
        scene.renderers[kStaticRenderers].count = renderers->GetStaticObjectCount();
        scene.renderers[kDynamicRenderers].bounds = renderers->GetDynamicBoundingBoxes();
        scene.renderers[kDynamicRenderers].nodes = renderers->GetDynamicSceneNodes();
        scene.renderers[kDynamicRenderers].count = renderers->GetDynamicObjectCount();
    }
    // Only the tree bounds pointer is set; the tree count stays at the reset value of zero.
    scene.renderers[kTreeRenderers].bounds = results.treeBoundingBoxes.data();
    results.InitDynamic(scene.renderers);

    LODGroupManager* global = GetLODGroupManagerPtr();
    // The global manager's components are brought up to date before any LOD data is computed from
    // them.
    if (global != nullptr)
        global->UpdateLODGroupComponents();
    dynamic_array<LODGroupManager*> managers(kMemTempAlloc);
    LODGroupManager::CollectAllLODGroupManagers(values, managers, values.renderImmediateObjects != 0);
    // One LOD slot per collected manager, kept at the same index; a null manager leaves its slot
    // at the default value.
    results.lodDataArray.resize_initialized(managers.size(), LODDataArray());
    const TimeManager* time = GetTimeManagerPtr();
    const float deltaTime = time != nullptr ? time->GetDeltaTime() : 0.0f;
    for (std::size_t i = 0; i < managers.size(); ++i)
    {
        if (managers[i] == nullptr)
            continue;
        results.lodDataArray[i] =
            managers[i]->CalculateLODDataArray(values.cameraInstanceID, scene.lodParameters, deltaTime);
        // Runs after this camera's data is computed, so the current camera's entry is not
        // collected away.
        managers[i]->GarbageCollectCameraLODData();
    }
    scene.lodDataArray = results.lodDataArray.data();
    scene.lodDataArrayCount = results.lodDataArray.size();
}

ScriptableCullResults* CullScriptable(const ScriptableCullingParameters& p, CustomCullCallback callback,
                                      void* userData)
{
    const int planeCount = p.cullingParameters.cullingPlaneCount;
    // Planes from 1 to the maximum are accepted; an out-of-range count returns before anything is
    // allocated.
    if (planeCount < 1 || planeCount > CullingParameters::kMaxCullingPlanes)
    {
        ErrorString("Culling parameters has no valid culling planes");
        return nullptr;
    }
    if (p.coreCameraValues.cameraInstanceID == 0)
    {
        ErrorString("A valid camera must be specified to provided for per-camera intermediate renderers & LOD fade");
        return nullptr;
    }
    ScriptableCullResults* results = PLX_NEW(ScriptableCullResults, kMemTempJobAlloc)();
    // The occlusion data would come from the renderer scene; there is none without the kit.
    results->Init(nullptr);
    SceneCullingParameters& scene = results->sceneCullingParameters;
    // Only the CullingParameters part of the scene parameters is assigned; the scene-specific
    // fields are set one by one below.
    static_cast<CullingParameters&>(scene) = p.cullingParameters;
    scene.umbraCullingOutput = &results->sceneCullingOutput;
    // Light culling follows the shadow-caster flag; clearing that flag skips both lights and the
    // shadow cull data.
    scene.cullLights = (p.cullingFlags & ScriptableCullingParameters::kCullShadowCasters) != 0;
    scene.stereo = (p.cullingFlags & ScriptableCullingParameters::kStereoCulling) != 0;
    if (scene.stereo)
    {
        scene.stereoSeparation = p.stereoSeparation;
        scene.stereoViewMatrix = p.stereoViewMatrix;
        scene.stereoProjectionMatrix = p.stereoProjectionMatrix;
    }
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Shadowmask culling needs both lightmaps in shadowmask mode and the current quality level set
    // to shadowmask.
    scene.useShadowmaskCulling = LightmapsUseShadowmask() && quality != nullptr &&
                                 quality->GetCurrent().shadowmaskMode == QualitySettings::kShadowmask;
    scene.scriptableCulling = true;
    scene.customCullCallback = callback;
    scene.customCullUserData = userData;
    results->sceneCullingOutput.useOcclusionCulling = false;

    RendererScene* renderers = GetRendererScene();
    RendererUpdateManager* updates = GetRendererUpdateManagerPtr();
    // Renderers are updated before the arrays are taken, so the bounds and nodes read next are
    // current.
    if (renderers != nullptr && updates != nullptr)
        updates->UpdateAll(*renderers);
    PrepareCullingParametersRendererArrays(p.coreCameraValues, *results);
    if (scene.cullLights)
    {
        results->shadowCullData = PLX_NEW(ShadowCullData, kMemTempJobAlloc)();
        SetupShadowCullData(p, results->shaderReplace, &scene, p.shadowDistance,
                            quality != nullptr ? quality->GetCurrent().shadowProjection : 0, *results->shadowCullData);
    }
    CullScene(scene, p, *results);
    // Waits for the culling jobs, so the active-light list is final before the map is sized from
    // it.
    SyncFenceCullResults(*results);
    // The map holds one entry per light found.
    results->lightIndexMap.clear();
    for (std::size_t i = 0; i < results->activeLights.lights.size(); ++i)
        results->lightIndexMap.push_back(static_cast<std::int32_t>(i));
    results->isValid = true;
    results->GetOrCreateSharedRendererScene();
    return results;
}

void CleanupScriptableCullResults(ScriptableCullResults* results)
{
    PLX_DELETE(results, kMemTempJobAlloc);
}

void CullResultsToVisibleLights(const ScriptableCullResults& results, bool offscreen,
                                ManagedListOf<VisibleLight>& list)
{
    // First pass counts matching lights so the array is grown once before filling.
    std::size_t needed = 0;
    for (const ActiveLight& light : results.activeLights.lights)
        if (light.isOffscreen == offscreen)
            ++needed;
    // The array only grows; a longer array keeps its extra items, and count tells the managed side
    // how many are valid.
    if (list.items.size() < needed)
    {
        dynamic_array<VisibleLight> items(list.items.get_memory_label());
        items.resize_initialized(needed, VisibleLight());
        list.items.swap(items);
    }
    std::size_t index = 0;
    for (const ActiveLight& light : results.activeLights.lights)
    {
        if (light.isOffscreen != offscreen)
            continue;
        VisibleLight& out = list.items[index++];
        out.lightType = light.lightType;
        const SharedLightData* data = light.lightData;
        // A light without shared data gets zero color, identity transform, zero angle and id 0.
        const ColorRGBAf color = data != nullptr ? data->m_FinalColor : ColorRGBAf(0, 0, 0, 0);
        out.finalColor[0] = color.r;
        out.finalColor[1] = color.g;
        out.finalColor[2] = color.b;
        out.finalColor[3] = color.a;
        // Only the first screen rectangle of the light is exported.
        out.screenRect[0] = light.screenRect[0].x;
        out.screenRect[1] = light.screenRect[0].y;
        out.screenRect[2] = light.screenRect[0].width;
        out.screenRect[3] = light.screenRect[0].height;
        out.localToWorld = data != nullptr ? data->m_LocalToWorld : Matrix4x4f::identity;
        out.range = light.range;
        out.spotAngle = data != nullptr ? data->m_SpotAngle : 0.0f;
        out.lightInstanceID = data != nullptr ? data->m_OwnerInstanceID : 0;
        out.flags = (light.intersectsNear ? 1 : 0) | (light.intersectsFar ? 2 : 0);
    }
    list.count = static_cast<std::int32_t>(needed);
    // The version bump tells the managed list that its contents changed.
    ++list.version;
}

dynamic_array<std::int32_t> GetLightIndexMapScriptable(const ScriptableCullResults& results)
{
    dynamic_array<std::int32_t> map(kMemTempAlloc);
    const std::size_t lights = results.activeLights.lights.size();
    for (std::size_t i = 0; i < lights; ++i)
        map.push_back(i < results.lightIndexMap.size() ? results.lightIndexMap[i] : -1);
    return map;
}

void SetLightIndexMapScriptable(ScriptableCullResults& results, const std::int32_t* map, int count)
{
    // One entry per visible light, but never more than the caller's array holds: the lights
    // beyond it are dropped from the lists.
    const std::size_t lights = results.activeLights.lights.size();
    // A null map or non-positive count copies nothing, so every light maps to -1 and every
    // per-object entry is dropped.
    const std::size_t copied = map != nullptr && count > 0 ? std::min(lights, static_cast<std::size_t>(count)) : 0;
    results.lightIndexMap.resize_initialized(lights, -1);
    for (std::size_t i = 0; i < lights; ++i)
        results.lightIndexMap[i] = i < copied ? map[i] : -1;

    SharedRendererScene* scene = results.sharedRendererScene;
    if (scene == nullptr)
        return;
    PerObjectLightCullingOutput& perObject = scene->perObjectLights;
    // The per-object light job may still be writing these lists, so it is completed before they
    // are rewritten.
    CompleteFenceInternal(perObject.fence);
    if (perObject.lights.empty())
        return;

    const std::size_t entryCount = perObject.lights.size();
    // keptBefore[i]: the kept entries before entry i.
    dynamic_array<std::uint32_t> keptBefore(kMemTempAlloc);
    keptBefore.resize_uninitialized(entryCount + 1);
    std::size_t kept = 0;
    // Kept entries are compacted forward in place; an entry is never written ahead of the read
    // position, since kept never exceeds i.
    for (std::size_t i = 0; i < entryCount; ++i)
    {
        keptBefore[i] = static_cast<std::uint32_t>(kept);
        CulledLight entry = perObject.lights[i];
        const std::int32_t light = entry.lightIndex;
        // An index outside the map names no light: dropped as a light mapped to -1 is.
        const std::int32_t mapped =
            light >= 0 && static_cast<std::size_t>(light) < lights ? results.lightIndexMap[light] : -1;
        if (mapped < 0)
            continue;
        entry.lightIndex = mapped;
        perObject.lights[kept++] = entry;
    }
    keptBefore[entryCount] = static_cast<std::uint32_t>(kept);
    // An object's range start is its offset with the flag bit masked off, clamped to the entry
    // count.
    const auto rangeStart = [&](std::size_t object) {
        const std::uint32_t start = perObject.nodeLightOffsets[object] & ~kPerObjectLightRangeFlag;
        return std::min<std::size_t>(start, entryCount);
    };
    dynamic_array<std::uint32_t>& offsets = perObject.nodeLightOffsets;
    if (!offsets.empty())
    {
        // Offsets hold one more value than there are objects; the last one ends the final object's
        // range.
        const std::size_t objects = offsets.size() - 1;
        dynamic_array<std::uint32_t> renumbered(kMemTempAlloc);
        renumbered.resize_uninitialized(offsets.size());
        const std::size_t first = rangeStart(0);
        // The new start keeps the kept-entry count before the first range, but only when the first
        // range's first entry survives; otherwise it starts at 0.
        const bool firstKept = first < entryCount && keptBefore[first + 1] != keptBefore[first];
        renumbered[0] = firstKept ? keptBefore[first] : 0;
        for (std::size_t object = 0; object < objects; ++object)
        {
            const std::size_t begin = rangeStart(object);
            // The end is clamped to at least the begin, so a decreasing offset gives an empty
            // range rather than a negative count.
            const std::size_t end = std::max(begin, rangeStart(object + 1));
            // Each new offset adds the kept entries of its old range. Example: entries with lights
            // 0,1,0, offsets 0,2,3 and map {1,-1} keep the first and last entry; keptBefore is
            // 0,1,1,2, so the offsets become 0,1,2 and the indices 1,1.
            renumbered[object + 1] = renumbered[object] + (keptBefore[end] - keptBefore[begin]);
        }
        offsets.swap(renumbered);
    }
    perObject.lights.resize_uninitialized(kept);
}

int GetLightIndicesCount(ScriptableCullResults& results)
{
    SharedRendererScene* scene = results.sharedRendererScene;
    if (scene == nullptr)
        return 0;
    // The count is read only after the per-object light job finishes; no shared renderer scene
    // means 0.
    CompleteFenceInternal(scene->perObjectLights.fence);
    return static_cast<int>(scene->perObjectLights.lights.size());
}

bool FillLightIndices(ScriptableCullResults& results, void* buffer, std::size_t bufferBytes)
{
    const std::size_t count = static_cast<std::size_t>(GetLightIndicesCount(results));
    // Each index is a 32-bit value, so the buffer needs 4 bytes per index; 10 indices need at
    // least 40 bytes.
    if (buffer == nullptr || bufferBytes < 4 * count)
    {
        ErrorString("FillLightIndices Compute buffer size must be big enough to hold the full light index count.");
        return false;
    }
    const PerObjectLightCullingOutput& perObject = results.sharedRendererScene->perObjectLights;
    std::int32_t* out = static_cast<std::int32_t*>(buffer);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = perObject.lights[i].lightIndex;
    return true;
}

bool GetShadowCasterBounds(ScriptableCullResults& results, int lightIndex, AABB& out)
{
    // Zeroed first so every false return leaves the zero box.
    out = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    if (lightIndex < 0 || static_cast<std::size_t>(lightIndex) >= results.activeLights.lights.size())
    {
        ErrorString("Out of range light index");
        return false;
    }
    const std::int32_t shadowed = results.activeLights.lights[static_cast<std::size_t>(lightIndex)].shadowedLightIndex;
    // A negative or out-of-range shadowed index means the light had no shadow culling.
    if (shadowed < 0 || static_cast<std::size_t>(shadowed) >= results.shadowedLights.size())
        return false;
    ShadowedLight& light = results.shadowedLights[static_cast<std::size_t>(shadowed)];
    // The light's caster cull may still be running; its lists and bounds are read only after it
    // completes.
    CompleteFenceInternal(light.cullFence);
    bool anyCaster = false;
    // Casters in any list count; only when every list is empty is there nothing to bound.
    for (const IndexList& list : light.visibleCasters.visible)
        anyCaster = anyCaster || list.size > 0;
    if (!anyCaster)
        return false;
    // Min/max become center and half extents: min (0,0,0) and max (2,4,6) give center (1,2,3) and
    // extent (1,2,3).
    out = AABB((light.casterBounds.m_Min + light.casterBounds.m_Max) * 0.5f,
               (light.casterBounds.m_Max - light.casterBounds.m_Min) * 0.5f);
    return true;
}
