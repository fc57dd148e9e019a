// Transform hierarchy costs, each beside the bandwidth floor: the time to read (or read
// and write) the same bytes once, measured in the same run.
// - World position and local-to-world matrix of the deepest slot of a chain of depth 1, 8
//   and 32: the walk reads 48 bytes of pose and 4 bytes of parent index per level.
// - Marking the subtree of 100,000 slots changed: 8 bytes of interest read, 8 bytes of
//   change bits read and written and 4 bytes of thread link read per slot.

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
} // namespace

BENCHMARK_MAIN();
