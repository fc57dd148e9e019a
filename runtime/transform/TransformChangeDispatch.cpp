/*
 * Keeps the registry of change systems as 64-bit masks and the queue of transform hierarchies with
 * pending changes, and collects those changes. Registering gives a system a bit and ORs it into
 * the mask of every interest it names; SetSystemInterested and
 * InitTransformHierarchyTRSChangedMasks copy those masks into a hierarchy.
 * QueueTransformChangeIfHasChanged adds a hierarchy once and records its queue position in
 * dispatchIndex; RemoveTransformHierarchy swap-removes it. A collection splits the queue into
 * ranges and runs BatchJob on each, either as jobs or inline. It then compacts the surviving
 * entries and renumbers their dispatchIndex. The public getters wrap the collection with callbacks
 * that gather into caller arrays sized by an upper bound.
 */
#include "runtime/transform/TransformChangeDispatch.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/jobs/BlockRange.h"
#include "runtime/jobs/JobBatchDispatcher.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/jobs/Jobs.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <atomic>
#include <cstring>
#include <new>

// Null until InitializeClass runs and again after CleanupClass.
TransformChangeDispatch* TransformChangeDispatch::gTransformChangeDispatch = nullptr;

namespace
{
RegisterRuntimeInitializeAndCleanup s_TransformChangeDispatchCallbacks(TransformChangeDispatch::InitializeClass,
                                                                       TransformChangeDispatch::CleanupClass, -2);

// Bit index of each interest bit.
int InterestBitIndex(std::uint32_t interestBit)
{
    return __builtin_ctz(interestBit);
}
} // namespace

void TransformChangeDispatch::InitializeClass(void*)
{
    // Creates the instance only once; a second call keeps the existing one.
    if (gTransformChangeDispatch == nullptr)
        gTransformChangeDispatch = PLX_NEW(TransformChangeDispatch, kMemDefault)();
}

void TransformChangeDispatch::CleanupClass(void*)
{
    PLX_DELETE(gTransformChangeDispatch, kMemDefault);
}

TransformChangeDispatch::TransformChangeDispatch()
    : m_CombinedSystemChanged(0), m_ChangedQueue(kMemDynamicArray), m_RegisteredSystems(0),
      m_HasChangedDeprecatedMask(0)
{
    // Every interest starts with no system in it.
    std::memset(m_InterestMasks, 0, sizeof(m_InterestMasks));
}

TransformChangeDispatch::~TransformChangeDispatch()
{
    // Hierarchies that outlive the dispatch must not point into a freed queue.
    for (TransformHierarchy* hierarchy : m_ChangedQueue)
        hierarchy->dispatchIndex = -1;
}

TransformChangeSystemHandle TransformChangeDispatch::RegisterSystem(std::uint32_t interests)
{
    // With all 64 bits taken, ~m_RegisteredSystems is zero and __builtin_ctzll is undefined on
    // zero, so this check must come before the bit search.
    if (m_RegisteredSystems == ~std::uint64_t(0))
    {
        ErrorString(Format("Only up to %d systems are supported in TransformChangeDispatch", kMaxSystems));
        return -1;
    }
    // Lowest free bit: with systems 0, 1 and 2 registered (0b111), the complement's lowest set bit
    // is 3, so the handle is 3; a bit freed by UnregisterSystem is reused once it is the lowest
    // free one.
    const int bit = __builtin_ctzll(~m_RegisteredSystems);
    const std::uint64_t mask = std::uint64_t(1) << bit;
    m_RegisteredSystems |= mask;
    // Each interest bit i set in interests adds the system to m_InterestMasks[i]; bits at or above
    // kInterestTypeCount are ignored.
    for (int i = 0; i < kInterestTypeCount; ++i)
        if (interests & (1u << i))
            m_InterestMasks[i] |= mask;
    return bit;
}

