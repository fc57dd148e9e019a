/*
 * Finds, for each node of a render node queue, the active lights that reach it and ranks them by
 * importance. CullAllPerObjectLights filters the nodes on the calling thread, splits the queue
 * into blocks and schedules one job per block. Each block job appends its nodes' lights to its own
 * list, sorted most important first, and records each node's start offset in that list. The
 * combine job joins the block lists into the output, rebases the offsets, appends an end entry and
 * frees the shared job data. AddLight supplies each light's sort key, and IsSpotLightCulled tests
 * lights in the spot ranges.
 */
#include "runtime/camera/PerObjectLightCulling.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/camera/BaseRenderer.h"
#include "runtime/camera/CameraUtility.h"
#include "runtime/camera/RenderNodeQueue.h"
#include "runtime/camera/SceneCulling.h"
#include "runtime/geometry/Intersection.h"
#include "runtime/geometry/PlaneTests.h"
#include "runtime/geometry/Sphere.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/jobs/Jobs.h"

#include <algorithm>
#include <new>

namespace
{
constexpr std::uint16_t kNoLightmap = 0xFFFF;
constexpr std::uint16_t kLightmapNotDrawn = 0xFFFE;
constexpr int kPairsPerJob = 500;

// Shared by every block job and the combine job, allocated by CullAllPerObjectLights and destroyed
// by the combine job. Slot b of blocks and blockLights belongs to block b alone, and each offsets
// slot is written only by the block that covers its node.
struct CullAllPerObjectLightsJobData
{
    dynamic_array<std::uint8_t> getsLights{kMemTempJobAlloc};
    const RenderNodeQueue* queue;
    const ActiveLights* lights;
    int nodeCount;
    PerObjectLightCullingOutput* output;
    dynamic_array<CulledLight> blockLights[16];
    std::uint32_t* offsets;
    BlockRange blocks[16];
    int blockCount;
};

// Cheap test first: a node passes only if its world bounds and then its local bounds, transformed
// by the world matrix, both overlap the light's range sphere.
bool IntersectsLightSphere(const RenderNode& node, const ActiveLight& light)
{
    Sphere sphere;
    sphere.m_Center = light.position;
    sphere.m_Radius = light.range;
    return IntersectAABBSphere(node.worldAABB, sphere) &&
           IntersectTransformedAABBSphere(node.localAABB, node.worldMatrix, static_cast<TransformType>(node.transformType),
                                          sphere);
}

// Render paths other than 2 and 3 let every node through. On those two paths a node passes if it
// has a lightmap while maxMRTs is below 5. It also passes if the first light is the main light
// with lightmap mode 1 and the node's lightmap index is below kLightmapNotDrawn, or if any
// light-probe usage bit is set, or if any material queue exceeds 2500.
bool NodeGetsLights(int renderPath, const RenderNode& node, const ActiveLights& lights, int maxRenderTargets)
{
    if (renderPath != 2 && renderPath != 3)
        return true;
    const std::uint16_t lightmap = node.lightmapIndex[kStaticLightmap];
    if (maxRenderTargets < 5 && lightmap != kNoLightmap)
        return true;
    if (maxRenderTargets >= 5 && lights.hasMainLight && !lights.lights.empty() &&
        lights.lights[0].lightData != nullptr && lights.lights[0].lightmapModeForRender == 1 &&
        lightmap < kLightmapNotDrawn)
        return true;
    if ((node.rendererFlags & RendererFlags::kLightProbeUsageMask) != 0)
        return true;
    // Transparent materials draw forward. The shader's own queue and its passes per path come
    // with the shader data of materials; a material on the shader's queue counts as opaque.
    for (std::int32_t m = 0; m < node.materialCount && node.materials != nullptr; ++m)
        if (node.materials[m].customRenderQueue > 2500)
            return true;
    return false;
}

void CullAllPerObjectLightsJob(void* userData, unsigned blockIndex)
{
    CullAllPerObjectLightsJobData& job = *static_cast<CullAllPerObjectLightsJobData*>(userData);
    const BlockRange& block = job.blocks[blockIndex];
    dynamic_array<CulledLight>& list = job.blockLights[blockIndex];
    const ActiveLights& lights = *job.lights;
    // These are the running ends of five consecutive ranges in the light list, and the last is
    // clamped to the array size. Accepting any light at index pointEnd or above sets the node's
    // range flag.
    const std::size_t dirEnd = lights.numDirLights;
    const std::size_t spotEnd = dirEnd + lights.numSpotLights;
    const std::size_t pointEnd = spotEnd + lights.numPointLights;
    const std::size_t offSpotEnd = pointEnd + lights.numOffScreenSpotLights;
    const std::size_t offPointEnd = std::min(offSpotEnd + lights.numOffScreenPointLights, lights.lights.size());
    for (std::uint64_t i = block.startIndex; i < block.startIndex + block.rangeSize; ++i)
    {
        const std::size_t begin = list.size();
        std::uint32_t& offset = job.offsets[i];
        offset = static_cast<std::uint32_t>(begin);
        // The stored offset is relative to this block's list. A filtered node still gets one,
        // equal to the next node's start, so its range comes out empty.
        if (job.getsLights[i] == 0)
            continue;
        const RenderNode& node = job.queue->GetNode(static_cast<std::uint32_t>(i));
        const std::uint32_t layerMask = 1u << (node.layer & 31u);
        const bool lightmapped = node.lightmapIndex[kStaticLightmap] < kLightmapNotDrawn;
        const Vector3f centre = node.worldAABB.GetCenter();
        bool offscreen = false;
        for (std::size_t l = 0; l < offPointEnd; ++l)
        {
            const ActiveLight& light = lights.lights[l];
            const bool baked = light.lightmapModeForRender != 0;
            bool add;
            // The index range chooses the test. Lights before dirEnd check only the layer mask
            // and, for a lightmapped node, that the light is not baked. The second and fourth
            // ranges use IsSpotLightCulled. The rest add the sphere test to the mask and baking
            // checks.
            if (l < dirEnd)
                add = (light.cullingMask & layerMask) != 0 && (!lightmapped || !baked);
            else if (l < spotEnd || (l >= pointEnd && l < offSpotEnd))
                add = !IsSpotLightCulled(light, static_cast<int>(layerMask), lightmapped, node.worldAABB,
                                         node.localAABB, node.worldMatrix);
            else
                add = (light.cullingMask & layerMask) != 0 && (!lightmapped || !baked) &&
                      IntersectsLightSphere(node, light);
            if (!add)
                continue;
            AddLight(lights, centre, static_cast<int>(l), list);
            offscreen = offscreen || l >= pointEnd;
        }
        std::sort(list.begin() + static_cast<std::ptrdiff_t>(begin), list.end(),
                  [](const CulledLight& a, const CulledLight& b) { return a.sortKey > b.sortKey; });
        if (offscreen)
            offset |= kPerObjectLightRangeFlag;
    }
}

// Runs once, after all blocks. For example, if block 0 produced 7 lights, a node in block 1 with
// local offset 3 becomes 10, with its flag kept. The entry at nodeCount holds the total, so node
// i's lights run from its masked offset to the next node's. The offsets and the job data are freed
// here, so nothing may use the job afterwards.
void CullAllPerObjectLightsCombineJob(void* userData)
{
    CullAllPerObjectLightsJobData* job = static_cast<CullAllPerObjectLightsJobData*>(userData);
    PerObjectLightCullingOutput& out = *job->output;
    std::size_t total = 0;
    for (int b = 0; b < job->blockCount; ++b)
        total += job->blockLights[b].size();
    out.lights.clear();
    out.lights.reserve(total);
    out.nodeLightOffsets.resize_uninitialized(static_cast<std::size_t>(job->nodeCount) + 1);
    for (int b = 0; b < job->blockCount; ++b)
    {
        const std::uint32_t base = static_cast<std::uint32_t>(out.lights.size());
        const BlockRange& block = job->blocks[b];
        for (std::uint64_t i = block.startIndex; i < block.startIndex + block.rangeSize; ++i)
        {
            const std::uint32_t v = job->offsets[i];
            out.nodeLightOffsets[i] = ((v & ~kPerObjectLightRangeFlag) + base) | (v & kPerObjectLightRangeFlag);
        }
        out.lights.insert(out.lights.end(), job->blockLights[b].begin(), job->blockLights[b].end());
    }
    out.nodeLightOffsets[static_cast<std::size_t>(job->nodeCount)] = static_cast<std::uint32_t>(out.lights.size());
    PLX_FREE(kMemTempJobAlloc, job->offsets);
    job->~CullAllPerObjectLightsJobData();
    PLX_FREE(kMemTempJobAlloc, job);
}
} // namespace

