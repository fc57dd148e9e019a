/*
 * Tests two dispatchers. The transform change dispatch gives each registered system one bit of a
 * 64-bit mask and keeps per-slot interested and changed masks in every hierarchy block. It queues
 * blocks that hold changes, so systems can collect and clear them. The hierarchy change dispatch
 * calls registered systems with the watched slots that a parent or children change reaches. The
 * fixture reaches both through their global instances, and MarkAll is the usual setup: make every
 * slot interested, mark the root's subtree changed, then queue the block. Each queued block stores
 * its queue position in dispatchIndex, or -1 when unqueued, and ExpectQueueConsistent checks that
 * link.
 */
#include "runtime/transform/TransformChangeDispatch.h"
#include "runtime/transform/TransformHierarchyChangeDispatch.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/transform/tests/TransformTestUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <set>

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
        // Walks the block's thread from slot 0 along nextIndex until -1, so only slots in use are
        // touched.
        for (int slot = 0; slot != -1; slot = h.nextIndex[slot])
            Dispatch().SetSystemInterested(TransformAccess{&h, slot}, system, true);
        // Marking slot 0 with the system's bit reaches its whole subtree, and only the slots
        // interested in that bit take it.
        TransformInternal::OnTransformChangedMask(TransformAccess{&h, 0}, std::uint64_t(1) << system);
        // Queuing comes after the marks, so the block is seen holding changes.
        Dispatch().QueueTransformChangeIfHasChanged(h);
    }

    std::vector<std::pair<const TransformHierarchy*, int>> Collect(TransformChangeSystemHandle system)
    {
        dynamic_array<TransformAccessReadOnly> accesses(kMemTempAlloc);
        Dispatch().GetAndClearChangedTransforms(system, accesses);
        std::vector<std::pair<const TransformHierarchy*, int>> result;
        for (const TransformAccessReadOnly& a : accesses)
            result.emplace_back(a.hierarchy, a.index);
        // Sorted so results compare the same whatever order collection returned them in.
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
// Hierarchy dispatch callback: records one list of slot indices per call, so tests see both how
// calls are split and the slot order.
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
    // The 65th registration logs this error and gets -1, since every bit is taken.
    EXPECT_LOG(kLogTypeError, "Only up to 64 systems are supported in TransformChangeDispatch");
    EXPECT_EQ(Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest), -1);

    // Every one of the 64 bits collects its own changes, the top one included.
    ScopedHierarchy block(BuildHierarchy({-1, 0, 1, 0}));
    for (TransformChangeSystemHandle handle : handles)
        MarkAll(*block, handle);
    for (TransformChangeSystemHandle handle : {63, 0, 31, 32})
    {
        // Four slots per bit on the first collection; the second finds them cleared.
        EXPECT_EQ(Collect(handle).size(), 4u) << handle;
        EXPECT_TRUE(Collect(handle).empty()) << handle;
    }
    // The other 60 bits still hold changes, so this returns true and clears them all, emptying the
    // queue.
    EXPECT_TRUE(Dispatch().CheckAndClearChangedForMultipleSystems(~std::uint64_t(0)));
    EXPECT_TRUE(Dispatch().GetChangedQueue().empty());

    Dispatch().UnregisterSystem(handles[17]);
    // UnregisterSystem resets the caller's handle to -1 through its reference.
    EXPECT_EQ(handles[17], -1);
    // Bit 17 is dropped from the global-position mask, which still holds the other 63 bits.
    EXPECT_EQ(Dispatch().GetChangeMaskForInterest(TransformChangeDispatch::kGlobalPositionInterest),
              ~(std::uint64_t(1) << 17));
    // The freed bit is the next one handed out, now for a different interest.
    EXPECT_EQ(Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalScaleInterest), 17);
    // Only the new registration matches a scale or sibling-order interest.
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
    // Three marks over two blocks queue each block only once.
    EXPECT_EQ(Dispatch().GetChangedQueue().size(), 2u);

    const auto collectedA = Collect(a);
    // a was interested in all 3 + 2 slots.
    EXPECT_EQ(collectedA.size(), 5u);
    EXPECT_TRUE(Collect(a).empty());
    // Only the first block still holds changes (for b), and it is the queue's only entry.
    ASSERT_EQ(Dispatch().GetChangedQueue().size(), 1u);
    EXPECT_EQ(Dispatch().GetChangedQueue()[0], first.hierarchy);
    // A fully cleared block leaves the queue and resets dispatchIndex to -1.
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
    // Returns the number of slots, 2 from the two-slot block, and each slot's mask holds the bits
    // collected for it.
    EXPECT_EQ(Dispatch().GetAndClearChangedTransformsForMultipleSystems(both, accesses, masks), 2u);
    EXPECT_EQ(masks[0], both);
    EXPECT_EQ(masks[1], both);
    // The collection above already cleared both bits.
    EXPECT_FALSE(Dispatch().CheckAndClearChangedForMultipleSystems(both));
}

