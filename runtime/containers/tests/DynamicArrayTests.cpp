/*
 * Google Test checks of dynamic_array: capacity growth rules, shrinking, borrowed views made by
 * assign_external, relocation of types that point into themselves, values that alias the array,
 * memory labels, and a randomised comparison with std::vector. Every test shares the fixture,
 * which resets Counted's static counters before the test and requires zero live and zero bad
 * destructions afterwards.
 */
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/tests/ContainerTestTypes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using containertest::Counted;
using containertest::Labelled;
using containertest::SelfPointing;

namespace
{
class DynamicArrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Counted::s_Live = 0;
        Counted::s_BadDestructions = 0;
    }
    void TearDown() override
    {
        // Each Counted in any container must be gone by now, so a nonzero count means an element
        // was never destroyed or was destroyed twice.
        EXPECT_EQ(Counted::s_Live, 0) << "leaked elements";
        EXPECT_EQ(Counted::s_BadDestructions, 0) << "elements destroyed twice or never constructed";
    }
};

TEST_F(DynamicArrayTest, GrowthFollowsTheOperation)
{
    dynamic_array<int> a;
    // A default array carries kMemDynamicArray.
    EXPECT_EQ(a.get_memory_label(), kMemDynamicArray);
    std::vector<std::size_t> capacities;
    for (int i = 0; i < 5; ++i)
    {
        a.push_back(i);
        capacities.push_back(a.capacity());
    }
    // push_back starts at a capacity of 1 and doubles when full: 1, 2, 4, then 4 again, then 8.
    EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 2, 4, 4, 8}));

    dynamic_array<int> b;
    b.emplace_back();
    b.emplace_back();
    b.emplace_back();
    EXPECT_EQ(b.capacity(), 4u);
    const int ten[10] = {};
    b.insert(b.begin() + 1, ten, ten + 10);
    // Size 3 and capacity 4 plus ten new elements needs 13, and doubling gives only 8, so growth
    // takes the larger value, 13.
    EXPECT_EQ(b.capacity(), 13u);
    EXPECT_EQ(b.size(), 13u);

    struct Case
    {
        ResizePolicy policy;
        std::size_t expected;
    } cases[] = {{kDoubleOnResize, 8}, {kExactResize, 5}};
    for (const Case& c : cases)
    {
        dynamic_array<int> r;
        r.reserve(4);
        // reserve(4) followed by a size of 5 gives 8 under kDoubleOnResize and exactly 5 under
        // kExactResize; the new element is value-initialised to 0.
        r.resize_initialized(5, c.policy);
        EXPECT_EQ(r.capacity(), c.expected);
        EXPECT_EQ(r[4], 0);
    }

    // The list constructor leaves capacity 3. Inserting 1 needs 4, and 2 x 3 = 6 wins. Inserting
    // 10 more then needs 14, which beats 2 x 6 = 12.
    dynamic_array<int> i3{1, 2, 3};
    i3.insert(i3.begin(), 1, 9); // 2 x capacity beats size + 1
    EXPECT_EQ(i3.capacity(), 6u);
    i3.insert(i3.end(), 10u, 7); // size + count beats 2 x capacity
    EXPECT_EQ(i3.capacity(), 14u);

    dynamic_array<int> assigned;
    assigned.reserve(2);
    // assign grows straight to the range's length, 7, rather than doubling from 2.
    assigned.assign(ten, ten + 7);
    EXPECT_EQ(assigned.capacity(), 7u);
    assigned.assign(ten, ten + 3); // fits: no shrink
    EXPECT_EQ(assigned.capacity(), 7u);

    dynamic_array<int> copy(assigned);
    // A copy is sized to the source's 3 elements, not to its capacity of 7, and copying an empty
    // source allocates nothing.
    EXPECT_EQ(copy.capacity(), 3u);
    const dynamic_array<int> emptySource;
    dynamic_array<int> emptyCopy(emptySource);
    EXPECT_EQ(emptyCopy.data(), nullptr);

    // clear releases the block as well as the elements.
    copy.clear();
    EXPECT_EQ(copy.data(), nullptr);
    EXPECT_EQ(copy.capacity(), 0u);
}

