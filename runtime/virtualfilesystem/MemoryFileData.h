#pragma once
// The bytes of a memory file, shared by reference count between the memory files and the
// memory file system nodes that hold them. Three kinds exist, chosen by use: one
// contiguous block that may borrow caller memory (an archive handed over whole), fixed-size
// blocks that never move (files written piece by piece), and a bounded stream of blocks
// between one writer thread and one reader thread (data passed on while it is produced).
//
// A holder adds a reference with AddRef and drops it with Release; the release that takes
// the count to 0 destroys the object and frees it with its label. The creator holds the
// first reference. Blocks of every kind are allocated 16-byte aligned under the block label.

#include "runtime/allocator/MemLabelId.h"

#include <atomic>
#include <cstdint>

class MemoryFileData
{
public:
    explicit MemoryFileData(MemLabelId label) : m_Label(label), m_RefCount(1) {}
    virtual ~MemoryFileData() = default;
    MemoryFileData(const MemoryFileData&) = delete;
    MemoryFileData& operator=(const MemoryFileData&) = delete;

    // The whole content in one piece, kept valid and locked until Unlock; false for kinds
    // without contiguous content.
    virtual bool Lock(void*& bytes) = 0;
    virtual void Unlock(void* bytes) = 0;
    // The bytes copied; 0 at or beyond the end.
    virtual std::uint64_t Read(std::uint64_t position, std::uint64_t size, void* buffer) const = 0;
    virtual std::uint64_t Write(std::uint64_t position, std::uint64_t size, const void* bytes) = 0;
    virtual void SetLength(std::uint64_t length) = 0;
    virtual std::uint64_t Size() const = 0;
    // A new object with one reference holding a copy of the content; null for kinds that
    // cannot be copied.
    virtual MemoryFileData* Clone() const = 0;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

private:
    MemLabelId m_Label;
    std::atomic<std::int32_t> m_RefCount;
};

// Drops the reference held in data (when there is one) and clears the pointer.
void ReleaseMemoryFileData(MemoryFileData*& data);