TEST_F(TransformDispatch, HasChangedBitsAloneDoNotQueue)
{
    TransformChangeSystemHandle hasChanged = Dispatch().RegisterSystem(7);
    // Bits in this mask are set on slots but never queue the block.
    Dispatch().SetHasChangedDeprecatedMask(std::uint64_t(1) << hasChanged);
    ScopedHierarchy h(BuildHierarchy({-1, 0}));
    MarkAll(*h, hasChanged);
    EXPECT_EQ(h->dispatchIndex, -1);
    EXPECT_TRUE(Dispatch().GetChangedQueue().empty());
    // Slot 1 still carries the bit even though nothing was queued.
    EXPECT_EQ(h->systemChanged[1], std::uint64_t(1) << hasChanged);
    // The mask belongs to the global dispatch, so it is cleared before other tests run.
    Dispatch().SetHasChangedDeprecatedMask(0);
}

TEST_F(TransformDispatch, ClearedInterestDropsThePendingChange)
{
    const TransformChangeSystemHandle a = Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest);
    ScopedHierarchy h(BuildHierarchy({-1, 0}));
    MarkAll(*h, a);
    // Dropping interest on slot 1 also drops its pending change, leaving only slot 0 to collect.
    Dispatch().SetSystemInterested(h.At(1), a, false);
    EXPECT_FALSE(TransformChangeDispatch::GetSystemInterested(h.At(1), a));
    EXPECT_EQ(Collect(a), (std::vector<std::pair<const TransformHierarchy*, int>>{{h.hierarchy, 0}}));
}

