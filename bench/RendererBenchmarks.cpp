// Renderers' per-frame costs, each beside its reference measured in the same run:
// - The bounds update of 100,000 renderers whose transforms all moved (the renderer update
//   manager collects the changed transforms and runs the renderer type's bounds jobs), on one
//   thread (no job system) and on 8 workers, beside a plain single-threaded loop of the same
//   arithmetic over the same renderers: each one's world matrix from its game object's
//   transform and its local box through it, written into the renderer and the scene's box.
//   The transform change collection alone is measured too: it is the transform hierarchy's
//   share of the update.
// - Flattening 10,000 visible renderers that share one material into render nodes in the job
//   form (common block, probes, material slots), beside a memcpy of the same node bytes.

#include "bench/BenchEngine.h"
#include "runtime/allocator/PerThreadPageAllocator.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/RenderNodeQueue.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/RendererUpdateManager.h"
#include "runtime/camera/RenderersStandIn.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/SharedMaterialData.h"
#include "runtime/transform/Transform.h"
#include "runtime/transform/TransformSpatial.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr int kMovedRenderers = 100000;
constexpr int kVisibleRenderers = 10000;

// Active game objects, each with a transform at a random pose and a mesh renderer with a box.
struct RendererField
{
    std::vector<MeshRenderer*> renderers;
    std::vector<Transform*> transforms;
    Material* material = nullptr;

    static RendererField& Get()
    {
        static RendererField s_Field;
        return s_Field;
    }
    RendererField()
    {
        bench::StartEngine();
        material = Object::Produce<Material>();
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-50.0f, 50.0f);
        for (int i = 0; i < kMovedRenderers; ++i)
        {
            GameObject* go = Object::Produce<GameObject>();
            Transform* transform = Object::Produce<Transform>();
            go->AddComponentInternal(transform);
            transform->Reset();
            MeshRenderer* renderer = Object::Produce<MeshRenderer>();
            renderer->Reset();
            go->AddComponentInternal(renderer);
            renderer->SetMaterialCount(1);
            renderer->SetMaterial(PPtr<Material>(material), 0);
            transform->SetLocalTRS(Vector3f(u(rng), u(rng), u(rng)),
                                   Normalize(Quaternionf(u(rng), u(rng), u(rng), u(rng) + 60.0f)),
                                   Vector3f(1.0f, 2.0f, 0.5f));
            renderer->SetLocalAABB(AABB(Vector3f(0.5f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 2.0f)));
            go->Activate();
            renderers.push_back(renderer);
            transforms.push_back(transform);
        }
        GetRendererUpdateManager().UpdateAll(*GetRendererScene());
    }
    void MoveAll(float step)
    {
        for (Transform* transform : transforms)
            transform->SetLocalPosition(transform->GetLocalPosition() + Vector3f(step, 0.0f, 0.0f));
    }
};

// Arg 0: the number of workers; -1 runs without a job system (one thread).
void BM_BoundsUpdateOfMovedRenderers(benchmark::State& state)
{
    RendererField& field = RendererField::Get();
    if (state.range(0) >= 0)
        CreateJobQueue("Plenx Job System", "Worker Thread", static_cast<int>(state.range(0)));
    float step = 0.001f;
    for (auto _ : state)
    {
        state.PauseTiming();
        field.MoveAll(step);
        step = -step;
        state.ResumeTiming();
        GetRendererUpdateManager().UpdateAll(*GetRendererScene());
    }
    state.SetItemsProcessed(state.iterations() * kMovedRenderers);
    state.counters["workers"] = state.range(0) >= 0 ? static_cast<double>(GetJobQueue()->GetThreadCount()) : 0.0;
    if (state.range(0) >= 0)
        DestroyJobQueue();
}
BENCHMARK(BM_BoundsUpdateOfMovedRenderers)->Arg(-1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The part of the update that is the transform change collection alone (its jobs call a
// callback that does nothing).
void NoDispatch(void*, unsigned, const TransformAccessReadOnly*, const std::uint64_t*, unsigned) {}
void BM_BoundsUpdateChangeCollectionOnly(benchmark::State& state)
{
    RendererField& field = RendererField::Get();
    const std::uint64_t system = 1ull << GetRendererUpdateManager().GetSystemHandle(kRendererMesh);
    float step = 0.001f;
    for (auto _ : state)
    {
        state.PauseTiming();
        field.MoveAll(step);
        step = -step;
        state.ResumeTiming();
        TransformChangeDispatch::gTransformChangeDispatch->GetAndClearChangedAsBatchedJobs_Internal(system, NoDispatch,
                                                                                                    nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kMovedRenderers);
}
BENCHMARK(BM_BoundsUpdateChangeCollectionOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BoundsUpdatePlainLoop(benchmark::State& state)
{
    RendererField& field = RendererField::Get();
    AABB* boxes = GetRendererScene()->GetBoundingBoxes();
    for (auto _ : state)
    {
        for (MeshRenderer* renderer : field.renderers)
        {
            TransformInfo& info = renderer->GetWritableTransformInfo();
            const TransformAccess access = renderer->GetGameObject().QueryTransform()->GetTransformAccess();
            CalculateGlobalMatrix(access, info.worldMatrix);
            TransformAABB(renderer->GetLocalBounds(), info.worldMatrix, info.worldAABB);
            boxes[renderer->GetSceneHandle()] = info.worldAABB;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMovedRenderers);
}
BENCHMARK(BM_BoundsUpdatePlainLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FlattenVisibleRenderers(benchmark::State& state)
{
    RendererField& field = RendererField::Get();
    SharedMaterialData* made = field.material->AcquireSharedMaterialData();
    LightProbeContext context;
    context.Init(nullptr, nullptr);
    RenderNodeQueue queue(kMemRenderer);
    for (auto _ : state)
    {
        queue.AddNodes(kVisibleRenderers);
        PerThreadPageAllocator pages(&queue.GetPageAllocator());
        RenderNode* nodes = queue.GetNodes();
        for (int i = 0; i < kVisibleRenderers; ++i)
        {
            MeshRenderer& renderer = *field.renderers[static_cast<std::size_t>(i) * 10];
            RenderNode& node = nodes[i];
            BaseRenderer::FlattenCommonData(renderer, renderer.GetTransformInfo(), 0.0f, node);
            BaseRenderer::FlattenProbeData(renderer, renderer.GetTransformInfo(), context, node);
            BaseRenderer::FlattenSharedMaterialData<true>(renderer, pages, node);
        }
        benchmark::DoNotOptimize(nodes);
        state.PauseTiming();
        queue.Cleanup();
        state.ResumeTiming();
    }
    made->Release();
    state.SetItemsProcessed(state.iterations() * kVisibleRenderers);
}
BENCHMARK(BM_FlattenVisibleRenderers)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_FlattenMemcpyOfTheNodeBytes(benchmark::State& state)
{
    std::vector<RenderNode> source(kVisibleRenderers), target(kVisibleRenderers);
    std::memset(static_cast<void*>(source.data()), 1, sizeof(RenderNode) * kVisibleRenderers);
    for (auto _ : state)
    {
        std::memcpy(static_cast<void*>(target.data()), source.data(), sizeof(RenderNode) * kVisibleRenderers);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVisibleRenderers);
    state.counters["node_bytes"] = sizeof(RenderNode);
}
BENCHMARK(BM_FlattenMemcpyOfTheNodeBytes)->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
