#pragma once
// Culling as a managed render pipeline drives it, which the built-in pipeline's camera culling
// shares: the parameter record laid out exactly as its managed twin (little-endian, 1552
// bytes; managed code fills it in place through a pointer), filled from a camera; the
// scriptable cull that runs the engine's culling with a record the pipeline may have changed;
// the visible lights in their managed element form; the light index map through which the
// pipeline renumbers the lights of the per-object light lists; and the shadow casters'
// bounds of one light. The script entries that reach these arrive with the scripting
// bindings. Main thread, but for the culling jobs, whose fences every reader here completes.

#include "runtime/camera/CullResults.h"
#include "runtime/camera/CullingParameters.h"
#include "runtime/geometry/AABB.h"
#include "runtime/geometry/Plane.h"
#include "runtime/graphics/CoreCameraValues.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector3f.h"
#include "runtime/transform/Rectf.h"

#include <cstddef>
#include <cstdint>

class Camera;

// The camera's values the pipeline reads, in the managed layout.
struct CameraProperties
{
    Rectf screenRect;
    Vector3f viewDir;
    float projectionNear;
    float projectionFar;
    float cameraNear;
    float cameraFar;
    float cameraAspect;
    Matrix4x4f cameraToWorld;
    Matrix4x4f actualWorldToClip;
    Matrix4x4f cameraClipToWorld;
    Matrix4x4f cameraWorldToClip;
    Matrix4x4f implicitProjection;
    Matrix4x4f stereoWorldToClip[2];
    Matrix4x4f worldToCamera;
    Vector3f up;
    Vector3f right;
    Vector3f transformDirection;
    Vector3f cameraEuler;
    Vector3f velocity;
    float farPlaneWorldSpaceLength;
    // Belongs to the managed record; not written here.
    std::uint32_t reserved0;
    Plane shadowCullPlanes[6];
    Plane cameraCullPlanes[6];
    float baseFarDistance;
    // Belongs to the managed record; not written here.
    std::uint8_t reserved1[12];
    float layerCullDistances[32];
    std::int32_t layerCullSpherical;
};

struct ScriptableCullingParameters
{
    enum CullFlag : std::int32_t
    {
        kUseOcclusionCulling = 2,
        kCullShadowCasters = 4,
        kStereoCulling = 8,
    };

    CullingParameters cullingParameters;
    float shadowDistance;
    std::int32_t cullingFlags;
    // 0 none, 1 by importance, 2 by size, 3 by importance then size.
    std::int32_t reflectionProbeSortOptions;
    CameraProperties cameraProperties;
    CoreCameraValues coreCameraValues;
    std::int32_t cameraType;
    Matrix4x4f stereoViewMatrix;
    Matrix4x4f stereoProjectionMatrix;
    float stereoSeparation;
    std::uint32_t reserved;
};
static_assert(offsetof(ScriptableCullingParameters, shadowDistance) == 416, "the managed layout");
static_assert(offsetof(ScriptableCullingParameters, cameraProperties) == 428, "the managed layout");
static_assert(offsetof(ScriptableCullingParameters, cameraProperties.cameraToWorld) == 476, "the managed layout");
static_assert(offsetof(ScriptableCullingParameters, cameraProperties.up) == 988, "the managed layout");
static_assert(offsetof(ScriptableCullingParameters, cameraProperties.shadowCullPlanes) == 1056, "the managed layout");
static_assert(offsetof(ScriptableCullingParameters, cameraProperties.layerCullDistances) == 1264, "the managed layout");
static_assert(offsetof(ScriptableCullingParameters, coreCameraValues) == 1396, "the managed layout");
static_assert(offsetof(ScriptableCullingParameters, stereoViewMatrix) == 1416, "the managed layout");
static_assert(sizeof(ScriptableCullingParameters) == 1552, "the managed layout");

// The managed element of a visible light, 116 bytes.
struct VisibleLight
{
    std::int32_t lightType;
    float finalColor[4];
    float screenRect[4];
    Matrix4x4f localToWorld;
    float range;
    float spotAngle;
    std::int32_t lightInstanceID;
    // Bit 0 the volume crosses the near plane, bit 1 the far plane.
    std::int32_t flags;
};
static_assert(sizeof(VisibleLight) == 116, "the managed element");

// A managed list as the pipeline holds one: its item array, its count and its change counter.
template <typename T> struct ManagedListOf
{
    dynamic_array<T> items;
    std::int32_t count = 0;
    std::int32_t version = 0;
};

// One scriptable cull's results (job-temporary memory).
typedef CullResults ScriptableCullResults;

// False (the record untouched) when the camera cannot render; otherwise the record filled
// from the camera, with stereoAware a single cull of both eyes when the camera allows one.
bool GetScriptableCullingParameters(Camera& camera, bool stereoAware, ScriptableCullingParameters& parameters);
void GetCoreCameraValues(const Camera& camera, CoreCameraValues& values);
// The camera's culling step that the pipeline's cull shares: the five node kinds of the scene
// (each empty until the renderer scene lands), the lists for them, and the camera's LOD data
// from every LOD group manager.
void PrepareCullingParametersRendererArrays(const CoreCameraValues& values, CullResults& results);

// Null with an error for a plane count outside 1 to 10 or a record without a camera;
// otherwise a new result, culled and with its shared renderer scene. The callback runs on
// every dynamic-culling block.
ScriptableCullResults* CullScriptable(const ScriptableCullingParameters& parameters,
                                      CustomCullCallback callback = nullptr, void* userData = nullptr);
// Destroys and frees a result (nothing for null).
void CleanupScriptableCullResults(ScriptableCullResults* results);

// The lights whose off-screen-vertex flag equals offscreen, in order; the list's array is
// replaced by one of exactly the needed length only when it is too short.
void CullResultsToVisibleLights(const ScriptableCullResults& results, bool offscreen,
                                ManagedListOf<VisibleLight>& list);

// One entry per visible light.
dynamic_array<std::int32_t> GetLightIndexMapScriptable(const ScriptableCullResults& results);
// The map takes count entries of map (at most one per visible light; lights past count map
// to -1); the per-object light lists then drop lights mapped to a negative index and take
// the mapped indices of the rest, with every object's range renumbered.
void SetLightIndexMapScriptable(ScriptableCullResults& results, const std::int32_t* map, int count);
int GetLightIndicesCount(ScriptableCullResults& results);
// The per-object light indices, one 32-bit value each, into the buffer; an error when it holds
// fewer than 4 bytes per index. False then (and for a null buffer).
bool FillLightIndices(ScriptableCullResults& results, void* buffer, std::size_t bufferBytes);

// The bounds of the casters of the visible light's shadows (the zero box and false for a light
// out of range, with an error, for one without shadow culling or without casters).
bool GetShadowCasterBounds(ScriptableCullResults& results, int lightIndex, AABB& out);
