#include "runtime/containers/QSortInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace
{
struct Record
{
    int key;
    int tag;
};

// Sorted by key, and a permutation of the input.
void ExpectSortedPermutation(std::vector<Record> sorted, std::vector<Record> input)
{
    ASSERT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.key < b.key; }));
    auto byBoth = [](auto& a, auto& b) { return a.key != b.key ? a.key < b.key : a.tag < b.tag; };
    std::sort(sorted.begin(), sorted.end(), byBoth);
    std::sort(input.begin(), input.end(), byBoth);
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_TRUE(sorted[i].key == input[i].key && sorted[i].tag == input[i].tag) << i;
}

TEST(QSort, SortsEveryShapeOfInput)
{
    std::mt19937 rng(99);
    auto less = [](const Record& a, const Record& b) { return a.key < b.key; };
    auto equal = [](const Record& a, const Record& b) { return a.key == b.key; };
    for (int size : {0, 1, 2, 31, 32, 33, 65, 66, 100, 1000, 5000})
    {
        for (int shape = 0; shape < 6; ++shape)
        {
            std::vector<Record> input(size);
            for (int i = 0; i < size; ++i)
            {
                int key = 0;
                switch (shape)
                {
                case 0: key = int(rng() % 1000000); break;
                case 1: key = i; break;
                case 2: key = size - i; break;
                case 3: key = 7; break;
                case 4: key = int(rng() % 4); break;
                case 5: key = i % 2 ? i : size - i; break; // organ pipe
                }
                input[i] = {key, i};
            }
            for (std::ptrdiff_t budget : {std::ptrdiff_t(size), std::ptrdiff_t(0), std::ptrdiff_t(3)})
            {
                std::vector<Record> a = input;
                qsort_internal::QSort(a.begin(), a.end(), budget, less);
                ExpectSortedPermutation(a, input);
                std::vector<Record> b = input;
                qsort_internal::QSortFast(b.data(), b.data() + b.size(), budget, less, equal);
                ExpectSortedPermutation(b, input);
            }
        }
    }
}

// Counting comparisons shows which path ran: 31 elements take insertion sort alone
// (a reversed range costs exactly 31 * 30 / 2 comparisons); 32 elements partition first.
TEST(QSort, SmallRangesUseInsertionSort)
{
    int comparisons = 0;
    auto counting = [&](int a, int b) {
        ++comparisons;
        return a < b;
    };
    std::vector<int> reversed(31);
    std::iota(reversed.rbegin(), reversed.rend(), 0);
    qsort_internal::QSort(reversed.begin(), reversed.end(), 31, counting);
    EXPECT_EQ(comparisons, 31 * 30 / 2);
    EXPECT_TRUE(std::is_sorted(reversed.begin(), reversed.end()));

    comparisons = 0;
    std::vector<int> reversed32(32);
    std::iota(reversed32.rbegin(), reversed32.rend(), 0);
    qsort_internal::QSort(reversed32.begin(), reversed32.end(), 32, counting);
    EXPECT_LT(comparisons, 32 * 31 / 2);
    EXPECT_TRUE(std::is_sorted(reversed32.begin(), reversed32.end()));
}

TEST(QSort, MedianOfThreeOrdersTheTriple)
{
    auto less = [](int a, int b) { return a < b; };
    int perms[][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    for (auto& p : perms)
    {
        qsort_internal::MedianOfThreeSwap(&p[0], &p[1], &p[2], less);
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[1], 2);
        EXPECT_EQ(p[2], 3);
    }
}
} // namespace