void TransformChangeDispatch::UnregisterSystem(TransformChangeSystemHandle& handle)
{
    // A handle of -1 does nothing, so a second unregister of the same handle is a no-op.
    if (handle == -1)
        return;
    // Clears the system's bit from every interest mask and from the registry; hierarchies keep
    // their copies in trsChangedMasks until InitTransformHierarchyTRSChangedMasks refreshes them.
    const std::uint64_t mask = ~(std::uint64_t(1) << handle);
    for (std::uint64_t& interestMask : m_InterestMasks)
        interestMask &= mask;
    m_RegisteredSystems &= mask;
    handle = -1;
}

std::uint64_t TransformChangeDispatch::GetChangeMaskForInterest(std::uint32_t interests) const
{
    std::uint64_t mask = 0;
    // Union of the systems interested in any of the given kinds; for kGlobalPositionInterest |
    // kGlobalScaleInterest (5) it ORs m_InterestMasks[0] and m_InterestMasks[2].
    for (int i = 0; i < kInterestTypeCount; ++i)
        if (interests & (1u << i))
            mask |= m_InterestMasks[i];
    return mask;
}

bool TransformChangeDispatch::GetSystemInterested(TransformAccessReadOnly access, TransformChangeSystemHandle handle)
{
    // Tests the handle's bit in the slot's interest mask; the handle must be 0..63, since shifting
    // by -1 or 64 is undefined.
    return (access.hierarchy->systemInterested[access.index] >> handle) & 1;
}

void TransformChangeDispatch::SetSystemInterested(TransformAccess access, TransformChangeSystemHandle handle,
                                                  bool interested)
{
    TransformHierarchy& hierarchy = *access.hierarchy;
    // Refreshes the hierarchy's position, rotation and scale masks from the current registrations
    // before the slot is touched, so later writes mark with up-to-date system bits.
    InitTransformHierarchyTRSChangedMasks(hierarchy);
    const std::uint64_t bit = std::uint64_t(1) << handle;
    if (interested)
        hierarchy.systemInterested[access.index] |= bit;
    else
    {
        // Dropping interest also drops a pending change for that system, so the next collection
        // does not report the slot to it; combinedSystemChanged is left as it is.
        hierarchy.systemInterested[access.index] &= ~bit;
        hierarchy.systemChanged[access.index] &= ~bit;
    }
}

void TransformChangeDispatch::QueueTransformChangeIfHasChanged(TransformHierarchy& hierarchy)
{
    // The global union grows even when the hierarchy is not queued, so a collection can skip early
    // only when no hierarchy holds the mask's bits.
    m_CombinedSystemChanged |= hierarchy.combinedSystemChanged;
    // Queued at most once: -1 means not queued, 0 or more is a queue position, and -2 marks a
    // hierarchy inside a running collection. A hierarchy whose only pending bits lie in the
    // deprecated mask is not queued.
    if (hierarchy.dispatchIndex == -1 && (hierarchy.combinedSystemChanged & ~m_HasChangedDeprecatedMask) != 0)
    {
        // The stored position lets RemoveTransformHierarchy take the entry out in constant time.
        hierarchy.dispatchIndex = static_cast<std::int32_t>(m_ChangedQueue.size());
        m_ChangedQueue.push_back(&hierarchy);
    }
}

void TransformChangeDispatch::RemoveTransformHierarchy(TransformHierarchy& hierarchy)
{
    const std::int32_t index = hierarchy.dispatchIndex;
    // A negative index means the hierarchy is not queued, so removing it twice is a no-op.
    if (index < 0)
        return;
    // Swap-remove: the last entry moves into the freed position and takes its index. If the
    // hierarchy is itself the last entry, it is written onto itself and popped, and it is still
    // reset to -1 at the end.
    TransformHierarchy* last = m_ChangedQueue.back();
    m_ChangedQueue[index] = last;
    last->dispatchIndex = index;
    m_ChangedQueue.pop_back();
    hierarchy.dispatchIndex = -1;
}

