// Transform hierarchy costs, each beside the bandwidth floor: the time to read (or read
// and write) the same bytes once, measured in the same run.
// - World position and local-to-world matrix of the deepest slot of a chain of depth 1, 8
//   and 32: the walk reads 48 bytes of pose and 4 bytes of parent index per level.
// - Marking the subtree of 100,000 slots changed: 8 bytes of interest read, 8 bytes of
//   change bits read and written and 4 bytes of thread link read per slot.
// - Collecting 1,000,000 changed transforms (1,000 blocks of 1,000 slots) for one change
//   system, on a job system of 1 worker and of one worker per core but one: per slot the
//   change bits are read and written and the thread link read, and 16 bytes of result are
//   written.
// - SetParent of a subtree of 1,000 transforms to another parent of its block and to a
//   parent in another block: within a block the move walks the subtree's slots to fix
//   their accessors and mark them; across blocks it also copies each slot's 96 bytes.

#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/transform/Transform.h"
#include "runtime/transform/TransformChangeDispatch.h"
#include "runtime/transform/TransformInternal.h"
#include "runtime/transform/TransformSpatial.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
TransformHierarchy* MakeChain(int depth)
{
    TransformHierarchy* h = TransformInternal::CreateTransformHierarchy(depth, kMemDefault);
    TransformInternal::AllocateTransformThread(*h, depth);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < depth; ++i)
    {
        h->parentIndex[i] = i - 1;
        h->deepChildCount[i] = depth - i;
        h->systemChanged[i] = 0;
        h->systemInterested[i] = ~0ull;
        const Quaternionf q = Normalize(Quaternionf(u(rng), u(rng), u(rng), 1.0f));
        TransformInternal::InitLocalTRS(TransformAccess{h, i}, Vector3f(u(rng), u(rng), u(rng)), q,
                                        Vector3f(1.0f + 0.1f * u(rng), 1.0f, 1.0f));
    }
    return h;
}

// A tree of count slots in preorder: each slot's parent is one of the last few slots.
TransformHierarchy* MakeTree(int count)
{
    TransformHierarchy* h = TransformInternal::CreateTransformHierarchy(count, kMemDefault);
    TransformInternal::AllocateTransformThread(*h, count);
    std::mt19937 rng(11);
    std::vector<int> open{0};
    h->parentIndex[0] = -1;
    for (int i = 1; i < count; ++i)
    {
        // Close a few open subtrees now and then so that the tree fans out.
        while (open.size() > 1 && (rng() % 4) == 0)
            open.pop_back();
        h->parentIndex[i] = open.back();
        open.push_back(i);
    }
    for (int i = 0; i < count; ++i)
    {
        h->deepChildCount[i] = 1;
        h->systemChanged[i] = 0;
        h->systemInterested[i] = (i % 3) == 0 ? 0x5ull : 0x1ull;
        h->hierarchySystemInterested[i] = 0;
        h->transforms[i] = nullptr;
        TransformInternal::InitLocalTRS(TransformAccess{h, i}, Vector3f::zero, Quaternionf::identity(), Vector3f::one);
    }
    for (int i = count; i-- > 1;)
        h->deepChildCount[h->parentIndex[i]] += h->deepChildCount[i];
    return h;
}

// Reads every byte the walk of the deepest slot reads, once, in the same order.
inline float TouchChain(const TransformHierarchy& h, int slot)
{
    __m128 sum = _mm_setzero_ps();
    for (int k = slot; k != -1; k = h.parentIndex[k])
    {
        const TransformTRS& trs = h.localTRS[k];
        sum = _mm_add_ps(sum, _mm_add_ps(_mm_load_ps(trs.t), _mm_add_ps(_mm_load_ps(trs.q), _mm_load_ps(trs.s))));
    }
    return _mm_cvtss_f32(sum);
}

void BM_WorldPosition(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    TransformHierarchy* h = MakeChain(depth);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(CalculateGlobalPosition(TransformAccessReadOnly(h, depth - 1)));
        benchmark::ClobberMemory();
    }
    TransformInternal::DestroyTransformHierarchy(h);
}
BENCHMARK(BM_WorldPosition)->Arg(1)->Arg(8)->Arg(32);

void BM_WorldMatrix(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    TransformHierarchy* h = MakeChain(depth);
    Matrix4x4f m;
    for (auto _ : state)
    {
        CalculateGlobalMatrix(TransformAccessReadOnly(h, depth - 1), m);
        benchmark::DoNotOptimize(m);
        benchmark::ClobberMemory();
    }
    TransformInternal::DestroyTransformHierarchy(h);
}
BENCHMARK(BM_WorldMatrix)->Arg(1)->Arg(8)->Arg(32);

void BM_WorldWalkBandwidthFloor(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    TransformHierarchy* h = MakeChain(depth);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(TouchChain(*h, depth - 1));
        benchmark::ClobberMemory();
    }
    TransformInternal::DestroyTransformHierarchy(h);
}
BENCHMARK(BM_WorldWalkBandwidthFloor)->Arg(1)->Arg(8)->Arg(32);

