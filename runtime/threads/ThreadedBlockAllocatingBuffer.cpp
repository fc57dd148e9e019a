/*
 * Implements a threaded stream buffer that grows by blocks instead of wrapping. When the writer
 * runs out of room, it takes a new block from the allocate callback, appends it to the block list
 * and signals the blocks semaphore. The reader waits on that semaphore once per block and takes
 * blocks in list order. A counting lock guards the list, which both sides touch. A reset or
 * destruction hands every block to the release callback.
 */
#include "runtime/threads/ThreadedBlockAllocatingBuffer.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/threads/Semaphore.h"

#include <algorithm>

ThreadedBlockAllocatingBuffer::ThreadedBlockAllocatingBuffer()
    : ThreadedStreamBuffer(kMemUtility), m_BlocksAvailable(PLX_NEW(Semaphore, kMemThread)()), m_LockCount(0),
      m_LockSemaphore(PLX_NEW(Semaphore, kMemThread)()), m_Blocks(kMemUtility), m_ReadBlockIndex(0),
      m_MinimumBlockSize(0), m_Allocate(nullptr), m_Release(nullptr)
{
    m_Mode = kModeBlockAllocating;
}

ThreadedBlockAllocatingBuffer::~ThreadedBlockAllocatingBuffer()
{
    // Blocks are released before the semaphores are deleted, because ReleaseBlocks locks through
    // m_LockSemaphore.
    ReleaseBlocks();
    m_Blocks.clear();
    PLX_DELETE(m_BlocksAvailable, kMemThread);
    PLX_DELETE(m_LockSemaphore, kMemThread);
}

void ThreadedBlockAllocatingBuffer::CreateBlockAllocating(std::uint32_t minimumBlockSize,
                                                          AllocateBlockFunction allocate,
                                                          ReleaseBlockFunction release)
{
    CreateSemaphores();
    m_MinimumBlockSize = minimumBlockSize;
    m_Allocate = allocate;
    m_Release = release;
    ResetBlockAllocating();
}

void ThreadedBlockAllocatingBuffer::ResetBlockAllocating()
{
    ReleaseBlocks();
    m_Shared.Reset();
    m_Reader.Reset();
    // The reader, writer and shared state start over with no block, so the next write allocates
    // afresh.
    m_Writer.Reset();
    m_ReadBlockIndex = 0;
    // Signals of blocks that were never read belong to the released chain.
    m_BlocksAvailable->Reset();
}

void ThreadedBlockAllocatingBuffer::ReleaseBlocks()
{
    LockBlocks();
    for (const Block& block : m_Blocks)
        if (m_Release != nullptr)
            m_Release(block.memory, block.size);
    m_Blocks.resize_uninitialized(0);
    UnlockBlocks();
}

std::size_t ThreadedBlockAllocatingBuffer::GetBlockCount()
{
    LockBlocks();
    const std::size_t count = m_Blocks.size();
    UnlockBlocks();
    return count;
}

// Only the first locker proceeds without waiting. For example, A takes the count from 0 to 1 and
// proceeds, and B takes it from 1 to 2 and waits. When A unlocks, the count goes from 2 to 1, the
// earlier value is above 1, so B is signalled.
void ThreadedBlockAllocatingBuffer::LockBlocks()
{
    if (__atomic_fetch_add(&m_LockCount, 1, __ATOMIC_SEQ_CST) > 0)
        m_LockSemaphore->WaitForSignal();
}

void ThreadedBlockAllocatingBuffer::UnlockBlocks()
{
    if (__atomic_fetch_sub(&m_LockCount, 1, __ATOMIC_SEQ_CST) > 1)
        m_LockSemaphore->Signal();
}

void ThreadedBlockAllocatingBuffer::HandleOutOfBufferToWriteTo(std::uint32_t& position, std::uint32_t& end)
{
    const std::uint32_t length = end - position;
    // One request always fits in a single block. For example, with a minimum of 4096 a request of
    // 10000 gets a 10000-byte block.
    const std::uint32_t blockSize = std::max(m_MinimumBlockSize, length);
    char* memory = static_cast<char*>(m_Allocate(blockSize));
    // The reader indexes m_Blocks at the same time, and push_back may reallocate it.
    LockBlocks();
    m_Blocks.push_back(Block{memory, blockSize});
    UnlockBlocks();
    // The signal comes after the append, so a reader woken by it always finds the block in the
    // list.
    m_BlocksAvailable->Signal();

    // lapBase moves on by the previous block's size, which keeps stream offsets continuous across
    // blocks.
    m_Writer.lapBase += m_Writer.size;
    m_Writer.buffer = memory;
    m_Writer.position = 0;
    m_Writer.limit = blockSize;
    m_Writer.size = blockSize;
    // The whole request restarts at the start of the new block, and the old block's tail stays
    // unused.
    position = 0;
    end = length;
}

void ThreadedBlockAllocatingBuffer::HandleOutOfBufferToReadFrom(std::uint32_t& position, std::uint32_t& end)
{
    if (end > m_Reader.size)
    {
        // The current block is used up (or there is none yet): move to the next one.
        m_BlocksAvailable->WaitForSignal();
        LockBlocks();
        // The block is copied under the lock in case a concurrent append reallocates the list.
        // Each wait on the semaphore matches exactly one block.
        const Block block = m_Blocks[m_ReadBlockIndex++];
        UnlockBlocks();
        m_Reader.lapBase += m_Reader.size;
        m_Reader.buffer = block.memory;
        m_Reader.position = 0;
        m_Reader.limit = 0;
        m_Reader.size = block.size;
        // The request is rebased to match the writer. For example, position 100 and end 140 in a
        // 120-byte block become 0 and 40, and the old block's last 20 bytes are skipped.
        end -= position;
        position = 0;
    }
    WaitForData(end);
}