void TransformChangeDispatch::InitTransformHierarchyTRSChangedMasks(TransformHierarchy& hierarchy) const
{
    // Each entry is the set of systems interested in that global component; GetRotationChangeMask
    // and GetScaleChangeMask OR them together.
    hierarchy.trsChangedMasks[kPositionChangedMask] = m_InterestMasks[InterestBitIndex(kGlobalPositionInterest)];
    hierarchy.trsChangedMasks[kRotationChangedMask] = m_InterestMasks[InterestBitIndex(kGlobalRotationInterest)];
    hierarchy.trsChangedMasks[kScaleChangedMask] = m_InterestMasks[InterestBitIndex(kGlobalScaleInterest)];
}

// ---- Collection ---------------------------------------------------------------------

namespace
{
// Upper bound on the ranges one collection splits the queue into; sizes the ranges and fences
// arrays.
constexpr int kMaxCollectionJobs = 16;

// What every job of one collection shares; allocated together with the per-job records.
struct CollectionJobData
{
    profiling::Marker* marker;
    // Bits that every job of this collection collects and clears.
    std::uint64_t systemMask;
    // Storage of m_ChangedQueue; each job rewrites only the entries of its own range.
    TransformHierarchy** queue;
    // On entry, each job's queue range; each job then shrinks rangeSize to the number of
    // hierarchies it kept at the front of the range.
    BlockRange ranges[kMaxCollectionJobs];
    int jobCount;
    // Filled when the jobs are scheduled and waited on by the main thread; unused when collecting
    // inline.
    JobFence fences[kMaxCollectionJobs];
    void* userData;
    TransformChangeDispatch::JobCallback jobCallback;
    TransformChangeDispatch::CompletionCallback completionCallback;
    // Copied from the dispatch at the start, so jobs never read the dispatch object.
    std::uint64_t hasChangedDeprecatedMask;
};

struct BatchJobDataSingle
{
    // Each job receives a pointer to its own record, which names its index into ranges and fences.
    CollectionJobData* shared;
    int jobIndex;
};

// Collects the changes of one range of the queue. Hierarchies that keep changes for other
// systems move to the front of the range, whose size becomes their number. A job touches
// only the hierarchies and queue entries of its range.
void BatchJob(void* userData)
{
    const BatchJobDataSingle& job = *static_cast<BatchJobDataSingle*>(userData);
    CollectionJobData& shared = *job.shared;
    BlockRange& range = shared.ranges[job.jobIndex];
    const std::uint64_t systemMask = shared.systemMask;
    const std::uint64_t hasChangedMask = shared.hasChangedDeprecatedMask;
    const unsigned jobIndex = static_cast<unsigned>(job.jobIndex);
    // Batch buffers on the job's stack, filled up to kMaxBatchSize (32), flushed to jobCallback
    // and then reused.
    TransformAccessReadOnly accesses[TransformChangeDispatch::kMaxBatchSize];
    std::uint64_t masks[TransformChangeDispatch::kMaxBatchSize];
    unsigned batchCount = 0;
    std::uint64_t kept = 0;
    for (std::uint64_t i = range.startIndex, end = range.startIndex + range.rangeSize; i < end; ++i)
    {
        TransformHierarchy* hierarchy = shared.queue[i];
        // Bits in the deprecated mask are ignored both for collecting and for deciding whether to
        // keep the hierarchy.
        std::uint64_t relevant = hierarchy->combinedSystemChanged & ~hasChangedMask;
        // Hierarchies without any bit of the mask are not walked, but they may still be kept for
        // other systems.
        if (relevant & systemMask)
        {
            std::uint64_t* systemChanged = hierarchy->systemChanged;
            const std::int32_t* nextIndex = hierarchy->nextIndex;
            // Walks the thread from the root at slot 0 until nextIndex yields -1, visiting each
            // used slot once.
            for (std::int32_t slot = 0; slot != -1;)
            {
                const std::uint64_t collected = systemChanged[slot] & systemMask;
                if (collected != 0)
                {
                    // Clears only the collected bits and leaves other systems' pending changes on
                    // the slot.
                    systemChanged[slot] &= ~collected;
                    accesses[batchCount] = TransformAccessReadOnly(hierarchy, slot);
                    masks[batchCount] = collected;
                    // A full batch is flushed at once: 70 changed slots reach the callback as 32,
                    // 32 and, after the loop, 6.
                    if (++batchCount == TransformChangeDispatch::kMaxBatchSize)
                    {
                        shared.jobCallback(shared.userData, jobIndex, accesses, masks, batchCount);
                        batchCount = 0;
                    }
                }
                // Threads are mostly laid out in slot order: predicting the following slot
                // takes the link load off the loop's critical path.
                const std::int32_t following = nextIndex[slot];
                if (__builtin_expect(following == slot + 1, 1))
                    ++slot;
                else
                    slot = following;
            }
            // The collected systems no longer have pending changes in this hierarchy.
            relevant &= ~systemMask;
            hierarchy->combinedSystemChanged = relevant;
        }
        if (relevant != 0)
        {
            // -2 stops QueueTransformChangeIfHasChanged from queuing the hierarchy again while the
            // collection runs; the main thread later overwrites it with the final position.
            hierarchy->dispatchIndex = -2;
            // Compacts in place within the range; kept never exceeds i - startIndex, so no entry
            // is overwritten before it has been read.
            shared.queue[range.startIndex + kept++] = hierarchy;
        }
        else
            hierarchy->dispatchIndex = -1;
    }
    if (batchCount != 0)
        shared.jobCallback(shared.userData, jobIndex, accesses, masks, batchCount);
    // Tells the main thread how many entries at the front of the range survive.
    range.rangeSize = kept;
}
} // namespace

