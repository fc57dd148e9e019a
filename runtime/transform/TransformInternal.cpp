/*
 * Builds and edits the storage of one transform hierarchy: a single aligned allocation holding the
 * header followed by parallel per-slot arrays. Slots are chained through nextIndex/prevIndex,
 * either into threads, where a subtree fills deepChildCount consecutive thread entries starting at
 * its root slot, or into the free list headed by firstFree. The thread helpers only relink indices
 * and leave deepChildCount, parentIndex and the change bits to their callers, so an edit pairs a
 * detach with an insert or a free and then fixes counts with UpdateDeepChildCountUpwards. Copies
 * walk the source thread, and change marking ORs interest-filtered masks into per-slot bits and
 * into combinedSystemChanged.
 */
#include "runtime/transform/TransformInternal.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/transform/TransformChangeDispatch.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace TransformInternal
{
namespace
{
// The mask trick needs a power-of-two alignment: AlignUp(13, 8) = (13 + 7) & ~7 = 16.
std::size_t AlignUp(std::size_t value, std::size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// The block is carved largest element first, so every array starts aligned to its element
// once the header size is rounded to 16.
template <typename T>
T* Carve(char* block, std::size_t& offset, std::uint32_t count)
{
    // The size sum in CreateTransformHierarchy has no padding term, so any padding added here must
    // be zero for the carved arrays to fit the block.
    offset = AlignUp(offset, alignof(T));
    T* array = reinterpret_cast<T*>(block + offset);
    offset += sizeof(T) * count;
    return array;
}

// Copies pose, scale type, subtree size and Transform pointer, but not parentIndex or the thread
// links, which belong to the destination's layout. Clone example: interested 0b101, interestMask
// 0b001, source changed 0b100, extra 0 gives interested 0b001 and changed 0; a move keeps 0b101
// and changed 0b100.
void CopySlot(const TransformHierarchy& src, std::int32_t s, TransformHierarchy& dst, std::int32_t d,
              std::uint64_t interestMask, std::uint64_t extraChanged, std::uint32_t hierarchyInterestMask, bool clone)
{
    dst.localTRS[d] = src.localTRS[s];
    dst.transformType[d] = src.transformType[s];
    dst.deepChildCount[d] = src.deepChildCount[s];
    dst.transforms[d] = src.transforms[s];
    std::uint64_t interested = src.systemInterested[s];
    std::uint32_t hierarchyInterested = src.hierarchySystemInterested[s];
    if (clone)
    {
        interested &= interestMask;
        hierarchyInterested &= hierarchyInterestMask;
    }
    const std::uint64_t changed = interested & (src.systemChanged[s] | extraChanged);
    dst.systemInterested[d] = interested;
    dst.systemChanged[d] = changed;
    dst.hierarchySystemInterested[d] = hierarchyInterested;
    dst.combinedSystemChanged |= changed;
}
} // namespace

// Per slot: one TransformTRS, two 64-bit masks, one pointer and six 32-bit arrays, matching the
// ten Carve calls below.
TransformHierarchy* CreateTransformHierarchy(std::uint32_t capacity, MemLabelId label)
{
    std::size_t size = AlignUp(sizeof(TransformHierarchy), 16);
    size += sizeof(TransformTRS) * capacity;
    size += (sizeof(std::uint64_t) * 2 + sizeof(Transform*)) * capacity;
    size += sizeof(std::int32_t) * 6 * capacity;
    char* block = static_cast<char*>(PLX_MALLOC_ALIGNED(label, size, 16));

    TransformHierarchy* hierarchy = reinterpret_cast<TransformHierarchy*>(block);
    std::size_t offset = AlignUp(sizeof(TransformHierarchy), 16);
    hierarchy->capacity = capacity;
    hierarchy->firstFree = capacity > 0 ? 0 : -1;
    hierarchy->localTRS = Carve<TransformTRS>(block, offset, capacity);
    hierarchy->systemChanged = Carve<std::uint64_t>(block, offset, capacity);
    hierarchy->systemInterested = Carve<std::uint64_t>(block, offset, capacity);
    hierarchy->transforms = Carve<Transform*>(block, offset, capacity);
    hierarchy->parentIndex = Carve<std::int32_t>(block, offset, capacity);
    hierarchy->deepChildCount = Carve<std::uint32_t>(block, offset, capacity);
    hierarchy->hierarchySystemInterested = Carve<std::uint32_t>(block, offset, capacity);
    hierarchy->transformType = Carve<std::uint32_t>(block, offset, capacity);
    hierarchy->nextIndex = Carve<std::int32_t>(block, offset, capacity);
    hierarchy->prevIndex = Carve<std::int32_t>(block, offset, capacity);
    // -1 marks the block as not queued with the change dispatch; DestroyTransformHierarchy tests
    // it.
    hierarchy->dispatchIndex = -1;
    hierarchy->combinedSystemChanged = 0;
    hierarchy->memLabel = label;
    std::memset(hierarchy->trsChangedMasks, 0, sizeof(hierarchy->trsChangedMasks));
    if (TransformChangeDispatch::gTransformChangeDispatch != nullptr)
        TransformChangeDispatch::gTransformChangeDispatch->InitTransformHierarchyTRSChangedMasks(*hierarchy);

    const std::int32_t count = static_cast<std::int32_t>(capacity);
    for (std::int32_t i = 0; i < count; ++i)
    {
        // Capacity 3 gives next 1, 2, -1 and prev -1, 0, 1: the whole block is one free run in
        // index order.
        hierarchy->nextIndex[i] = i + 1 < count ? i + 1 : -1;
        hierarchy->prevIndex[i] = i - 1;
    }
    return hierarchy;
}

void DestroyTransformHierarchy(TransformHierarchy* hierarchy)
{
    if (hierarchy == nullptr)
        return;
    if (hierarchy->dispatchIndex != -1 && TransformChangeDispatch::gTransformChangeDispatch != nullptr)
        TransformChangeDispatch::gTransformChangeDispatch->RemoveTransformHierarchy(*hierarchy);
    PLX_FREE(hierarchy->memLabel, hierarchy);
}

// Only correct while the free list still runs 0, 1, 2, ...: the first count slots are then its
// head, and cutting after slot count-1 leaves them as one thread.
void AllocateTransformThread(TransformHierarchy& hierarchy, std::uint32_t count)
{
    if (count == 0)
        return;
    const std::int32_t last = static_cast<std::int32_t>(count) - 1;
    hierarchy.firstFree = hierarchy.nextIndex[last];
    if (hierarchy.firstFree != -1)
        hierarchy.prevIndex[hierarchy.firstFree] = -1;
    hierarchy.nextIndex[last] = -1;
}

// A first slot with no predecessor is either the free-list head, whose head then moves past the
// run, or the head of an in-use thread, which nothing else points at. The run leaves with both
// outer links at -1, ready to insert or free.
void DetachTransformThread(TransformHierarchy& hierarchy, std::int32_t first, std::int32_t last)
{
    const std::int32_t before = hierarchy.prevIndex[first];
    const std::int32_t after = hierarchy.nextIndex[last];
    if (before != -1)
        hierarchy.nextIndex[before] = after;
    else if (hierarchy.firstFree == first)
        hierarchy.firstFree = after;
    if (after != -1)
        hierarchy.prevIndex[after] = before;
    hierarchy.prevIndex[first] = -1;
    hierarchy.nextIndex[last] = -1;
}

// The run must be detached. Example: thread 3→7, inserting run 5..6 after 3 gives 3→5→6→7 with
// prevIndex[7] = 6.
void InsertTransformThreadAfter(TransformHierarchy& hierarchy, std::int32_t after, std::int32_t first,
                                std::int32_t last)
{
    const std::int32_t next = hierarchy.nextIndex[after];
    hierarchy.nextIndex[after] = first;
    hierarchy.prevIndex[first] = after;
    hierarchy.nextIndex[last] = next;
    if (next != -1)
        hierarchy.prevIndex[next] = last;
}

// Pushes at the head, so the most recently freed slots are the first ones AddTransformSubhierarchy
// reuses; the run's inner links are kept.
void FreeTransformThread(TransformHierarchy& hierarchy, std::int32_t first, std::int32_t last)
{
    hierarchy.nextIndex[last] = hierarchy.firstFree;
    if (hierarchy.firstFree != -1)
        hierarchy.prevIndex[hierarchy.firstFree] = last;
    hierarchy.firstFree = first;
    hierarchy.prevIndex[first] = -1;
}

// Negative deltas work by unsigned wraparound: -3 becomes 2^32 - 3, and 10 plus that wraps to 7.
void UpdateDeepChildCountUpwards(TransformHierarchy& hierarchy, std::int32_t slot, std::int32_t delta)
{
    for (; slot != -1; slot = hierarchy.parentIndex[slot])
        hierarchy.deepChildCount[slot] += static_cast<std::uint32_t>(delta);
}

// deepChildCount includes the slot itself, so count - 1 steps are taken and a leaf returns its own
// slot.
std::int32_t FindLastSubtreeSlot(const TransformHierarchy& hierarchy, std::int32_t slot)
{
    for (std::uint32_t i = 1, n = hierarchy.deepChildCount[slot]; i < n; ++i)
        slot = hierarchy.nextIndex[slot];
    return slot;
}

// The d-th entry of the source thread goes to slot d, so the source root lands in slot 0 and
// thread order is kept.
void CopyTransformSubhierarchy(const TransformHierarchy& src, std::int32_t srcSlot, TransformHierarchy& dst,
                               std::uint64_t interestMask, std::uint64_t extraChanged,
                               std::uint32_t hierarchyInterestMask, bool clone)
{
    const std::uint32_t count = src.deepChildCount[srcSlot];
    AllocateTransformThread(dst, count);
    std::int32_t s = srcSlot;
    for (std::uint32_t d = 0; d < count; ++d, s = src.nextIndex[s])
        CopySlot(src, s, dst, static_cast<std::int32_t>(d), interestMask, extraChanged, hierarchyInterestMask, clone);
}

void AddTransformSubhierarchy(const TransformHierarchy& src, std::int32_t srcSlot, TransformHierarchy& dst,
                              std::int32_t& outFirst, std::int32_t& outLast, std::uint64_t interestMask,
                              std::uint64_t extraChanged, std::uint32_t hierarchyInterestMask, bool clone)
{
    const std::uint32_t count = src.deepChildCount[srcSlot];
    std::int32_t s = srcSlot;
    // Destination slots follow dst's free list rather than index order, and the free list's own
    // nextIndex links become the new thread's links; after count steps d is the first slot not
    // taken.
    std::int32_t d = dst.firstFree;
    std::int32_t last = d;
    outFirst = d;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        CopySlot(src, s, dst, d, interestMask, extraChanged, hierarchyInterestMask, clone);
        last = d;
        s = src.nextIndex[s];
        d = dst.nextIndex[d];
    }
    dst.firstFree = d;
    if (d != -1)
        dst.prevIndex[d] = -1;
    dst.nextIndex[last] = -1;
    dst.prevIndex[outFirst] = -1;
    outLast = last;
}

// The fourth lanes of t and s are kept at 0 for the four-wide loads that read them in the spatial
// math.
void InitLocalTRS(TransformAccess access, const Vector3f& position, const Quaternionf& rotation,
                  const Vector3f& scale)
{
    TransformTRS& trs = access.hierarchy->localTRS[access.index];
    trs.t[0] = position.x;
    trs.t[1] = position.y;
    trs.t[2] = position.z;
    trs.t[3] = 0.0f;
    trs.q[0] = rotation.x;
    trs.q[1] = rotation.y;
    trs.q[2] = rotation.z;
    trs.q[3] = rotation.w;
    trs.s[0] = scale.x;
    trs.s[1] = scale.y;
    trs.s[2] = scale.z;
    trs.s[3] = 0.0f;
    access.hierarchy->transformType[access.index] = ComputeTransformType(scale);
}

// Cases: (-1, 1, 1) has one negative sign and is odd-negative plus non-uniform; (-1, -1, 1) passes
// the sign test but |-1 - 1| = 2 makes it non-uniform; (2, 2, 2) is uniform; (1, 1, 1) is no
// scale. signbit counts -0.0 as negative.
std::uint32_t ComputeTransformType(const Vector3f& scale)
{
    const float kEpsilon = 1e-4f;
    const bool oddNegative = std::signbit(scale.x) ^ std::signbit(scale.y) ^ std::signbit(scale.z);
    if (oddNegative)
        return kNonUniformScaleTransform | kOddNegativeScaleTransform;
    if (std::fabs(scale.x - scale.y) > kEpsilon || std::fabs(scale.y - scale.z) > kEpsilon ||
        std::fabs(scale.z - scale.x) > kEpsilon)
        return kNonUniformScaleTransform;
    if (std::fabs(scale.x - 1.0f) > kEpsilon && std::fabs(scale.y - 1.0f) > kEpsilon &&
        std::fabs(scale.z - 1.0f) > kEpsilon)
        return kUniformScaleTransform;
    return kNoScaleTransform;
}

std::uint32_t CalculateTransformType(TransformAccessReadOnly access)
{
    const float* s = access.hierarchy->localTRS[access.index].s;
    return ComputeTransformType(Vector3f(s[0], s[1], s[2]));
}

void OnScaleChangedCalculateTransformType(TransformAccess access)
{
    access.hierarchy->transformType[access.index] = CalculateTransformType(access);
}

// Two mirrored levels cancel the odd-negative bit through CombineTransformType; uniform is dropped
// once any level is non-uniform.
std::uint32_t CalculateHierarchyTransformType(TransformAccessReadOnly access)
{
    const TransformHierarchy& hierarchy = *access.hierarchy;
    std::uint32_t type = hierarchy.transformType[access.index];
    for (std::int32_t slot = hierarchy.parentIndex[access.index]; slot != -1; slot = hierarchy.parentIndex[slot])
        type = CombineTransformType(type, hierarchy.transformType[slot]);
    if (type & kNonUniformScaleTransform)
        type &= ~static_cast<std::uint32_t>(kUniformScaleTransform);
    return type;
}

void OnTransformChangedMask(TransformAccess access, std::uint64_t mask)
{
    TransformHierarchy& hierarchy = *access.hierarchy;
    std::uint64_t* changed = hierarchy.systemChanged;
    const std::uint64_t* interested = hierarchy.systemInterested;
    const std::int32_t* next = hierarchy.nextIndex;
    std::uint64_t combined = 0;
    std::int32_t slot = access.index;
    const std::uint32_t n = hierarchy.deepChildCount[slot];
    // Threads are mostly laid out in slot order: the subtree is marked run by run, each run
    // of consecutive slots found by one scan of the links and then marked in a loop the
    // compiler can vectorise.
    for (std::uint32_t i = 0; i < n;)
    {
        const std::uint32_t remaining = n - i;
        std::uint32_t run = 1;
        // Thread 4→5→6→9 gives a run over slots 4..6, then slot jumps to next[6] = 9; a run never
        // covers more than the entries still owed.
        while (run < remaining && next[slot + run - 1] == slot + static_cast<std::int32_t>(run))
            ++run;
        for (std::uint32_t k = 0; k < run; ++k)
        {
            const std::uint64_t bits = mask & interested[slot + k];
            changed[slot + k] |= bits;
            combined |= bits;
        }
        i += run;
        slot = next[slot + run - 1];
    }
    hierarchy.combinedSystemChanged |= combined;
}

// Ancestors are marked, siblings and descendants are not.
void OnTransformChangedMaskToSelfAndParents(TransformAccess access, std::uint64_t mask)
{
    TransformHierarchy& hierarchy = *access.hierarchy;
    for (std::int32_t slot = access.index; slot != -1; slot = hierarchy.parentIndex[slot])
    {
        const std::uint64_t bits = mask & hierarchy.systemInterested[slot];
        hierarchy.systemChanged[slot] |= bits;
        hierarchy.combinedSystemChanged |= bits;
    }
}

// Clearing does not touch combinedSystemChanged, so its bits can stay set after every slot bit is
// cleared.
void SetSelfTransformHasChanged_Deprecated(TransformAccess access, std::uint64_t mask, bool set)
{
    TransformHierarchy& hierarchy = *access.hierarchy;
    if (set)
    {
        hierarchy.systemChanged[access.index] |= mask;
        hierarchy.combinedSystemChanged |= mask;
    }
    else
        hierarchy.systemChanged[access.index] &= ~mask;
}
} // namespace TransformInternal
