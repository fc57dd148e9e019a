#pragma once
// The storage of a transform tree: one block per root transform that holds the root and
// every descendant in slots of parallel arrays. Jobs of other subsystems read a
// transform's data through a TransformAccess (block, slot) and never touch the Transform
// object, so every per-slot value a job needs lives here.
//
// The used slots form the thread, a doubly linked list through nextIndex/prevIndex that
// starts at slot 0 (the root) and visits the transforms depth first, a transform before
// the subtrees of its children in sibling order. A subtree is therefore one run of
// deepChildCount slots along the thread, which lets marking, copying and dispatching a
// subtree touch exactly its slots without recursion. The free slots form a second list
// through the same two arrays, starting at firstFree.
//
// Structural changes run on the main thread only. During a change collection jobs write
// systemChanged, combinedSystemChanged and dispatchIndex of the hierarchies of their own
// range while the main thread waits.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/math/Matrix4x4f.h"

#include <cstdint>

class Transform;

// Local position, rotation and scale of one slot, each in a 16-byte lane group. The
// fourth lane of the position and the scale carries nothing.
struct alignas(16) TransformTRS
{
    float t[4];
    float q[4];
    float s[4];
};

struct TransformHierarchy
{
    std::uint32_t capacity;
    std::int32_t firstFree;
    TransformTRS* localTRS;
    std::int32_t* parentIndex;
    std::uint32_t* deepChildCount;
    Transform** transforms; // main thread only
    std::int32_t dispatchIndex; // position in the change dispatch's queue; -1 none, -2 during a collection
    std::uint64_t combinedSystemChanged;
    std::uint64_t trsChangedMasks[3]; // position, rotation and scale interest masks of the dispatch
    std::uint64_t* systemChanged;
    std::uint64_t* systemInterested;
    std::uint32_t* hierarchySystemInterested;
    std::uint32_t* transformType;
    std::int32_t* nextIndex;
    std::int32_t* prevIndex;
    MemLabelId memLabel;
};

enum TRSChangedMaskIndex : int
{
    kPositionChangedMask = 0,
    kRotationChangedMask = 1,
    kScaleChangedMask = 2,
};

// The position, position|rotation and position|rotation|scale masks a write marks with.
inline std::uint64_t GetPositionChangeMask(const TransformHierarchy& h)
{
    return h.trsChangedMasks[kPositionChangedMask];
}
inline std::uint64_t GetRotationChangeMask(const TransformHierarchy& h)
{
    return h.trsChangedMasks[kPositionChangedMask] | h.trsChangedMasks[kRotationChangedMask];
}
inline std::uint64_t GetScaleChangeMask(const TransformHierarchy& h)
{
    return h.trsChangedMasks[kPositionChangedMask] | h.trsChangedMasks[kRotationChangedMask] |
           h.trsChangedMasks[kScaleChangedMask];
}

// A transform's data as jobs see it: the block and the slot.
struct TransformAccess
{
    TransformHierarchy* hierarchy;
    std::int32_t index;

    static TransformAccess Null() { return TransformAccess{nullptr, -1}; }
    bool IsNull() const { return hierarchy == nullptr; }
};

struct TransformAccessReadOnly
{
    const TransformHierarchy* hierarchy;
    std::int32_t index;

    TransformAccessReadOnly() = default;
    constexpr TransformAccessReadOnly(const TransformHierarchy* h, std::int32_t i) : hierarchy(h), index(i) {}
    constexpr TransformAccessReadOnly(const TransformAccess& a) : hierarchy(a.hierarchy), index(a.index) {}
};

inline bool operator==(const TransformAccess& a, const TransformAccess& b)
{
    return a.hierarchy == b.hierarchy && a.index == b.index;
}
inline bool operator==(const TransformAccessReadOnly& a, const TransformAccessReadOnly& b)
{
    return a.hierarchy == b.hierarchy && a.index == b.index;
}