void TransformChangeDispatch::GetAndClearChangedAsBatchedJobs_Internal(std::uint64_t systemMask,
                                                                       JobCallback jobCallback, void* userData,
                                                                       CompletionCallback completionCallback,
                                                                       profiling::Marker* marker)
{
    // Nothing to collect: the completion callback still runs, so on both paths a non-null
    // completionCallback is called once.
    if ((systemMask & m_CombinedSystemChanged) == 0 || m_ChangedQueue.empty())
    {
        if (completionCallback != nullptr)
            completionCallback(userData);
        return;
    }

    const int queued = static_cast<int>(m_ChangedQueue.size());
    BlockRange ranges[kMaxCollectionJobs];
    // Splits the queued entries into ranges with at least one index per job; jobCount is the
    // number of ranges made.
    const int jobCount = ConfigureBlockRangesWithMinIndicesPerJob(ranges, queued, 1);

    // One block for the shared record and the per-job records.
    const std::size_t sharedSize = (sizeof(CollectionJobData) + 15) & ~std::size_t(15);
    void* block = PLX_MALLOC_ALIGNED(kMemTempJobAlloc, sharedSize + sizeof(BatchJobDataSingle) * jobCount, 16);
    CollectionJobData* shared = new (block) CollectionJobData();
    BatchJobDataSingle* jobs = reinterpret_cast<BatchJobDataSingle*>(static_cast<char*>(block) + sharedSize);
    shared->marker = marker;
    shared->systemMask = systemMask;
    // Jobs write through this pointer, so m_ChangedQueue must not be resized until every job is
    // done.
    shared->queue = m_ChangedQueue.data();
    for (int i = 0; i < jobCount; ++i)
    {
        shared->ranges[i] = ranges[i];
        jobs[i] = BatchJobDataSingle{shared, i};
    }
    shared->jobCount = jobCount;
    shared->userData = userData;
    shared->jobCallback = jobCallback;
    shared->completionCallback = completionCallback;
    shared->hasChangedDeprecatedMask = m_HasChangedDeprecatedMask;

    if (GetJobQueue() == nullptr)
    {
        // Without a job system the ranges are collected here, one after the other.
        m_CombinedSystemChanged &= ~systemMask;
        for (int i = 0; i < jobCount; ++i)
            BatchJob(&jobs[i]);
    }
    else
    {
        {
            // Scoped so that the dispatcher is gone before the main thread waits on the fences.
            JobBatchDispatcher dispatcher(kNormalJobPriority, JobBatchDispatcher::kUnlimitedJobs);
            const JobFence noDependency;
            for (int i = 0; i < jobCount; ++i)
                dispatcher.ScheduleJobDependsInternal(shared->fences[i], BatchJob, &jobs[i], noDependency);
            dispatcher.KickJobs();
        }
        // Cleared while the jobs run; they never read m_CombinedSystemChanged, only each
        // hierarchy's own bits.
        m_CombinedSystemChanged &= ~systemMask;
        // Waits on every job, last scheduled first; the compaction below needs the final size of
        // every range.
        for (int i = jobCount; i-- > 0;)
            CompleteFenceInternal(shared->fences[i]);
    }

    // Close the gaps between the ranges' kept entries with the last kept entries of the
    // later ranges.
    TransformHierarchy** queue = m_ChangedQueue.data();
    // Each range's kept entries sit at its front. The gap up to the next range's start is filled
    // until it closes or no later entry is left.
    for (int r = 0; r + 1 < jobCount; ++r)
    {
        BlockRange& range = shared->ranges[r];
        while (range.startIndex + range.rangeSize < shared->ranges[r + 1].startIndex)
        {
            const std::int32_t last = BlockRangeInternal::PopLastNodeIndex(shared->ranges, jobCount, r);
            if (last < 0)
                break;
            queue[range.startIndex + range.rangeSize] = queue[last];
            ++range.rangeSize;
        }
    }
    // Trims the queue to the entries that were kept.
    m_ChangedQueue.resize_uninitialized(BlockRangeInternal::GetSizeFromLastBlockRange(shared->ranges, jobCount));
    // Renumbers every entry, which replaces the -2 marks and the positions changed by compaction.
    for (std::size_t i = 0; i < m_ChangedQueue.size(); ++i)
        m_ChangedQueue[i]->dispatchIndex = static_cast<std::int32_t>(i);

    // Runs after compaction, so the callback sees the final queue.
    if (completionCallback != nullptr)
        completionCallback(userData);
    // Destroys the shared record before freeing the block it was placed into.
    shared->~CollectionJobData();
    PLX_FREE(kMemTempJobAlloc, block);
}

