#include "runtime/containers/DynamicBitset.h"
#include "runtime/containers/DynamicBlockArray.h"
#include "runtime/containers/FixedArray.h"
#include "runtime/containers/List.h"
#include "runtime/containers/tests/ContainerTestTypes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using containertest::Counted;

namespace
{
TEST(DynamicBlockArray, ElementsNeverMove)
{
    Counted::s_Live = 0;
    {
        dynamic_block_array<Counted, 32> a(kMemTempAlloc);
        for (int i = 0; i < 32; ++i)
            a.push_back(Counted(i));
        EXPECT_EQ(a.block_count(), 1u);
        Counted* first = &a[0];
        a.emplace_back(32);
        EXPECT_EQ(a.size(), 33u);
        EXPECT_EQ(a.block_count(), 2u);
        EXPECT_EQ(&a[0], first);

        std::vector<Counted*> addresses;
        for (int i = 33; i < 200; ++i)
            new (a.emplace_back_uninitialized()) Counted(i);
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_EQ(a[i].Value(), int(i));
            addresses.push_back(&a[i]);
        }
        a.grow(1000); // empty blocks do not disturb the elements
        EXPECT_EQ(a.block_count(), 32u);
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(&a[i], addresses[i]);
        a.pop_back();
        EXPECT_EQ(Counted::s_Live, 199);
    }
    EXPECT_EQ(Counted::s_Live, 0);
    EXPECT_EQ(Counted::s_BadDestructions, 0);
}

TEST(FixedArray, ConstructsAllAndDestroysInReverse)
{
    static std::vector<int> order;
    struct Tracked
    {
        int id = 0;
        ~Tracked() { order.push_back(id); }
    };
    order.clear();
    {
        fixed_array<Tracked, 3> a;
        static_assert(fixed_array<Tracked, 3>::size() == 3);
        for (int i = 0; i < 3; ++i)
            a[i].id = i;
    }
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));

    fixed_array<int, 4> b = {{1, 2, 3, 4}};
    int sum = 0;
    for (int v : b)
        sum += v;
    EXPECT_EQ(sum, 10);
    static_assert(sizeof(fixed_array<int, 4>) == 4 * sizeof(int));
}

struct Item
{
    explicit Item(int v) : value(v), node(this) {}
    int value;
    ListNode<Item> node;
};

std::vector<int> Values(List<ListNode<Item>>& list)
{
    std::vector<int> out;
    for (ListNode<Item>& n : list)
        out.push_back(n.GetData()->value);
    return out;
}

TEST(List, LinksMoveNodesAndIgnoreNoOps)
{
    Item a(1), b(2), c(3);
    List<ListNode<Item>> first;
    List<ListNode<Item>> second;
    EXPECT_TRUE(first.empty());
    EXPECT_FALSE(a.node.IsInList());

    first.push_back(a.node);
    first.push_back(b.node);
    first.push_front(c.node);
    EXPECT_EQ(Values(first), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(&first.back(), &b.node);

    // Inserting a node that is in another list moves it.
    second.push_back(a.node);
    EXPECT_EQ(Values(first), (std::vector<int>{3, 2}));
    EXPECT_EQ(Values(second), (std::vector<int>{1}));

    // Before itself: nothing happens.
    b.node.InsertInList(&b.node);
    EXPECT_EQ(Values(first), (std::vector<int>{3, 2}));
    first.insert(first.begin(), b.node);
    EXPECT_EQ(Values(first), (std::vector<int>{2, 3}));

    a.node.RemoveFromList();
    EXPECT_FALSE(a.node.IsInList());
    EXPECT_EQ(a.node.GetNext(), nullptr);
    a.node.RemoveFromList(); // unlinked: nothing happens
    EXPECT_TRUE(second.empty());

    {
        Item d(4);
        first.push_back(d.node);
        EXPECT_EQ(first.size_slow(), 3u);
    } // a destroyed object leaves its list
    EXPECT_EQ(Values(first), (std::vector<int>{2, 3}));
    first.clear();
    EXPECT_FALSE(b.node.IsInList());
    EXPECT_TRUE(first.empty());
}

std::vector<bool> Bits(const dynamic_bitset& s)
{
    std::vector<bool> out;
    for (std::size_t i = 0; i < s.size(); ++i)
        out.push_back(s.test(i));
    return out;
}

TEST(DynamicBitset, ResizeFillsNewBitsAndKeepsTheTailClear)
{
    dynamic_bitset s;
    s.resize(10, false);
    s.set(3);
    s.resize(40, true);
    EXPECT_EQ(s.word_count(), 2u);
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_EQ(s.test(i), i == 3 || i >= 10) << i;
    EXPECT_EQ(s.words()[1], 0xFFu); // bits 32 to 39 set, 40 to 63 clear

    s.resize(5);
    EXPECT_EQ(s.word_count(), 1u);
    EXPECT_EQ(s.words()[0], 1u << 3);
    s.resize(64, false);
    EXPECT_EQ(s.count(), 1u);

    s.resize(0);
    EXPECT_EQ(s.words(), nullptr);
    EXPECT_EQ(s.word_count(), 0u);

    // Against std::vector<bool> over random resizes and writes.
    std::mt19937 rng(7);
    dynamic_bitset r(kMemTempAlloc);
    std::vector<bool> ref;
    for (int step = 0; step < 3000; ++step)
    {
        if (rng() % 4 == 0)
        {
            const std::size_t n = rng() % 200;
            const bool v = rng() % 2;
            r.resize(n, v);
            ref.resize(n, v);
        }
        else if (!ref.empty())
        {
            const std::size_t i = rng() % ref.size();
            const bool v = rng() % 2;
            r.set(i, v);
            ref[i] = v;
        }
        ASSERT_EQ(Bits(r), ref) << step;
        if (r.word_count() != 0 && r.size() % 32 != 0)
        {
            ASSERT_EQ(r.words()[r.word_count() - 1] >> (r.size() % 32), 0u) << step;
        }
    }
    dynamic_bitset copy(r);
    EXPECT_TRUE(copy == r);
    copy.set_all(true);
    EXPECT_EQ(copy.count(), copy.size());
}
} // namespace
