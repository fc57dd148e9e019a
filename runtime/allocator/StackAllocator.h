#pragma once
// A thread's LIFO scratch memory for TempAlloc: one system block and a bump pointer. Blocks
// may be freed in any order, but their space returns only when every block above them is
// freed too. What does not fit goes to the fallback label's allocator (TempJobAlloc on the
// main thread, TempOverflow elsewhere), and frees of such blocks are passed back there.
//
// Each block is preceded by a 16-byte header: the previous top block, then a 32-bit word
// holding the size shifted left by one, with bit 0 set once the block is freed. A block
// aligned above 16 has max(16, align) bytes below it; the padding belongs to no block.
//
// Only the owning thread uses a stack allocator: no lock, no atomic operation. In sanitizer
// builds everything but the live blocks' bytes is poisoned, headers included, and freed
// space is held back: new blocks go above every block since the stack last wrapped, and
// the stack starts again from its top only when a block no longer fits there, so a freed
// block's bytes stay poisoned while the rest of the stack is used.

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/allocator/MemLabelId.h"
#include "runtime/allocator/MemoryPoisoning.h"

#include <cstddef>
#include <cstdint>

class StackAllocator final : public BaseAllocator
{
public:
    static constexpr std::size_t kHeaderSize = 16;
    // Sizes the header can record.
    static constexpr std::size_t kMaxBlockSize = 0x7FFFFFFF;

    // Takes the block from the system; with no block it serves everything from the
    // fallback label's allocator.
    StackAllocator(std::size_t blockSize, MemLabelId fallbackLabel, const char* name);
    ~StackAllocator() override;

    // The common cases (alignment 16 that fits; freeing the top block) are inline, so that
    // the memory manager's TempAlloc path costs a thread-local read and a bump.
    void* Allocate(std::size_t size, int align) override
    {
        if (align <= 16)
            if (void* ptr = TryAllocateInBlock(size))
                return ptr;
        return AllocateSlow(size, align);
    }
    // A 16-aligned block on the stack, or null when it does not fit (nothing else is tried).
    void* TryAllocateInBlock(std::size_t size)
    {
        // The top never passes the 16-aligned end, so the aligned top does not either.
        char* top = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(Base()) + 15) & ~std::uintptr_t(15));
        const std::size_t needed = (size + kHeaderSize + 15) & ~std::size_t(15);
        if (size > kMaxBlockSize || static_cast<std::size_t>(m_End - top) < needed)
        {
#if defined(PLX_ADDRESS_SANITIZER)
            if (m_Fresh != nullptr)
            {
                m_Fresh = nullptr;
                return TryAllocateInBlock(size);
            }
#endif
            return nullptr;
        }
        return Push(top + kHeaderSize, size);
    }
    // Frees ptr when it is the top block; false (nothing done) otherwise.
    bool TryDeallocateTop(void* ptr)
    {
        if (ptr == nullptr || ptr != m_Last)
            return false;
        Release(ptr);
        Pop();
        return true;
    }
    void* Reallocate(void* ptr, std::size_t size, int align) override;
    void Deallocate(void* ptr) override { TryDeallocate(ptr); }
    // Always true: a block that is not on the stack goes to the fallback label's allocator.
    bool TryDeallocate(void* ptr) override { return TryDeallocateTop(ptr) || TryDeallocateSlow(ptr); }
    // The stack's blocks, or whatever the fallback label's allocator answers.
    bool Contains(const void* ptr) const override;
    // The header's size for a stack block; the fallback allocator's answer otherwise.
    std::size_t GetPtrSize(const void* ptr) const override;
    // Sanitizer builds hold freed space back until the stack wraps; this wraps it now (for
    // callers that check reuse). Nothing in other builds.
    void FlushQuarantine()
    {
#if defined(PLX_ADDRESS_SANITIZER)
        m_Fresh = nullptr;
#endif
    }
    // Applies a pending requested size when the stack is empty.
    void FrameMaintenance(bool cleanup) override;
    std::size_t GetBookKeepingMemorySize() const override
    {
        return kHeaderSize * static_cast<std::size_t>(m_NumAllocations);
    }

    // Records the size the block should have; applied at once when the stack is empty, else
    // at the first frame maintenance that finds it empty.
    void SetRequestedSize(std::size_t size);
    // Resizes the block at once; only while the stack is empty.
    void SetBlockSize(std::size_t size);
    std::size_t GetBlockSize() const { return m_BlockSize; }
    std::size_t GetRequestedSize() const { return m_RequestedSize; }
    MemLabelId GetFallbackLabel() const { return m_FallbackLabel; }
    bool IsEmpty() const { return m_Last == nullptr; }
    // The fallback label's allocator contains ptr.
    bool IsOverflowAllocation(const void* ptr) const;
    // Marks every block on the stack freed (with its statistics) and empties the stack.
    void FreeAllAllocations();

    // True when ptr lies inside the stack's block.
    bool InBlock(const void* ptr) const
    {
        const char* p = static_cast<const char*>(ptr);
        return p >= m_Block && p < m_Block + m_BlockSize;
    }