TEST_F(DynamicArrayTest, ShrinkingDestroysRemovedElementsAndKeepsCapacity)
{
    dynamic_array<Counted> a;
    a.resize_initialized(10);
    EXPECT_EQ(Counted::s_Live, 10);
    a.resize_initialized(3);
    EXPECT_EQ(Counted::s_Live, 3);
    // Shrinking destroys the 7 removed elements but keeps the block of 10.
    EXPECT_EQ(a.capacity(), 10u);

    dynamic_array<std::string> s(4, std::string(40, 'x'));
    s.resize_initialized(1);
    EXPECT_EQ(s.capacity(), 4u);
    EXPECT_EQ(s[0], std::string(40, 'x'));
}

TEST_F(DynamicArrayTest, ViewOfBorrowedMemoryIsCopiedOnGrowthAndNeverFreed)
{
    Counted borrowed[4] = {1, 2, 3, 4};
    {
        dynamic_array<Counted> view;
        // A view's capacity equals the borrowed length, so the very next append has to grow.
        view.assign_external(borrowed, borrowed + 4);
        EXPECT_FALSE(view.owns_data());
        EXPECT_EQ(view.size(), 4u);
        EXPECT_EQ(view.capacity(), 4u);
        EXPECT_EQ(view.data(), borrowed);

        // Growth copies the four borrowed elements into an owned block of 8, so 4 borrowed + 5
        // owned = 9 Counted objects are alive.
        view.push_back(Counted(5));
        EXPECT_TRUE(view.owns_data());
        EXPECT_EQ(view.capacity(), 8u);
        EXPECT_NE(view.data(), borrowed);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(view[i].Value(), i + 1);
        EXPECT_EQ(Counted::s_Live, 4 + 5);
    }
    EXPECT_EQ(Counted::s_Live, 4); // only the owned copies were destroyed
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(borrowed[i].Value(), i + 1);

    // A view writes through to the memory it views, shrinks without destroying and is
    // copied before anything is erased, inserted or appended.
    int raw[4] = {1, 2, 3, 4};
    dynamic_array<int> view;
    view.assign_external(raw, raw + 4);
    view[0] = 10;
    EXPECT_EQ(raw[0], 10);
    // pop_back only shortens the view. The push_back after it copies into an owned block first,
    // which is why raw[3] stays 4.
    view.pop_back();
    view.push_back(40);
    EXPECT_EQ(raw[3], 4);
    EXPECT_TRUE(view.owns_data());

    dynamic_array<int> erased;
    erased.assign_external(raw, raw + 4);
    // Erasing from a view copies the elements first, so raw keeps 10 and 2.
    erased.erase(erased.begin());
    EXPECT_EQ(raw[0], 10);
    EXPECT_EQ(raw[1], 2);
    EXPECT_EQ(erased.size(), 3u);
    EXPECT_EQ(erased[0], 2);

    // Moving a view moves the view, not the memory.
    dynamic_array<int> moved;
    moved.assign_external(raw, raw + 4);
    dynamic_array<int> target(std::move(moved));
    EXPECT_FALSE(target.owns_data());
    EXPECT_EQ(target.data(), raw);
}

// Reallocation, insertion and erasure must move-construct types that point into
// themselves, and may move bytes only for types whose rule allows it.
TEST_F(DynamicArrayTest, RelocationRespectsSelfPointingTypes)
{
    // core::is_trivially_relocatable_v decides which types may be moved as bytes. dynamic_array
    // itself qualifies, because it holds no pointer into itself.
    static_assert(!core::is_trivially_relocatable_v<SelfPointing>);
    static_assert(!core::is_trivially_relocatable_v<std::string>);
    static_assert(core::is_trivially_relocatable_v<int>);
    static_assert(core::is_trivially_relocatable_v<std::pair<int, float>>);
    static_assert(core::is_trivially_relocatable_v<dynamic_array<std::string>>);

    dynamic_array<SelfPointing> a;
    // A hundred appends force repeated reallocations, and the insert and erases after them shift
    // elements both ways; the final Value() calls check every element's m_Self.
    for (int i = 0; i < 100; ++i)
        a.push_back(SelfPointing(i));
    a.insert(a.begin() + 3, 20u, SelfPointing(-1));
    a.erase(a.begin() + 50, a.begin() + 60);
    a.erase_swap_back(a.begin());
    a.emplace(a.begin() + 1, 7);
    for (const SelfPointing& e : a)
        e.Value();

    // Short texts of the standard string live in place and are pointed at.
    dynamic_array<std::string> s;
    // Sixty-four short texts force several reallocations, and the front insertion then shifts
    // every one of them.
    for (int i = 0; i < 64; ++i)
        s.push_back(std::to_string(i));
    s.insert(s.begin(), std::string("front"));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(s[i + 1], std::to_string(i));
}

