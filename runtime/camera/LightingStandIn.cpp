#include "runtime/camera/LightingStandIn.h"

#include "runtime/camera/CullResults.h"
#include "runtime/camera/RenderSettings.h"
#include "runtime/camera/ScriptableCulling.h"
#include "runtime/camera/SharedLightData.h"
#include "runtime/geometry/PlaneTests.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/transform/Transform.h"

#include <algorithm>

// The registration data in these lines must stay as it is while the classes stand in; only
// ReflectionProbe and LightProbeProxyVolume are marked sealed.
PLX_IMPLEMENT_CLASS(Flare, 121, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Halo, 122, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LensFlare, 123, kClassNoFlags)
PLX_IMPLEMENT_CLASS(FlareLayer, 124, kClassNoFlags)
PLX_IMPLEMENT_CLASS(HaloLayer, 125, kClassNoFlags)
PLX_IMPLEMENT_CLASS(ReflectionProbe, 215, kClassIsSealed)
PLX_IMPLEMENT_CLASS(LightProbeGroup, 220, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LightProbeProxyVolume, 259, kClassIsSealed)

void LightProbeContext::Init(const LightmapSettings*, const RenderSettings* renderSettings)
{
    // The lightmap settings are ignored; only the render settings supply the ambient probe.
    if (renderSettings != nullptr)
        ambientProbe = renderSettings->GetFinalAmbientProbe();
    else
        ambientProbe.SetZero();
    // Reset on every call, so a context that is initialised again carries nothing from its last
    // extraction.
    realtimeWeight = 0.0f;
    flags = 0;
}

void CalculateLightProbeSamplingCoordinates(const LightProbeContext&, const Vector3f&, int,
                                            LightProbeSamplingCoordinates& coordinates)
{
    // Only the tetrahedron is written; weights and t keep whatever the caller put there.
    coordinates.tetIndex = -1;
}

void CalculateExplicitLightProbeCoordinates(int probeIndex, LightProbeSamplingCoordinates& coordinates)
{
    coordinates.weights = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    coordinates.t = 0.0f;
    coordinates.tetIndex = probeIndex;
}

std::int16_t GetLightProbeProxyVolumeHandle(const BaseRenderer&)
{
    return -1;
}

void FindReflectionProbeFromAnchor(const Transform*, const AABB& bounds, AABB& probeBounds, std::int16_t& probe0,
                                   std::int16_t& probe1)
{
    probeBounds = bounds;
    probe0 = -1;
    probe1 = -1;
}

DefaultReflectionStandIn& GetDefaultReflectionStandIn()
{
    // Built on first call and shared by every caller until exit; tests read it through this
    // function.
    static DefaultReflectionStandIn s_Reflection;
    return s_Reflection;
}

void SetDefaultReflectionTexture(Cubemap* texture, float intensity)
{
    DefaultReflectionStandIn& reflection = GetDefaultReflectionStandIn();
    // A null cubemap is recorded as instance ID 0.
    reflection.textureInstanceID = texture != nullptr ? texture->GetInstanceID() : 0;
    reflection.intensity = intensity;
    // Counts the calls, so a test can see an update even when texture and intensity did not
    // change.
    ++reflection.updates;
}

HaloManagerStandIn& HaloManagerStandIn::Get()
{
    static HaloManagerStandIn s_Manager;
    return s_Manager;
}

int HaloManagerStandIn::AddHalo()
{
    // The handle follows the current last entry: with handles 1 and 3 listed the next is 4, and an
    // empty list starts again at 1.
    const int handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    m_Halos.push_back(HaloEntry{handle, PPtr<Transform>(), ColorRGBA32(0, 0, 0, 0), 0.0f, 0});
    return handle;
}

void HaloManagerStandIn::UpdateHalo(int handle, Transform* transform, const ColorRGBA32& color, float size,
                                    std::uint32_t layers)
{
    // There is no break, so every entry with the handle is rewritten; an unknown handle changes
    // nothing.
    for (HaloEntry& entry : m_Halos)
        if (entry.handle == handle)
        {
            entry.transform = PPtr<Transform>(transform);
            entry.color = color;
            entry.size = size;
            entry.layerMask = layers;
        }
}

void HaloManagerStandIn::DeleteHalo(int handle)
{
    // The erase-remove idiom drops every entry with the handle in one pass and keeps the others'
    // order.
    m_Halos.erase(std::remove_if(m_Halos.begin(), m_Halos.end(),
                                 [handle](const HaloEntry& entry) { return entry.handle == handle; }),
                  m_Halos.end());
}

const HaloEntry* HaloManagerStandIn::FindHalo(int handle) const
{
    for (const HaloEntry& entry : m_Halos)
        if (entry.handle == handle)
            return &entry;
    return nullptr;
}

FlareManager& FlareManager::Get()
{
    static FlareManager s_Manager;
    return s_Manager;
}

int FlareManager::AddFlare()
{
    // Value-initialised, so brightness, layers and the other fields read zero until UpdateFlare
    // fills them.
    FlareEntry entry = {};
    // Handles start at 0 and only ever rise, whatever is deleted, so a deleted flare's handle is
    // not given out again.
    entry.handle = m_NextHandle++;
    m_Flares.push_back(entry);
    return entry.handle;
}

