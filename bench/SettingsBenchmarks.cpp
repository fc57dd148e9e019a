// The settings managers' hot paths, each beside a reference:
// - the dependency closure of a resource over a graph of 20,000 records, beside the
//   textbook walk (recursion with a linear search of the list for repeats);
// - built-in resource lookups by name and type (binary search), beside a linear scan of
//   the same table;
// - reading the player settings record with the streamed reader, beside the safe reader
//   over the same bytes and their type tree (the path of data in another layout);
// - parsing a boot configuration of 40 lines with its command-line overlay.

#include "runtime/2d/SpritesStandIn.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/misc/BootConfig.h"
#include "runtime/misc/BuiltinResourceManager.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/misc/ResourceManager.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/TypeTree.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int kRecords = 20000;
constexpr int kDependenciesPerRecord = 4;

// Records for the IDs -2, -4, ...; each depends on objects later in the list, the last
// quarter of them without records of their own (leaves).
ResourceManager* BuildGraph()
{
    // A fixed seed makes the same graph on every run and for both closure benchmarks, so their
    // object counts match.
    std::mt19937 random(7);
    ResourceManager* manager = Object::Produce<ResourceManager>();
    // Counting i down gives IDs from -40,000 up to -2, leaving the list sorted by ascending
    // instance ID, which ReferenceVisit's lower_bound needs.
    for (int i = kRecords - 1; i >= 0; --i) // ascending IDs
    {
        ResourceManager::Dependency record;
        record.m_Object = PPtr<Object>(-2 * (i + 1));
        for (int d = 0; d < kDependenciesPerRecord; ++d)
        {
            // Targets lie between i + 1 and i + 5,000. For i = 0 that means IDs -4 to -10,002.
            // Every target index is larger than i, so the graph has no cycles. Indexes past 19,999
            // (up to 24,998) have no record and end the walk.
            const int target = i + 1 + static_cast<int>(random() % (kRecords / 4));
            record.m_Dependencies.push_back(PPtr<Object>(-2 * (target + 1)));
        }
        manager->m_DependentAssets.push_back(record);
    }
    return manager;
}