constexpr int kMarkedSubtree = 100000;

void BM_MarkSubtreeChanged(benchmark::State& state)
{
    TransformHierarchy* h = MakeTree(kMarkedSubtree);
    for (auto _ : state)
    {
        TransformInternal::OnTransformChangedMask(TransformAccess{h, 0}, 0x7);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kMarkedSubtree * 20);
    TransformInternal::DestroyTransformHierarchy(h);
}
BENCHMARK(BM_MarkSubtreeChanged);

void BM_MarkSubtreeBandwidthFloor(benchmark::State& state)
{
    TransformHierarchy* h = MakeTree(kMarkedSubtree);
    for (auto _ : state)
    {
        // The same bytes touched in memory order: change bits read and written, interests
        // and thread links read.
        std::uint64_t links = 0;
        for (int i = 0; i < kMarkedSubtree; ++i)
        {
            h->systemChanged[i] |= 0x7 & h->systemInterested[i];
            links += static_cast<std::uint32_t>(h->nextIndex[i]);
        }
        benchmark::DoNotOptimize(links);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kMarkedSubtree * 20);
    TransformInternal::DestroyTransformHierarchy(h);
}
BENCHMARK(BM_MarkSubtreeBandwidthFloor);

// ---- Change collection ------------------------------------------------------------------

constexpr int kCollectedBlocks = 1000;
constexpr int kCollectedBlockSize = 1000;

struct ChangedForest
{
    TransformChangeSystemHandle system = -1;
    std::vector<TransformHierarchy*> blocks;

    ChangedForest()
    {
        system = TransformChangeDispatch::gTransformChangeDispatch->RegisterSystem(
            TransformChangeDispatch::kGlobalPositionInterest);
        for (int b = 0; b < kCollectedBlocks; ++b)
        {
            TransformHierarchy* h = MakeTree(kCollectedBlockSize);
            for (int i = 0; i < kCollectedBlockSize; ++i)
                h->systemInterested[i] = std::uint64_t(1) << system;
            blocks.push_back(h);
        }
    }
    ~ChangedForest()
    {
        for (TransformHierarchy* h : blocks)
            TransformInternal::DestroyTransformHierarchy(h);
        TransformChangeDispatch::gTransformChangeDispatch->UnregisterSystem(system);
    }
    void MarkAll()
    {
        for (TransformHierarchy* h : blocks)
        {
            TransformInternal::OnTransformChangedMask(TransformAccess{h, 0}, std::uint64_t(1) << system);
            TransformChangeDispatch::gTransformChangeDispatch->QueueTransformChangeIfHasChanged(*h);
        }
    }
};