// Added to every sort key: mode 1 raises a light by 1000, mode 2 lowers it by 1000, and any other
// mode adds nothing.
float GetRenderModeSortBias(int renderMode)
{
    return renderMode == 1 ? 1000.0f : renderMode == 2 ? -1000.0f : 0.0f;
}

// The key is luminance times 1 / (25·d²/r² + 1) for any light type except 1. A node centred on the
// light keeps full luminance, one at distance r keeps 1/26, and zero range gives zero. A type-1
// light with shadows is multiplied by 16 instead.
void AddLight(const ActiveLights& lights, const Vector3f& objectCentre, int lightIndex, dynamic_array<CulledLight>& list)
{
    const ActiveLight& light = lights.lights[static_cast<std::size_t>(lightIndex)];
    float importance = light.luminance;
    if (light.lightType != 1)
    {
        const Vector3f d = objectCentre - light.position;
        const float r = light.range;
        const float r2 = r * r;
        importance *= r2 > 0.0f ? 1.0f / (25.0f * Dot(d, d) / r2 + 1.0f) : 0.0f;
    }
    else if (light.lightData != nullptr && light.lightData->m_Shadows.m_Type != kShadowNone)
        importance *= 16.0f;
    list.push_back(CulledLight{lightIndex, importance + GetRenderModeSortBias(light.renderMode)});
}

