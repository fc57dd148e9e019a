#pragma once
// A threaded stream whose storage is a chain of separately allocated blocks instead of a
// ring: a writer that runs out of room appends a new block (at least the minimum block size)
// and goes on, so it never waits and memory grows with the backlog. The reader follows the
// chain block by block, sleeping while no block or no committed data is there. Blocks are
// kept until ResetBlockAllocating or ReleaseBlocks hands them to the release function.

#include "runtime/containers/DynamicArray.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstdint>

class ThreadedBlockAllocatingBuffer : public ThreadedStreamBuffer
{
public:
    typedef void* (*AllocateBlockFunction)(std::uint32_t size);
    typedef void (*ReleaseBlockFunction)(void* block, std::uint32_t size);

    // Label Utility, mode 3, no blocks until CreateBlockAllocating.
    ThreadedBlockAllocatingBuffer();
    // Releases the blocks, frees the list and destroys the semaphores.
    ~ThreadedBlockAllocatingBuffer() override;

    // Creates the semaphores, resets, and keeps the minimum block size and the two functions.
    void CreateBlockAllocating(std::uint32_t minimumBlockSize, AllocateBlockFunction allocate,
                               ReleaseBlockFunction release);
    // Releases every block and resets both sides to the start of an empty stream.
    void ResetBlockAllocating();
    // Releases every block and empties the list.
    void ReleaseBlocks();

    std::size_t GetBlockCount();

protected:
    void HandleOutOfBufferToReadFrom(std::uint32_t& position, std::uint32_t& end) override;
    void HandleOutOfBufferToWriteTo(std::uint32_t& position, std::uint32_t& end) override;

private:
    struct Block
    {
        char* memory;
        std::uint32_t size;
    };

    // Take: count up, and wait when another thread held it. Release: count down, and
    // signal when another thread waits.
    void LockBlocks();
    void UnlockBlocks();

    Semaphore* m_BlocksAvailable;
    std::int32_t m_LockCount;
    Semaphore* m_LockSemaphore;
    dynamic_array<Block> m_Blocks;
    std::uint32_t m_ReadBlockIndex;
    std::uint32_t m_MinimumBlockSize;
    AllocateBlockFunction m_Allocate;
    ReleaseBlockFunction m_Release;
};