private:
    struct Header
    {
        char* previous;
        std::uint32_t sizeAndFreed;
        std::uint32_t unused;
    };
    static_assert(sizeof(Header) == kHeaderSize, "the header is 16 bytes");

    static Header ReadHeader(const void* ptr)
    {
        return memorypoisoning::LoadUnchecked<Header>(static_cast<const char*>(ptr) - kHeaderSize);
    }
    static void WriteHeader(void* ptr, const Header& header)
    {
        memorypoisoning::StoreUnchecked(static_cast<char*>(ptr) - kHeaderSize, header);
    }
    static std::size_t SizeOf(const void* ptr) { return ReadHeader(ptr).sizeAndFreed >> 1; }
    static bool IsFreed(const void* ptr) { return (ReadHeader(ptr).sizeAndFreed & 1) != 0; }
    // Where the next block may start: the top, or in sanitizer builds the end of the highest
    // block since the stack last wrapped.
    char* Base() const
    {
#if defined(PLX_ADDRESS_SANITIZER)
        return m_Fresh > m_Top ? m_Fresh : m_Top;
#else
        return m_Top;
#endif
    }
    void RaiseFresh()
    {
#if defined(PLX_ADDRESS_SANITIZER)
        if (m_Top > m_Fresh)
            m_Fresh = m_Top;
#endif
    }
    // Makes ptr (with its header below it) the top block.
    void* Push(char* ptr, std::size_t size)
    {
        WriteHeader(ptr, Header{m_Last, static_cast<std::uint32_t>(size << 1), 0});
        memorypoisoning::Unpoison(ptr, size);
        m_Last = ptr;
        m_Top = ptr + size;
        RaiseFresh();
        m_TotalRequestedBytes += size;
        ++m_NumAllocations;
        RaisePeak();
        return ptr;
    }
    // A block's statistics and freed bit.
    void Release(void* ptr)
    {
        Header header = ReadHeader(ptr);
        const std::size_t size = header.sizeAndFreed >> 1;
        m_TotalRequestedBytes -= size;
        --m_NumAllocations;
        header.sizeAndFreed |= 1;
        WriteHeader(ptr, header);
        memorypoisoning::Poison(ptr, size);
    }
    // Drops freed blocks off the top.
    void Pop()
    {
        char* last = m_Last;
        while (last != nullptr && IsFreed(last))
            last = ReadHeader(last).previous;
        m_Last = last;
        m_Top = last != nullptr ? last + SizeOf(last) : m_Block;
    }
    void SetEmptyBlock(char* block, std::size_t size)
    {
        m_Block = block;
        m_BlockSize = size;
        m_End = block + (size & ~std::size_t(15));
        m_Top = block;
#if defined(PLX_ADDRESS_SANITIZER)
        m_Fresh = nullptr;
#endif
        m_TotalReservedBytes = size;
        memorypoisoning::Poison(block, size);
    }
    void* AllocateSlow(std::size_t size, int align);
    bool TryDeallocateSlow(void* ptr);
    BaseAllocator* FallbackAllocator() const;
    void Resize(std::size_t size);
    void RaisePeak()
    {
        if (m_TotalRequestedBytes > m_PeakRequestedBytes)
            m_PeakRequestedBytes = m_TotalRequestedBytes;
    }

    char* m_Block = nullptr;
    // The end of the usable (16-aligned) part of the block, and the end of the top block.
    char* m_End = nullptr;
    char* m_Top = nullptr;
    std::size_t m_BlockSize = 0;
    std::size_t m_RequestedSize = 0;
    MemLabelId m_FallbackLabel;
    char* m_Last = nullptr;
#if defined(PLX_ADDRESS_SANITIZER)
    char* m_Fresh = nullptr;
#endif
};