// Culled when a baked light meets a lightmapped node, when the layer is masked out, or when the
// world bounds lie apart from the light's bounding box on any axis. Without shared light data that
// is the whole test. Otherwise the local bounds are tested against the spot frustum carried into
// the node's local space.
bool IsSpotLightCulled(const ActiveLight& light, int layerMask, bool lightmapped, const AABB& worldBounds,
                       const AABB& localBounds, const Matrix4x4f& localToWorld)
{
    if (lightmapped && light.lightmapModeForRender != 0)
        return true;
    if ((light.cullingMask & layerMask) == 0)
        return true;
    const AABB& box = light.boundingBox;
    const Vector3f dmin = worldBounds.GetMin() - box.GetMax();
    const Vector3f dmax = box.GetMin() - worldBounds.GetMax();
    if (dmin.x > 0 || dmin.y > 0 || dmin.z > 0 || dmax.x > 0 || dmax.y > 0 || dmax.z > 0)
        return true;
    if (light.lightData == nullptr)
        return false;
    const SharedLightData& data = *light.lightData;
    const float range = data.m_Type == kLightArea ? data.m_AreaRange : data.m_Range;
    // The near plane grows with the range but never drops below 0.0001, and the far plane stays at
    // least 0.0001 beyond it. So range 100 gives near 0.001 and far 100, and range 0 still gives
    // near 0.0001 and far 0.0002.
    const float nearClip = std::max(0.00001f * range, 0.0001f);
    const float farClip = std::max(range, nearClip + 0.0001f);
    Matrix4x4f projection;
    projection.SetPerspectiveCotan(data.m_SpotCotangent, nearClip, farClip);
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1, 1, -1));
    const Matrix4x4f m = projection * flip * data.m_WorldToLocal * localToWorld;
    Plane planes[6];
    ExtractProjectionPlanes(m, planes);
    return !IntersectAABBFrustumFull(localBounds, planes);
}

void CullAllPerObjectLights(int renderPath, const RenderNodeQueue& queue, const ActiveLights& lights,
                            PerObjectLightCullingOutput& output)
{
    const int n = static_cast<int>(queue.GetNodeCount());
    const int l = static_cast<int>(lights.lights.size());
    if (n == 0 || l == 0)
        return;
    CullAllPerObjectLightsJobData* job = PLX_NEW(CullAllPerObjectLightsJobData, kMemTempJobAlloc)();
    // Aims for about kPairsPerJob node-light pairs per job. For example, 1000 nodes and 8 lights
    // give 8000 pairs, 16 wanted jobs and a minimum of 62 nodes per block, which
    // ConfigureCullingBlocks turns into blocks.
    const std::int64_t wanted = std::max<std::int64_t>((static_cast<std::int64_t>(n) * l + kPairsPerJob - 1) / kPairsPerJob, 1);
    const int minimum = std::max(1, static_cast<int>(n / wanted));
    job->blockCount = ConfigureCullingBlocks(job->blocks, n, minimum, GetCullingWorkerCount());
    job->queue = &queue;
    job->lights = &lights;
    job->nodeCount = n;
    job->output = &output;
    job->offsets = static_cast<std::uint32_t*>(PLX_MALLOC(kMemTempJobAlloc, sizeof(std::uint32_t) * static_cast<std::size_t>(n)));
    for (int b = 0; b < job->blockCount; ++b)
    {
        job->blockLights[b].set_memory_label(kMemTempJobAlloc);
        job->blockLights[b].reserve(static_cast<std::size_t>(job->blocks[b].rangeSize) * 5);
    }
    const int maxRenderTargets = GetGraphicsCaps().maxMRTs;
    job->getsLights.resize_uninitialized(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        job->getsLights[static_cast<std::size_t>(i)] =
            NodeGetsLights(renderPath, queue.GetNode(static_cast<std::uint32_t>(i)), lights, maxRenderTargets) ? 1 : 0;
    ScheduleJobForEachInternal(output.fence, CullAllPerObjectLightsJob, job, static_cast<std::uint32_t>(job->blockCount),
                               CullAllPerObjectLightsCombineJob);
}
