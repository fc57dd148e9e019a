/*
 * Exercises the handle allocator with the bit sets and registered plain arrays that follow its
 * handles, growing with it and filled on issue and free. Also covers the versioned identifier
 * generator, which puts a slot version above a 24-bit index, and the reference count of the
 * weak-pointer shared block under concurrent release.
 */
#include "runtime/utilities/HandleManager.h"

#include "runtime/utilities/HandleIndexedBitSet.h"
#include "runtime/utilities/HandleIndexedCountedBitSet.h"
#include "runtime/utilities/UniqueIDGenerator.h"
#include "runtime/utilities/WeakPtrSharedData.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>
#include <vector>

namespace
{
TEST(HandleManager, CapacityDoublesFromOneAndFreedHandlesAreReusedMostRecentFirst)
{
    HandleManager manager;
    // Capacity goes 1, 2, 4, 4, 8 as handles 0 to 4 are issued: it doubles only when a new handle
    // does not fit.
    const std::int32_t capacities[] = {1, 2, 4, 4, 8};
    for (std::int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(i, manager.Allocate());
        EXPECT_EQ(capacities[i], manager.GetCapacity()) << i;
    }
    manager.Allocate();
    manager.Free(3);
    manager.Free(5);
    EXPECT_FALSE(manager.IsValidHandle(3));
    EXPECT_TRUE(manager.IsValidHandle(4));
    // Handle 3 was freed, then 5, so reuse gives 5 first, then 3, and only then a fresh 6.
    EXPECT_EQ(5, manager.Allocate());
    EXPECT_EQ(3, manager.Allocate());
    EXPECT_EQ(6, manager.Allocate());
    // Seven handles exist and capacity is 8, yet 7 is out of range: the range follows the issued
    // handles, not the capacity.
    EXPECT_FALSE(manager.IsInValidHandleRange(7));
    EXPECT_FALSE(manager.IsInValidHandleRange(-1));
}

TEST(HandleManager, CountedBitSetsCountTheirBitsOnIssueAndFree)
{
    HandleManager manager;
    HandleIndexedCountedBitSet onByDefault(manager, true);
    HandleIndexedCountedBitSet offByDefault(manager, false);
    HandleIndexedBitSet plain(manager, true);
    EXPECT_EQ(nullptr, onByDefault.GetBits());

    for (int i = 0; i < 3; ++i)
        manager.Allocate();
    // A set built with true turns on and counts each newly issued handle's bit; one built with
    // false leaves that bit off.
    EXPECT_EQ(3, onByDefault.GetCount());
    EXPECT_EQ(0, offByDefault.GetCount());
    EXPECT_TRUE(plain.IsSet(2));

    manager.Free(1);
    EXPECT_EQ(2, onByDefault.GetCount());
    EXPECT_FALSE(onByDefault.IsSet(1));
    EXPECT_FALSE(plain.IsSet(1));

    // Setting a bit that is already set leaves the count at 1.
    offByDefault.Set(2);
    offByDefault.Set(2);
    EXPECT_EQ(1, offByDefault.GetCount());
    manager.Free(2);
    EXPECT_EQ(0, offByDefault.GetCount());
    EXPECT_EQ(1, onByDefault.GetCount());
}

TEST(HandleManager, PodArraysReceiveTheIssueAndFreeValues)
{
    struct Pair
    {
        std::int32_t a;
        float b;
    };
    HandleManager manager;
    // A non-null sentinel shows that registering writes the pointer, here null because no handle
    // has been issued yet.
    Pair* pairs = reinterpret_cast<Pair*>(0x1);
    const Pair onIssue{7, 1.5f};
    const Pair onFree{-1, 0.0f};
    manager.RegisterPodArray(sizeof(Pair), reinterpret_cast<void**>(&pairs), &onIssue, &onFree);
    EXPECT_EQ(nullptr, pairs);

    for (int i = 0; i < 40; ++i)
        manager.Allocate();
    // After growing to hold 40 entries, the array is 16-byte aligned and issued slots hold the
    // issue value 7.
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(pairs) % 16);
    EXPECT_EQ(7, pairs[39].a);
    manager.Free(20);
    EXPECT_EQ(-1, pairs[20].a);
    EXPECT_EQ(7, pairs[21].a);

