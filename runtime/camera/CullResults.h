#pragma once
// What one camera's culling produces: the visible scene-node indices of the five node kinds,
// the visible renderers that want callbacks, the lights that affect the camera with their
// shadow records, the job fences that guard all of these, and, on first demand, the
// reference-counted snapshot (SharedRendererScene) that every render pass of the camera
// reads. Also the culling input (SceneCullingParameters, with the geometric CullingParameters
// first) and the index-list helpers.
//
// A CullResults lives on the stack of the code that culls and renders one camera (or in a
// script's cull result); jobs write its lists between the schedule and the completion of the
// fences that guard them, and every reader completes those first. Per-camera buffers use the
// job-temporary label, so jobs may hand them on and free them within a few frames; index lists
// are sized for the full node count, so no job ever grows one. Main thread, but for the jobs.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/camera/CullingParameters.h"
#include "runtime/camera/LightingStandIn.h"
#include "runtime/camera/SharedLightData.h"
#include "runtime/camera/RenderNodeQueue.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/geometry/AABB.h"
#include "runtime/geometry/MinMaxAABB.h"
#include "runtime/graphics/LODGroupManager.h"
#include "runtime/jobs/JobFence.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/RectT.h"
#include "runtime/math/Vector4f.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class BaseRenderer;
class Shader;
struct SceneNode;
namespace Umbra
{
class DebugRenderer;
class Tome;
class Visibility;
} // namespace Umbra

// 32-bit indices into one node kind's arrays (16-byte aligned, TempJobAlloc). Jobs write
// disjoint slices through views that share the buffer.
struct IndexList
{
    std::int32_t* indices = nullptr;
    std::int32_t size = 0;
    std::int32_t reservedSize = 0;
};
void InitIndexList(IndexList& list, std::size_t capacity);
void DestroyIndexList(IndexList& list);

// The node kinds, in the order every array by kind follows.
enum CullingNodeKind : int
{
    kStaticRenderers = 0,
    kDynamicRenderers = 1,
    kSceneIntermediateRenderers = 2,
    kCameraIntermediateRenderers = 3,
    kTreeRenderers = 4,
    kCullingNodeKindCount = 5,
};

// One node kind's world bounds and nodes.
struct RendererCullData
{
    const AABB* bounds = nullptr;
    const SceneNode* nodes = nullptr;
    std::size_t count = 0;
};

// The visible set of one pass, one list per kind.
struct CullingOutput
{
    IndexList visible[kCullingNodeKindCount];
    // The static kind goes through the occlusion kit.
    bool useOcclusionCulling = false;
    // The kit's visibility object; its output list is the static list's buffer.
    Umbra::Visibility* umbraVisibility = nullptr;
};
// A list of each kind's count, size 0.
void CreateCullingOutput(const RendererCullData* renderers, CullingOutput& output);
void DestroyCullingOutput(CullingOutput& output);

// Run after the built-in tests on every dynamic-culling block.
typedef void (*CustomCullCallback)(const SceneNode* nodes, const AABB* bounds, IndexList& visible, void* userData);

struct SceneCullingParameters : CullingParameters
{
    RendererCullData renderers[kCullingNodeKindCount];
    // Per LOD group manager, the camera's masks and fades.
    const LODDataArray* lodDataArray = nullptr;
    std::size_t lodDataArrayCount = 0;
    bool useShadowmaskCulling = false;
    bool cullLights = false;
    bool stereo = false;
    bool scriptableCulling = false;
    // Only for stereo: the combined separation, view and projection of one cull of both eyes.
    float stereoSeparation = 0.0f;
    Matrix4x4f stereoViewMatrix = Matrix4x4f::identity;
    Matrix4x4f stereoProjectionMatrix = Matrix4x4f::identity;
    std::int32_t renderPath = 0;
    float occlusionQueryThreshold = 0.0f;
    struct CullingOutput* umbraCullingOutput = nullptr;
    const Umbra::Tome* umbraTome = nullptr;
    const void* umbraGateState = nullptr;
    Umbra::DebugRenderer* umbraDebugRenderer = nullptr;
    std::int32_t umbraQueryFlags = 0;
    CustomCullCallback customCullCallback = nullptr;
    void* customCullUserData = nullptr;
};

// One light that affects a camera, holding one reference on its shared record: what the
// render loops, shadow culling and per-object light culling read of it.
struct ActiveLight
{
    SharedLightData* lightData = nullptr;
    LightBakingOutput bakingOutput;
    // Index of its ShadowedLight record, -1 when it casts no shadows this frame.
    std::int32_t shadowedLightIndex = -1;
    // It may cast shadows this frame.
    bool shadowCasterInRange = false;
    // It touches the camera's view.
    bool isVisible = false;
    std::int32_t lightmapModeForRender = 0;
    std::int32_t cullingMask = 0;
    // The volume crosses the near or the far plane.
    bool intersectsNear = false;
    bool intersectsFar = false;
    // Infinite for directional lights.
    AABB boundingBox;
    // Viewport units 0..1; the second for the second eye.
    RectT<float> screenRect[2];
    bool hasStereoRect = false;
    bool hasCookie = false;
    TextureRef cookie;
    std::int32_t renderMode = 0;
    std::int32_t lightType = 0;
    // World position and radius.
    Vector4f boundingSphere = Vector4f(0, 0, 0, 0);
    Vector3f position = Vector3f(0, 0, 0);
    float range = 0.0f;
    // (0.3 r + 0.59 g + 0.11 b) x intensity.
    float luminance = 0.0f;
    bool isOffscreen = false;
    float fade = 1.0f;
};