namespace
{
// The shared total lives on a cache line of its own, so that the jobs' atomic adds do not
// evict the output pointers every job reads.
struct GatherData
{
    GatherData(TransformAccessReadOnly* outAccesses, std::uint64_t* outChangeMasks)
        : accesses(outAccesses), changeMasks(outChangeMasks)
    {
    }
    TransformAccessReadOnly* accesses;
    std::uint64_t* changeMasks;
    // Slots claimed so far: each callback reserves a run with one fetch_add and then copies into
    // it without a lock.
    alignas(64) std::atomic<std::size_t> total{0};
    char padding[64 - sizeof(std::atomic<std::size_t>)];
};

void GetAndClearChangedTransformsJob(void* userData, unsigned, const TransformAccessReadOnly* accesses,
                                     const std::uint64_t*, unsigned count)
{
    GatherData& data = *static_cast<GatherData*>(userData);
    // Relaxed ordering is enough for the reservation, because the main thread reads total only
    // after the collection has waited on every job.
    const std::size_t at = data.total.fetch_add(count, std::memory_order_relaxed);
    // The run [at, at + count) belongs to this call alone; it stays in bounds because the array
    // was sized by UpperBoundOfChanged.
    std::memcpy(static_cast<void*>(data.accesses + at), accesses, count * sizeof(TransformAccessReadOnly));
}

void GetAndClearChangedTransformsForMultilpleSystemsJob(void* userData, unsigned,
                                                        const TransformAccessReadOnly* accesses,
                                                        const std::uint64_t* changeMasks, unsigned count)
{
    GatherData& data = *static_cast<GatherData*>(userData);
    const std::size_t at = data.total.fetch_add(count, std::memory_order_relaxed);
    std::memcpy(static_cast<void*>(data.accesses + at), accesses, count * sizeof(TransformAccessReadOnly));
    std::memcpy(data.changeMasks + at, changeMasks, count * sizeof(std::uint64_t));
}

void CheckAndClearChangedJob(void* userData, unsigned, const TransformAccessReadOnly*, const std::uint64_t*, unsigned)
{
    // Counts batches, not slots; the caller only tests whether the total is nonzero.
    static_cast<GatherData*>(userData)->total.fetch_add(1, std::memory_order_relaxed);
}

std::size_t UpperBoundOfChanged(const dynamic_array<TransformHierarchy*>& queue, std::uint64_t systemMask)
{
    std::size_t bound = 0;
    for (const TransformHierarchy* hierarchy : queue)
        if (hierarchy->combinedSystemChanged & systemMask)
            bound += hierarchy->deepChildCount[0];
    return bound;
}
} // namespace

