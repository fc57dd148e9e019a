#pragma once
// A bounded stream of blocks between exactly one writer thread and one reader thread:
// data is passed on while it is produced. The reader reads without consuming and may read
// a range again until it gives it back (ConsumeReadBytes); only then do its blocks return
// to the writer. A buffer that is not growable holds at most maximum blocks times block
// size bytes between the two: the writer waits for a block to come back, the reader waits
// for data. Neither side holds a mutex while it waits.
//
// Once the writer has finished, a reader never waits: asking beyond the end of the stream
// returns what there is, so a stream that ends early cannot hang its reader.

#include "runtime/containers/DynamicArray.h"
#include "runtime/threads/Mutex.h"
#include "runtime/threads/PlatformSemaphore.h"
#include "runtime/virtualfilesystem/MemoryFileData.h"

#include <atomic>

class RingBufferMemoryFileData : public MemoryFileData
{
public:
    static constexpr std::uint64_t kDefaultBlockSize = 32768;
    static constexpr std::uint64_t kDefaultMaxBlocks = 4;

    explicit RingBufferMemoryFileData(MemLabelId label);
    ~RingBufferMemoryFileData() override;

    // Takes effect only while no block has been allocated.
    void SetBlockSize(std::uint64_t size);
    // Raises the maximum, never lowers it.
    void SetMaxAllocatedBlocksCount(std::uint64_t count);
    void SetGrowable(bool growable) { m_Growable.store(growable); }
    // Off: neither side waits, and a waiting side returns. On: waiting again on each side
    // that was not switched off for good (by the destructor).
    void SetBlocking(bool blocking);

    // Appends to the stream (the position is ignored); fewer bytes than asked only when
    // the writer may not wait and no block is free.
    std::uint64_t Write(std::uint64_t position, std::uint64_t size, const void* bytes) override;
    // Ends the stream: a partly filled block becomes readable.
    void NotifyWriteDone();
    // Reads from the stream without consuming.
    std::uint64_t Read(std::uint64_t position, std::uint64_t size, void* buffer) const override;
    // Gives back the blocks that end at or before the position.
    void ConsumeReadBytes(std::uint64_t position);
    // Bytes given back plus bytes ready; a partly filled block counts once the writer is done.
    std::uint64_t Size() const override;

    void SetLength(std::uint64_t) override {}
    bool Lock(void*&) override { return false; }
    void Unlock(void*) override {}
    MemoryFileData* Clone() const override { return nullptr; }

    std::uint64_t GetAllocatedBlocksCount() const;

private:
    std::uint8_t* GetNewWriteBlock();

    MemLabelId m_BlockLabel;
    std::uint64_t m_AllocatedBlocks;
    std::atomic<std::uint64_t> m_BlockSize;
    std::uint64_t m_MaxBlocks;
    std::uint64_t m_WriteOffset;
    std::uint8_t* m_WriteBlock;
    std::uint64_t m_ReleasedBytes;
    std::uint64_t m_ReadyBytes;
    dynamic_array<std::uint8_t*> m_ReadyBlocks;
    mutable Mutex m_DataMutex;
    dynamic_array<std::uint8_t*> m_FreeBlocks;
    mutable Mutex m_FreeListMutex;
    std::atomic<bool> m_Growable;
    std::atomic<bool> m_WriteDone;
    std::atomic<bool> m_WriterWaitDisabledForGood;
    std::atomic<bool> m_WriterWaitDisabled;
    mutable PlatformSemaphore m_WriterSemaphore;
    std::atomic<bool> m_ReaderWaitDisabledForGood;
    std::atomic<bool> m_ReaderWaitDisabled;
    mutable PlatformSemaphore m_ReaderSemaphore;
};
