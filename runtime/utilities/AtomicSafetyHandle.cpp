/*
 * Hands out version-checked handles backed by nodes from a lock-free pool, and checks accesses
 * through them. Create pops a node, or allocates one when the pool is empty, and copies the node's
 * current word into the handle. Release bumps both words of the node and pushes it back, so
 * earlier copies stop matching. The checks compare a copy's version with the word it points at
 * and, on a mismatch, go through RaiseDeallocated, which calls the registered raiser before
 * throwing.
 */
#include "runtime/utilities/AtomicSafetyHandle.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/AtomicStack.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <atomic>
#include <stdexcept>

// IsSecondaryVersion tells the two words apart by their address modulo 8, which holds only while
// the primary word sits at 0 modulo 8 and the secondary one 4 bytes after it; the node's 16-byte
// alignment carries this to every node.
static_assert(offsetof(AtomicSafetyNode, version0) % 8 == 0, "primary words sit at 0 modulo 8");
static_assert(offsetof(AtomicSafetyNode, version1) == offsetof(AtomicSafetyNode, version0) + 4,
              "the secondary word follows the primary word");

namespace
{
struct AtomicSafetyPoolRecord
{
    AtomicStack* stack;
    MemLabelId label;
};

AtomicSafetyPoolRecord* gUnusedAtomicSafetyPool = nullptr;

const char kReleasedTwiceMessage[] = "The Handle has already been released.";
const char kDeallocatedMessage[] = "The Buffer has been deallocated.";

// Nodes are 16-byte aligned so that, with the static_asserts above, a version word's address tells
// which of the two it is; fresh nodes start at version 0.
AtomicSafetyNode* AllocateNode()
{
    auto* node = static_cast<AtomicSafetyNode*>(PLX_MALLOC_ALIGNED(kMemPoolAlloc, sizeof(AtomicSafetyNode), 16));
    node->node._next = nullptr;
    node->version0 = 0;
    node->version1 = 0;
    return node;
}

void CreatePoolCallback(void*)
{
    AtomicSafetyPool::Create();
}
void DestroyPoolCallback(void*)
{
    AtomicSafetyPool::Destroy();
}

RegisterRuntimeInitializeAndCleanup s_AtomicSafetyPoolRegistration(CreatePoolCallback, DestroyPoolCallback, 0);

std::atomic<AtomicSafetyHandle::ExceptionRaiser> gExceptionRaiser{nullptr};

// If the raiser returns, or none is set, the standard exception still leaves the function, keeping
// it noreturn.
[[noreturn]] void RaiseDeallocated()
{
    if (AtomicSafetyHandle::ExceptionRaiser raiser = gExceptionRaiser.load(std::memory_order_acquire))
        raiser(kDeallocatedMessage);
    throw std::runtime_error(kDeallocatedMessage);
}
} // namespace

namespace AtomicSafetyPool
{
void Create()
{
    if (gUnusedAtomicSafetyPool != nullptr)
        return;
    auto* pool = static_cast<AtomicSafetyPoolRecord*>(PLX_MALLOC(kMemPoolAlloc, sizeof(AtomicSafetyPoolRecord)));
    pool->stack = CreateAtomicStack();
    pool->label = kMemPoolAlloc;
    for (int i = 0; i < kInitialNodeCount; ++i)
        pool->stack->Push(&AllocateNode()->node);
    gUnusedAtomicSafetyPool = pool;
}

void Destroy()
{
    AtomicSafetyPoolRecord* pool = gUnusedAtomicSafetyPool;
    if (pool == nullptr)
        return;
    // Nodes of handles that were never released stay allocated: copies may still read them.
    while (AtomicNode* node = pool->stack->Pop())
        PLX_FREE(pool->label, node);
    DestroyAtomicStack(pool->stack);
    PLX_FREE(kMemPoolAlloc, pool);
    gUnusedAtomicSafetyPool = nullptr;
}

bool Exists()
{
    return gUnusedAtomicSafetyPool != nullptr;
}
} // namespace AtomicSafetyPool