    void* unknown = nullptr;
    // An unregistered pointer is ignored; the registered one is reset to null.
    manager.UnregisterPodArray(&unknown);
    manager.UnregisterPodArray(reinterpret_cast<void**>(&pairs));
    EXPECT_EQ(nullptr, pairs);
    // Unregistered: further handles no longer write it.
    manager.Allocate();

    std::int32_t handles[3] = {1, 2, 3};
    HandleManager::SetHandleArrayInvalid(handles, 2);
    EXPECT_EQ(-1, handles[0]);
    EXPECT_EQ(-1, handles[1]);
    EXPECT_EQ(3, handles[2]);
}

// Many random steps against a set of live handles; the side arrays are checked for every
// live handle, so a missed growth shows as an overrun under the address sanitizer.
TEST(HandleManager, RandomStepsAgreeWithAReferenceSet)
{
    HandleManager manager;
    HandleIndexedCountedBitSet live(manager, true);
    HandleIndexedBitSet clear(manager, false);
    std::int32_t* values = nullptr;
    const std::int32_t onIssue = 42;
    const std::int32_t onFree = -7;
    manager.RegisterPodArray(sizeof(std::int32_t), reinterpret_cast<void**>(&values), &onIssue, &onFree);

    std::mt19937 random(3);
    std::set<std::int32_t> reference;
    std::vector<std::int32_t> freed;
    for (int step = 0; step < 20000; ++step)
    {
        // Steps allocate 60% of the time in the first half and 40% in the second, so the live set
        // grows and then shrinks; an empty set always allocates.
        const bool allocate = reference.empty() || random() % 100 < (step < 10000 ? 60u : 40u);
        if (allocate)
        {
            const std::int32_t handle = manager.Allocate();
            // Freed handles are kept as a stack, because the allocator must hand back the last one
            // freed.
            if (!freed.empty())
            {
                ASSERT_EQ(freed.back(), handle);
                freed.pop_back();
            }
            ASSERT_TRUE(reference.insert(handle).second) << handle;
            ASSERT_EQ(42, values[handle]);
        }
        else
        {
            auto it = reference.begin();
            std::advance(it, random() % reference.size());
            const std::int32_t handle = *it;
            reference.erase(it);
            manager.Free(handle);
            freed.push_back(handle);
            ASSERT_EQ(-7, values[handle]);
        }
        ASSERT_EQ(static_cast<std::int32_t>(reference.size()), live.GetCount());
    }
    for (std::int32_t h = 0; h < manager.GetHandleCount(); ++h)
    {
        const bool isLive = reference.count(h) != 0;
        ASSERT_EQ(isLive, manager.IsValidHandle(h)) << h;
        ASSERT_EQ(isLive, live.IsSet(h)) << h;
        ASSERT_FALSE(clear.IsSet(h)) << h;
    }
    manager.UnregisterPodArray(reinterpret_cast<void**>(&values));
}

