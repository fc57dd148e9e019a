#pragma once
// A queue of fixed-size entries with one writer thread and one reader thread, neither of
// which ever waits for the other. It is a chain of ring blocks whose sizes are powers of
// two: the writer fills the last block and, when it is full, appends a block as large as
// all blocks so far (so the capacity doubles); the reader drains the first block and frees
// it once it is empty and a later block exists. Entry sizes are powers of two no larger
// than the first block, so an entry never straddles a block or the end of a ring.
//
// Write may only be called from the writer thread, Peek and Consume only from the reader
// thread; Clear only while neither is active.

#include "runtime/allocator/MemLabelId.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class GrowingRingbuffer
{
public:
    // The first block holds at least firstBlockBytes, rounded up to a power of two.
    GrowingRingbuffer(MemLabelId label, std::size_t firstBlockBytes);
    ~GrowingRingbuffer();
    GrowingRingbuffer(const GrowingRingbuffer&) = delete;
    GrowingRingbuffer& operator=(const GrowingRingbuffer&) = delete;

    template <class T> void Write(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) & (sizeof(T) - 1)) == 0,
                      "ring entries are plain values of a power-of-two size");
        void* slot = BeginWrite(sizeof(T));
        std::memcpy(slot, &value, sizeof(T));
        EndWrite(sizeof(T));
    }
    // The oldest entry, false when there is none.
    template <class T> bool Peek(T& value)
    {
        const void* slot = BeginRead(sizeof(T));
        if (slot == nullptr)
            return false;
        std::memcpy(&value, slot, sizeof(T));
        return true;
    }
    // Drops the entry that Peek returned.
    template <class T> void Consume() { EndRead(sizeof(T)); }

    // Reader side: whether no entry is waiting.
    bool IsEmpty() const { return m_UsedBytes.load(std::memory_order_acquire) == 0; }
    std::size_t GetUsedBytes() const { return m_UsedBytes.load(std::memory_order_acquire); }
    std::size_t GetCapacity() const { return m_Capacity.load(std::memory_order_acquire); }
    std::size_t GetBlockCount() const;
    // Frees every block; the next write starts a first block again.
    void Clear();

private:
    struct Block
    {
        std::uint8_t* data;
        std::size_t size;
        std::atomic<std::size_t> written;
        std::atomic<std::size_t> read;
        std::atomic<Block*> next;
    };

    Block* AllocateBlock(std::size_t size);
    void FreeBlock(Block* block);
    void* BeginWrite(std::size_t size);
    void EndWrite(std::size_t size);
    const void* BeginRead(std::size_t size);
    void EndRead(std::size_t size);

    MemLabelId m_Label;
    std::size_t m_FirstBlockBytes;
    // The reader's block; the writer's block is the last of the chain.
    Block* m_Head = nullptr;
    Block* m_Tail = nullptr;
    std::atomic<std::size_t> m_UsedBytes{0};
    std::atomic<std::size_t> m_Capacity{0};
};
