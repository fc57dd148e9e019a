#pragma once
// Memory for data handed between jobs (TempJobAlloc, TempBackgroundJobAlloc): lock-free bump
// allocation in blocks shared by all threads. A block's space is reclaimed only when its
// last allocation is freed; blocks are kept for reuse and returned to the system by the
// destructor. Requests of a block size or more, or made while every block is busy, are
// served under TempOverflow.
//
// Every allocation is stamped with the frame it was made in. Blocks of this memory must be
// freed within four frames: the frame maintenance reports a frame slot that still holds
// allocations when it comes round again, and at shut-down any allocation still alive.
//
// A block's used offset and live count share one 64-bit word, so that allocating is one
// atomic add and a block can be taken back for reuse only while nothing lives in it. Only
// changing the current block takes the mutex.
//
// Header, 16 bytes before the caller's pointer:
//   word 0: bits 0-47 the requested size, bits 48-63 the frame number (mod 65536);
//   word 1: bits 0-7 the block index, bit 8 set for a TempOverflow allocation, bits 9-31
//           the distance from the raw allocation to the caller's pointer, bits 32-59
//           0x0D06F00D while live and 0x0DCDCDCD once freed, bits 60-63 the frame slot.

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/threads/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct ThreadsafeLinearAllocatorHeader
{
    std::uint64_t sizeAndFrame;
    std::uint64_t info;

    static std::size_t CalculateNeededAllocationSize(std::size_t size, std::size_t align) { return size + align + 15; }
};

class ThreadsafeLinearAllocator final : public BaseAllocator
{
public:
    static constexpr int kFrameSlots = 4;
    static constexpr int kMaxBlockCount = 256;

    // blockSize at most 16 MB; maxBlocks at most 256. Takes its first block at once.
    ThreadsafeLinearAllocator(int blockSize, int maxBlocks, const char* name);
    // Returns every block to the system.
    ~ThreadsafeLinearAllocator() override;

    // Any thread. Alignments below 16 are served as 16.
    void* Allocate(std::size_t size, int align) override;
    void* Reallocate(void* ptr, std::size_t size, int align) override;
    // Any thread. A pointer that is not a live allocation of this allocator is reported
    // and left alone.
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override
    {
        Deallocate(ptr);
        return true;
    }
    bool Contains(const void* ptr) const override;
    std::size_t GetPtrSize(const void* ptr) const override;
    std::size_t GetAllocatedMemorySize() const override;
    std::size_t GetReservedMemorySize() const override;
    // Main thread, once a frame: the four-frame age check; with cleanup also the check for
    // allocations still alive.
    void FrameMaintenance(bool cleanup) override;
    void PrintAllocations() {}

    // Makes a block without live allocations, or a new block, the current one; false when
    // every block is busy. Under the mutex (or during construction).
    bool SelectFreeBlock();

    int GetBlockSize() const { return m_BlockSize; }
    int GetBlockCount() const { return m_BlockCount.load(std::memory_order_acquire); }
    int GetCurrentBlock() const { return m_CurrentBlock.load(std::memory_order_acquire); }
    int GetOverflowCount() const { return m_OverflowCount.load(std::memory_order_acquire); }
    int GetFrameSlot() const { return static_cast<int>(m_Frame.load(std::memory_order_acquire) & 3); }
    int GetFrameCount(int slot) const { return m_FrameCounts[slot].load(std::memory_order_acquire); }

private:
    struct Block
    {
        char* memory;
        // Bits 0-31 the used offset, bits 32-63 the live count.
        std::atomic<std::uint64_t> state;
    };

    static constexpr std::uint64_t kOneLive = std::uint64_t(1) << 32;
    static std::uint32_t UsedOffset(std::uint64_t state) { return static_cast<std::uint32_t>(state); }
    static std::uint32_t LiveCount(std::uint64_t state) { return static_cast<std::uint32_t>(state >> 32); }

    // Drops one live allocation of a block; a block that empties while there is no current
    // block becomes current again.
    void ReleaseLive(int blockIndex);
    // Resets an empty block and makes it current; false when something lives in it.
    bool TryMakeCurrent(int blockIndex);
    int FindBlock(const void* ptr) const;
    // Whether ptr is a live overflow allocation, with its distance from the overflow block.
    bool IsLiveOverflow(const void* ptr, std::size_t* distance) const;

    Block* m_Blocks = nullptr;
    std::atomic<int> m_CurrentBlock{-1};
    std::atomic<int> m_BlockCount{0};
    std::atomic<int> m_OverflowCount{0};
    int m_BlockSize;
    int m_MaxBlocks;
    Mutex m_Mutex;
    // Frame maintenances so far; the frame slot is its low two bits.
    std::atomic<std::uint32_t> m_Frame{0};
    std::atomic<int> m_FrameCounts[kFrameSlots] = {};
};
