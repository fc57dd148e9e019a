#include "runtime/transform/TransformChangeDispatch.h"
#include "runtime/transform/TransformHierarchyChangeDispatch.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/transform/tests/TransformTestUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace transformtest;

namespace
{
class TransformDispatch : public plenxtest::RuntimeTest
{
protected:
    TransformChangeDispatch& Dispatch() { return *TransformChangeDispatch::gTransformChangeDispatch; }
    TransformHierarchyChangeDispatch& HierarchyDispatch()
    {
        return *TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch;
    }

    // Marks every slot of the block interested in the system and changed for it, then queues.
    void MarkAll(TransformHierarchy& h, TransformChangeSystemHandle system)
    {
        for (int slot = 0; slot != -1; slot = h.nextIndex[slot])
            Dispatch().SetSystemInterested(TransformAccess{&h, slot}, system, true);
        TransformInternal::OnTransformChangedMask(TransformAccess{&h, 0}, std::uint64_t(1) << system);
        Dispatch().QueueTransformChangeIfHasChanged(h);
    }

    std::vector<std::pair<const TransformHierarchy*, int>> Collect(TransformChangeSystemHandle system)
    {
        dynamic_array<TransformAccessReadOnly> accesses(kMemTempAlloc);
        Dispatch().GetAndClearChangedTransforms(system, accesses);
        std::vector<std::pair<const TransformHierarchy*, int>> result;
        for (const TransformAccessReadOnly& a : accesses)
            result.emplace_back(a.hierarchy, a.index);
        std::sort(result.begin(), result.end());
        return result;
    }

    void ExpectQueueConsistent()
    {
        const dynamic_array<TransformHierarchy*>& queue = Dispatch().GetChangedQueue();
        for (std::size_t i = 0; i < queue.size(); ++i)
            EXPECT_EQ(queue[i]->dispatchIndex, static_cast<int>(i));
    }
};

std::vector<std::vector<int>> s_Calls;
void RecordCall(const TransformAccess* accesses, unsigned count)
{
    std::vector<int> slots;
    for (unsigned i = 0; i < count; ++i)
        slots.push_back(accesses[i].index);
    s_Calls.push_back(slots);
}
} // namespace

TEST_F(TransformDispatch, SixtyFourSystemsAtMostAndFreedBitsAreReused)
{
    std::vector<TransformChangeSystemHandle> handles;
    for (int i = 0; i < 64; ++i)
        handles.push_back(Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest));
    EXPECT_EQ(handles.front(), 0);
    EXPECT_EQ(handles.back(), 63);
    EXPECT_LOG(kLogTypeError, "Only up to 64 systems are supported in TransformChangeDispatch");
    EXPECT_EQ(Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest), -1);

    Dispatch().UnregisterSystem(handles[17]);
    EXPECT_EQ(handles[17], -1);
    EXPECT_EQ(Dispatch().GetChangeMaskForInterest(TransformChangeDispatch::kGlobalPositionInterest),
              ~(std::uint64_t(1) << 17));
    EXPECT_EQ(Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalScaleInterest), 17);
    EXPECT_EQ(Dispatch().GetChangeMaskForInterest(TransformChangeDispatch::kGlobalScaleInterest |
                                                  TransformChangeDispatch::kSiblingOrderInterest),
              std::uint64_t(1) << 17);
}

TEST_F(TransformDispatch, EachSystemCollectsItsOwnChangesOnce)
{
    const TransformChangeSystemHandle a = Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest);
    const TransformChangeSystemHandle b = Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest);
    ScopedHierarchy first(BuildHierarchy({-1, 0, 1}));
    ScopedHierarchy second(BuildHierarchy({-1, 0}));
    MarkAll(*first, a);
    MarkAll(*first, b);
    MarkAll(*second, a);
    EXPECT_EQ(Dispatch().GetChangedQueue().size(), 2u);

    const auto collectedA = Collect(a);
    EXPECT_EQ(collectedA.size(), 5u);
    EXPECT_TRUE(Collect(a).empty());
    // Only the first block still holds changes (for b), and it is the queue's only entry.
    ASSERT_EQ(Dispatch().GetChangedQueue().size(), 1u);
    EXPECT_EQ(Dispatch().GetChangedQueue()[0], first.hierarchy);
    EXPECT_EQ(second->dispatchIndex, -1);
    ExpectQueueConsistent();

    EXPECT_EQ(Collect(b).size(), 3u);
    EXPECT_TRUE(Dispatch().GetChangedQueue().empty());
    EXPECT_EQ(first->dispatchIndex, -1);

    // The multi-system form returns the collected bits of each slot.
    MarkAll(*second, a);
    MarkAll(*second, b);
    dynamic_array<TransformAccessReadOnly> accesses(kMemTempAlloc);
    dynamic_array<std::uint64_t> masks(kMemTempAlloc);
    const std::uint64_t both = (std::uint64_t(1) << a) | (std::uint64_t(1) << b);
    EXPECT_EQ(Dispatch().GetAndClearChangedTransformsForMultipleSystems(both, accesses, masks), 2u);
    EXPECT_EQ(masks[0], both);
    EXPECT_EQ(masks[1], both);
    EXPECT_FALSE(Dispatch().CheckAndClearChangedForMultipleSystems(both));
}

