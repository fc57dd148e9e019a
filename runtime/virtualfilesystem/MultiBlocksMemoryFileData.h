#pragma once
// Memory file data in fixed-size blocks, allocated on first write: content never moves as
// the file grows, so a file written piece by piece costs no copies. A block that was never
// written is a hole and reads as zeros, and so do the unwritten parts of a block. Every
// operation holds the data's mutex; Lock keeps it held until Unlock and copies only when
// the content spans more than the first block.

#include "runtime/containers/DynamicArray.h"
#include "runtime/threads/Mutex.h"
#include "runtime/virtualfilesystem/MemoryFileData.h"

class MultiBlocksMemoryFileData : public MemoryFileData
{
public:
    static constexpr std::uint64_t kDefaultBlockSize = 8192;

    MultiBlocksMemoryFileData(MemLabelId label, std::uint64_t blockSize = kDefaultBlockSize);
    ~MultiBlocksMemoryFileData() override;

    bool Lock(void*& bytes) override;
    void Unlock(void* bytes) override;
    std::uint64_t Read(std::uint64_t position, std::uint64_t size, void* buffer) const override;
    // Returns size, or 0 when the blocks cannot be had. A position so far out that the list
    // of blocks cannot be had is refused (logged); so is such a length (the length stays).
    std::uint64_t Write(std::uint64_t position, std::uint64_t size, const void* bytes) override;
    void SetLength(std::uint64_t length) override;
    std::uint64_t Size() const override;
    MemoryFileData* Clone() const override;

    std::uint64_t GetBlockSize() const { return m_BlockSize; }
    // Entries of the block list and how many of them hold a block.
    std::size_t GetBlockEntryCount() const;
    std::size_t GetAllocatedBlockCount() const;
    bool IsBlockAllocated(std::size_t index) const;

private:
    std::uint8_t* NewBlock() const;
    // Gives the list the entries of a file of length bytes (blocks beyond are freed, new
    // entries are holes); false, logged and unchanged, when the list cannot be had.
    bool ResizeBlockList(std::uint64_t length);

    MemLabelId m_BlockLabel;
    std::uint64_t m_BlockSize;
    dynamic_array<std::uint8_t*> m_Blocks;
    std::uint64_t m_Size;
    mutable Mutex m_Mutex;
};
