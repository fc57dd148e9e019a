// The instance-ID registry beside std::unordered_map<int, Object*> and
// absl::flat_hash_map<int, Object*> (each with its default hash), in one run: lookups of
// live IDs (hits) and of IDs no live object has (misses) at 10,000, 100,000 and 1,000,000
// live objects, keys in random order. The peers hold the same (ID, object) pairs.
//
// Find-by-type over 1,000,000 objects (half textures, half materials) is measured beside
// one plain walk of the registry's bucket array, which is the floor of any scan: the
// search for textures, for a type no object has, and for every object.
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/camera/Camera.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/shaders/Material.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// The live objects of one size and the keys the lookups use.
struct Population
{
    std::size_t size = 0;
    std::vector<Object*> objects;
    std::vector<int> hits;   // every live ID, shuffled
    std::vector<int> misses; // positive even IDs (file objects never loaded), shuffled
    std::unordered_map<int, Object*> standard;
    absl::flat_hash_map<int, Object*> abseil;
};
Population g_Population;

Population& PopulationOf(std::size_t size)
{
    Population& p = g_Population;
    if (p.size == size)
        return p;
    for (Object* object : p.objects)
        DestroySingleObject(object);
    p = Population();
    p.size = size;
    p.objects.reserve(size);
    for (std::size_t i = 0; i < size; ++i)
        p.objects.push_back(i % 2 == 0 ? static_cast<Object*>(Object::Produce<Texture2D>())
                                       : static_cast<Object*>(Object::Produce<Material>()));
    std::mt19937 rng(12345);
    for (Object* object : p.objects)
    {
        p.hits.push_back(object->GetInstanceID());
        p.standard.emplace(object->GetInstanceID(), object);
        p.abseil.emplace(object->GetInstanceID(), object);
    }
    for (std::size_t i = 0; i < size; ++i)
        p.misses.push_back(static_cast<int>(2 * (i + 1)));
    std::shuffle(p.hits.begin(), p.hits.end(), rng);
    std::shuffle(p.misses.begin(), p.misses.end(), rng);
    return p;
}

template <typename Lookup> void RunLookups(benchmark::State& state, const std::vector<int>& keys, Lookup lookup)
{
    std::uintptr_t sum = 0;
    for (auto _ : state)
    {
        for (int id : keys)
            sum += reinterpret_cast<std::uintptr_t>(lookup(id));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(keys.size()));
}

const std::vector<int>& Keys(Population& p, bool hits)
{
    return hits ? p.hits : p.misses;
}

void EngineLookup(benchmark::State& state, std::size_t size, bool hits)
{
    Population& p = PopulationOf(size);
    RunLookups(state, Keys(p, hits), [](int id) { return Object::IDToPointer(id); });
}

void StandardLookup(benchmark::State& state, std::size_t size, bool hits)
{
    Population& p = PopulationOf(size);
    const std::unordered_map<int, Object*>& map = p.standard;
    RunLookups(state, Keys(p, hits),
               [&map](int id)
               {
                   auto it = map.find(id);
                   return it != map.end() ? it->second : nullptr;
               });
}

void AbseilLookup(benchmark::State& state, std::size_t size, bool hits)
{
    Population& p = PopulationOf(size);
    const absl::flat_hash_map<int, Object*>& map = p.abseil;
    RunLookups(state, Keys(p, hits),
               [&map](int id)
               {
                   auto it = map.find(id);
                   return it != map.end() ? it->second : nullptr;
               });
}

void ScanBucketArray(benchmark::State& state, std::size_t size)
{
    PopulationOf(size);
    const Object::IDToPointerMap& map = Object::GetIDToPointerMap();
    for (auto _ : state)
    {
        std::uintptr_t sum = 0;
        for (Object::IDToPointerMap::const_iterator it = map.begin(); it != map.end(); ++it)
            sum += reinterpret_cast<std::uintptr_t>(it.object());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

void FindObjectsOfType(benchmark::State& state, std::size_t size, const Plenx::Type* type)
{
    PopulationOf(size);
    dynamic_array<Object*> found(kMemDefault);
    found.reserve(size);
    for (auto _ : state)
    {
        found.resize_uninitialized(0);
        Object::FindObjectsOfType(type, found);
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["found"] = static_cast<double>(found.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
} // namespace

int main(int argc, char** argv)
{
    RuntimeInitialize();
    RegisterAllClasses();
    TypeManager::Get().InitializeAllTypes();

    // Grouped by size, so that each population is built once.
    for (std::size_t size : {std::size_t(10000), std::size_t(100000), std::size_t(1000000)})
    {
        const std::string n = std::to_string(size);
        for (bool hits : {true, false})
        {
            const std::string kind = hits ? "Hit/" : "Miss/";
            benchmark::RegisterBenchmark(("IDLookup" + kind + "Engine/" + n).c_str(), EngineLookup, size, hits);
            benchmark::RegisterBenchmark(("IDLookup" + kind + "StdUnorderedMap/" + n).c_str(), StandardLookup, size,
                                         hits);
            benchmark::RegisterBenchmark(("IDLookup" + kind + "AbslFlatHashMap/" + n).c_str(), AbseilLookup, size,
                                         hits);
        }
    }
    const std::size_t kScanSize = 1000000;
    benchmark::RegisterBenchmark("ScanBucketArray/1000000", ScanBucketArray, kScanSize);
    benchmark::RegisterBenchmark("FindObjectsOfType/Texture/1000000", FindObjectsOfType, kScanSize, TypeOf<Texture>());
    benchmark::RegisterBenchmark("FindObjectsOfType/NoMatch/1000000", FindObjectsOfType, kScanSize, TypeOf<Camera>());
    benchmark::RegisterBenchmark("FindObjectsOfType/Object/1000000", FindObjectsOfType, kScanSize, TypeOf<Object>());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    PopulationOf(0);
    RuntimeCleanup();
    return 0;
}