void FlareManager::UpdateFlare(int handle, Flare* flare, Transform* transform, bool directional, float brightness,
                               const ColorRGBAf& color, float fadeSpeed, std::uint32_t layers,
                               std::uint32_t ignoreLayers)
{
    for (FlareEntry& entry : m_Flares)
        if (entry.handle == handle)
        {
            entry.flare = PPtr<Flare>(flare);
            entry.transform = PPtr<Transform>(transform);
            entry.directional = directional;
            entry.brightness = brightness;
            entry.color = color;
            entry.fadeSpeed = fadeSpeed;
            entry.layers = layers;
            entry.ignoreLayers = ignoreLayers;
        }
}

void FlareManager::DeleteFlare(int handle)
{
    m_Flares.erase(std::remove_if(m_Flares.begin(), m_Flares.end(),
                                  [handle](const FlareEntry& entry) { return entry.handle == handle; }),
                   m_Flares.end());
}

const FlareEntry* FlareManager::FindFlare(int handle) const
{
    for (const FlareEntry& entry : m_Flares)
        if (entry.handle == handle)
            return &entry;
    return nullptr;
}

// ---- Shadows ----

void SetupShadowCullData(const ScriptableCullingParameters& scriptable, const ShaderReplaceData&,
                         const SceneCullingParameters* parameters, float shadowDistance, int shadowProjection,
                         ShadowCullData& out)
{
    const CameraProperties& camera = scriptable.cameraProperties;
    out.cameraNear = camera.cameraNear;
    out.cameraFar = camera.cameraFar;
    out.projectionNear = camera.projectionNear;
    out.projectionFar = camera.projectionFar;
    out.shadowDistance = shadowDistance;
    out.cameraPosition = camera.cameraToWorld.GetPosition();
    out.viewDir = camera.viewDir;
    out.worldToClip = camera.actualWorldToClip;
    out.eyeWorldToClip[0] = camera.stereoWorldToClip[0];
    out.eyeWorldToClip[1] = camera.stereoWorldToClip[1];
    // Without scene parameters the set-up is mono and the culling mask is 0.
    out.stereo = parameters != nullptr && parameters->stereo;
    // In mono both eye matrices become the camera's own matrix, so code that reads either eye gets
    // the same clip transform.
    if (!out.stereo)
        out.eyeWorldToClip[0] = out.eyeWorldToClip[1] = camera.actualWorldToClip;
    // The sphere fields stay at their defaults, so IsObjectWithinShadowRange always takes the
    // plane test for data made here.
    out.useSphereCulling = false;
    // The plane at the shadow distance along the view, facing the camera.
    out.shadowRangePlane = Plane(-out.viewDir, Dot(out.viewDir, out.cameraPosition) + shadowDistance);
    // Only the pointer is kept, so the scene parameters must outlive this data.
    out.sceneCullParameters = parameters;
    out.cullingMask = parameters != nullptr ? parameters->cullingMask : 0;
    out.shadowProjection = shadowProjection;
}

bool IsLightValidToRender(const SharedLightData& light)
{
    if (light.m_Type == kLightPoint)
        return light.m_Range >= 1e-8f;
    if (light.m_Type == kLightSpot)
        return light.m_Range >= 0.001f && light.m_SpotAngle >= 0.001f;
    return true;
}

bool IsObjectWithinShadowRange(const ShadowJobData& data, const AABB& bounds)
{
    if (data.useSphereCulling)
    {
        // Quick accept: a box whose centre lies inside the sphere is in range without the
        // nearest-point test.
        const Vector3f d = bounds.GetCenter() - data.shadowCullCenter;
        if (Dot(d, d) <= data.shadowCullSquareRadius)
            return true;
        // Clamping the sphere's centre into the box gives the box's nearest point to it. With
        // centre at the origin, squared radius 4 and a box from (3,-1,-1) to (5,1,1), the box
        // centre (4,0,0) is 16 away squared, and the nearest point (3,0,0) is 9 away, so the box
        // is out of range; with squared radius 9 it is in. std::clamp needs each minimum no
        // greater than its maximum.
        const Vector3f nearest(std::clamp(data.shadowCullCenter.x, bounds.GetMin().x, bounds.GetMax().x),
                               std::clamp(data.shadowCullCenter.y, bounds.GetMin().y, bounds.GetMax().y),
                               std::clamp(data.shadowCullCenter.z, bounds.GetMin().z, bounds.GetMax().z));
        const Vector3f e = nearest - data.shadowCullCenter;
        return Dot(e, e) <= data.shadowCullSquareRadius;
    }
    // Tests against the single shadow-range plane. With the camera at the origin, view (0,0,1) and
    // a shadow distance of 50, the plane gives a point at z 30 a distance of 20 and a point at z
    // 60 a distance of -10.
    return IntersectAABBPlaneBounds(bounds, &data.shadowRangePlane, 1);
}

void CullDirectionalShadowCasters(int, const SceneCullingParameters&, CullResults&) {}

void CullLocalLightShadowCasters(int, int, bool, CullResults&) {}
