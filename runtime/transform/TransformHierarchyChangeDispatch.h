#pragma once
// Structural changes of transform trees, told synchronously to the subsystems that cache
// facts depending on them (which block a transform lives in, its children, its
// ancestors, whether it is about to go away). A system registers a callback with the kinds
// of change it cares about and marks the transforms it watches in their slots; each
// structural change then calls it, before the changing operation goes on, with its
// watched transforms among those affected. Main thread only; a callback must not change
// the hierarchy it is called for.

#include "runtime/transform/TransformHierarchy.h"

#include <cstdint>

// Entry number 0..30 of a hierarchy-change system; -1 when none.
typedef std::int32_t TransformHierarchyChangeSystemHandle;

class TransformHierarchyChangeDispatch
{
public:
    enum InterestType : std::uint32_t
    {
        kHierarchyMovedInterest = 1,
        kChildrenChangedInterest = 2,
        kParentChangedInterest = 4,
        kWillBeDestroyedInterest = 8,
    };
    static constexpr int kMaxSystems = 31;

    typedef void (*Callback)(const TransformAccess* accesses, unsigned count);

    // The one instance, made by InitializeClass (ordered start-up, order -2).
    static TransformHierarchyChangeDispatch* gTransformHierarchyChangeDispatch;
    static void InitializeClass(void* userData = nullptr);
    static void CleanupClass(void* userData = nullptr);

    TransformHierarchyChangeDispatch();

    // The first free entry; -1 with an error when all 31 are taken.
    TransformHierarchyChangeSystemHandle RegisterSystem(std::uint32_t interests, Callback callback);
    // Frees the entry and sets the handle to -1; per-slot bits are left as they are.
    void UnregisterSystem(TransformHierarchyChangeSystemHandle& handle);

    static void SetSystemInterested(TransformAccess access, TransformHierarchyChangeSystemHandle handle,
                                    bool interested);
    static bool GetSystemInterested(TransformAccessReadOnly access, TransformHierarchyChangeSystemHandle handle);

    // The watched transforms from the slot up to the root, nearest first; nothing for slot -1.
    void DispatchSelfAndParents(TransformAccess access, std::uint32_t interests) const;
    // The watched transforms of the slot's subtree, in thread order.
    void DispatchSelfAndAllChildren(TransformAccess access, std::uint32_t interests) const;

private:
    struct SystemEntry
    {
        std::uint32_t interests;
        Callback callback;
    };

    template <typename NextSlot>
    void Dispatch(TransformAccess access, std::uint32_t count, std::uint32_t interests, NextSlot next) const;

    std::uint32_t m_RegisteredSystems;
    SystemEntry m_Systems[kMaxSystems];
};