std::size_t TransformChangeDispatch::GetAndClearChangedTransforms(TransformChangeSystemHandle handle,
                                                                  dynamic_array<TransformAccessReadOnly>& outAccesses,
                                                                  profiling::Marker* marker)
{
    // Without a system the result is empty and nothing is collected.
    if (handle < 0)
    {
        outAccesses.resize_uninitialized(0);
        return 0;
    }
    const std::uint64_t systemMask = std::uint64_t(1) << handle;
    // Sized to the bound before the jobs run, because the jobs write into it and cannot grow it.
    outAccesses.resize_uninitialized(UpperBoundOfChanged(m_ChangedQueue, systemMask));
    GatherData data(outAccesses.data(), nullptr);
    GetAndClearChangedAsBatchedJobs_Internal(systemMask, GetAndClearChangedTransformsJob, &data, nullptr, marker);
    const std::size_t total = data.total.load(std::memory_order_relaxed);
    // Shrinks the array to the slots actually reported.
    outAccesses.resize_uninitialized(total);
    return total;
}

std::size_t TransformChangeDispatch::GetAndClearChangedTransformsForMultipleSystems(
    std::uint64_t systemMask, dynamic_array<TransformAccessReadOnly>& outAccesses,
    dynamic_array<std::uint64_t>& outChangeMasks, profiling::Marker* marker)
{
    const std::size_t bound = UpperBoundOfChanged(m_ChangedQueue, systemMask);
    outAccesses.resize_uninitialized(bound);
    outChangeMasks.resize_uninitialized(bound);
    GatherData data(outAccesses.data(), outChangeMasks.data());
    GetAndClearChangedAsBatchedJobs_Internal(systemMask, GetAndClearChangedTransformsForMultilpleSystemsJob, &data,
                                             nullptr, marker);
    const std::size_t total = data.total.load(std::memory_order_relaxed);
    outAccesses.resize_uninitialized(total);
    outChangeMasks.resize_uninitialized(total);
    return total;
}

bool TransformChangeDispatch::CheckAndClearChangedForMultipleSystems(std::uint64_t systemMask,
                                                                     profiling::Marker* marker)
{
    // With no output arrays, CheckAndClearChangedJob only counts.
    GatherData data(nullptr, nullptr);
    GetAndClearChangedAsBatchedJobs_Internal(systemMask, CheckAndClearChangedJob, &data, nullptr, marker);
    return data.total.load(std::memory_order_relaxed) != 0;
}
