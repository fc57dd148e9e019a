#pragma once
// A diagnosis allocator: every block gets pages of its own, ends as close to a guard page
// as its alignment allows, and its pages are unmapped when it is freed. Mappings are
// placed at ever higher addresses, so freed addresses are not reused soon: a buffer
// overrun or a use after free faults at once. Costs at least two pages per block.
//
// The 16 bytes before each block hold its size (64 bits), its offset from the mapping start
// (16 bits), the mapping's overhead beyond the size (16 bits) and the magic 0x0D09F00D.
// Any thread may call any operation.

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/threads/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class DebugAllocator : public BaseAllocator
{
public:
    // What happens to the guard page after each block.
    enum ProtectionMode : std::int32_t
    {
        kProtectionNone = 0,     // readable and writable
        kProtectionReadOnly = 1, // writes fault
        kProtectionNoAccess = 2, // any access faults; contents may be discarded
    };

    explicit DebugAllocator(const char* name);

    // Null when no mapping can be placed, or when the alignment is so large that the block's
    // offset in its mapping does not fit the header.
    void* Allocate(std::size_t size, int align) override;
    // Always moves the block (null: allocates); on failure the old block is kept.
    void* Reallocate(void* ptr, std::size_t size, int align) override;
    void Deallocate(void* ptr) override;
    // True when the header before ptr carries the magic; reads memory just before ptr.
    bool Contains(const void* ptr) const override;
    std::size_t GetPtrSize(const void* ptr) const override;

    // Applies to blocks allocated afterwards.
    void SetBufferOverrunProtectionMode(ProtectionMode mode) { m_ProtectionMode = mode; }

private:
    struct Header
    {
        std::uint64_t size;
        std::uint16_t offset;
        std::uint16_t overhead;
        std::uint32_t magic;
    };
    static_assert(sizeof(Header) == 16, "the block header is 16 bytes");

    void* VirtualPageAllocateAndProtect(std::size_t total);
    void VirtualPageDecommitAndProtect(void* address, std::size_t size);
    void RegisterAllocation(const Header& header);
    void RegisterDeallocation(const Header& header);

    std::size_t m_PageSize;
    std::size_t m_AllocationGranularity;
    ProtectionMode m_ProtectionMode = kProtectionNoAccess;
    Mutex m_Mutex;
    std::atomic<std::uint64_t> m_NextAddress{0};
};
