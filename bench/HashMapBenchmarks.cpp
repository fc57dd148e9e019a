// core::hash_map beside absl::flat_hash_map and google::dense_hash_map, in one run:
// lookups of present and absent keys and building a map by insertion, with random 32-bit
// keys and with string keys, at 1,000 and 1,000,000 keys. The three maps hash with the
// same functions (the engine's integer hash, XXH32 for strings), so the tables are what
// is compared; the two peers are also measured with their own default integer hashes
// (the dense map's is the identity).
#include "runtime/containers/Hash.h"
#include "runtime/containers/HashMap.h"
#include "runtime/containers/String.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <sparsehash/dense_hash_map>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
// Lets the two peer maps hash strings with the engine's string hash.
struct StringHash
{
    std::size_t operator()(const core::string& s) const { return core::HashString(s.data(), s.size()); }
};
// Lets the peer maps hash integers with the engine's 32-bit hash; the OwnHash aliases leave it out
// to use each library's default.
struct IntHash
{
    std::size_t operator()(std::uint32_t k) const { return core::HashInteger32(k); }
};

using CoreIntMap = core::hash_map<std::uint32_t, std::uint32_t>;
using AbslIntMap = absl::flat_hash_map<std::uint32_t, std::uint32_t, IntHash>;
using DenseIntMap = google::dense_hash_map<std::uint32_t, std::uint32_t, IntHash>;
using AbslIntMapOwnHash = absl::flat_hash_map<std::uint32_t, std::uint32_t>;
using DenseIntMapOwnHash = google::dense_hash_map<std::uint32_t, std::uint32_t>;
using CoreStringMap = core::hash_map<core::string, std::uint32_t>;
using AbslStringMap = absl::flat_hash_map<core::string, std::uint32_t, StringHash>;
using DenseStringMap = google::dense_hash_map<core::string, std::uint32_t, StringHash>;

// Keys present in the map and keys absent from it, both in random order.
template <typename Key>
struct KeySet
{
    // present and absent each hold n keys, and no key appears in both.
    std::vector<Key> present;
    std::vector<Key> absent;
};

// Generates the integer keys for n once and caches them; a later call with the same n returns the
// cached set. The returned reference lasts only until a call with a new n appends, since that may
// reallocate the cache.
const KeySet<std::uint32_t>& IntKeys(std::size_t n)
{
    static std::vector<std::pair<std::size_t, KeySet<std::uint32_t>>> cache;
    for (auto& entry : cache)
        if (entry.first == n)
            return entry.second;
    // Seeding with n makes each size's keys repeatable from run to run.
    std::mt19937 rng{std::uint32_t(n)};
    std::unordered_set<std::uint32_t> used;
    KeySet<std::uint32_t> keys;
    while (keys.present.size() < n || keys.absent.size() < n)
    {
        const std::uint32_t k = rng();
        // 0xFFFFFFFF is the dense maps' empty key and 0xFFFFFFFE is skipped too; the used set
        // drops repeats, so the first n distinct keys become present and the next n absent.
        if (k >= 0xFFFFFFFEu || !used.insert(k).second)
            continue;
        (keys.present.size() < n ? keys.present : keys.absent).push_back(k);
    }
    cache.emplace_back(n, std::move(keys));
    return cache.back().second;
}

const KeySet<core::string>& StringKeys(std::size_t n)
{
    static std::vector<std::pair<std::size_t, KeySet<core::string>>> cache;
    for (auto& entry : cache)
        if (entry.first == n)
            return entry.second;
    // Seeded with n + 1, so string keys do not follow the integer keys' sequence.
    std::mt19937 rng(std::uint32_t(n) + 1);
    std::unordered_set<std::string> used;
    KeySet<core::string> keys;
    while (keys.present.size() < n || keys.absent.size() < n)
    {
        // Names of 8 to 31 characters: some inline, most on the heap.
        std::string name = "asset/";
        const std::size_t length = 2 + rng() % 24;
        for (std::size_t i = 0; i < length; ++i)
            name += char('a' + rng() % 26);
        // Repeated names are dropped, keeping present and absent disjoint.
        if (!used.insert(name).second)
            continue;
        (keys.present.size() < n ? keys.present : keys.absent).push_back(core::string(name.c_str()));
    }
    cache.emplace_back(n, std::move(keys));
    return cache.back().second;
}

// dense_hash_map needs an empty key set before any insert, and that key must never be inserted;
// the other maps are used as constructed.
template <typename Map>
Map MakeMap()
{
    Map map;
    if constexpr (std::is_same_v<Map, DenseIntMap> || std::is_same_v<Map, DenseIntMapOwnHash>)
        map.set_empty_key(0xFFFFFFFFu);
    else if constexpr (std::is_same_v<Map, DenseStringMap>)
        map.set_empty_key(core::string());
    return map;
}

