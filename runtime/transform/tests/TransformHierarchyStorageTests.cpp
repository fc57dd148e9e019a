/*
 * Tests the storage of a transform hierarchy block. Slots in use are threaded in depth-first order
 * from slot 0 by nextIndex and prevIndex, free slots chain from firstFree through the same
 * nextIndex, and deepChildCount holds each slot's subtree size including itself. The thread
 * helpers detach, insert, allocate and free runs of slots, while callers keep parent links and
 * counts in step, as MoveWithinBlock shows. CheckBlockInvariants returns an empty string for a
 * consistent block. Also covered: copying subtrees with mask filtering, classifying scales, and
 * spreading change marks by interest.
 */
#include "runtime/transform/TransformInternal.h"
#include "runtime/transform/tests/TransformTestUtilities.h"

#include <gtest/gtest.h>

using namespace transformtest;
using namespace TransformInternal;

namespace
{
std::vector<int> Thread(const TransformHierarchy& h)
{
    std::vector<int> order;
    for (int slot = 0; slot != -1; slot = h.nextIndex[slot])
        order.push_back(slot);
    return order;
}

std::vector<int> FreeList(const TransformHierarchy& h)
{
    std::vector<int> order;
    for (int slot = h.firstFree; slot != -1; slot = h.nextIndex[slot])
        order.push_back(slot);
    return order;
}

// Moves the subtree of slot under newParent within one block, the way reparenting does.
void MoveWithinBlock(TransformHierarchy& h, int slot, int newParent)
{
    // deepChildCount counts the slot itself, so n is the length of the whole run slot..last.
    const int last = FindLastSubtreeSlot(h, slot);
    const int n = static_cast<int>(h.deepChildCount[slot]);
    // Detaching first keeps the run out of the search for the new parent's last slot below.
    DetachTransformThread(h, slot, last);
    // The old ancestors lose n slots here; the new ones gain them once the parent link is set.
    UpdateDeepChildCountUpwards(h, h.parentIndex[slot], -n);
    // Inserting after the new parent's last subtree slot makes the run its last child in
    // depth-first order.
    InsertTransformThreadAfter(h, FindLastSubtreeSlot(h, newParent), slot, last);
    h.parentIndex[slot] = newParent;
    UpdateDeepChildCountUpwards(h, newParent, n);
}
} // namespace

