#pragma once
// Stand-in for the parts of lighting not built yet: the registered classes of flares and
// halos (with the cameras' flare and halo layers), reflection probes, light probe groups and
// proxy volumes, each the least the type registry needs (the behaviours join no update
// manager); and what renderers and lights use of them: there are no reflection probes, no
// proxy volumes and no light probes, so probe look-ups find none (a light-probe context holds
// only the scene's ambient probe); the halo and flare managers keep the entries lights give
// them, for tests to read. The baked lighting data (the lightmap settings and the light
// probes' asset) stands in with the graphics assets (runtime/graphics/LightmapSettingsStandIn.h),
// the skybox beside this (runtime/camera/SkyboxStandIn.h). Replaced as lighting lands; the
// classes keep their names and registration data, the calls their names. Main thread,
// except the probe look-ups, which jobs call.

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/gamecode/Behaviour.h"
#include "runtime/geometry/AABB.h"
#include "runtime/math/ColorRGBA32.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/SphericalHarmonicsL2.h"
#include "runtime/geometry/Plane.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector4f.h"

#include <cstdint>
#include <vector>

#define PLX_STAND_IN_LIGHTING_BEHAVIOUR(TYPE)                                                                          \
    class TYPE : public Behaviour                                                                                      \
    {                                                                                                                  \
        PLX_DECLARE_OBJECT(TYPE, Behaviour)                                                                            \
        TYPE(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}                                    \
        void AddToManager() override {}                                                                                \
        void RemoveFromManager() override {}                                                                           \
    };

PLX_STAND_IN_LIGHTING_BEHAVIOUR(Halo)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(LensFlare)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(FlareLayer)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(HaloLayer)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(ReflectionProbe)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(LightProbeGroup)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(LightProbeProxyVolume)
#undef PLX_STAND_IN_LIGHTING_BEHAVIOUR

