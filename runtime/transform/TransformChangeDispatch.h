#pragma once
// Which transforms moved since a subsystem last looked. Each subsystem registers a change
// system: a bit number 0..63 and the kinds of change (interests) it cares about. Writers
// mark per-slot change bits in the transform hierarchies and queue the hierarchy here;
// each system then collects and clears its changed transforms in one call that fans the
// queued hierarchies out over jobs, while the main thread waits on their fences.
//
// Registration, marking, queueing and the start of a collection run on the main thread.
// The jobs of a collection touch only the hierarchies and queue entries of their range.

#include "runtime/containers/DynamicArray.h"
#include "runtime/transform/TransformHierarchy.h"

#include <cstdint>

namespace profiling
{
class Marker;
}

// Bit number of a change system; -1 when none.
typedef std::int32_t TransformChangeSystemHandle;

class TransformChangeDispatch
{
public:
    enum InterestType : std::uint32_t
    {
        kGlobalPositionInterest = 1,
        kGlobalRotationInterest = 2,
        kGlobalScaleInterest = 4,
        kExplicitChangeInterest = 8,
        kParentChangeInterest = 0x10,
        kSiblingOrderInterest = 0x20,
        kPhysicsAnimationInterest = 0x40,
    };
    static constexpr int kInterestTypeCount = 7;
    static constexpr int kMaxSystems = 64;
    static constexpr std::uint32_t kMaxBatchSize = 32;

    // Called by a collection's jobs with up to 32 entries; changeMasks[i] holds the bits
    // collected for accesses[i]. Runs on a worker thread (or the main thread without workers).
    typedef void (*JobCallback)(void* userData, unsigned jobIndex, const TransformAccessReadOnly* accesses,
                                const std::uint64_t* changeMasks, unsigned count);
    typedef void (*CompletionCallback)(void* userData);

    // The one instance, made by InitializeClass (ordered start-up, order -2).
    static TransformChangeDispatch* gTransformChangeDispatch;
    static void InitializeClass(void* userData = nullptr);
    static void CleanupClass(void* userData = nullptr);

    TransformChangeDispatch();
    ~TransformChangeDispatch();
    TransformChangeDispatch(const TransformChangeDispatch&) = delete;
    TransformChangeDispatch& operator=(const TransformChangeDispatch&) = delete;

    // The lowest free bit, registered for every interest bit set; -1 with an error when all
    // 64 are taken.
    TransformChangeSystemHandle RegisterSystem(std::uint32_t interests);
    // Frees the bit and sets the handle to -1; per-slot bits are left as they are.
    void UnregisterSystem(TransformChangeSystemHandle& handle);
    std::uint64_t GetChangeMaskForInterest(std::uint32_t interests) const;
    std::uint64_t GetRegisteredSystems() const { return m_RegisteredSystems; }

    static bool GetSystemInterested(TransformAccessReadOnly access, TransformChangeSystemHandle handle);
    // Clearing the interest also clears the slot's pending change of that system.
    void SetSystemInterested(TransformAccess access, TransformChangeSystemHandle handle, bool interested);

    void QueueTransformChangeIfHasChanged(TransformHierarchy& hierarchy);
    void QueueTransformChangeIfHasChanged(TransformAccess access) { QueueTransformChangeIfHasChanged(*access.hierarchy); }
    // Takes the hierarchy out of the queue (the last entry fills its place).
    void RemoveTransformHierarchy(TransformHierarchy& hierarchy);
    void InitTransformHierarchyTRSChangedMasks(TransformHierarchy& hierarchy) const;

    std::uint64_t GetHasChangedDeprecatedMask() const { return m_HasChangedDeprecatedMask; }
    void SetHasChangedDeprecatedMask(std::uint64_t mask) { m_HasChangedDeprecatedMask = mask; }
    std::uint64_t GetCombinedSystemChanged() const { return m_CombinedSystemChanged; }
    const dynamic_array<TransformHierarchy*>& GetChangedQueue() const { return m_ChangedQueue; }

    // The collection engine: clears the mask's bits of every queued slot that has them and
    // hands the slots to jobCallback in batches; completionCallback runs on the main
    // thread once all jobs are done (also when there was nothing to collect).
    void GetAndClearChangedAsBatchedJobs_Internal(std::uint64_t systemMask, JobCallback jobCallback, void* userData,
                                                  CompletionCallback completionCallback,
                                                  profiling::Marker* marker = nullptr);

    // The slots changed for one system, their bits cleared. Entries come in no defined order.
    std::size_t GetAndClearChangedTransforms(TransformChangeSystemHandle handle,
                                             dynamic_array<TransformAccessReadOnly>& outAccesses,
                                             profiling::Marker* marker = nullptr);
    // The slots changed for any system of the mask, with the collected bits of each.
    std::size_t GetAndClearChangedTransformsForMultipleSystems(std::uint64_t systemMask,
                                                               dynamic_array<TransformAccessReadOnly>& outAccesses,
                                                               dynamic_array<std::uint64_t>& outChangeMasks,
                                                               profiling::Marker* marker = nullptr);
    // Whether any slot changed for the mask; the bits are cleared.
    bool CheckAndClearChangedForMultipleSystems(std::uint64_t systemMask, profiling::Marker* marker = nullptr);

private:
    std::uint64_t m_CombinedSystemChanged;
    dynamic_array<TransformHierarchy*> m_ChangedQueue;
    std::uint64_t m_InterestMasks[kInterestTypeCount];
    std::uint64_t m_RegisteredSystems;
    std::uint64_t m_HasChangedDeprecatedMask;
};
