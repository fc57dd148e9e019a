/*
 * Implements the lock-free block recycler and its process-wide instance, which the runtime's
 * initialize and clean-up callbacks registered here create and delete. Alloc pops a standard-size
 * block from the free stack and moves the emptied node to the spare stack. Free does the reverse,
 * taking a spare node and making a new one only when none is left. Any other size goes straight to
 * the heap under its own label, so Free must be given the size that was passed to Alloc.
 */
#include "runtime/gfxdevice/threaded/ClientWorkerBlockAllocator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/threads/AtomicStack.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <new>

namespace
{
ClientWorkerBlockAllocator* g_BlockAllocator = nullptr;

AtomicNode* NewNode()
{
    void* memory = PLX_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 16);
    // Only the first data slot is ever used, to carry a block; a new node starts with every slot
    // null.
    return new (memory) AtomicNode{nullptr, {nullptr, nullptr, nullptr}};
}

void BlockAllocatorInitialize(void*)
{
    g_BlockAllocator = PLX_NEW(ClientWorkerBlockAllocator, kMemThread)(ClientWorkerBlockAllocator::kDefaultBlockSize);
}

void BlockAllocatorCleanup(void*)
{
    PLX_DELETE(g_BlockAllocator, kMemThread);
}

RegisterRuntimeInitializeAndCleanup s_BlockAllocatorCallbacks(BlockAllocatorInitialize, BlockAllocatorCleanup, 0);
} // namespace

ClientWorkerBlockAllocator::ClientWorkerBlockAllocator(std::uint32_t blockSize)
    : m_FreeBlocks(CreateAtomicStack()), m_SpareNodes(CreateAtomicStack()),
      m_BlockSize(std::max(blockSize, kMinimumBlockSize))
{
}

ClientWorkerBlockAllocator::~ClientWorkerBlockAllocator()
{
    ReleaseAllAllocations();
    DestroyAtomicStack(m_FreeBlocks);
    DestroyAtomicStack(m_SpareNodes);
}

void* ClientWorkerBlockAllocator::Alloc(std::uint32_t size)
{
    if (size != m_BlockSize)
        return PLX_MALLOC_ALIGNED(kMemTempJobAlloc, size, 16);
    if (AtomicNode* node = m_FreeBlocks->Pop())
    {
        void* block = node->data[0];
        // Cleared before the node becomes spare, so no spare node still names a block that a
        // caller now owns.
        node->data[0] = nullptr;
        m_SpareNodes->Push(node);
        return block;
    }
    // Counted only when a standard block comes from the heap. The count falls only in
    // ReleaseAllAllocations, so blocks given back with Free stay counted while they wait on the
    // free stack.
    m_AllocatedBlocks.fetch_add(1, std::memory_order_relaxed);
    return PLX_MALLOC_ALIGNED(kMemGfxThread, size, 16);
}

void ClientWorkerBlockAllocator::Free(void* block, std::uint32_t size)
{
    if (block == nullptr)
        return;
    if (size != m_BlockSize)
    {
        PLX_FREE(kMemTempJobAlloc, block);
        return;
    }
    AtomicNode* node = m_SpareNodes->Pop();
    if (node == nullptr)
        node = NewNode();
    node->data[0] = block;
    m_FreeBlocks->Push(node);
}

void ClientWorkerBlockAllocator::ReleaseAllAllocations()
{
    while (AtomicNode* node = m_FreeBlocks->Pop())
    {
        PLX_FREE(kMemGfxThread, node->data[0]);
        m_AllocatedBlocks.fetch_sub(1, std::memory_order_relaxed);
        PLX_FREE(kMemThread, node);
    }
    while (AtomicNode* node = m_SpareNodes->Pop())
        PLX_FREE(kMemThread, node);
}

ClientWorkerBlockAllocator* GetClientWorkerBlockAllocator()
{
    return g_BlockAllocator;
}

void* BlockAlloc(std::uint32_t size)
{
    return g_BlockAllocator->Alloc(size);
}

void BlockFree(void* block, std::uint32_t size)
{
    g_BlockAllocator->Free(block, size);
}