class Flare : public NamedObject
{
    PLX_DECLARE_OBJECT(Flare, NamedObject)
    Flare(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

class BaseRenderer;
class LightmapSettings;
class RenderSettings;
class Transform;

// ---- Light probes (none) ----

// Where a node samples light probes: four weights, the outer-cell parameter and the
// tetrahedron (-1 when it samples no probe mesh; the probe index for an explicit probe).
struct LightProbeSamplingCoordinates
{
    Vector4f weights;
    float t;
    std::int32_t tetIndex;
};

// The snapshot of the probe data taken once per extraction: with no light probes loaded, the
// scene's ambient probe alone.
struct LightProbeContext
{
    SphericalHarmonicsL2 ambientProbe;
    float realtimeWeight = 0.0f;
    // Bit 0 light probes are baked; bit 1 they also have tetrahedra. Never set here.
    std::uint32_t flags = 0;

    // The render settings' final ambient probe (zero without settings).
    void Init(const LightmapSettings* lightmapSettings, const RenderSettings* renderSettings);
};

// Without probe data the tetrahedron becomes -1.
void CalculateLightProbeSamplingCoordinates(const LightProbeContext& context, const Vector3f& position,
                                            int hintTetrahedron, LightProbeSamplingCoordinates& coordinates);
// Weights and t 0, the index the probe's.
void CalculateExplicitLightProbeCoordinates(int probeIndex, LightProbeSamplingCoordinates& coordinates);

// ---- Proxy volumes and reflection probes (none) ----

// The proxy volume that applies to the renderer: -1, none.
std::int16_t GetLightProbeProxyVolumeHandle(const BaseRenderer& renderer);
// No probe: both indices -1 and the lookup bounds the given bounds.
void FindReflectionProbeFromAnchor(const Transform* anchor, const AABB& bounds, AABB& probeBounds, std::int16_t& probe0,
                                   std::int16_t& probe1);

// The reflection-probe manager's default reflection (the skybox's or a custom cubemap) with
// its intensity: kept for tests.
class Cubemap;
void SetDefaultReflectionTexture(Cubemap* texture, float intensity);
struct DefaultReflectionStandIn
{
    int textureInstanceID = 0;
    float intensity = 1.0f;
    int updates = 0;
};
DefaultReflectionStandIn& GetDefaultReflectionStandIn();

// ---- Halos and flares ----

struct HaloEntry
{
    int handle;
    PPtr<Transform> transform;
    ColorRGBA32 color;
    float size;
    std::uint32_t layerMask;
};
// The halo manager's entries in order; a new entry's handle is the last one's + 1 (1 when
// there is none).
class HaloManagerStandIn
{
public:
    static HaloManagerStandIn& Get();
    int AddHalo();
    void UpdateHalo(int handle, Transform* transform, const ColorRGBA32& color, float size, std::uint32_t layers);
    // The others keep their order.
    void DeleteHalo(int handle);
    // Null when no entry has the handle.
    const HaloEntry* FindHalo(int handle) const;
    const std::vector<HaloEntry>& GetHalos() const { return m_Halos; }
    void Clear() { m_Halos.clear(); }

private:
    std::vector<HaloEntry> m_Halos;
};

struct FlareEntry
{
    int handle;
    PPtr<Flare> flare;
    PPtr<Transform> transform;
    bool directional;
    float brightness;
    ColorRGBAf color;
    float fadeSpeed;
    std::uint32_t layers;
    std::uint32_t ignoreLayers;
};
class FlareManager
{
public:
    // Made on first use.
    static FlareManager& Get();
    int AddFlare();
    void UpdateFlare(int handle, Flare* flare, Transform* transform, bool directional, float brightness,
                     const ColorRGBAf& color, float fadeSpeed, std::uint32_t layers, std::uint32_t ignoreLayers);
    void DeleteFlare(int handle);
    const FlareEntry* FindFlare(int handle) const;
    int GetFlareCount() const { return static_cast<int>(m_Flares.size()); }
    void Clear() { m_Flares.clear(); }

private:
    std::vector<FlareEntry> m_Flares;
    int m_NextHandle = 0;
};

// ---- Shadows (no shadow maps yet) ----
// What culling reads of the camera's shadow set-up, filled before scene culling; shadow-caster
// culling itself finds no casters until shadows land: its scheduling calls leave every
// ShadowedLight with empty casters and an empty fence.

class SharedLightData;
struct CullResults;
struct SceneCullingParameters;
struct ScriptableCullingParameters;
struct ShaderReplaceData;

struct ShadowJobData
{
    float cameraNear = 0.0f;
    float cameraFar = 0.0f;
    float projectionNear = 0.0f;
    float projectionFar = 0.0f;
    float shadowDistance = 0.0f;
    Vector3f cameraPosition = Vector3f(0, 0, 0);
    Vector3f viewDir = Vector3f(0, 0, -1);
    Matrix4x4f worldToClip = Matrix4x4f::identity;
    Matrix4x4f eyeWorldToClip[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    bool stereo = false;
    // The optional sphere that limits shadow casters.
    Vector3f shadowCullCenter = Vector3f(0, 0, 0);
    float shadowCullRadius = 0.0f;
    float shadowCullSquareRadius = 0.0f;
    bool useSphereCulling = false;
    // Positive side: within the shadow distance.
    Plane shadowRangePlane = Plane(0, 0, 0, 0);
};

struct ShadowCullData : ShadowJobData
{
    const SceneCullingParameters* sceneCullParameters = nullptr;
    std::uint32_t cullingMask = 0;
    std::int32_t shadowProjection = 0;
};

void SetupShadowCullData(const ScriptableCullingParameters& scriptable, const ShaderReplaceData& replace,
                         const SceneCullingParameters* parameters, float shadowDistance, int shadowProjection,
                         ShadowCullData& out);
// Point lights need a range of at least 1e-8, spot lights a range and an angle of at least
// 0.001; other types are valid.
bool IsLightValidToRender(const SharedLightData& light);
// With the culling sphere: the box centre within it or the box touching it; else the box on
// the positive side of the shadow range plane.
bool IsObjectWithinShadowRange(const ShadowJobData& data, const AABB& bounds);
// Shadow-caster culling: none yet.
void CullDirectionalShadowCasters(int shadowedLightCount, const SceneCullingParameters& parameters,
                                  CullResults& results);
void CullLocalLightShadowCasters(int first, int end, bool useShadowmaskCulling, CullResults& results);