AtomicSafetyNode* AtomicSafetyHandle::GetInternalNode(AtomicSafetyHandle handle)
{
    if (handle.versionNode == nullptr)
        return nullptr;
    const std::size_t offset =
        IsSecondaryVersion(handle) ? offsetof(AtomicSafetyNode, version1) : offsetof(AtomicSafetyNode, version0);
    // Subtracting the word's offset inside the node gives back the node's start; a secondary
    // handle points 4 bytes past the primary word, so the offset of version1 is taken for it.
    return reinterpret_cast<AtomicSafetyNode*>(reinterpret_cast<char*>(handle.versionNode) - offset);
}

AtomicSafetyHandle AtomicSafetyHandle::Create()
{
    AtomicSafetyNode* node = nullptr;
    AssertMsg(gUnusedAtomicSafetyPool != nullptr, "Safety handles are created before the runtime started");
    if (gUnusedAtomicSafetyPool != nullptr)
        node = reinterpret_cast<AtomicSafetyNode*>(gUnusedAtomicSafetyPool->stack->Pop());
    if (node == nullptr)
        node = AllocateNode();
    AtomicSafetyHandle handle;
    handle.versionNode = &node->version0;
    // The handle starts with no access flags, so IsValid holds only while the word equals this
    // copy; for a word of 16, one Release makes it 24, and 24 ^ 16 = 24 exceeds kFlagMask.
    handle.version = node->version0;
    return handle;
}

void AtomicSafetyHandle::Release(AtomicSafetyHandle handle)
{
    if (!IsValid(handle))
    {
        ErrorString(kReleasedTwiceMessage);
        return;
    }
    AtomicSafetyNode* node = GetInternalNode(handle);
    // Bits 0 and 1 are cleared, bit 2 stays.
    node->version0 = (node->version0 + 8) & ~3u;
    node->version1 = (node->version1 + 8) & ~3u;
    if (gUnusedAtomicSafetyPool != nullptr)
        gUnusedAtomicSafetyPool->stack->Push(&node->node);
    // Without a pool the node stays allocated: stale copies must remain readable.
}

void AtomicSafetyHandle::InvalidateAndCreate(AtomicSafetyHandle& handle)
{
    // Checking first keeps an already released handle from logging the released-twice error.
    if (IsValid(handle))
        Release(handle);
    handle = Create();
}

void AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut(AtomicSafetyHandle handle)
{
    if (handle.versionNode == nullptr)
        RaiseDeallocated();
    if ((handle.version & kReadWithoutVersionCheck) != 0)
        return;
    // The handle's own flag bits, apart from the read flag handled above, take part in the
    // comparison, so they must be in the word as well.
    if (handle.version != (*handle.versionNode & ~static_cast<std::uint32_t>(kWriteWithoutVersionCheck)))
        RaiseDeallocated();
}

void AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut(AtomicSafetyHandle handle)
{
    if (handle.versionNode == nullptr)
        RaiseDeallocated();
    if ((handle.version & kWriteWithoutVersionCheck) != 0)
        return;
    if (handle.version != (*handle.versionNode & ~static_cast<std::uint32_t>(kReadWithoutVersionCheck)))
        RaiseDeallocated();
}

void AtomicSafetyHandle::CheckDeallocateAndThrow(AtomicSafetyHandle handle)
{
    if (handle.versionNode == nullptr || (handle.version & kForbidDeallocation) != 0 ||
        handle.version != (*handle.versionNode & ~static_cast<std::uint32_t>(kForbidDeallocation)))
        RaiseDeallocated();
}

void AtomicSafetyHandle::CheckWriteAndBumpSecondaryVersion(AtomicSafetyHandle handle)
{
    CheckWriteAndThrowNoEarlyOut(handle);
    // versionNode[1] is the secondary word only for a primary handle, whose versionNode points at
    // version0.
    handle.versionNode[1] += 8;
}

void AtomicSafetyHandle::UseSecondaryVersion(AtomicSafetyHandle& handle)
{
    AtomicSafetyNode* node = GetInternalNode(handle);
    if (node == nullptr)
        return;
    handle.versionNode = &node->version1;
    // The new version takes the secondary word's version bits and keeps the handle's flag bits 0
    // to 2.
    handle.version = (node->version1 & ~static_cast<std::uint32_t>(kFlagMask)) | (handle.version & kFlagMask);
}

void AtomicSafetyHandle::SetExceptionRaiser(ExceptionRaiser raiser)
{
    gExceptionRaiser.store(raiser, std::memory_order_release);
}
