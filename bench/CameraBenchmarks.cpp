// Camera costs, each beside its reference measured in the same run:
// - the LOD masks of 10,000 groups of three LODs for one camera (the manager's whole pass,
//   forced, fades and forced masks included) beside the bare loop over the same reference
//   points and distances that finds each group's first LOD;
// - filling a camera's culling parameters (planes, matrices, inverses, the camera's
//   rectangles and vectors) beside a memcpy of the 1552-byte record.

#include "bench/BenchEngine.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/Camera.h"
#include "runtime/camera/ScriptableCulling.h"
#include "runtime/gamecode/GameObjectUtility.h"
#include "runtime/graphics/LODGroupManager.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/transform/Transform.h"
#include "runtime/utilities/StartupClock.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Time that the startup clock reports once LODScene installs BenchClock. LODMasks advances it by
// 0.002 per iteration.
double s_Now = 0.0;
double BenchClock()
{
    return s_Now;
}

// Gives a fixed 1920 × 1080 screen, installed before the benchmark camera is built.
class BenchScreen : public ScreenManager
{
public:
    int GetWidth() const override { return 1920; }
    int GetHeight() const override { return 1080; }
};

constexpr int kGroupCount = 10000;

struct LODScene
{
    LODScene()
    {
        bench::StartEngine();
        SetStartupClockSourceForTests(BenchClock);
        // A fixed seed of 5 makes the same 10,000 groups every run: positions in a cube spanning
        // −200 to 200 on each axis, sizes from 0.5 to 8.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> position(-200.0f, 200.0f);
        std::uniform_real_distribution<float> size(0.5f, 8.0f);
        for (int i = 0; i < kGroupCount; ++i)
        {
            LODGroup* group = Object::Produce<LODGroup>();
            // Three LODs per group, with screen-relative heights 0.6, 0.3 and 0.1, largest first.
            for (float height : {0.6f, 0.3f, 0.1f})
            {
                LODGroup::LOD lod;
                lod.screenRelativeHeight = height;
                group->m_LODs.push_back(lod);
            }
            groups.push_back(group);
            (void)manager.AddLODGroup(*group, Vector3f(position(rng), position(rng), position(rng)), size(rng), false);
        }
        parameters.cameraPosition = Vector3f(3, 1, -7);
    }

    LODGroupManager manager{kMemRenderer};
    std::vector<LODGroup*> groups;
    LODParameters parameters;
};

LODScene& GetLODScene()
{
    // Built on first use and shared, so both LOD benchmarks see the same groups and camera
    // position.
    static LODScene s_Scene;
    return s_Scene;
}

void LODMasks(benchmark::State& state)
{
    LODScene& scene = GetLODScene();
    for (auto _ : state)
    {
        s_Now += 0.002;
        const LODDataArray data = scene.manager.CalculateLODDataArray(1, scene.parameters, 0.016f);
        benchmark::DoNotOptimize(data.masks);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGroupCount);
}
BENCHMARK(LODMasks);

void LODMasksBareLoop(benchmark::State& state)
{
    LODScene& scene = GetLODScene();
    const std::size_t count = scene.manager.GetDescriptorCount();
    std::vector<std::uint8_t> masks(count);
    // 60 / 360 × π is π/6 radians (30°), and tan of that is about 0.577. With a bias of 1, k is
    // about 1.155.
    const float k = 2.0f * std::tan(60.0f / 360.0f * 3.14159265f) / scene.manager.GetLODBias();
    const Vector3f camera = scene.parameters.cameraPosition;
    for (auto _ : state)
    {
        // Index 0 is skipped and its mask stays 0.
        for (std::size_t i = 1; i < count; ++i)
        {
            const LODGroupManager::LODGroupDesc& desc = scene.manager.GetDescriptor(static_cast<unsigned>(i));
            // The distance to the reference point is scaled by k. The first LOD whose distance
            // exceeds r sets its bit: passing at LOD 0 gives mask 1, passing first at LOD 2 gives
            // mask 4, and passing none leaves 0.
            const float r = k * Magnitude(desc.worldReferencePoint - camera);
            std::uint8_t mask = 0;
            for (std::uint32_t lod = 0; lod < desc.lodCount; ++lod)
                if (r < desc.distances[lod])
                {
                    mask = static_cast<std::uint8_t>(1u << lod);
                    break;
                }
            masks[i] = mask;
        }
        benchmark::DoNotOptimize(masks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGroupCount);
}
BENCHMARK(LODMasksBareLoop);

Camera& GetBenchCamera()
{
    // Built once: a game object whose transform is at (2, 5, −12) with a normalized rotation. It
    // is activated before the Camera component is added, and the camera gets a full-screen
    // viewport.
    static Camera* s_Camera = [] {
        bench::StartEngine();
        SetScreenManager(new BenchScreen());
        GameObject* go = Object::Produce<GameObject>();
        Transform* transform = Object::Produce<Transform>();
        go->AddComponentInternal(transform);
        transform->SetLocalPosition(Vector3f(2, 5, -12));
        transform->SetLocalRotation(Normalize(Quaternionf(0.1f, 0.2f, 0.05f, 1.0f)));
        go->Activate();
        Camera* camera = static_cast<Camera*>(AddComponent(*go, "Camera"));
        camera->SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
        return camera;
    }();
    return *s_Camera;
}

void CullingParametersFill(benchmark::State& state)
{
    Camera& camera = GetBenchCamera();
    // Value-initialized once, then filled from the camera on every iteration.
    ScriptableCullingParameters parameters{};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(GetScriptableCullingParameters(camera, false, parameters));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CullingParametersFill);

void CullingParametersMemcpy(benchmark::State& state)
{
    ScriptableCullingParameters source{};
    ScriptableCullingParameters destination{};
    // The source is filled once, outside the loop, so only the copy is timed.
    GetScriptableCullingParameters(GetBenchCamera(), false, source);
    for (auto _ : state)
    {
        // Passing both pointers to DoNotOptimize keeps the compiler from dropping the copy as
        // dead.
        benchmark::DoNotOptimize(&source);
        std::memcpy(&destination, &source, sizeof(destination));
        benchmark::DoNotOptimize(&destination);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CullingParametersMemcpy);
} // namespace

BENCHMARK_MAIN();