TEST_F(DynamicArrayTest, ValuesFromTheArrayItselfSurviveGrowth)
{
    dynamic_array<std::string> s;
    s.push_back(std::string(100, 'a'));
    // With size equal to capacity, the next push_back must reallocate while its argument still
    // refers into the old block.
    ASSERT_EQ(s.size(), s.capacity());
    s.push_back(s[0]);
    // This moves out of s[1], leaving it moved-from. Inserting five copies at the front later puts
    // it at index 6, which the check skips.
    s.push_back(std::move(s[1]));
    s.insert(s.begin(), 5u, s[0]);
    s.emplace_back(s.front());
    s.resize_initialized(40, s[0], kDoubleOnResize);
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        if (i != 1 + 5)
        {
            EXPECT_EQ(s[i], std::string(100, 'a')) << i;
        }
    }
}

TEST_F(DynamicArrayTest, CreatedElementsTakeTheArrayLabel)
{
    const MemLabelId label = kMemTempAlloc;
    dynamic_array<Labelled> a(label);
    a.resize_initialized(2);
    Labelled outside(5);
    // outside carries kMemDefault, so each copy the array makes has to take the array's label
    // instead.
    a.push_back(outside);
    a.insert(a.end(), 2u, outside);
    a.emplace_back();
    for (const Labelled& e : a)
        EXPECT_EQ(e.Label(), label);
    // assign overwrites the elements' values but must not overwrite their label.
    a.assign(&outside, &outside + 1);
    EXPECT_EQ(a[0].Label(), label);
    EXPECT_EQ(a[0].Value(), 5);

    // Nested arrays: inner arrays made by the outer one take its label.
    dynamic_array<dynamic_array<int>> nested(label);
    nested.resize_initialized(1);
    dynamic_array<int> inner{1, 2, 3};
    // inner has the default array label, but the copy that nested makes takes nested's label.
    nested.push_back(inner);
    EXPECT_EQ(nested[0].get_memory_label(), label);
    EXPECT_EQ(nested[1].get_memory_label(), label);
    EXPECT_EQ(nested[1].size(), 3u);

    // A copy keeps the source's label, a move takes the block with its label.
    dynamic_array<int> source({1, 2}, label);
    dynamic_array<int> copy(source);
    EXPECT_EQ(copy.get_memory_label(), label);
    dynamic_array<int> other;
    other = std::move(source);
    EXPECT_EQ(other.get_memory_label(), label);
    // The move leaves the source empty.
    EXPECT_EQ(source.size(), 0u);
}

// One random sequence of operations applied to a dynamic_array and a std::vector; the
// two must hold the same elements after every step.
template <typename T>
class DynamicArrayRandomTest : public DynamicArrayTest
{
};

template <typename T>
T MakeValue(int v)
{
    if constexpr (std::is_same_v<T, std::string>)
        return v % 3 == 0 ? std::string(40, char('a' + v % 26)) : std::to_string(v);
    else
        return T(v);
}

template <typename T>
int ValueOf(const T& e)
{
    if constexpr (std::is_same_v<T, std::string>)
        return e.empty() ? 0 : int(e.size()) * 131 + e[0];
    else if constexpr (std::is_same_v<T, int>)
        return e;
    else
        return e.Value();
}

using RandomTypes = ::testing::Types<int, std::string, Counted, SelfPointing>;
// Covers a trivially relocatable type, a standard string, the counting type and the self-pointing
// type.
TYPED_TEST_SUITE(DynamicArrayRandomTest, RandomTypes);