// Arg 0: the number of workers (0 for one per core but one).
void BM_CollectChangedTransforms(benchmark::State& state)
{
    CreateJobQueue("Plenx Job System", "Worker Thread", state.range(0) == 0 ? -1 : static_cast<int>(state.range(0)));
    const std::uint32_t workers = GetJobQueue()->GetThreadCount();
    {
        ChangedForest forest;
        dynamic_array<TransformAccessReadOnly> accesses(kMemTempAlloc);
        for (auto _ : state)
        {
            state.PauseTiming();
            forest.MarkAll();
            state.ResumeTiming();
            const std::size_t count =
                TransformChangeDispatch::gTransformChangeDispatch->GetAndClearChangedTransforms(forest.system, accesses);
            benchmark::DoNotOptimize(count);
        }
        state.SetItemsProcessed(state.iterations() * kCollectedBlocks * kCollectedBlockSize);
        state.counters["workers"] = workers;
    }
    DestroyJobQueue();
}
BENCHMARK(BM_CollectChangedTransforms)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CollectChangedTransformsBandwidthFloor(benchmark::State& state)
{
    ChangedForest forest;
    const std::uint64_t mask = std::uint64_t(1) << forest.system;
    dynamic_array<TransformAccessReadOnly> accesses(kMemTempAlloc);
    accesses.resize_uninitialized(static_cast<std::size_t>(kCollectedBlocks) * kCollectedBlockSize);
    for (auto _ : state)
    {
        state.PauseTiming();
        forest.MarkAll();
        state.ResumeTiming();
        // The same bytes touched once, in memory order: change bits read and written,
        // thread links read, one result written per slot.
        TransformAccessReadOnly* out = accesses.data();
        std::int64_t links = 0;
        for (TransformHierarchy* h : forest.blocks)
            for (int i = 0; i < kCollectedBlockSize; ++i)
            {
                h->systemChanged[i] &= ~mask;
                links += h->nextIndex[i];
                *out++ = TransformAccessReadOnly(h, i);
            }
        benchmark::DoNotOptimize(links);
        benchmark::DoNotOptimize(accesses.data());
        benchmark::ClobberMemory();
        // Nothing is collected by the floor: the queue is emptied as a collection would.
        state.PauseTiming();
        TransformChangeDispatch::gTransformChangeDispatch->CheckAndClearChangedForMultipleSystems(~std::uint64_t(0));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCollectedBlocks * kCollectedBlockSize);
}
BENCHMARK(BM_CollectChangedTransformsBandwidthFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- Reparenting ------------------------------------------------------------------------------

constexpr int kMovedSubtree = 1000;

// Transforms without game objects: a root with two children, one holding the moved subtree
// (a chain of short fans), and a second root.
struct ReparentScene
{
    std::vector<Transform*> transforms;
    Transform* rootA;
    Transform* parentA1;
    Transform* parentA2;
    Transform* rootB;
    Transform* subtree;

    Transform* Make(Transform* parent)
    {
        Transform* t = Object::Produce<Transform>();
        transforms.push_back(t);
        t->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        if (parent != nullptr)
            t->SetParent(parent, Transform::kKeepLocalPose);
        return t;
    }
    ReparentScene()
    {
        rootA = Make(nullptr);
        parentA1 = Make(rootA);
        parentA2 = Make(rootA);
        rootB = Make(nullptr);
        subtree = Make(parentA1);
        Transform* spine = subtree;
        for (int i = 1; i < kMovedSubtree; ++i)
        {
            Transform* t = Make(spine);
            t->SetLocalPosition(Vector3f(0.1f * (i % 7), 0.0f, 0.2f));
            if (i % 4 == 0)
                spine = t;
        }
    }
    ~ReparentScene()
    {
        for (auto it = transforms.rbegin(); it != transforms.rend(); ++it)
            DestroySingleObject(*it);
    }
};

// Arg 0: 0 within the block (between two children of one root), 1 across blocks (between
// two roots). The world pose is kept.
void BM_SetParentSubtree(benchmark::State& state)
{
    ReparentScene scene;
    const bool across = state.range(0) != 0;
    Transform* targets[2] = {across ? scene.rootB : scene.parentA2, scene.parentA1};
    int next = 0;
    for (auto _ : state)
    {
        scene.subtree->SetParent(targets[next], Transform::kKeepWorldPose);
        next ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * kMovedSubtree);
}
BENCHMARK(BM_SetParentSubtree)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Within a block: the subtree's slots read (thread links, interests, owners) and their
// parent indices and change bits written once. Across blocks: every per-slot array of the
// subtree copied once into another block.
void BM_SetParentSubtreeBandwidthFloor(benchmark::State& state)
{
    const bool across = state.range(0) != 0;
    TransformHierarchy* src = MakeTree(kMovedSubtree);
    TransformHierarchy* dst = TransformInternal::CreateTransformHierarchy(2 * kMovedSubtree, kMemDefault);
    for (auto _ : state)
    {
        if (across)
        {
            std::memcpy(dst->localTRS, src->localTRS, sizeof(TransformTRS) * kMovedSubtree);
            std::memcpy(dst->parentIndex, src->parentIndex, sizeof(std::int32_t) * kMovedSubtree);
            std::memcpy(dst->deepChildCount, src->deepChildCount, sizeof(std::uint32_t) * kMovedSubtree);
            std::memcpy(dst->transforms, src->transforms, sizeof(Transform*) * kMovedSubtree);
            std::memcpy(dst->systemChanged, src->systemChanged, sizeof(std::uint64_t) * kMovedSubtree);
            std::memcpy(dst->systemInterested, src->systemInterested, sizeof(std::uint64_t) * kMovedSubtree);
            std::memcpy(dst->hierarchySystemInterested, src->hierarchySystemInterested,
                        sizeof(std::uint32_t) * kMovedSubtree);
            std::memcpy(dst->transformType, src->transformType, sizeof(std::uint32_t) * kMovedSubtree);
            std::memcpy(dst->nextIndex, src->nextIndex, sizeof(std::int32_t) * kMovedSubtree);
            std::memcpy(dst->prevIndex, src->prevIndex, sizeof(std::int32_t) * kMovedSubtree);
        }
        else
        {
            std::uintptr_t owners = 0;
            for (int i = 0; i < kMovedSubtree; ++i)
            {
                owners += reinterpret_cast<std::uintptr_t>(src->transforms[i]) + static_cast<unsigned>(src->nextIndex[i]);
                src->parentIndex[i] = src->parentIndex[i];
                src->systemChanged[i] |= src->systemInterested[i] & 0x7;
            }
            benchmark::DoNotOptimize(owners);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMovedSubtree);
    TransformInternal::DestroyTransformHierarchy(src);
    TransformInternal::DestroyTransformHierarchy(dst);
}
BENCHMARK(BM_SetParentSubtreeBandwidthFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RuntimeInitialize();
    (void)InitializeEngineNoGraphics();
    // The class hooks of the graphics half; no device is needed here.
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CleanupEngine();
    RuntimeCleanup();
    return 0;
}
