// Collection of unused assets over 100,000 assets, in objects per second:
// - MarkOnly: every asset is kept (1,000 roots kept by their hide flags, each heading a
//   chain of 99 assets), so the pass builds its tables, marks and deletes nothing;
// - MarkAndSweepHalf: the same 50,000 kept assets beside 50,000 unreferenced ones that the
//   pass deletes (they are made again, outside the timing, before each pass);
// beside the floor of any marking: one reference-walk transfer of every asset with a functor
// that only counts the references, and no table, marking or stack.
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/GarbageCollectSharedAssets.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/serialize/SerializeMacros.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <vector>

class BenchAsset : public NamedObject
{
    PLX_DECLARE_OBJECT(BenchAsset, NamedObject)
    PLX_DECLARE_SERIALIZE()
    BenchAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    PPtr<Object> m_Reference;
};
template <class TransferFunction> void BenchAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Reference, "m_Reference");
}
PLX_IMPLEMENT_SERIALIZE(BenchAsset)
PLX_IMPLEMENT_CLASS(BenchAsset, 9390, kClassNoFlags)

namespace
{
constexpr int kKeptAssets = 50000;
constexpr int kChainLength = 100;

std::vector<BenchAsset*> g_Kept;

void MakeKeptChains(int count)
{
    for (int start = 0; start < count; start += kChainLength)
    {
        BenchAsset* next = nullptr;
        for (int i = kChainLength; i-- > 0;)
        {
            BenchAsset* asset = Object::Produce<BenchAsset>();
            asset->m_Reference = PPtr<Object>(next);
            if (i == 0)
                asset->SetHideFlags(kDontUnloadUnusedAsset);
            g_Kept.push_back(asset);
            next = asset;
        }
    }
}

void MakeUnreferenced(int count)
{
    for (int i = 0; i < count; ++i)
        Object::Produce<BenchAsset>();
}

bool SilenceConsole(LogType type, const char*, va_list)
{
    return type != kLogTypeConsole;
}

void MarkOnly(benchmark::State& state)
{
    MakeKeptChains(2 * kKeptAssets);
    for (auto _ : state)
        GarbageCollectSharedAssets(false);
    state.SetItemsProcessed(state.iterations() * 2 * kKeptAssets);
    for (BenchAsset* asset : g_Kept)
        DestroySingleObject(asset);
    g_Kept.clear();
}

void MarkAndSweepHalf(benchmark::State& state)
{
    MakeKeptChains(kKeptAssets);
    for (auto _ : state)
    {
        state.PauseTiming();
        MakeUnreferenced(2 * kKeptAssets - kKeptAssets);
        state.ResumeTiming();
        GarbageCollectSharedAssets(false);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kKeptAssets);
    for (BenchAsset* asset : g_Kept)
        DestroySingleObject(asset);
    g_Kept.clear();
}

class CountingFunctor : public InstanceIDRemapFunctor
{
public:
    int GenerateInstanceID(int instanceID, TransferMetaFlags) override
    {
        m_Count += instanceID != 0;
        return instanceID;
    }
    std::size_t m_Count = 0;
};

void TransferEveryAsset(benchmark::State& state)
{
    MakeKeptChains(2 * kKeptAssets);
    CountingFunctor functor;
    RemapPPtrTransfer transfer(static_cast<TransferInstructionFlags>(0x2002000), false);
    transfer.SetGenerateIDFunctor(&functor);
    for (auto _ : state)
    {
        for (BenchAsset* asset : g_Kept)
            asset->VirtualRedirectTransfer(transfer);
        benchmark::DoNotOptimize(functor.m_Count);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kKeptAssets);
    for (BenchAsset* asset : g_Kept)
        DestroySingleObject(asset);
    g_Kept.clear();
}
} // namespace

int main(int argc, char** argv)
{
    RuntimeInitialize();
    RegisterAllClasses();
    RegisterClass<BenchAsset>();
    TypeManager::Get().InitializeAllTypes();
    InitializeBatchDelete();
    SetLogEntryHandler(SilenceConsole);

    benchmark::RegisterBenchmark("AssetCollection/MarkOnly/100000", MarkOnly)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AssetCollection/MarkAndSweepHalf/100000", MarkAndSweepHalf)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AssetCollection/TransferEveryAsset/100000", TransferEveryAsset)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    SetLogEntryHandler(nullptr);
    CleanupBatchDelete();
    TypeManager::Get().CleanupAllTypes();
    RuntimeCleanup();
    return 0;
}
