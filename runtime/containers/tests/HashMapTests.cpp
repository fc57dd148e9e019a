#include "runtime/containers/HashMap.h"

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/allocator/MemoryManager.h"
#include "runtime/containers/String.h"
#include "runtime/containers/tests/ContainerTestTypes.h"
#include "runtime/utilities/Argv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using containertest::Counted;

namespace
{
// Hashes whose two lowest bits are the key's: every key gets the same stored hash and the
// same home bucket, so keys share one probe chain.
struct CollidingHash
{
    std::uint32_t operator()(int key) const { return 0x12345600u | std::uint32_t(key & 3); }
};

class HashMapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Counted::s_Live = 0;
        Counted::s_BadDestructions = 0;
    }
    void TearDown() override
    {
        EXPECT_EQ(Counted::s_Live, 0) << "leaked elements";
        EXPECT_EQ(Counted::s_BadDestructions, 0) << "elements destroyed twice or never constructed";
    }
};

TEST_F(HashMapTest, EmptyMapAllocatesNothing)
{
    core::hash_map<int, int> m;
    EXPECT_EQ(m.get_memory_label(), kMemHashMap);
    EXPECT_TRUE(m.find(5) == m.end());
    EXPECT_FALSE(m.contains(0));
    EXPECT_EQ(m.erase(5), 0u);
    EXPECT_TRUE(m.begin() == m.end());
    EXPECT_EQ(m.bucket_count(), 0u);
    EXPECT_EQ(m.free_budget(), 0u);

    m[1] = 2;
    m.clear();
    EXPECT_EQ(m.bucket_count(), 0u);
    EXPECT_EQ(m.size(), 0u);
    EXPECT_EQ(m.free_budget(), 0u);
    EXPECT_TRUE(m.find(1) == m.end());
}

TEST_F(HashMapTest, TableGrowsAtTwoThirds)
{
    core::hash_map<int, int> m;
    for (int i = 0; i < 42; ++i)
        EXPECT_TRUE(m.insert(i, i).second);
    EXPECT_EQ(m.bucket_count(), 64u);
    EXPECT_EQ(m.free_budget(), 0u);
    m.insert(42, 42);
    EXPECT_EQ(m.bucket_count(), 128u);
    EXPECT_EQ(m.free_budget(), 85u - 43u);
    for (int i = 0; i < 43; ++i)
        EXPECT_EQ(m.find(i)->second, i);

    // Even an insertion of a present key makes room first when the budget is spent.
    core::hash_map<int, int> full;
    for (int i = 0; i < 42; ++i)
        full[i] = i;
    EXPECT_FALSE(full.insert(0, 5).second);
    EXPECT_EQ(full.bucket_count(), 128u);

    // An element of the map inserted into it while the table is rebuilt.
    core::hash_map<core::string, int> names;
    for (int i = 0; i < 42; ++i)
        names[core::string(("a name longer than the inline text " + std::to_string(i)).c_str())] = i;
    auto self = names.insert(*names.begin());
    EXPECT_FALSE(self.second);
    EXPECT_EQ(names.bucket_count(), 128u);
    EXPECT_EQ(names.size(), 42u);

    core::hash_map<int, int> sized(100);
    EXPECT_EQ(sized.bucket_count(), 128u);
    EXPECT_EQ(sized.free_budget(), 85u);
}

// The same with another element's value, which the rebuild frees before it is copied.
// Only unmapped memory shows the fault: this runs in a fresh process whose memory manager
// hands out every block from the debug allocator, which unmaps freed blocks.
[[noreturn]] void InsertAnElementsValueWithFreedMemoryUnmapped()
{
    static const char* const arguments[] = {"test", "-debugallocator"};
    SetupArgv(2, arguments);
    MemoryManager::StaticInitialize();
    const BaseAllocator* allocator = GetMemoryManager().GetAllocator(kMemHashMap);
    bool ok = allocator != nullptr && std::strcmp(allocator->GetName(), "ALLOC_DEBUG") == 0;
    core::hash_map<int, int> m;
    for (int i = 0; i < 42; ++i)
        m[i] = 1000 + i;
    ok = ok && m.free_budget() == 0 && m.insert(100, m.find(7)->second).second;
    ok = ok && m.bucket_count() == 128u && m.find(100)->second == 1007;
    std::_Exit(ok ? 0 : 1);
}

TEST(HashMapDeathTest, AnElementsValueInsertedWhileTheTableIsRebuilt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(InsertAnElementsValueWithFreedMemoryUnmapped(), ::testing::ExitedWithCode(0), "");
}

