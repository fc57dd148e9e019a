#pragma once
// Memory file data in one contiguous block. The block may be borrowed from the caller:
// then it is never freed and never written beyond its end, and writes land in the lender's
// memory; the first change of length beyond it copies the content into owned memory.
// Bytes the content grows by without being written read as zeros. Every operation holds
// the data's mutex; Lock keeps it held until Unlock.

#include "runtime/threads/Mutex.h"
#include "runtime/virtualfilesystem/MemoryFileData.h"

#include <cstddef>

class SingleBlockMemoryFileData : public MemoryFileData
{
public:
    // With bytes and a size above 0 the content is those bytes: borrowed, or owned (freed
    // with label) when takeOwnership hands them over. Without bytes, size bytes are
    // reserved for an empty content.
    SingleBlockMemoryFileData(MemLabelId label, void* bytes, std::uint64_t size, bool takeOwnership);
    ~SingleBlockMemoryFileData() override;

    bool Lock(void*& bytes) override;
    void Unlock(void* bytes) override;
    std::uint64_t Read(std::uint64_t position, std::uint64_t size, void* buffer) const override;
    std::uint64_t Write(std::uint64_t position, std::uint64_t size, const void* bytes) override;
    void SetLength(std::uint64_t length) override;
    std::uint64_t Size() const override;
    MemoryFileData* Clone() const override;

    bool IsBorrowed() const { return m_Borrowed; }

private:
    // Gives the content capacity bytes of owned memory; false when they cannot be had.
    bool Reallocate(std::uint64_t capacity);

    MemLabelId m_BlockLabel;
    std::uint8_t* m_Data;
    std::uint64_t m_Length;
    std::uint64_t m_Capacity;
    bool m_Borrowed;
    mutable Mutex m_Mutex;
};
