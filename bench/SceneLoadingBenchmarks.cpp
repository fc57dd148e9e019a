// Loading a scene of 100,000 game objects, each with its Transform (in hierarchies of ten:
// one root, nine children), through the scene manager and the preload manager, beside the
// bare threaded load of the same file (read on a thread, then every object integrated at
// once). Reports objects per second on the loading thread, the worst main-thread time of
// one frame's preloading step against the frame budget, and the latency of a synchronous
// load.
#include "runtime/baseclasses/GameObject.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/scenemanager/LoadSceneOperation.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/transform/Transform.h"
#include "bench/BenchEngine.h"
#include "bench/GameObjectHierarchyFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
constexpr int kGameObjectCount = 100000;
constexpr int kHierarchySize = 10;
const core::string kScenePath("/tmp/plenx-bench-scene-level");

typedef std::chrono::steady_clock Clock;

void StartEngine()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    bench::StartEngine();
    InitializeBatchDelete();
    GetSceneManager().PrepareNewBootstrapScene();
}

void WriteScene()
{
    static bool s_Written = false;
    if (s_Written)
        return;
    s_Written = true;
    StartEngine();
    bench::WriteGameObjectHierarchyFile(kScenePath, kGameObjectCount, kHierarchySize);
}

SceneLoadTiming g_LastTiming;
void RecordTiming(const SceneLoadTiming& timing, const core::string&)
{
    g_LastTiming = timing;
}

void UnloadLoadedScene(PlenxScene* scene)
{
    if (!GetSceneManager().UnloadScene(scene))
        std::abort();
    GetPersistentManager().UnloadStream(kScenePath);
}

// The scene through the preload manager, one player-loop preloading step per frame.
void BM_SceneLoadAsync(benchmark::State& state)
{
    WriteScene();
    RuntimeSceneManager::sceneTiming[0] = &RecordTiming;
    GetPreloadManager().SetThreadPriority(static_cast<ThreadPriority>(state.range(0)));
    double worstFrameMs = 0;
    double performMs = 0;
    double timeSlicedMs = 0;
    double finalFrameMs = 0;
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        PlenxScene* scene = nullptr;
        LoadSceneOperation* operation =
            GetSceneManager().LoadSceneAsync("Assets/Bench.plenx", kScenePath, core::string(), PlenxGUID(), 0,
                                             RuntimeSceneManager::kLoadSceneAdditive, false, scene);
        while (!operation->IsDone())
        {
            const Clock::time_point start = Clock::now();
            GetPreloadManager().UpdatePreloading();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            worstFrameMs = std::max(worstFrameMs, ms);
            ++frames;
            if (!operation->IsDone())
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        operation->Release();
        performMs += g_LastTiming.loadingThreadMs;
        timeSlicedMs += g_LastTiming.timeSlicedIntegrationMs;
        finalFrameMs += g_LastTiming.mainThreadIntegrationMs;
        state.PauseTiming();
        if (scene->GetRootCount() != kGameObjectCount / kHierarchySize)
            state.SkipWithError("the scene did not get every root");
        UnloadLoadedScene(scene);
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    const double objects = 2.0 * kGameObjectCount;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(objects));
    state.counters["loading_thread_objects_per_s"] = objects * iterations / (performMs * 1e-3);
    state.counters["budget_ms"] = GetPreloadManager().GetTimeSliceTimeout();
    state.counters["worst_frame_ms"] = worstFrameMs;
    state.counters["final_frame_ms"] = finalFrameMs / iterations;
    state.counters["time_sliced_ms"] = timeSlicedMs / iterations;
    state.counters["frames"] = static_cast<double>(frames) / iterations;
    RuntimeSceneManager::sceneTiming[0] = nullptr;
    GetPreloadManager().SetThreadPriority(1);
}
BENCHMARK(BM_SceneLoadAsync)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A synchronous load: from the call to the integrated scene.
void BM_SceneLoadSync(benchmark::State& state)
{
    WriteScene();
    for (auto _ : state)
    {
        PlenxScene* scene = GetSceneManager().LoadScene("Assets/Bench.plenx", kScenePath, core::string(), PlenxGUID(),
                                                        0, RuntimeSceneManager::kLoadSceneAdditive);
        state.PauseTiming();
        UnloadLoadedScene(scene);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kGameObjectCount);
}
BENCHMARK(BM_SceneLoadSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Reference: the same file read on a thread by the persistent manager, then every object
// integrated at once, with no scene bookkeeping.
void BM_BareThreadedLoad(benchmark::State& state)
{
    WriteScene();
    PersistentManager& manager = GetPersistentManager();
    for (auto _ : state)
    {
        LoadProgress progress;
        std::thread loader(
            [&]
            {
                if (manager.LoadFileCompletelyThreaded(kScenePath, nullptr, nullptr, -1, true, progress) ==
                    kLoadFileFailed)
                    std::abort();
            });
        loader.join();
        manager.IntegrateAllThreadedObjects();
        state.PauseTiming();
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), objects);
        for (Object* object : objects)
        {
            GameObject* go = static_cast<GameObject*>(object);
            if (Transform* transform = go->QueryComponent<Transform>())
                if (transform->GetParent() == nullptr)
                    DestroyObjectHighLevel(go, true);
        }
        manager.UnloadStream(kScenePath);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kGameObjectCount);
}
BENCHMARK(BM_BareThreadedLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