// The integer hashes decide where stored tables put their keys: known values, computed
// apart from the engine, through the hasher the map uses for each key width.
TEST(HashFunctions, IntegerHashesKeepTheirKnownValues)
{
    const struct
    {
        std::uint32_t key, hash;
    } narrow[] = {{0, 0x6B4ED927u},          {1, 0xB48681B6u},           {2, 0xE267B84Cu},
                  {12345, 0xB6523C53u},      {0x7FFFFFFFu, 0xEB5744B1u}, {0x80000000u, 0x7E7B3C12u},
                  {0xFFFFFFFFu, 0xFE64C182u}};
    for (const auto& c : narrow)
    {
        EXPECT_EQ(c.hash, core::hash<std::uint32_t>()(c.key)) << c.key;
        EXPECT_EQ(c.hash, core::hash<std::int32_t>()(static_cast<std::int32_t>(c.key))) << c.key;
    }
    // 64 bits: the XOR of the halves' hashes, so equal halves cancel.
    const struct
    {
        std::uint64_t key;
        std::uint32_t hash;
    } wide[] = {{0, 0},
                {1, 0xDFC85891u},
                {std::uint64_t(1) << 32, 0xDFC85891u},
                {0x123456789ABCDEF0ull, 0x3B8B2109u},
                {~std::uint64_t(0), 0}};
    for (const auto& c : wide)
    {
        EXPECT_EQ(c.hash, core::hash<std::uint64_t>()(c.key)) << c.key;
        EXPECT_EQ(c.hash, core::hash<std::int64_t>()(static_cast<std::int64_t>(c.key))) << c.key;
    }
}

TEST_F(HashMapTest, PresentKeyKeepsItsValue)
{
    core::hash_map<int, Counted> m;
    auto first = m.insert({7, Counted(1)});
    EXPECT_TRUE(first.second);
    auto again = m.insert({7, Counted(2)});
    EXPECT_FALSE(again.second);
    EXPECT_TRUE(again.first == first.first);
    EXPECT_EQ(m.find(7)->second.Value(), 1);
    EXPECT_EQ(m[7].Value(), 1);
    EXPECT_EQ(m.size(), 1u);
}

TEST_F(HashMapTest, TombstonesKeepChainsAndAreReused)
{
    core::hash_map<int, int, CollidingHash> m;
    for (int key : {0, 1, 2, 3, 4, 5})
        m[key] = key * 10;
    // Same stored hash for all: the key comparison tells them apart.
    for (int key : {0, 1, 2, 3, 4, 5})
        EXPECT_EQ(m.find(key)->second, key * 10);

    const std::size_t budget = m.free_budget();
    EXPECT_EQ(m.erase(1), 1u);
    EXPECT_EQ(m.size(), 5u);
    EXPECT_EQ(m.free_budget(), budget);
    EXPECT_TRUE(m.find(1) == m.end());
    EXPECT_EQ(m.find(5)->second, 50); // later on the chain, past the tombstone

    m[6] = 60; // takes the tombstone: no empty bucket used
    EXPECT_EQ(m.free_budget(), budget);
    EXPECT_EQ(m.find(6)->second, 60);

    for (int round = 0; round < 100; ++round)
    {
        EXPECT_EQ(m.erase(3), 1u);
        EXPECT_TRUE(m.insert(3, round).second);
        EXPECT_EQ(m.free_budget(), budget);
    }
    std::set<int> seen;
    for (auto& kv : m)
        seen.insert(kv.first);
    EXPECT_EQ(seen, (std::set<int>{0, 2, 3, 4, 5, 6}));
}

// Chains that start near the last bucket run on at the first: lookups, erasure, reuse and
// absent keys on a chain across the table's end, in tables down to a single bucket.
TEST_F(HashMapTest, ChainsAcrossTheTableEndAreFound)
{
    struct HomeNearTheEnd
    {
        std::uint32_t operator()(int key) const { return 0xFFFFFFF0u | std::uint32_t(key & 3); }
    };
    // Small tables are probed on their nodes, large ones on their tags: both kinds.
    for (std::uint32_t buckets : {1u, 2u, 8u, 64u, 1u << 16})
    {
        SCOPED_TRACE(buckets);
        core::hash_map<int, int, HomeNearTheEnd> m;
        m.grow(std::uint32_t((buckets - 1) * core::hash_map<int, int, HomeNearTheEnd>::kUnit));
        const int count = int(std::clamp<std::size_t>(m.bucket_count() * 2 / 3, 1, 40));
        for (int key = 0; key < count; ++key)
            m[key] = key + 100;
        for (int key = 0; key < count; ++key)
            ASSERT_EQ(m.find(key)->second, key + 100);
        EXPECT_TRUE(m.find(count) == m.end());
        EXPECT_TRUE(m.find(-1) == m.end());
        EXPECT_EQ(m.erase(0), 1u);
        EXPECT_TRUE(m.find(0) == m.end());
        m[count] = 7; // takes the freed bucket
        EXPECT_EQ(m.find(count)->second, 7);
        for (int key = 1; key < count; ++key)
            ASSERT_EQ(m.find(key)->second, key + 100);
    }
}

