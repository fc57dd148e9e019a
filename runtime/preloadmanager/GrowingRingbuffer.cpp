/*
 * Implements the chained ring with one writer and one reader. The writer allocates blocks in
 * BeginWrite and publishes the bytes in EndWrite. The reader finds the oldest entry in BeginRead,
 * retiring exhausted head blocks, and releases the entry in EndRead. Each block's written and read
 * are free-running byte counters masked by the power-of-two block size, while m_UsedBytes and
 * m_Capacity add up over the chain.
 */
#include "runtime/preloadmanager/GrowingRingbuffer.h"

#include "runtime/allocator/Allocation.h"

namespace
{
// Smallest power of two not below value, e.g. 16 gives 16, 17 gives 32 and 0 gives 1.
std::size_t NextPowerOfTwo(std::size_t value)
{
    std::size_t result = 1;
    while (result < value)
        result <<= 1;
    return result;
}
} // namespace

// A request of 100 bytes gives a 128-byte first block and 5 gives 16, so masking with size - 1
// works for every block.
GrowingRingbuffer::GrowingRingbuffer(MemLabelId label, std::size_t firstBlockBytes)
    : m_Label(label), m_FirstBlockBytes(NextPowerOfTwo(firstBlockBytes < 16 ? 16 : firstBlockBytes))
{
}

GrowingRingbuffer::~GrowingRingbuffer()
{
    Clear();
}

GrowingRingbuffer::Block* GrowingRingbuffer::AllocateBlock(std::size_t size)
{
    Block* block = PLX_NEW(Block, m_Label);
    block->data = static_cast<std::uint8_t*>(PLX_MALLOC_ALIGNED(m_Label, size, 16));
    block->size = size;
    block->written.store(0, std::memory_order_relaxed);
    block->read.store(0, std::memory_order_relaxed);
    block->next.store(nullptr, std::memory_order_relaxed);
    return block;
}

void GrowingRingbuffer::FreeBlock(Block* block)
{
    PLX_FREE(m_Label, block->data);
    PLX_DELETE(block, m_Label);
}

std::size_t GrowingRingbuffer::GetBlockCount() const
{
    std::size_t count = 0;
    // Walks the chain that the reader trims, so the count is only stable from the reader side or
    // with both sides idle.
    for (const Block* block = m_Head; block != nullptr; block = block->next.load(std::memory_order_acquire))
        ++count;
    return count;
}

void GrowingRingbuffer::Clear()
{
    Block* block = m_Head;
    while (block != nullptr)
    {
        Block* next = block->next.load(std::memory_order_relaxed);
        FreeBlock(block);
        block = next;
    }
    m_Head = nullptr;
    m_Tail = nullptr;
    m_UsedBytes.store(0, std::memory_order_release);
    m_Capacity.store(0, std::memory_order_release);
}

void* GrowingRingbuffer::BeginWrite(std::size_t size)
{
    if (m_Tail == nullptr)
    {
        // The first write creates the chain; the reader sees it through m_UsedBytes only
        // after EndWrite, so publishing the head here is ordered by that release.
        Block* block = AllocateBlock(m_FirstBlockBytes);
        m_Capacity.fetch_add(block->size, std::memory_order_seq_cst);
        m_Tail = block;
        m_Head = block;
    }
    Block* tail = m_Tail;
    const std::size_t written = tail->written.load(std::memory_order_relaxed);
    const std::size_t read = tail->read.load(std::memory_order_acquire);
    // written - read is the unread bytes of this block, e.g. a 64-byte block with written 72 and
    // read 16 holds 56, so a 16-byte entry does not fit.
    if (written - read + size > tail->size)
    {
        // Full: the writer never waits, it doubles the capacity with a new block.
        Block* block = AllocateBlock(NextPowerOfTwo(m_Capacity.load(std::memory_order_relaxed)));
        m_Capacity.fetch_add(block->size, std::memory_order_seq_cst);
        // The release store makes a reader that loads next also see everything the writer put into
        // the old tail.
        tail->next.store(block, std::memory_order_release);
        m_Tail = block;
        tail = block;
    }
    // The free-running counter is masked into the ring, e.g. written 72 in a 64-byte block gives
    // offset 8.
    return tail->data + (tail->written.load(std::memory_order_relaxed) & (tail->size - 1));
}

void GrowingRingbuffer::EndWrite(std::size_t size)
{
    // The block's counter is raised before the total, so a reader that sees m_UsedBytes above zero
    // finds the bytes in some block.
    m_Tail->written.fetch_add(size, std::memory_order_release);
    m_UsedBytes.fetch_add(size, std::memory_order_seq_cst);
}

const void* GrowingRingbuffer::BeginRead(std::size_t size)
{
    // This also covers the state before the first write, so m_Head is never dereferenced while
    // null.
    if (m_UsedBytes.load(std::memory_order_acquire) == 0)
        return nullptr;
    for (;;)
    {
        Block* head = m_Head;
        const std::size_t read = head->read.load(std::memory_order_relaxed);
        if (head->written.load(std::memory_order_acquire) - read >= size)
            return head->data + (read & (head->size - 1));
        Block* next = head->next.load(std::memory_order_acquire);
        // With no later block the head is the writer's block and holds no complete entry of this
        // size yet.
        if (next == nullptr)
            return nullptr;
        // The writer moved on before publishing next, so anything it wrote to this block
        // is visible now: look once more before freeing it.
        if (head->written.load(std::memory_order_acquire) - read >= size)
            return head->data + (read & (head->size - 1));
        // The head is exhausted and the writer has moved on to a later block, so the reader
        // retires it and takes it out of the capacity.
        m_Head = next;
        m_Capacity.fetch_sub(head->size, std::memory_order_seq_cst);
        FreeBlock(head);
    }
}

void GrowingRingbuffer::EndRead(std::size_t size)
{
    // The per-block read advances before the total falls, mirroring the order in EndWrite.
    m_Head->read.fetch_add(size, std::memory_order_release);
    m_UsedBytes.fetch_sub(size, std::memory_order_seq_cst);
}
