/*
 * Tells registered systems about structural changes of transforms without queuing anything:
 * callbacks run during the dispatch call itself. Each system owns a slot with an interest mask and
 * a callback. Each transform slot carries a 32-bit mask of the systems that want to hear about it.
 * DispatchSelfAndParents picks the slots along the parent chain, and DispatchSelfAndAllChildren
 * picks those along the subtree's run of the thread. Dispatch then calls each matching system's
 * callback once with the interested slots among them.
 */
#include "runtime/transform/TransformHierarchyChangeDispatch.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

TransformHierarchyChangeDispatch* TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch = nullptr;

namespace
{
RegisterRuntimeInitializeAndCleanup s_TransformHierarchyChangeDispatchCallbacks(
    TransformHierarchyChangeDispatch::InitializeClass, TransformHierarchyChangeDispatch::CleanupClass, -2);

// Candidate lists up to this size live on the stack.
constexpr std::size_t kMaxStackScratchBytes = 2000;
} // namespace

void TransformHierarchyChangeDispatch::InitializeClass(void*)
{
    if (gTransformHierarchyChangeDispatch == nullptr)
        gTransformHierarchyChangeDispatch = PLX_NEW(TransformHierarchyChangeDispatch, kMemDefault)();
}

void TransformHierarchyChangeDispatch::CleanupClass(void*)
{
    PLX_DELETE(gTransformHierarchyChangeDispatch, kMemDefault);
}

TransformHierarchyChangeDispatch::TransformHierarchyChangeDispatch() : m_RegisteredSystems(0), m_Systems{}
{
}

TransformHierarchyChangeSystemHandle TransformHierarchyChangeDispatch::RegisterSystem(std::uint32_t interests,
                                                                                     Callback callback)
{
    // A slot counts as free while its interests are 0, so a system must register with nonzero
    // interests to keep its slot; the first free slot is taken.
    for (int i = 0; i < kMaxSystems; ++i)
    {
        if (m_Systems[i].interests != 0)
            continue;
        m_Systems[i].interests = interests;
        m_Systems[i].callback = callback;
        m_RegisteredSystems |= 1u << i;
        return i;
    }
    ErrorString("TransformHierarchyChangeDispatch only supports up to 31 systems");
    return -1;
}

void TransformHierarchyChangeDispatch::UnregisterSystem(TransformHierarchyChangeSystemHandle& handle)
{
    if (handle == -1)
        return;
    // Frees the slot for reuse; the per-transform interest bits for this handle stay set.
    m_RegisteredSystems &= ~(1u << handle);
    m_Systems[handle].interests = 0;
    m_Systems[handle].callback = nullptr;
    handle = -1;
}

void TransformHierarchyChangeDispatch::SetSystemInterested(TransformAccess access,
                                                           TransformHierarchyChangeSystemHandle handle,
                                                           bool interested)
{
    // The handle must be below 32 for the shift into the 32-bit per-slot mask.
    std::uint32_t& bits = access.hierarchy->hierarchySystemInterested[access.index];
    if (interested)
        bits |= 1u << handle;
    else
        bits &= ~(1u << handle);
}

bool TransformHierarchyChangeDispatch::GetSystemInterested(TransformAccessReadOnly access,
                                                           TransformHierarchyChangeSystemHandle handle)
{
    return (access.hierarchy->hierarchySystemInterested[access.index] >> handle) & 1;
}

template <typename NextSlot>
void TransformHierarchyChangeDispatch::Dispatch(TransformAccess access, std::uint32_t count, std::uint32_t interests,
                                                NextSlot next) const
{
    alignas(16) char stackScratch[kMaxStackScratchBytes];
    const std::size_t bytes = sizeof(TransformAccess) * count;
    // The list goes on the heap when the entries plus alignment slack reach 2000 bytes; otherwise
    // it uses the stack buffer. The same buffer serves each system in turn.
    const bool onHeap = bytes + alignof(TransformAccess) >= kMaxStackScratchBytes;
    TransformAccess* scratch = onHeap ? static_cast<TransformAccess*>(PLX_MALLOC(kMemTempAlloc, bytes))
                                      : reinterpret_cast<TransformAccess*>(stackScratch);

    const TransformHierarchy& hierarchy = *access.hierarchy;
    for (int i = 0; i < kMaxSystems; ++i)
    {
        if ((m_Systems[i].interests & interests) == 0)
            continue;
        const std::uint32_t bit = 1u << i;
        unsigned found = 0;
        std::int32_t slot = access.index;
        // Visits count slots starting at access.index; next also runs once after the last slot,
        // and that result is unused.
        for (std::uint32_t k = 0; k < count; ++k, slot = next(slot))
            if (hierarchy.hierarchySystemInterested[slot] & bit)
                scratch[found++] = TransformAccess{access.hierarchy, slot};
        // Systems with no interested slot in the walked slots get no call.
        if (found != 0)
            m_Systems[i].callback(scratch, found);
    }

    if (onHeap)
        PLX_FREE(kMemTempAlloc, scratch);
}

void TransformHierarchyChangeDispatch::DispatchSelfAndParents(TransformAccess access, std::uint32_t interests) const
{
    // An index of -1 means there is nothing to dispatch.
    if (access.index == -1)
        return;
    const TransformHierarchy& hierarchy = *access.hierarchy;
    std::uint32_t count = 0;
    // Counts the slot and its ancestors up to the root, whose parent is -1; a slot two levels
    // below the root gives 3.
    for (std::int32_t slot = access.index; slot != -1; slot = hierarchy.parentIndex[slot])
        ++count;
    Dispatch(access, count, interests, [&hierarchy](std::int32_t slot) { return hierarchy.parentIndex[slot]; });
}

void TransformHierarchyChangeDispatch::DispatchSelfAndAllChildren(TransformAccess access,
                                                                  std::uint32_t interests) const
{
    const TransformHierarchy& hierarchy = *access.hierarchy;
    // The subtree is deepChildCount[index] consecutive slots along the thread, starting at the
    // slot itself, so following nextIndex visits exactly those slots.
    Dispatch(access, hierarchy.deepChildCount[access.index], interests,
             [&hierarchy](std::int32_t slot) { return hierarchy.nextIndex[slot]; });
}