// The lights that affect one camera: the main directional light first (when there is one),
// then the other directional, on-screen spot and point, off-screen spot and point lights.
struct ActiveLights
{
    ActiveLights() : lights(kMemTempJobAlloc) {}
    // Drops one reference per light.
    ~ActiveLights();
    ActiveLights(const ActiveLights&) = delete;
    ActiveLights& operator=(const ActiveLights&) = delete;
    void ReleaseLights();

    dynamic_array<ActiveLight> lights;
    bool hasMainLight = false;
    std::size_t numDirLights = 0;
    std::size_t numSpotLights = 0;
    std::size_t numPointLights = 0;
    std::size_t numOffScreenSpotLights = 0;
    std::size_t numOffScreenPointLights = 0;
    bool hasDirShadows = false;
    bool hasShadowmask = false;
    bool hasLocalShadowmask = false;
};
// Unless both are the same: the lights copied bitwise, the flags and counts, then one more
// reference on every light of the destination.
void CopyActiveLights(const ActiveLights& source, ActiveLights& destination);

// A shadow-casting light's casters: their bounds (empty: min +infinity), the visible casters
// per kind, the fence of their culling and the occlusion kit's shadow culler.
struct ShadowedLight
{
    std::int32_t lightIndex = 0;
    MinMaxAABB casterBounds;
    CullingOutput visibleCasters;
    JobFence cullFence;
    void* umbraShadowCuller = nullptr;
};

struct ShaderReplaceData
{
    Shader* replacementShader = nullptr;
    std::int32_t replacementTagID = 0;
};

// One light of one node, by its index in the camera's ActiveLights; lists run largest key
// first.
struct CulledLight
{
    std::int32_t lightIndex = 0;
    float sortKey = 0.0f;
};

// The per-object light lists: node i's lights run from the low 31 bits of
// nodeLightOffsets[i] to those of entry i + 1; bit 31 marks a node that got an off-screen
// light. The last entry is the total.
struct PerObjectLightCullingOutput
{
    PerObjectLightCullingOutput() : lights(kMemTempJobAlloc), nodeLightOffsets(kMemTempJobAlloc) {}
    JobFence fence;
    dynamic_array<CulledLight> lights;
    dynamic_array<std::uint32_t> nodeLightOffsets;
};
inline constexpr std::uint32_t kPerObjectLightRangeFlag = 0x80000000u;

// The snapshot that one camera's render passes read, shared with their jobs by its count:
// the render nodes of the visible renderers (and a second queue the render loops fill with
// command-buffer draws), the camera's lights with their per-object lists and the light-probe
// data. There are no reflection probes, proxy volumes, sorting groups or lightmaps to copy.
struct SharedRendererScene
{
    SharedRendererScene() : renderNodeQueue(kMemTempJobAlloc), commandBufferNodeQueue(kMemTempJobAlloc) {}
    ~SharedRendererScene();
    SharedRendererScene(const SharedRendererScene&) = delete;
    SharedRendererScene& operator=(const SharedRendererScene&) = delete;

    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The thread whose release ends the count destroys it: its jobs are waited for first.
    void Release();

    MemLabelId memLabel = kMemTempJobAlloc;
    std::atomic<int> refCount{1};
    RenderNodeQueue renderNodeQueue;
    RenderNodeQueue commandBufferNodeQueue;
    ActiveLights activeLights;
    PerObjectLightCullingOutput perObjectLights;
    LightProbeContext lightProbes;
};

struct CullResults
{
    CullResults();
    ~CullResults();
    CullResults(const CullResults&) = delete;
    CullResults& operator=(const CullResults&) = delete;

    // The light counts zeroed; with a tome (and the occlusion kit that made it) the static
    // list is the kit's visibility output.
    void Init(const Umbra::Tome* tome);
    // The lists of kinds 1 to 4 with each kind's count; the static list too unless the kit's
    // visibility holds it.
    void InitDynamic(const RendererCullData* renderers);
    // The snapshot, built on first demand.
    SharedRendererScene* GetOrCreateSharedRendererScene();
    // Drops the owned reference.
    void DestroySharedRendererScene();

    JobFence occlusionCullingFence;
    JobFence dynamicCullingFence;
    JobFence activeLightsFence;
    JobFence localLightCullingFence;
    CullingOutput sceneCullingOutput;
    JobFence sceneNodesFence;
    dynamic_array<BaseRenderer*> onWillRenderObjectRenderers;
    dynamic_array<BaseRenderer*> renderersByType[12];
    ActiveLights activeLights;
    dynamic_array<std::uint8_t> localLightFullShadows;
    dynamic_array<ShadowedLight> shadowedLights;
    SceneCullingParameters sceneCullingParameters;
    dynamic_array<LODDataArray> lodDataArray;
    // The bounds of the tree nodes of kind 4 (the terrain module fills them with its nodes;
    // there is no terrain module).
    dynamic_array<AABB> treeBoundingBoxes;
    // Owned; set when lights are culled.
    ShadowCullData* shadowCullData = nullptr;
    JobFence combinedDynamicVisibleFence;
    dynamic_array<std::int32_t> combinedDynamicVisibleList;
    dynamic_array<AABB> combinedDynamicVisibleBounds;
    ShaderReplaceData shaderReplace;
    dynamic_array<std::int32_t> lightIndexMap;
    bool isValid = false;
    SharedRendererScene* sharedRendererScene = nullptr;
};

// Completes, in this order, the dynamic culling, the occlusion query, the combined shadow
// list, the active lights, the local lights and every shadowed light's fence.
void SyncFenceCullResults(CullResults& results);