TEST_F(TransformDispatch, HasChangedBitsAloneDoNotQueue)
{
    TransformChangeSystemHandle hasChanged = Dispatch().RegisterSystem(7);
    Dispatch().SetHasChangedDeprecatedMask(std::uint64_t(1) << hasChanged);
    ScopedHierarchy h(BuildHierarchy({-1, 0}));
    MarkAll(*h, hasChanged);
    EXPECT_EQ(h->dispatchIndex, -1);
    EXPECT_TRUE(Dispatch().GetChangedQueue().empty());
    EXPECT_EQ(h->systemChanged[1], std::uint64_t(1) << hasChanged);
    Dispatch().SetHasChangedDeprecatedMask(0);
}

TEST_F(TransformDispatch, ClearedInterestDropsThePendingChange)
{
    const TransformChangeSystemHandle a = Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest);
    ScopedHierarchy h(BuildHierarchy({-1, 0}));
    MarkAll(*h, a);
    Dispatch().SetSystemInterested(h.At(1), a, false);
    EXPECT_FALSE(TransformChangeDispatch::GetSystemInterested(h.At(1), a));
    EXPECT_EQ(Collect(a), (std::vector<std::pair<const TransformHierarchy*, int>>{{h.hierarchy, 0}}));
}

TEST_F(TransformDispatch, DestroyingAQueuedBlockLeavesTheQueueConsistent)
{
    const TransformChangeSystemHandle a = Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest);
    ScopedHierarchy first(BuildHierarchy({-1}));
    ScopedHierarchy third(BuildHierarchy({-1}));
    TransformHierarchy* second = BuildHierarchy({-1});
    MarkAll(*first, a);
    MarkAll(*second, a);
    MarkAll(*third, a);
    TransformInternal::DestroyTransformHierarchy(second);
    ASSERT_EQ(Dispatch().GetChangedQueue().size(), 2u);
    EXPECT_EQ(third->dispatchIndex, 1);
    ExpectQueueConsistent();
    EXPECT_EQ(Collect(a).size(), 2u);
}

TEST_F(TransformDispatch, HierarchySystemsSeeTheirWatchedSlotsInOrder)
{
    s_Calls.clear();
    std::vector<TransformHierarchyChangeSystemHandle> handles;
    for (int i = 0; i < 31; ++i)
        handles.push_back(HierarchyDispatch().RegisterSystem(i == 0 ? 4u : 0x10000u, i == 0 ? RecordCall : nullptr));
    EXPECT_LOG(kLogTypeError, "TransformHierarchyChangeDispatch only supports up to 31 systems");
    EXPECT_EQ(HierarchyDispatch().RegisterSystem(2, RecordCall), -1);
    HierarchyDispatch().UnregisterSystem(handles[5]);
    EXPECT_EQ(HierarchyDispatch().RegisterSystem(2, RecordCall), 5);
    const TransformHierarchyChangeSystemHandle parentSystem = handles[0];
    const TransformHierarchyChangeSystemHandle childrenSystem = 5;

    // A chain of 200 slots: more watched transforms than the stack scratch holds.
    std::vector<int> parents(200);
    for (int i = 0; i < 200; ++i)
        parents[i] = i - 1;
    ScopedHierarchy h(BuildHierarchy(parents));
    for (int i = 0; i < 200; i += 2)
        TransformHierarchyChangeDispatch::SetSystemInterested(h.At(i), parentSystem, true);
    TransformHierarchyChangeDispatch::SetSystemInterested(h.At(3), childrenSystem, true);
    TransformHierarchyChangeDispatch::SetSystemInterested(h.At(1), childrenSystem, true);

    HierarchyDispatch().DispatchSelfAndAllChildren(h.At(0), TransformHierarchyChangeDispatch::kParentChangedInterest);
    ASSERT_EQ(s_Calls.size(), 1u);
    ASSERT_EQ(s_Calls[0].size(), 100u);
    EXPECT_EQ(s_Calls[0].front(), 0);
    EXPECT_EQ(s_Calls[0].back(), 198);

    // A children change reaches only the system registered for it, nearest slot first.
    s_Calls.clear();
    HierarchyDispatch().DispatchSelfAndParents(h.At(10), TransformHierarchyChangeDispatch::kChildrenChangedInterest);
    EXPECT_EQ(s_Calls, (std::vector<std::vector<int>>{{3, 1}}));
    s_Calls.clear();
    HierarchyDispatch().DispatchSelfAndParents(TransformAccess{h.hierarchy, -1}, 0xF);
    EXPECT_TRUE(s_Calls.empty());

    TransformHierarchyChangeSystemHandle unregistered = childrenSystem;
    HierarchyDispatch().UnregisterSystem(unregistered);
    HierarchyDispatch().DispatchSelfAndParents(h.At(10), TransformHierarchyChangeDispatch::kChildrenChangedInterest);
    EXPECT_TRUE(s_Calls.empty());
}