// Values count up from 0 in key order; inserting a value_type pair works with all three maps'
// insert.
template <typename Map, typename Key>
void Fill(Map& map, const std::vector<Key>& keys)
{
    std::uint32_t value = 0;
    for (const Key& k : keys)
        map.insert(typename Map::value_type(k, value++));
}

// Picks the key source by Key alone.
template <typename Map, typename Key>
const KeySet<Key>& Keys(std::size_t n)
{
    if constexpr (std::is_same_v<Key, std::uint32_t>)
        return IntKeys(n);
    else
        return StringKeys(n);
}

template <typename Map, typename Key>
void BM_FindHit(benchmark::State& state)
{
    const KeySet<Key>& keys = Keys<Map, Key>(std::size_t(state.range(0)));
    Map map = MakeMap<Map>();
    Fill(map, keys.present);
    std::vector<Key> lookups = keys.present;
    // A copy shuffled with a fixed seed, so lookups do not walk the keys in insertion order.
    std::shuffle(lookups.begin(), lookups.end(), std::mt19937(3));
    std::size_t i = 0;
    std::uint64_t sum = 0;
    for (auto _ : state)
    {
        auto it = map.find(lookups[i]);
        // Dereferenced without an end check because every lookup key was inserted; summing the
        // values keeps the finds from being optimised out.
        sum += it->second;
        // Wraps to the start, so any iteration count cycles over the n keys.
        if (++i == lookups.size())
            i = 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

template <typename Map, typename Key>
void BM_FindMiss(benchmark::State& state)
{
    const KeySet<Key>& keys = Keys<Map, Key>(std::size_t(state.range(0)));
    Map map = MakeMap<Map>();
    Fill(map, keys.present);
    const std::vector<Key>& lookups = keys.absent;
    std::size_t i = 0;
    std::uint64_t found = 0;
    for (auto _ : state)
    {
        found += map.find(lookups[i]) != map.end();
        if (++i == lookups.size())
            i = 0;
    }
    // Any hit on an absent key means the map is wrong, and the result is reported as an error
    // instead of a time.
    if (found != 0)
        state.SkipWithError("an absent key was found");
    state.SetItemsProcessed(state.iterations());
}

// Builds a map of n keys from empty, growth included.
template <typename Map, typename Key>
void BM_Insert(benchmark::State& state)
{
    const KeySet<Key>& keys = Keys<Map, Key>(std::size_t(state.range(0)));
    for (auto _ : state)
    {
        // A fresh map each iteration, so growth from empty and the map's destruction are timed.
        Map map = MakeMap<Map>();
        Fill(map, keys.present);
        benchmark::DoNotOptimize(map.size());
    }
    // Items are keys inserted: n per iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each operation runs for the three maps side by side.
#define PLX_HASH_MAP_COMPARE(Operation, Key, CoreMap, AbslMap, DenseMap)             \
    BENCHMARK_TEMPLATE(Operation, CoreMap, Key)->Arg(1000)->Arg(1000000);            \
    BENCHMARK_TEMPLATE(Operation, AbslMap, Key)->Arg(1000)->Arg(1000000);            \
    BENCHMARK_TEMPLATE(Operation, DenseMap, Key)->Arg(1000)->Arg(1000000);

// Each line registers six benchmarks: the three maps at 1,000 and 1,000,000 keys.
PLX_HASH_MAP_COMPARE(BM_FindHit, std::uint32_t, CoreIntMap, AbslIntMap, DenseIntMap)
PLX_HASH_MAP_COMPARE(BM_FindMiss, std::uint32_t, CoreIntMap, AbslIntMap, DenseIntMap)
PLX_HASH_MAP_COMPARE(BM_Insert, std::uint32_t, CoreIntMap, AbslIntMap, DenseIntMap)
#define PLX_HASH_MAP_PEERS_OWN_HASH(Operation)                                                      \
    BENCHMARK_TEMPLATE(Operation, AbslIntMapOwnHash, std::uint32_t)->Arg(1000)->Arg(1000000);     \
    BENCHMARK_TEMPLATE(Operation, DenseIntMapOwnHash, std::uint32_t)->Arg(1000)->Arg(1000000);
PLX_HASH_MAP_PEERS_OWN_HASH(BM_FindHit)
PLX_HASH_MAP_PEERS_OWN_HASH(BM_FindMiss)
PLX_HASH_MAP_PEERS_OWN_HASH(BM_Insert)
PLX_HASH_MAP_COMPARE(BM_FindHit, core::string, CoreStringMap, AbslStringMap, DenseStringMap)
PLX_HASH_MAP_COMPARE(BM_FindMiss, core::string, CoreStringMap, AbslStringMap, DenseStringMap)
PLX_HASH_MAP_COMPARE(BM_Insert, core::string, CoreStringMap, AbslStringMap, DenseStringMap)
} // namespace

// Supplies the program's main for all benchmarks registered above.
BENCHMARK_MAIN();