TYPED_TEST(DynamicArrayRandomTest, MatchesStdVector)
{
    using T = TypeParam;
    // A fixed seed makes every run perform the same steps, so a failing step number can be
    // reproduced.
    std::mt19937 rng(12345);
    auto rand = [&](int n) { return int(rng() % unsigned(n)); };
    {
        dynamic_array<T> a;
        std::vector<T> v;
        for (int step = 0; step < 20000; ++step)
        {
            const int value = rand(1000);
            // pos lies in [0, size], so it can also mean insertion at the end.
            const std::size_t pos = v.empty() ? 0 : std::size_t(rand(int(v.size()) + 1));
            // Fourteen operations are drawn with equal weight, and push_back fills two of them, so
            // appends happen twice as often as anything else.
            switch (rand(14))
            {
            case 0:
            case 1:
                a.push_back(MakeValue<T>(value));
                v.push_back(MakeValue<T>(value));
                break;
            case 2:
                a.emplace_back();
                v.emplace_back();
                break;
            case 3:
                if (!v.empty())
                {
                    a.pop_back();
                    v.pop_back();
                }
                break;
            case 4:
                a.insert(a.begin() + pos, MakeValue<T>(value));
                v.insert(v.begin() + pos, MakeValue<T>(value));
                break;
            case 5:
            {
                const std::size_t n = std::size_t(rand(5));
                a.insert(a.begin() + pos, n, MakeValue<T>(value));
                v.insert(v.begin() + pos, n, MakeValue<T>(value));
                break;
            }
            case 6:
            {
                std::vector<T> range;
                for (int i = rand(6); i > 0; --i)
                    range.push_back(MakeValue<T>(rand(1000)));
                a.insert(a.begin() + pos, range.begin(), range.end());
                v.insert(v.begin() + pos, range.begin(), range.end());
                break;
            }
            case 7:
                if (pos < v.size())
                {
                    // last lies in (pos, size], so each erase removes at least one element.
                    const std::size_t last = pos + std::size_t(rand(int(v.size() - pos)) + 1);
                    a.erase(a.begin() + pos, a.begin() + last);
                    v.erase(v.begin() + pos, v.begin() + last);
                }
                break;
            case 8:
                if (pos < v.size())
                {
                    a.erase_swap_back(a.begin() + pos);
                    // This is the std::vector version of erase_swap_back: the last element moves
                    // into pos and the last slot is dropped, skipping the self-move when pos is
                    // already last.
                    if (pos + 1 != v.size())
                        v[pos] = std::move(v.back());
                    v.pop_back();
                }
                break;
            case 9:
            {
                const std::size_t n = std::size_t(rand(int(v.size()) + 8));
                // Each resize draws its growth policy at random, and n can run up to 7 past the
                // current size, so both growth and shrinking occur.
                a.resize_initialized(n, rand(2) ? kExactResize : kDoubleOnResize);
                v.resize(n);
                break;
            }
            case 10:
            {
                const std::size_t n = std::size_t(rand(int(v.size()) + 8));
                a.resize_initialized(n, MakeValue<T>(value), kDoubleOnResize);
                v.resize(n, MakeValue<T>(value));
                break;
            }
            case 11:
                if (rand(20) == 0)
                {
                    a.clear();
                    v.clear();
                }
                else if (!v.empty())
                    a.push_back(a[std::size_t(rand(int(a.size())))]), v.push_back(a.back());
                break;
            case 12:
            {
                // Copy, swap, move construction and copy assignment into a moved-from array; a
                // ends up holding its original elements through the swap with an identical copy.
                dynamic_array<T> copy(a);
                a.swap(copy);
                dynamic_array<T> moved(std::move(copy));
                copy = moved;
                break;
            }
            case 13:
            {
                std::vector<T> range;
                for (int i = rand(10); i > 0; --i)
                    range.push_back(MakeValue<T>(rand(1000)));
                a.assign(range.begin(), range.end());
                v.assign(range.begin(), range.end());
                break;
            }
            }
            // After every step both containers must match in size and elements, and the array's
            // size must not exceed its capacity.
            ASSERT_EQ(a.size(), v.size()) << "step " << step;
            ASSERT_LE(a.size(), a.capacity());
            for (std::size_t i = 0; i < v.size(); ++i)
                ASSERT_EQ(ValueOf(a[i]), ValueOf(v[i])) << "step " << step << " index " << i;
        }
    }
}
} // namespace
