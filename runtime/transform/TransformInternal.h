#pragma once
// Operations on transform hierarchy blocks: creation and destruction, the thread and free
// lists, subtree sizes, copying subtrees between blocks, change marking and the scale
// classification. They keep no invariant beyond what each one states: the structural
// operations of Transform combine them so that every invariant of TransformHierarchy
// holds again when they return. Main thread only, except the read-only helpers.

#include "runtime/transform/TransformHierarchy.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/math/Vector3f.h"

#include <cstdint>

namespace TransformInternal
{
// A block of capacity slots, all free (slot i links to i + 1), not queued, no changes, the
// dispatch's current position, rotation and scale masks. Per-slot data is not initialised.
TransformHierarchy* CreateTransformHierarchy(std::uint32_t capacity, MemLabelId label);
// Leaves the change dispatch's queue when queued, then frees the block; null does nothing.
void DestroyTransformHierarchy(TransformHierarchy* hierarchy);

// On a fresh block: takes slots 0..count-1 off the free list as one run.
void AllocateTransformThread(TransformHierarchy& hierarchy, std::uint32_t count);
// Unlinks the run first..last from the list it is in, joining its neighbours.
void DetachTransformThread(TransformHierarchy& hierarchy, std::int32_t first, std::int32_t last);
// Links the detached run first..last right after slot after.
void InsertTransformThreadAfter(TransformHierarchy& hierarchy, std::int32_t after, std::int32_t first,
                                std::int32_t last);
// Pushes the detached run first..last on the free list.
void FreeTransformThread(TransformHierarchy& hierarchy, std::int32_t first, std::int32_t last);
// Adds delta to deepChildCount of the slot and every ancestor; nothing for -1.
void UpdateDeepChildCountUpwards(TransformHierarchy& hierarchy, std::int32_t slot, std::int32_t delta);
// The slot that ends the subtree run of slot (walks the thread).
std::int32_t FindLastSubtreeSlot(const TransformHierarchy& hierarchy, std::int32_t slot);

// Copies the subtree of srcSlot into slots 0..n-1 of the fresh dst, in thread order.
// clone false (move): interests copied, changed = interested & (source changed | extra).
// clone true: interested = source & interestMask, changed = that & (source changed | extra),
// hierarchy interest = source & hierarchyInterestMask. parentIndex is left to the caller.
void CopyTransformSubhierarchy(const TransformHierarchy& src, std::int32_t srcSlot, TransformHierarchy& dst,
                               std::uint64_t interestMask, std::uint64_t extraChanged,
                               std::uint32_t hierarchyInterestMask, bool clone);
// The same copy into n slots taken from the head of dst's free list, which the caller
// guarantees to hold n slots; the taken run is cut off the free list. Returns its ends.
void AddTransformSubhierarchy(const TransformHierarchy& src, std::int32_t srcSlot, TransformHierarchy& dst,
                              std::int32_t& outFirst, std::int32_t& outLast, std::uint64_t interestMask,
                              std::uint64_t extraChanged, std::uint32_t hierarchyInterestMask, bool clone);

// Stores the pose and the classification of its scale.
void InitLocalTRS(TransformAccess access, const Vector3f& position, const Quaternionf& rotation,
                  const Vector3f& scale);
// Classification of a local scale: 0 none, 1 uniform, 2 non-uniform, 6 odd-negative.
std::uint32_t ComputeTransformType(const Vector3f& scale);
std::uint32_t CalculateTransformType(TransformAccessReadOnly access);
// Stores the classification of the slot's current scale.
void OnScaleChangedCalculateTransformType(TransformAccess access);
// Folds one ancestor's type into an accumulated type (mirrorings cancel, the rest
// accumulates).
inline std::uint32_t CombineTransformType(std::uint32_t a, std::uint32_t b)
{
    return ((a | b) & ~4u) | ((a ^ b) & 4u);
}
// The slot's type in world space.
std::uint32_t CalculateHierarchyTransformType(TransformAccessReadOnly access);

// The one way changes enter a hierarchy: mask & interested is ORed into systemChanged of
// every slot of the subtree and into combinedSystemChanged. Does not queue.
void OnTransformChangedMask(TransformAccess access, std::uint64_t mask);
// The same for the slot and its ancestors.
void OnTransformChangedMaskToSelfAndParents(TransformAccess access, std::uint64_t mask);
// set: mask ORed into the slot's systemChanged and combinedSystemChanged, without the
// interest filter; clear: the mask's bits leave the slot's systemChanged.
void SetSelfTransformHasChanged_Deprecated(TransformAccess access, std::uint64_t mask, bool set);
} // namespace TransformInternal