TEST_F(TransformDispatch, DestroyingAQueuedBlockLeavesTheQueueConsistent)
{
    const TransformChangeSystemHandle a = Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest);
    ScopedHierarchy first(BuildHierarchy({-1}));
    ScopedHierarchy third(BuildHierarchy({-1}));
    // Not scoped, because it is destroyed by hand while still queued.
    TransformHierarchy* second = BuildHierarchy({-1});
    MarkAll(*first, a);
    MarkAll(*second, a);
    MarkAll(*third, a);
    TransformInternal::DestroyTransformHierarchy(second);
    ASSERT_EQ(Dispatch().GetChangedQueue().size(), 2u);
    // third now sits at index 1, after the middle block left the queue.
    EXPECT_EQ(third->dispatchIndex, 1);
    ExpectQueueConsistent();
    // Only first and third are collected; the destroyed block yields nothing.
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
    // The freed handle 5 is reused, now recording for interest 2.
    EXPECT_EQ(HierarchyDispatch().RegisterSystem(2, RecordCall), 5);
    const TransformHierarchyChangeSystemHandle parentSystem = handles[0];
    const TransformHierarchyChangeSystemHandle childrenSystem = 5;

    // A chain of 200 slots: more watched transforms than the stack scratch holds.
    std::vector<int> parents(200);
    for (int i = 0; i < 200; ++i)
        parents[i] = i - 1;
    ScopedHierarchy h(BuildHierarchy(parents));
    // The even slots watch parent changes: 100 of the 200.
    for (int i = 0; i < 200; i += 2)
        TransformHierarchyChangeDispatch::SetSystemInterested(h.At(i), parentSystem, true);
    // Slots 3 and 1, both ancestors of slot 10, watch children changes. They are set out of order,
    // so the order seen below comes from the walk, not the setup.
    TransformHierarchyChangeDispatch::SetSystemInterested(h.At(3), childrenSystem, true);
    TransformHierarchyChangeDispatch::SetSystemInterested(h.At(1), childrenSystem, true);

    // Starting at the root reaches every slot of the chain, and the watched ones arrive in one
    // call in thread order.
    HierarchyDispatch().DispatchSelfAndAllChildren(h.At(0), TransformHierarchyChangeDispatch::kParentChangedInterest);
    ASSERT_EQ(s_Calls.size(), 1u);
    ASSERT_EQ(s_Calls[0].size(), 100u);
    EXPECT_EQ(s_Calls[0].front(), 0);
    EXPECT_EQ(s_Calls[0].back(), 198);

    // A children change reaches only the system registered for it, nearest slot first.
    s_Calls.clear();
    HierarchyDispatch().DispatchSelfAndParents(h.At(10), TransformHierarchyChangeDispatch::kChildrenChangedInterest);
    // The walk goes from slot 10 up through its parents, so 3 comes before 1.
    EXPECT_EQ(s_Calls, (std::vector<std::vector<int>>{{3, 1}}));
    s_Calls.clear();
    // Index -1 names no slot, so no system is called.
    HierarchyDispatch().DispatchSelfAndParents(TransformAccess{h.hierarchy, -1}, 0xF);
    EXPECT_TRUE(s_Calls.empty());

    TransformHierarchyChangeSystemHandle unregistered = childrenSystem;
    HierarchyDispatch().UnregisterSystem(unregistered);
    // With handle 5 unregistered, no system watches children changes.
    HierarchyDispatch().DispatchSelfAndParents(h.At(10), TransformHierarchyChangeDispatch::kChildrenChangedInterest);
    EXPECT_TRUE(s_Calls.empty());
}

namespace
{
// Processor count query for the job queue, so the worker count does not depend on the machine.
int FourProcessors()
{
    return 4;
}

// Shared by every batch callback. The mutex guards the fields RecordBatch updates, since batches
// can run on several workers at once.
struct BatchRecord
{
    std::mutex mutex;
    std::set<std::pair<const TransformHierarchy*, int>> collected;
    std::set<unsigned> jobs;
    unsigned largestBatch = 0;
    int duplicates = 0;
    int completions = 0;
};

void RecordBatch(void* userData, unsigned jobIndex, const TransformAccessReadOnly* accesses, const std::uint64_t*,
                 unsigned count)
{
    BatchRecord& record = *static_cast<BatchRecord*>(userData);
    std::lock_guard<std::mutex> lock(record.mutex);
    record.jobs.insert(jobIndex);
    record.largestBatch = std::max(record.largestBatch, count);
    for (unsigned i = 0; i < count; ++i)
        record.duplicates += !record.collected.insert({accesses[i].hierarchy, accesses[i].index}).second;
}

void CountCompletion(void* userData)
{
    ++static_cast<BatchRecord*>(userData)->completions;
}
} // namespace

