/*
 * Tests for the sorted-vector containers vector_map and vector_set. They check that
 * sort_clear_duplicates keeps the first-pushed entry of each key, and that lookup, insertion and
 * erasure work by key on both a set and a map. They also check that a custom comparison alone
 * decides which keys are equal. A randomized run is compared step by step against std::map.
 */
#include "runtime/containers/VectorMap.h"
#include "runtime/containers/VectorSet.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
TEST(SortedVector, SortClearDuplicatesKeepsTheFirstOfEachKey)
{
    vector_map<int, char> m;
    for (auto [k, v] : std::vector<std::pair<int, char>>{{3, 'a'}, {1, 'b'}, {3, 'c'}, {1, 'd'}})
        m.push_back_unsorted({k, v});
    // From (3,a),(1,b),(3,c),(1,d) the expected result is (1,b),(3,a): for each key, the entry
    // pushed earliest survives the sort.
    m.sort_clear_duplicates();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.begin()[0], (std::pair<int, char>(1, 'b')));
    EXPECT_EQ(m.begin()[1], (std::pair<int, char>(3, 'a')));
}

TEST(SortedVector, InsertFindAndEraseByKey)
{
    vector_set<int> s;
    EXPECT_TRUE(s.insert_one(5).second);
    EXPECT_TRUE(s.insert_one(1).second);
    EXPECT_TRUE(s.insert_one(9).second);
    // A duplicate insert returns false together with an iterator to the stored element; here that
    // is index 1 of {1, 5, 9}.
    auto again = s.insert_one(5);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(again.first - s.begin(), 1);
    EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{1, 5, 9}));
    EXPECT_TRUE(s.find(4) == s.end());
    EXPECT_EQ(s.erase_one(4), 0u);
    EXPECT_EQ(s.erase_one(1), 1u);
    EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{5, 9}));

    const int unsorted[] = {4, 2, 8, 6};
    // assign takes input in any order and sorts it.
    s.assign(unsorted, unsorted + 4);
    EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{2, 4, 6, 8}));

    vector_map<std::string, int> m;
    int* value = nullptr;
    EXPECT_TRUE(m.find_or_insert(value, "b"));
    *value = 2;
    EXPECT_TRUE(m.find_or_insert(value, "a"));
    EXPECT_EQ(*value, 0);
    EXPECT_FALSE(m.find_or_insert(value, "b"));
    EXPECT_EQ(*value, 2);
    EXPECT_EQ(m.begin()->first, "a");
    // insert_one never overwrites, so "b" keeps the 2 that was written through find_or_insert.
    EXPECT_FALSE(m.insert_one("b", 7).second);
    EXPECT_EQ(m.find(std::string("b"))->second, 2);
}

// A comparison other than std::less, as string maps that ignore case use.
struct CaseInsensitiveLess
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return std::tolower(x) < std::tolower(y); });
    }
};

TEST(SortedVector, CustomComparisonDecidesEquality)
{
    vector_map<std::string, int, CaseInsensitiveLess> m;
    m["Shader"] = 1;
    // "Shader" and "shader" are equivalent under the comparison, so this writes the existing entry
    // and the size stays 1.
    m["shader"] = 2;
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m.find(std::string("SHADER"))->second, 2);
}

TEST(SortedVector, MatchesStdMap)
{
    // The fixed seed makes failures repeatable, and 200 keys over 5000 steps make hits on existing
    // keys frequent.
    std::mt19937 rng(5);
    vector_map<int, int> m;
    std::map<int, int> ref;
    for (int step = 0; step < 5000; ++step)
    {
        const int key = int(rng() % 200);
        switch (rng() % 4)
        {
        case 0:
            ASSERT_EQ(m.insert_one(key, step).second, ref.emplace(key, step).second);
            break;
        case 1:
            m[key] = step;
            ref[key] = step;
            break;
        case 2:
            ASSERT_EQ(m.erase_one(key), ref.erase(key));
            break;
        case 3:
            ASSERT_EQ(m.find(key) == m.end(), ref.find(key) == ref.end());
            break;
        }
        ASSERT_EQ(m.size(), ref.size());
    }
    // The final comparison checks order and values, which the per-step size checks cannot catch.
    ASSERT_TRUE(std::equal(m.begin(), m.end(), ref.begin(), ref.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }));
}
} // namespace
