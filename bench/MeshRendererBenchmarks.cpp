// Render-node preparation of 10,000 visible mesh renderers on one shared mesh (flattening,
// a counted snapshot of the mesh per node, the queue's clean-up) through the extraction jobs
// (split by the workers the machine has), beside a loop that copies the same renderer fields
// into a flat array of node-sized records. Nodes per second.
#include "bench/BenchEngine.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/camera/MeshRenderer.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/RenderNodeQueue.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/jobs/JobSystem.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
constexpr int kRenderers = 10000;

// Parallel arrays: nodes[i], bounds[i] and visible[i] all belong to renderers[i], and every
// renderer shares the one mesh.
struct Scene
{
    Mesh* mesh = nullptr;
    std::vector<MeshRenderer*> renderers;
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    std::vector<std::int32_t> visible;
};

Scene& GetScene()
{
    // Built once, on first use. The engine, job system, graphics caps and null device are set up
    // before any mesh or renderer exists.
    static Scene scene = [] {
        bench::StartEngine();
        JobSystem::CreateJobSystem();
        ResetGraphicsCaps();
        for (std::uint32_t& dimensions : GetGraphicsCaps().vertexFormatDimensions)
            dimensions = 15;
        SetGfxDevice(new GfxDeviceNull(kMemGfxDevice));
        Scene s;
        s.mesh = static_cast<Mesh*>(
            Object::Produce(TypeOf<Mesh>(), TypeOf<Mesh>(), 0, kMemBaseObject, kProduceOnMainThread));
        // The mesh is awakened before its data is set. It holds one quad of 4 vertices and 2
        // triangles, and the result of SetIndices is discarded.
        s.mesh->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        const Vector3f positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        s.mesh->SetVertices(positions, 4);
        (void)s.mesh->SetIndices(indices, 6, 0, kPrimitiveTriangles);
        s.mesh->CreateMesh();
        for (int i = 0; i < kRenderers; ++i)
        {
            MeshRenderer* renderer = static_cast<MeshRenderer*>(Object::Produce(
                TypeOf<MeshRenderer>(), TypeOf<MeshRenderer>(), 0, kMemBaseObject, kProduceOnMainThread));
            // Every renderer points at the same mesh, so each node takes a counted snapshot of
            // that one mesh.
            renderer->SetSharedMesh(PPtr<Mesh>(s.mesh));
            s.renderers.push_back(renderer);
            SceneNode node{};
            node.sceneCullingMask = SceneNode::kDefaultSceneCullingMask;
            node.renderer = renderer;
            node.umbraIndex = -1;
            s.nodes.push_back(node);
            // Bounds are taken from each renderer's transform info at creation and are not
            // refreshed.
            s.bounds.push_back(renderer->GetTransformInfo().worldAABB);
            s.visible.push_back(i);
        }
        return s;
    }();
    return scene;
}

void BM_PrepareMeshNodesAllWorkers(benchmark::State& state)
{
    Scene& scene = GetScene();
    // One entry per culling node kind; only the dynamic-renderer entry is filled.
    RendererCullData lists[kCullingNodeKindCount];
    lists[kDynamicRenderers] = RendererCullData{scene.bounds.data(), scene.nodes.data(), scene.nodes.size()};
    CullingOutput output;
    CreateCullingOutput(lists, output);
    IndexList& visible = output.visible[kDynamicRenderers];
    // Every index is written straight into the visible list, so extraction sees all 10,000
    // renderers as visible with no culling pass.
    for (const std::int32_t index : scene.visible)
        visible.indices[visible.size++] = index;
    for (auto _ : state)
    {
        // A new queue each iteration puts its construction, the extraction jobs and Cleanup all
        // inside the timing.
        RenderNodeQueue queue(kMemRenderer);
        EndRenderQueueExtraction(
            BeginRenderQueueExtraction(queue, lists, output, nullptr, 0, kExtractionProbes, nullptr));
        // A short node count means extraction dropped renderers, which would make the rate
        // meaningless.
        if (queue.GetNodeCount() != static_cast<std::uint32_t>(kRenderers))
            state.SkipWithError("nodes missing");
        queue.Cleanup();
    }
    DestroyCullingOutput(output);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRenderers);
}
// Real time is used because the extraction is split across worker threads, whose work the calling
// thread's CPU time would not show.
BENCHMARK(BM_PrepareMeshNodesAllWorkers)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same renderer fields copied into node-sized records (no references taken).
void BM_CopyRendererFieldsReference(benchmark::State& state)
{
    Scene& scene = GetScene();
    // The records are allocated once, outside the timed loop.
    std::vector<RenderNode> nodes(kRenderers);
    for (auto _ : state)
    {
        for (int i = 0; i < kRenderers; ++i)
        {
            const MeshRenderer& renderer = *static_cast<const MeshRenderer*>(scene.nodes[scene.visible[i]].renderer);
            RenderNode& node = nodes[i];
            // One memcpy copies the whole TransformInfo into the node, starting at worldMatrix.
            std::memcpy(static_cast<void*>(&node.worldMatrix), &renderer.GetTransformInfo(), sizeof(TransformInfo));
            node.renderer = scene.nodes[scene.visible[i]].renderer;
            node.meshID = renderer.GetCachedMesh()->GetMeshID();
            node.instanceID = renderer.GetInstanceID();
            node.layer = static_cast<std::uint32_t>(renderer.GetLayer());
        }
        benchmark::DoNotOptimize(nodes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRenderers);
}
BENCHMARK(BM_CopyRendererFieldsReference)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