TEST(TransformHierarchyStorage, FreshBlockLinksEverySlotIntoTheFreeList)
{
    ScopedHierarchy h(CreateTransformHierarchy(4, kMemDefault));
    // A new block has no slots in use: all four are free in index order, linked back through
    // prevIndex.
    EXPECT_EQ(FreeList(*h), (std::vector<int>{0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h->prevIndex[i], i - 1);
    EXPECT_EQ(h->dispatchIndex, -1);
    EXPECT_EQ(h->combinedSystemChanged, 0u);
    // The local TRS array starts on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h->localTRS) % 16, 0u);

    // Takes the first three free slots as the thread 0, 1, 2. Slot 3 stays free and heads the list
    // with no predecessor.
    AllocateTransformThread(*h, 3);
    EXPECT_EQ(FreeList(*h), (std::vector<int>{3}));
    EXPECT_EQ(h->nextIndex[2], -1);
    EXPECT_EQ(h->prevIndex[3], -1);
}

TEST(TransformHierarchyStorage, SubtreeMovesKeepThreadFreeListAndCountsConsistent)
{
    // 0 { 1 { 2, 3 }, 4 } with three free slots.
    ScopedHierarchy h(BuildHierarchy({-1, 0, 1, 1, 0}, 3));
    ASSERT_EQ(CheckBlockInvariants(*h), "");
    // The last slot of a subtree ends its run in the thread: 3 for slot 1 and 4 for the root.
    EXPECT_EQ(FindLastSubtreeSlot(*h, 1), 3);
    EXPECT_EQ(FindLastSubtreeSlot(*h, 0), 4);

    MoveWithinBlock(*h, 1, 4);
    EXPECT_EQ(CheckBlockInvariants(*h), "");
    EXPECT_EQ(Thread(*h), (std::vector<int>{0, 4, 1, 2, 3}));
    // The run 1, 2, 3 follows 4, so 4's count becomes 1 + 3 = 4.
    EXPECT_EQ(h->deepChildCount[4], 4u);

    // Releasing the subtree of 1 pushes its run on the free list.
    DetachTransformThread(*h, 1, 3);
    UpdateDeepChildCountUpwards(*h, 4, -3);
    // The freed run goes to the front of the free list, ahead of 5, 6, 7.
    FreeTransformThread(*h, 1, 3);
    EXPECT_EQ(CheckBlockInvariants(*h), "");
    EXPECT_EQ(Thread(*h), (std::vector<int>{0, 4}));
    EXPECT_EQ(FreeList(*h), (std::vector<int>{1, 2, 3, 5, 6, 7}));

    // A two-slot chain from another block lands in the first free slots.
    ScopedHierarchy other(BuildHierarchy({-1, 0}));
    other->localTRS[1].t[0] = 7.0f;
    int first = -1, last = -1;
    // Copies the chain into the first two free slots, 1 and 2, along with its local values.
    // Linking it into the thread and setting parents and counts is left to the caller, as done
    // below.
    AddTransformSubhierarchy(*other, 0, *h, first, last, 0, 0, 0, false);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(h->localTRS[2].t[0], 7.0f);
    InsertTransformThreadAfter(*h, 4, first, last);
    h->parentIndex[1] = 4;
    h->parentIndex[2] = 1;
    UpdateDeepChildCountUpwards(*h, 4, 2);
    EXPECT_EQ(CheckBlockInvariants(*h), "");
    EXPECT_EQ(Thread(*h), (std::vector<int>{0, 4, 1, 2}));
    EXPECT_EQ(FreeList(*h), (std::vector<int>{3, 5, 6, 7}));
}

TEST(TransformHierarchyStorage, SubtreeCopyFiltersInterestsOnlyWhenCloning)
{
    struct Case
    {
        bool clone;
        std::uint64_t interested, changed;
        std::uint32_t hierarchyInterested;
    };
    // Source slot: interested 0b1110, changed 0b0110, hierarchy interest 0b11; interest mask
    // 0b1100, extra changes 0b1000, hierarchy mask 0b10.
    const Case cases[] = {
        {false, 0b1110, 0b1110, 0b11},
        {true, 0b1100, 0b1100, 0b10},
    };
    for (const Case& c : cases)
    {
        ScopedHierarchy src(BuildHierarchy({-1, 0}));
        for (int i = 0; i < 2; ++i)
        {
            src->systemInterested[i] = 0b1110;
            src->systemChanged[i] = 0b0110;
            src->hierarchySystemInterested[i] = 0b11;
        }
        ScopedHierarchy dst(CreateTransformHierarchy(2, kMemDefault));
        // Without cloning, every bit is copied and the extra changes are added: 0b0110 | 0b1000 =
        // 0b1110. With cloning the masks also filter: 0b1110 & 0b1100 = 0b1100 for interest and
        // changes, and 0b11 & 0b10 = 0b10 for hierarchy interest.
        CopyTransformSubhierarchy(*src, 0, *dst, 0b1100, 0b1000, 0b10, c.clone);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(dst->systemInterested[i], c.interested) << c.clone;
            EXPECT_EQ(dst->systemChanged[i], c.changed) << c.clone;
            EXPECT_EQ(dst->hierarchySystemInterested[i], c.hierarchyInterested) << c.clone;
        }
        // combinedSystemChanged holds the union of the copied slots' changes.
        EXPECT_EQ(dst->combinedSystemChanged, c.changed);
        EXPECT_EQ(dst->deepChildCount[0], 2u);
        // The two copied slots fill the two-slot block, so no free slot remains.
        EXPECT_EQ(dst->firstFree, -1);
    }
}

TEST(TransformHierarchyStorage, ScaleClassification)
{
    struct Case
    {
        Vector3f scale;
        std::uint32_t type;
    };
    // Components within 1.00005 of 1 count as 1. Equal magnitudes give 1 and unequal ones 2. An
    // odd count of negative components gives 6, and -0.0f counts as negative, while (-1, -1, 1)
    // has an even count and gives 2.
    const Case cases[] = {
        {{1, 1, 1}, 0},          {{1.00005f, 1.00005f, 1.00005f}, 0}, {{1, 1, 1.00005f}, 0},
        {{2, 2, 2}, 1},          {{1, 2, 1}, 2},                      {{-1, -1, 1}, 2},
        {{-1, 1, 1}, 6},         {{-2, -2, -2}, 6},                   {{-0.0f, 1, 1}, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeTransformType(c.scale), c.type) << c.scale.x << " " << c.scale.y << " " << c.scale.z;

    // In world space mirrorings cancel and non-uniform scale wins over uniform.
    ScopedHierarchy h(BuildHierarchy({-1, 0, 1}));
    InitLocalTRS(h.At(0), Vector3f::zero, Quaternionf::identity(), Vector3f(-1, 1, 1));
    InitLocalTRS(h.At(1), Vector3f::zero, Quaternionf::identity(), Vector3f(2, 2, 2));
    InitLocalTRS(h.At(2), Vector3f::zero, Quaternionf::identity(), Vector3f(-1, 1, 1));
    // Slot 1 combines the mirrored root with its own uniform 2 and gives 6.
    EXPECT_EQ(CalculateHierarchyTransformType(h.At(1)), 6u);
    // Slot 2 is mirrored twice, so the mirroring cancels. The result is 2 even though each axis
    // multiplies out to 2.
    EXPECT_EQ(CalculateHierarchyTransformType(h.At(2)), 2u);
}

TEST(TransformHierarchyStorage, ChangeMarksReachTheInterestedSlotsOfTheSubtreeOnly)
{
    // 0 { 1 { 2 }, 3 }
    ScopedHierarchy h(BuildHierarchy({-1, 0, 1, 0}));
    for (int i = 0; i < 4; ++i)
        h->systemInterested[i] = 0b01;
    h->systemInterested[2] = 0b11;

    // Marks 0b11 on slot 1's subtree, which is slots 1 and 2, and each takes only the bits it is
    // interested in: 0b01 for slot 1 and 0b11 for slot 2. Slots 0 and 3 lie outside the subtree.
    OnTransformChangedMask(h.At(1), 0b11);
    EXPECT_EQ(h->systemChanged[0], 0u);
    EXPECT_EQ(h->systemChanged[1], 0b01u);
    EXPECT_EQ(h->systemChanged[2], 0b11u);
    EXPECT_EQ(h->systemChanged[3], 0u);
    EXPECT_EQ(h->combinedSystemChanged, 0b11u);

    OnTransformChangedMaskToSelfAndParents(h.At(3), 0b10);
    // Slot 3 has no interest in 0b10, so nothing is set.
    EXPECT_EQ(h->systemChanged[3], 0u);
    OnTransformChangedMaskToSelfAndParents(h.At(3), 0b01);
    EXPECT_EQ(h->systemChanged[3], 0b01u);
    // The walk also reaches the parent, slot 0.
    EXPECT_EQ(h->systemChanged[0], 0b01u);

    // The has-changed flag ignores interests.
    SetSelfTransformHasChanged_Deprecated(h.At(3), 0b100, true);
    EXPECT_EQ(h->systemChanged[3], 0b101u);
    SetSelfTransformHasChanged_Deprecated(h.At(3), 0b100, false);
    // Clearing removes only the given bit and keeps 0b001.
    EXPECT_EQ(h->systemChanged[3], 0b001u);
}