// A table too large to be probed on its nodes, with random keys: present keys are found,
// absent ones are not, also after erasing every other key and inserting new ones.
TEST_F(HashMapTest, LargeTablesFindWhatTheyHold)
{
    std::mt19937 rng(5);
    std::set<std::uint32_t> keys;
    while (keys.size() < 60000)
        keys.insert(std::uint32_t(rng() >> 1));
    std::vector<std::uint32_t> present(keys.begin(), keys.end());
    std::shuffle(present.begin(), present.end(), rng);
    const std::vector<std::uint32_t> absent(present.begin() + 40000, present.end());
    present.resize(40000);

    core::hash_map<std::uint32_t, std::uint32_t> m;
    for (std::uint32_t k : present)
        m[k] = ~k;
    ASSERT_GE(m.bucket_count(), 1u << 16);
    auto expect = [&](std::size_t from, std::size_t every) {
        for (std::size_t i = from; i < present.size(); i += every)
            ASSERT_EQ(m.find(present[i])->second, ~present[i]) << i;
        for (std::uint32_t k : absent)
            ASSERT_TRUE(m.find(k) == m.end()) << k;
    };
    expect(0, 1);
    for (std::size_t i = 0; i < present.size(); i += 2)
        ASSERT_EQ(m.erase(present[i]), 1u);
    expect(1, 2);
    for (std::size_t i = 0; i < present.size(); i += 2)
        ASSERT_TRUE(m.find(present[i]) == m.end()) << i;
    for (std::size_t i = 0; i < present.size(); i += 2)
        m[present[i]] = ~present[i];
    expect(0, 1);
}

// A map that keeps a bounded number of live keys under steady erasure and insertion of
// new keys keeps a bounded table: tombstones are cleared by a rebuild at the same size.
TEST_F(HashMapTest, SteadyEraseAndInsertKeepsTheTableBounded)
{
    for (int live : {1, 20, 22, 100, 1000})
    {
        core::hash_map<std::uint32_t, Counted> m;
        std::uint32_t next = 0;
        for (; next < std::uint32_t(live); ++next)
            m.insert({next, Counted(int(next))});
        std::size_t largest = 0;
        for (int pair = 0; pair < 300000 / (live < 100 ? 1 : 10); ++pair)
        {
            ASSERT_EQ(m.erase(next - std::uint32_t(live)), 1u);
            m.insert({next, Counted(int(next))});
            ++next;
            largest = std::max(largest, m.bucket_count());
        }
        EXPECT_EQ(m.size(), std::size_t(live));
        EXPECT_LE(largest, std::max<std::size_t>(64, 8 * std::size_t(live))) << live << " live keys";
        for (std::uint32_t k = next - std::uint32_t(live); k < next; ++k)
            ASSERT_EQ(m.find(k)->second.Value(), int(k));
    }
}

// Aligned addresses must reach most home buckets: the hash keeps bits that vary.
TEST_F(HashMapTest, PointerKeysSpreadOverTheTable)
{
    using Map = core::hash_map<const void*, int>;
    const std::size_t buckets = 1024;
    const std::uint32_t mask = std::uint32_t((buckets - 1) * Map::kUnit);
    for (std::uintptr_t stride : {8u, 16u, 64u, 4096u})
    {
        std::set<std::uint32_t> homes;
        const std::uintptr_t base = 0x7F3A12340000ull;
        for (std::size_t i = 0; i < buckets; ++i)
        {
            const void* p = reinterpret_cast<const void*>(base + i * stride);
            homes.insert((core::hash<const void*>()(p) & ~3u & mask) / Map::kUnit);
        }
        EXPECT_GT(homes.size(), buckets / 2) << "stride " << stride;
    }
}

