#pragma once
// The blocks behind the command streams of graphics-job clients. Job threads allocate while
// the render thread frees what it has replayed, all at once and without a lock: free blocks
// of the standard size wait on one lock-free stack, the emptied nodes that carried them on
// another, so recycling a block never touches the heap. Only blocks of the standard size are
// recycled; a reservation larger than a block gets a block of its own size, freed at once.
// The process-wide instance lives between the runtime's start and its clean-up.

#include <atomic>
#include <cstdint>

class AtomicStack;

class ClientWorkerBlockAllocator
{
public:
    static constexpr std::uint32_t kMinimumBlockSize = 65536;
    static constexpr std::uint32_t kDefaultBlockSize = 131072;

    // blockSize is raised to kMinimumBlockSize.
    explicit ClientWorkerBlockAllocator(std::uint32_t blockSize = kDefaultBlockSize);
    // Releases every recycled block; blocks still held by streams are theirs to give back.
    ~ClientWorkerBlockAllocator();
    ClientWorkerBlockAllocator(const ClientWorkerBlockAllocator&) = delete;
    ClientWorkerBlockAllocator& operator=(const ClientWorkerBlockAllocator&) = delete;

    // A block of size bytes, 16-byte aligned. Any thread.
    void* Alloc(std::uint32_t size);
    // Gives back a block that Alloc returned for the same size. Any thread.
    void Free(void* block, std::uint32_t size);
    // Frees every recycled block and spare node.
    void ReleaseAllAllocations();

    std::uint32_t GetBlockSize() const { return m_BlockSize; }
    // Blocks of the standard size currently allocated from the heap (recycled or in use).
    std::int32_t GetAllocatedBlockCount() const { return m_AllocatedBlocks.load(std::memory_order_relaxed); }

private:
    AtomicStack* m_FreeBlocks;
    AtomicStack* m_SpareNodes;
    std::uint32_t m_BlockSize;
    std::atomic<std::int32_t> m_AllocatedBlocks{0};
};

// The process-wide allocator (null outside the runtime's life).
ClientWorkerBlockAllocator* GetClientWorkerBlockAllocator();
// The callbacks of block-allocating streams: they forward to the process-wide allocator.
void* BlockAlloc(std::uint32_t size);
void BlockFree(void* block, std::uint32_t size);
