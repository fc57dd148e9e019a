/*
 * Tests the hash map from instance IDs to object pointers. A long random run of inserts and
 * erasures is checked against std::map, and then the refused keys and the starting bucket count
 * are checked. The stored pointers are only compared, never dereferenced, so Fake turns an ID into
 * a distinct, 16-byte aligned address.
 */
#include "runtime/baseclasses/InstanceIDToObjectMap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace
{
// Adding 0x40000000 keeps every ID used here positive before scaling by 16. For example, -12 and
// -14 give addresses 32 bytes apart, and no two IDs share an address.
Object* Fake(int id)
{
    return reinterpret_cast<Object*>((static_cast<std::intptr_t>(id) + 0x40000000) * 16);
}

// Random insertions and erasures of even IDs (run-time and file ones) against std::map,
// with the churn of a running game: the table grows when full and is rebuilt at the same
// size when deleted buckets pile up, so it stays bounded.
TEST(InstanceIDToObjectMap, RandomOperationsMatchAReferenceMap)
{
    InstanceIDToObjectMap map(64, kMemTest);
    std::map<int, Object*> reference;
    std::mt19937 rng(7);
    std::vector<int> live;
    int nextRunTime = -12;
    for (int step = 0; step < 200000; ++step)
    {
        const unsigned action = rng() % 10;
        if (action < 5 || live.empty())
        {
            // One insert in three uses a random even file ID from 2 to 40000, which can repeat and
            // so exercises the refusal of a duplicate key. The rest take the next run-time ID:
            // -14, -16 and so on.
            const int id = (rng() % 3 == 0) ? 2 * static_cast<int>(rng() % 20000 + 1) : (nextRunTime -= 2);
            const bool inserted = map.insert(id, Fake(id));
            const bool expected = reference.emplace(id, Fake(id)).second;
            ASSERT_EQ(inserted, expected) << id;
            if (inserted)
                live.push_back(id);
        }
        else
        {
            const std::size_t which = rng() % live.size();
            const int id = live[which];
            // Moving the last entry into the freed slot and popping keeps erasure from the list of
            // live IDs at constant cost.
            live[which] = live.back();
            live.pop_back();
            // Erasing with a pointer other than the stored one must leave the entry in place.
            ASSERT_FALSE(map.erase(id, Fake(id + 2))) << "another object under the ID";
            ASSERT_TRUE(map.erase(id));
            ASSERT_FALSE(map.erase(id));
            reference.erase(id);
        }
        if (step % 1000 == 0)
        {
            ASSERT_EQ(map.size(), reference.size());
            for (const auto& [id, object] : reference)
                ASSERT_EQ(map.find(id), object);
            // nextRunTime - 2 has never been inserted, and 0 and 1 are keys the map refuses.
            ASSERT_EQ(map.find(nextRunTime - 2), nullptr);
            ASSERT_EQ(map.find(0), nullptr);
            ASSERT_EQ(map.find(1), nullptr);
        }
    }
    std::map<int, Object*> iterated;
    for (InstanceIDToObjectMap::const_iterator it = map.begin(); it != map.end(); ++it)
        ASSERT_TRUE(iterated.emplace(it.key(), it.object()).second);
    EXPECT_EQ(iterated, reference);
    // The table must stay within 16384 buckets, although 200000 steps of inserting and erasing
    // pass through it.
    EXPECT_LE(map.bucket_count(), 4 * 4096u) << "churn must not grow the table without bound";
}

TEST(InstanceIDToObjectMap, RefusesTheMarkerKeysAndStartsAtTheAskedSize)
{
    InstanceIDToObjectMap map(262144, kMemTest);
    EXPECT_EQ(map.bucket_count(), 262144u);
    EXPECT_FALSE(map.insert(0, Fake(0)));
    EXPECT_FALSE(map.insert(1, Fake(1)));
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(map.insert(-12, Fake(-12)));
    EXPECT_FALSE(map.insert(-12, Fake(-14)));
    EXPECT_EQ(map.find(-12), Fake(-12));
    // A request below 64 buckets is raised to 64.
    EXPECT_EQ(InstanceIDToObjectMap(10, kMemTest).bucket_count(), 64u);
}
} // namespace