// Many queued blocks collected by jobs on three workers, then the rest without a job
// system: every changed slot arrives once, and the queue keeps exactly the blocks that
// still hold changes of the other system.
TEST_F(TransformDispatch, CollectionOverWorkersMatchesTheChangedSlots)
{
    const TransformChangeSystemHandle a = Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest);
    const TransformChangeSystemHandle b = Dispatch().RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest);
    // The fixed seed gives the same block sizes and picks on every run.
    std::mt19937 rng(5);
    std::vector<std::unique_ptr<ScopedHierarchy>> blocks;
    std::set<std::pair<const TransformHierarchy*, int>> expectedA, expectedB;
    for (int k = 0; k < 150; ++k)
    {
        const int size = 1 + static_cast<int>(rng() % 90);
        // Every slot but the root hangs directly under slot 0.
        std::vector<int> parents(size, 0);
        parents[0] = -1;
        blocks.push_back(std::make_unique<ScopedHierarchy>(BuildHierarchy(parents)));
        TransformHierarchy& h = **blocks.back();
        for (int slot = 0; slot < size; ++slot)
        {
            Dispatch().SetSystemInterested(TransformAccess{&h, slot}, a, true);
            Dispatch().SetSystemInterested(TransformAccess{&h, slot}, b, true);
            // Bit 0 of pick marks the slot changed for a, and bit 1 for b: 0 leaves it unchanged,
            // 3 marks both.
            const unsigned pick = rng() % 4;
            if (pick & 1)
                expectedA.insert({&h, slot});
            if (pick & 2)
                expectedB.insert({&h, slot});
            // Sets the change bits directly, whatever the slot's interest.
            TransformInternal::SetSelfTransformHasChanged_Deprecated(
                TransformAccess{&h, slot}, ((pick & 1) ? std::uint64_t(1) << a : 0) | ((pick & 2) ? std::uint64_t(1) << b : 0),
                true);
        }
        Dispatch().QueueTransformChangeIfHasChanged(h);
    }

    // Set before the job queue is created, so the worker count comes from it; it is reset after
    // the queue is destroyed.
    SetJobQueueProcessorCountQuery(FourProcessors);
    CreateJobQueue("Plenx Job System", "Worker Thread", -1);
    BatchRecord record;
    // Collects a's changes in batched jobs: RecordBatch runs once per batch, and CountCompletion
    // runs once at the end.
    Dispatch().GetAndClearChangedAsBatchedJobs_Internal(std::uint64_t(1) << a, RecordBatch, &record, CountCompletion);
    DestroyJobQueue();
    SetJobQueueProcessorCountQuery(nullptr);

    EXPECT_EQ(record.collected, expectedA);
    EXPECT_EQ(record.duplicates, 0);
    EXPECT_EQ(record.completions, 1);
    // No batch exceeds the dispatch's batch size limit.
    EXPECT_LE(record.largestBatch, TransformChangeDispatch::kMaxBatchSize);
    // 2 x 3 workers + 2 jobs.
    EXPECT_EQ(record.jobs.size(), 8u);
    std::set<const TransformHierarchy*> withB;
    for (const auto& entry : expectedB)
        withB.insert(entry.first);
    const dynamic_array<TransformHierarchy*>& queue = Dispatch().GetChangedQueue();
    // Blocks whose changes were only for a left the queue; those with b changes stayed, each once.
    EXPECT_EQ(std::set<const TransformHierarchy*>(queue.begin(), queue.end()), withB);
    EXPECT_EQ(queue.size(), withB.size());
    ExpectQueueConsistent();

    // Without a job system the collection runs as one job on the calling thread.
    BatchRecord serial;
    // The job queue was destroyed above, so this runs on the calling thread as job 0.
    Dispatch().GetAndClearChangedAsBatchedJobs_Internal(std::uint64_t(1) << b, RecordBatch, &serial, CountCompletion);
    EXPECT_EQ(serial.collected, expectedB);
    EXPECT_EQ(serial.jobs, (std::set<unsigned>{0}));
    EXPECT_TRUE(queue.empty());
    // Nothing left: the completion still runs.
    Dispatch().GetAndClearChangedAsBatchedJobs_Internal(std::uint64_t(1) << b, RecordBatch, &serial, CountCompletion);
    // One completion from this empty collection plus one from the serial run before it.
    EXPECT_EQ(serial.completions, 2);
}