TEST(UniqueIDGenerator, IdentifiersCarryTheSlotVersion)
{
    UniqueIDGenerator generator(kMemDefault);
    EXPECT_FALSE(generator.Exists(0));
    const UniqueSmallID first = generator.CreateID();
    // The top byte is the slot version and the low 24 bits are the slot index; index 0 is not
    // given out, so the first identifier is slot 1 at version 1.
    EXPECT_EQ(0x01000001u, first);
    generator.DestroyID(first);
    const UniqueSmallID second = generator.CreateID();
    EXPECT_EQ(0x02000001u, second);
    EXPECT_FALSE(generator.Exists(first));
    EXPECT_TRUE(generator.Exists(second));
    // A pure index takes the next free slot and carries no version, here 2 because slot 1 is held.
    EXPECT_EQ(2u, generator.CreatePureIndex());
    EXPECT_FALSE(generator.Exists(0));

    // The 257th identifier of one slot has the first one's version again.
    generator.DestroyID(second);
    UniqueSmallID id = 0;
    for (int i = 3; i <= 257; ++i)
    {
        id = generator.CreateID();
        if (i < 257)
            generator.DestroyID(id);
    }
    EXPECT_EQ(first, id);
    EXPECT_TRUE(generator.Exists(first));
    generator.DestroyPureIndex(2);
    generator.DestroyID(id);
    generator.Cleanup();
    EXPECT_EQ(0u, generator.GetSlotCount());
}

TEST(UniqueIDGenerator, DestroyAllIndicesFreesTheHighestLast)
{
    UniqueIDGenerator generator(kMemDefault);
    for (int i = 0; i < 3; ++i)
        generator.CreatePureIndex();
    generator.DestroyPureIndex(2);
    EXPECT_EQ(2u, generator.CreatePureIndex());
    // Slots 1 to 3 are freed in rising order, so most-recent-first reuse gives 3, 2, 1 before the
    // fresh 4.
    generator.DestroyAllIndices();
    EXPECT_EQ(3u, generator.CreatePureIndex());
    EXPECT_EQ(2u, generator.CreatePureIndex());
    EXPECT_EQ(1u, generator.CreatePureIndex());
    EXPECT_EQ(4u, generator.CreatePureIndex());
    generator.Cleanup();
}

TEST(UniqueIDGenerator, AFullGeneratorRefusesWithAnErrorInsteadOfAliasingSlotZero)
{
    UniqueIDGenerator generator(kMemDefault);
    UniqueSmallID last = 0;
    for (std::uint32_t i = 1; i < UniqueIDGenerator::kMaxSlots; ++i)
        last = generator.CreateID();
    EXPECT_EQ(0x01FFFFFFu, last);
    // Once all 16777215 nonzero indices are taken, CreateID logs an error and returns 0, which
    // never exists, rather than wrapping round to slot 0.
    EXPECT_LOG(kLogTypeError, "all 16777215 identifiers are in use");
    EXPECT_EQ(0u, generator.CreateID());
    EXPECT_FALSE(generator.Exists(0));
    generator.DestroyID(last);
    EXPECT_EQ(0x02FFFFFFu, generator.CreateID());
    generator.Cleanup();
}

class CountedShared : public WeakPtrSharedData
{
public:
    CountedShared(MemLabelId label, int* destroyed) : WeakPtrSharedData(label), m_Destroyed(destroyed) {}
    ~CountedShared() override { ++*m_Destroyed; }
    void* GetRawPtr() const override { return m_Object; }
    void* m_Object = nullptr;

private:
    int* m_Destroyed;
};

TEST(WeakPtrSharedData, OnlyTheLastReleaseDestroysTheBlock)
{
    int destroyed = 0;
    CountedShared* shared = PLX_NEW(CountedShared, kMemAudio)(kMemAudio, &destroyed);
    // A new block starts with one reference, held here.
    EXPECT_EQ(1, shared->GetRefCount());
    EXPECT_EQ(kMemAudioId, shared->GetMemLabel().identifier);

    constexpr int kThreads = 4;
    constexpr int kReferences = 2000;
    // 8000 extra references are taken up front and then dropped by four threads at once;
    // afterwards the count must be back to exactly 1.
    for (int i = 0; i < kThreads * kReferences; ++i)
        shared->Retain();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < kReferences; ++i)
                shared->Release();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(1, shared->GetRefCount());
    // Only this last release takes the count to zero and runs the destructor.
    shared->Release();
    EXPECT_EQ(1, destroyed);
}
} // namespace