TEST_F(HashMapTest, StringKeysAndViewLookup)
{
    core::hash_map<core::string, int> m;
    m[core::string("alpha")] = 1;
    m[core::string("a much longer key than fits inline")] = 2;
    EXPECT_EQ(m.find(core::string("alpha"))->second, 1);
    auto equal = [](const core::string& a, std::string_view b) { return a.view() == b; };
    auto it = m.lookup(std::string_view("a much longer key than fits inline"), core::hash<std::string_view>(), equal);
    ASSERT_TRUE(it != m.end());
    EXPECT_EQ(it->second, 2);
    EXPECT_TRUE(m.lookup(std::string_view("alph"), core::hash<std::string_view>(), equal) == m.end());
    EXPECT_EQ(core::hash<core::string>()(core::string("alpha")), core::HashString("alpha", 5));
}

// One random sequence of operations applied to a hash_map and a std::unordered_map.
template <typename Key>
Key MakeKey(std::uint32_t k)
{
    if constexpr (std::is_same_v<Key, core::string>)
        return core::string(std::to_string(k).c_str());
    else if constexpr (sizeof(Key) == 8)
        return Key(k) | (Key(k % 7) << 40); // keys that differ in the high half too
    else
        return Key(k);
}

template <typename Key>
std::string Printable(const Key& k)
{
    if constexpr (std::is_same_v<Key, core::string>)
        return std::string(k.view());
    else
        return std::to_string(k);
}

template <typename Key>
void RunAgainstUnorderedMap(std::uint32_t keyRange, int steps, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    core::hash_map<Key, Counted> m;
    std::unordered_map<std::string, int> ref;
    auto check = [&](int step) {
        ASSERT_EQ(m.size(), ref.size()) << step;
        std::size_t visited = 0;
        for (auto& kv : m)
        {
            auto r = ref.find(Printable(kv.first));
            ASSERT_TRUE(r != ref.end()) << step;
            ASSERT_EQ(kv.second.Value(), r->second) << step;
            ++visited;
        }
        ASSERT_EQ(visited, ref.size()) << step;
    };
    for (int step = 0; step < steps; ++step)
    {
        const std::uint32_t k = rng() % keyRange;
        const Key key = MakeKey<Key>(k);
        const std::string name = Printable(key);
        const int value = int(rng() % 1000);
        switch (rng() % 10)
        {
        case 0:
        case 1:
        {
            const bool inserted = m.insert({key, Counted(value)}).second;
            ASSERT_EQ(inserted, ref.emplace(name, value).second) << step;
            break;
        }
        case 2:
            m[key] = Counted(value);
            ref[name] = value;
            break;
        case 3:
        case 4:
            ASSERT_EQ(m.erase(key), ref.erase(name)) << step;
            break;
        case 5:
        case 6:
        {
            auto it = m.find(key);
            auto r = ref.find(name);
            ASSERT_EQ(it == m.end(), r == ref.end()) << step;
            if (r != ref.end())
            {
                ASSERT_EQ(it->second.Value(), r->second) << step;
            }
            break;
        }
        case 7:
            // Erase while iterating: every element whose value is odd.
            if (rng() % 8 == 0)
            {
                for (auto it = m.begin(); it != m.end();)
                {
                    if (it->second.Value() % 2)
                    {
                        ref.erase(Printable(it->first));
                        it = m.erase(it);
                    }
                    else
                        ++it;
                }
            }
            break;
        case 8:
            switch (rng() % 8)
            {
            case 0: // rebuild: at twice the size while small, else at the same size
                if (m.bucket_count() < 4096)
                    m.grow();
                else
                    m.grow(std::uint32_t((m.bucket_count() - 1) * core::hash_map<Key, Counted>::kUnit));
                break;
            case 1:
            {
                core::hash_map<Key, Counted> copy(m);
                m = std::move(copy);
                break;
            }
            case 2:
            {
                core::hash_map<Key, Counted> copy;
                copy = m;
                m.swap(copy);
                break;
            }
            case 3:
                if (rng() % 16 == 0)
                {
                    m.clear();
                    ref.clear();
                }
                break;
            }
            break;
        case 9:
            if (rng() % 4 == 0)
                check(step);
            break;
        }
    }
    check(steps);
}

TEST_F(HashMapTest, MatchesUnorderedMapWithIntegerKeys)
{
    RunAgainstUnorderedMap<std::uint32_t>(300, 50000, 1);
    RunAgainstUnorderedMap<std::uint64_t>(5000, 50000, 2);
}

TEST_F(HashMapTest, MatchesUnorderedMapWithStringKeys)
{
    RunAgainstUnorderedMap<core::string>(2000, 30000, 3);
}
} // namespace