// Walks the closure from -2, the record for i = 0. The ids array is reused and cleared each
// iteration, and the objects counter reports the size left by the last one.
void ResourceDependencyClosure(benchmark::State& state)
{
    ResourceManager* manager = BuildGraph();
    dynamic_array<int> ids(kMemTempAlloc);
    for (auto _ : state)
    {
        ids.clear();
        manager->FindDependencies(-2, ids);
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["objects"] = static_cast<double>(ids.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
    DestroySingleObject(manager);
}

// The reference: the walk as first written, recursion with a linear test for repeats.
void ReferenceVisit(const ResourceManager& manager, int id, std::vector<int>& ids)
{
    // This linear search makes the walk quadratic in the closure's size: each new ID scans every
    // ID found before it.
    if (std::find(ids.begin(), ids.end(), id) != ids.end())
        return;
    ids.push_back(id);
    const auto& records = manager.m_DependentAssets;
    auto record = std::lower_bound(records.begin(), records.end(), id,
                                   [](const auto& r, int v) { return r.m_Object.GetInstanceID() < v; });
    // An ID with no record is kept in the result but not expanded.
    if (record == records.end() || record->m_Object.GetInstanceID() != id)
        return;
    for (const PPtr<Object>& dependency : record->m_Dependencies)
        ReferenceVisit(manager, dependency.GetInstanceID(), ids);
}

void ResourceDependencyClosureReference(benchmark::State& state)
{
    ResourceManager* manager = BuildGraph();
    std::vector<int> ids;
    for (auto _ : state)
    {
        ids.clear();
        ReferenceVisit(*manager, -2, ids);
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["objects"] = static_cast<double>(ids.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
    DestroySingleObject(manager);
}

struct Query
{
    const Plenx::Type* type;
    core::string name;
};

// One query per built-in table row, shuffled with a fixed seed so the lookups do not follow the
// table's order yet stay the same on every run.
std::vector<Query> BuiltinQueries()
{
    std::vector<Query> queries;
    for (const BuiltinResourceManager::Resource& row : GetBuiltinResourceManager()->GetResources())
        queries.push_back(Query{row.type, core::string(row.name)});
    std::shuffle(queries.begin(), queries.end(), std::mt19937(3));
    return queries;
}

void BuiltinResourceLookup(benchmark::State& state)
{
    const std::vector<Query> queries = BuiltinQueries();
    const BuiltinResourceManager& manager = *GetBuiltinResourceManager();
    for (auto _ : state)
        for (const Query& query : queries)
            benchmark::DoNotOptimize(manager.GetResourceInstanceID(query.type, query.name));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(queries.size()));
}

void BuiltinResourceLookupReference(benchmark::State& state)
{
    const std::vector<Query> queries = BuiltinQueries();
    const auto& rows = GetBuiltinResourceManager()->GetResources();
    for (auto _ : state)
        for (const Query& query : queries)
        {
            // found stays 0 when no row matches both type and name.
            int found = 0;
            for (const BuiltinResourceManager::Resource& row : rows)
                if (row.type == query.type && std::strcmp(row.name, query.name.c_str()) == 0)
                {
                    found = row.instanceID;
                    break;
                }
            benchmark::DoNotOptimize(found);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(queries.size()));
}

// A record with text in its strings and lists, as a built game stores it.
PlayerSettings* MakeFilledSettings()
{
    // Four logos with null sprites give the splash list entries to serialize.
    PlayerSettings* settings = Object::Produce<PlayerSettings>();
    settings->companyName.assign("A Company With A Name");
    settings->productName.assign("A Game With A Longer Product Name");
    settings->cloudProjectId.assign("0123456789abcdef0123456789abcdef");
    for (int i = 0; i < 4; ++i)
        settings->GetSplashScreenSettings().m_SplashScreenLogos.push_back(SplashScreenLogo{PPtr<Sprite>(), 2.0f});
    return settings;
}

void PlayerSettingsStreamedRead(benchmark::State& state)
{
    PlayerSettings* source = MakeFilledSettings();
    PlayerSettings* target = Object::Produce<PlayerSettings>();
    dynamic_array<std::uint8_t> bytes(kMemTempAlloc);
    // Serializes once, outside the loop; each iteration reads the same bytes back into target.
    WriteObjectToVector(*source, bytes);
    for (auto _ : state)
        ReadObjectFromVector(*target, bytes);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    DestroySingleObject(target);
    DestroySingleObject(source);
}

void PlayerSettingsSafeRead(benchmark::State& state)
{
    PlayerSettings* source = MakeFilledSettings();
    PlayerSettings* target = Object::Produce<PlayerSettings>();
    dynamic_array<std::uint8_t> bytes(kMemTempAlloc);
    WriteObjectToVector(*source, bytes);
    TypeTree tree(kMemTempAlloc);
    // The type tree is built from the same object that wrote the bytes, so the safe reader walks a
    // layout that matches them exactly.
    GenerateTypeTree(*source, tree);
    for (auto _ : state)
    {
        // The cache reader and safe reader are rebuilt every iteration, so their setup counts in
        // the timing.
        MemoryCacheReader cacher(bytes);
        SafeBinaryRead reader;
        reader.Init(tree.Root(), 0, static_cast<long long>(bytes.size()), kNoTransferInstructionFlags)
            .InitRead(cacher, 0, bytes.size());
        target->VirtualRedirectTransfer(reader);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    DestroySingleObject(target);
    DestroySingleObject(source);
}

void BootConfigParse(benchmark::State& state)
{
    std::string text;
    // Forty lines of the form "option-number-i = value i" with CRLF endings.
    for (int i = 0; i < 40; ++i)
        text += "option-number-" + std::to_string(i) + " = value " + std::to_string(i) + "\r\n";
    // The command line sets -batchmode, overlays option-number-3 with "replaced" and gives
    // -logfile the value "-". The count of 5 passed below must match this array.
    const char* arguments[] = {"-batchmode", "-option-number-3", "replaced", "-logfile", "-"};
    for (auto _ : state)
    {
        BootConfig::Data data;
        data.InitFromString(arguments, 5, text.c_str());
        // Reads the last line's key, written in capitals, and keeps the result alive.
        benchmark::DoNotOptimize(data.GetValue("OPTION-NUMBER-39"));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
} // namespace

int main(int argc, char** argv)
{
    // Setup order: runtime, engine without graphics, type hooks, message callbacks, persistent
    // manager, then built-in resources. The resources must exist before the benchmarks run,
    // because BuiltinQueries reads their table.
    RuntimeInitialize();
    (void)InitializeEngineNoGraphics();
    // The class hooks of the graphics half; no device is needed here.
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
    InitPathNamePersistentManager();
    GetBuiltinResourceManager()->InitializeResources();

    benchmark::RegisterBenchmark("Settings/ResourceDependencyClosure/20000", ResourceDependencyClosure)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Settings/ResourceDependencyClosureReference/20000",
                                 ResourceDependencyClosureReference)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Settings/BuiltinResourceLookup", BuiltinResourceLookup);
    benchmark::RegisterBenchmark("Settings/BuiltinResourceLookupReference", BuiltinResourceLookupReference);
    benchmark::RegisterBenchmark("Settings/PlayerSettingsStreamedRead", PlayerSettingsStreamedRead);
    benchmark::RegisterBenchmark("Settings/PlayerSettingsSafeRead", PlayerSettingsSafeRead);
    benchmark::RegisterBenchmark("Settings/BootConfigParse/40", BootConfigParse);
    // Registration comes before Initialize so that command-line filters apply to these benchmarks.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Teardown runs roughly in reverse: built-in resources are destroyed before the engine and
    // persistent manager are cleaned up.
    GetBuiltinResourceManager()->DestroyAllResources();
    CleanupEngine();
    CleanupPersistentManager();
    RuntimeCleanup();
    return 0;
}
