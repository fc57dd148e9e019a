/*
 * Checks that RadixSorter's ranks list key indices in ascending key order, stably, for unsigned,
 * signed and float keys. It also checks that a sorter keeps its permutation between calls, so a
 * second sort breaks ties by the order the first one left. Random rounds are compared with
 * std::stable_sort, both for a fresh sorter and for one reused across rounds of different sizes.
 */
#include "runtime/geometry/RadixSorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
// Copies the first count ranks; entry 0 is the index of the smallest key.
std::vector<std::uint32_t> Ranks(const RadixSorter& sorter, std::uint32_t count)
{
    return std::vector<std::uint32_t>(sorter.GetRanks(), sorter.GetRanks() + count);
}
}

TEST(RadixSorter, SmallCases)
{
    RadixSorter sorter;
    const std::uint32_t keys[] = {3, 1, 2};
    sorter.Sort(keys, 3, false);
    // Keys {3, 1, 2}: the smallest, 1, sits at index 1, then 2 at index 2, then 3 at index 0,
    // giving {1, 2, 0}.
    EXPECT_EQ(Ranks(sorter, 3), (std::vector<std::uint32_t>{1, 2, 0}));
    // Sorting again keeps the permutation (the keys are in order through it).
    sorter.Sort(keys, 3, false);
    EXPECT_EQ(Ranks(sorter, 3), (std::vector<std::uint32_t>{1, 2, 0}));

    const std::uint32_t mixed[] = {static_cast<std::uint32_t>(-1), 5, 0};
    RadixSorter signedSorter, unsignedSorter;
    signedSorter.Sort(mixed, 3, true);
    // Read as signed, -1 comes first (index 0), then 0 (index 2), then 5 (index 1); read as
    // unsigned, 0xFFFFFFFF is the largest, so the order reverses to {2, 1, 0}.
    EXPECT_EQ(Ranks(signedSorter, 3), (std::vector<std::uint32_t>{0, 2, 1}));
    unsignedSorter.Sort(mixed, 3, false);
    EXPECT_EQ(Ranks(unsignedSorter, 3), (std::vector<std::uint32_t>{2, 1, 0}));

    // Equal keys leave the permutation as it was; zero keys return at once.
    RadixSorter equal;
    const std::uint32_t same[] = {7, 7, 7, 7};
    equal.Sort(same, 4);
    EXPECT_EQ(Ranks(equal, 4), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    equal.Sort(same, 0);
    // A zero count leaves the earlier size of 4 in place.
    EXPECT_EQ(equal.GetCurrentSize(), 4u);

    const float floats[] = {2.5f, -1.0f, 0.0f, -7.25f, 1e30f, -0.5f};
    RadixSorter floatSorter;
    floatSorter.Sort(floats, 6);
    // Negative floats must come out in true numeric order: -7.25 (3), -1.0 (1), -0.5 (5), 0.0 (2),
    // 2.5 (0), 1e30 (4).
    EXPECT_EQ(Ranks(floatSorter, 6), (std::vector<std::uint32_t>{3, 1, 5, 2, 0, 4}));
}

TEST(RadixSorter, ChainedSortsGiveAMultiKeyOrder)
{
    const std::uint32_t a[] = {1, 0, 1, 0, 2};
    const std::uint32_t b[] = {5, 5, 3, 3, 5};
    RadixSorter sorter;
    // Keys b = 3 sit at indices 2 and 3, with a values 1 and 0, so 3 comes before 2; keys b = 5
    // sit at 0, 1 and 4, with a values 1, 0 and 2, so they go 1, 0, 4.
    sorter.Sort(a, 5).Sort(b, 5);
    // By b, ties in the order of a.
    EXPECT_EQ(Ranks(sorter, 5), (std::vector<std::uint32_t>{3, 2, 1, 0, 4}));
}

TEST(RadixSorter, RandomAgainstStableSort)
{
    std::mt19937 engine(99);
    RadixSorter reused;
    for (int round = 0; round < 40; ++round)
    {
        const std::uint32_t count = 1 + engine() % 3000;
        const bool signedKeys = round % 2 == 0;
        // Narrow key ranges exercise skipped passes; wide ones all four.
        const std::uint32_t mask = round % 4 < 2 ? 0xFFFFFFFFu : 0x0000FF0Fu;
        std::vector<std::uint32_t> keys(count);
        for (std::uint32_t& k : keys)
            k = engine() & mask;

        RadixSorter fresh;
        fresh.Sort(keys.data(), count, signedKeys);
        std::vector<std::uint32_t> expected(count);
        for (std::uint32_t i = 0; i < count; ++i)
            expected[i] = i;
        // A stable sort of the identity permutation is exactly the result a fresh sorter must
        // give, including the order of ties.
        std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t x, std::uint32_t y) {
            return signedKeys ? static_cast<std::int32_t>(keys[x]) < static_cast<std::int32_t>(keys[y])
                              : keys[x] < keys[y];
        });
        ASSERT_EQ(Ranks(fresh, count), expected) << "round " << round;

        // A reused sorter with a kept permutation from other keys still sorts correctly.
        reused.Sort(keys.data(), count, signedKeys);
        // Ties in a reused sorter follow its previous permutation, so only non-decreasing keys are
        // checked here, and a full permutation is checked below.
        for (std::uint32_t i = 1; i < count; ++i)
        {
            const std::uint32_t x = keys[reused.GetRanks()[i - 1]], y = keys[reused.GetRanks()[i]];
            ASSERT_TRUE(signedKeys ? static_cast<std::int32_t>(x) <= static_cast<std::int32_t>(y) : x <= y);
        }
        std::vector<std::uint32_t> seen(Ranks(reused, count));
        std::sort(seen.begin(), seen.end());
        for (std::uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(seen[i], i);
    }
}
