#pragma once
// The template bodies of PlenxDefaultAllocator, for the explicit instantiation over the
// system heap and for tests that instantiate it over a scripted heap.

#include "runtime/allocator/PlenxDefaultAllocator.h"

#include "runtime/allocator/MemoryPoisoning.h"

#include "runtime/logging/LogAssert.h"

#include <cstring>

namespace plenxdefaultallocator_detail
{
constexpr std::size_t kHeaderSize = 8;
// Reported when the block's address window cannot be recorded; the block is refused.
constexpr const char* kWindowsExhausted = "Using memoryadresses from more that 16GB of memory";

inline std::size_t PadFor(const void* block, int align)
{
    const std::uintptr_t data = reinterpret_cast<std::uintptr_t>(block) + kHeaderSize;
    return static_cast<std::size_t>((0 - data) & (static_cast<std::uintptr_t>(align) - 1));
}

// Sanitizer builds: the system block of total bytes is the caller's only from ptr for
// size bytes; the pad and header before and the slack after are watched.
inline void PoisonAroundData(void* block, std::size_t total, const void* ptr, std::size_t size)
{
    const std::size_t front = static_cast<std::size_t>(static_cast<const char*>(ptr) - static_cast<const char*>(block));
    memorypoisoning::Poison(block, front);
    memorypoisoning::Poison(static_cast<const char*>(ptr) + size, total - front - size);
}
} // namespace plenxdefaultallocator_detail

// The pad length is stored in the 4 bytes before the header, inside the pad itself: the
// system heap's alignment makes every non-zero pad at least that long.
static_assert(alignof(std::max_align_t) >= 8, "the system heap must align blocks to at least 8 bytes");

template <class LLAllocator>
PlenxDefaultAllocator<LLAllocator>::PlenxDefaultAllocator(const char* name) : BaseAllocator(name)
{
}

template <class LLAllocator>
void* PlenxDefaultAllocator<LLAllocator>::AddHeaderAndFooter(void* block, std::size_t size, int align)
{
    const std::size_t pad = plenxdefaultallocator_detail::PadFor(block, align);
    char* bytes = static_cast<char*>(block);
    if (pad != 0)
    {
        std::memset(bytes, 0xAA, pad);
        const std::uint32_t pad32 = static_cast<std::uint32_t>(pad);
        std::memcpy(bytes + pad - 4, &pad32, 4);
    }
    const std::uint64_t header = (static_cast<std::uint64_t>(size) << 1) | (pad != 0 ? 1u : 0u);
    std::memcpy(bytes + pad, &header, plenxdefaultallocator_detail::kHeaderSize);
    return bytes + pad + plenxdefaultallocator_detail::kHeaderSize;
}

template <class LLAllocator>
std::uint64_t PlenxDefaultAllocator<LLAllocator>::ReadHeader(const void* ptr)
{
    return memorypoisoning::LoadUnchecked<std::uint64_t>(static_cast<const char*>(ptr) -
                                                         plenxdefaultallocator_detail::kHeaderSize);
}

template <class LLAllocator>
std::size_t PlenxDefaultAllocator<LLAllocator>::ReadPad(const void* ptr)
{
    if ((ReadHeader(ptr) & 1) == 0)
        return 0;
    return memorypoisoning::LoadUnchecked<std::uint32_t>(static_cast<const char*>(ptr) -
                                                         plenxdefaultallocator_detail::kHeaderSize - 4);
}

template <class LLAllocator>
void* PlenxDefaultAllocator<LLAllocator>::SystemBlockOf(const void* ptr)
{
    return const_cast<char*>(static_cast<const char*>(ptr)) - plenxdefaultallocator_detail::kHeaderSize - ReadPad(ptr);
}

template <class LLAllocator>
bool PlenxDefaultAllocator<LLAllocator>::RegisterAllocation(const void* ptr)
{
    const std::size_t size = GetPtrSize(ptr);
    bool registered;
    {
        Mutex::AutoLock lock(m_Mutex);
        registered = m_Registry.Register(ptr, m_BookKeepingMemoryUsage);
        if (registered)
        {
            m_TotalRequestedBytes += size;
            m_BookKeepingMemoryUsage += kOverhead;
            m_TotalReservedBytes += size + kOverhead;
            ++m_NumAllocations;
            if (m_TotalRequestedBytes > m_PeakRequestedBytes)
                m_PeakRequestedBytes = m_TotalRequestedBytes;
        }
    }
    if (!registered)
        DebugStringToFile(plenxdefaultallocator_detail::kWindowsExhausted, 0, __FILE__, __LINE__, kLogFlagError);
    return registered;
}

template <class LLAllocator>
bool PlenxDefaultAllocator<LLAllocator>::RegisterDeallocation(const void* ptr)
{
    Mutex::AutoLock lock(m_Mutex);
    // A block this allocator never registered leaves its statistics alone.
    if (!m_Registry.Unregister(ptr, m_BookKeepingMemoryUsage))
        return false;
    const std::size_t size = GetPtrSize(ptr);
    m_TotalRequestedBytes -= size;
    m_BookKeepingMemoryUsage -= kOverhead;
    m_TotalReservedBytes -= size + kOverhead;
    --m_NumAllocations;
    return true;
}

template <class LLAllocator>
void* PlenxDefaultAllocator<LLAllocator>::Allocate(std::size_t size, int align)
{
    const std::size_t extra = static_cast<std::size_t>(align) + 7;
    if (size > SIZE_MAX - extra)
        return nullptr;
    void* block = LLAllocator::Malloc(size + extra);
    if (block == nullptr)
        return nullptr;
    void* ptr = AddHeaderAndFooter(block, size, align);
    if (!RegisterAllocation(ptr))
    {
        LLAllocator::Free(block, size + kOverhead + 8);
        return nullptr;
    }
    plenxdefaultallocator_detail::PoisonAroundData(block, size + extra, ptr, size);
    return ptr;
}

template <class LLAllocator>
void* PlenxDefaultAllocator<LLAllocator>::Reallocate(void* ptr, std::size_t size, int align)
{
    if (ptr == nullptr)
        return Allocate(size, align);

    const std::size_t extra = static_cast<std::size_t>(align) + 7;
    if (size > SIZE_MAX - extra)
        return nullptr;
    const std::size_t oldSize = GetPtrSize(ptr);
    const std::size_t oldPad = ReadPad(ptr);
    const std::size_t kept = oldSize < size ? oldSize : size;
    void* oldBlock = SystemBlockOf(ptr);

    RegisterDeallocation(ptr);
    // The system block must still hold the kept bytes at their old offset, which can lie
    // beyond size + align + 7 when the block was aligned more strictly before.
    std::size_t total = size + extra;
    if (oldPad + plenxdefaultallocator_detail::kHeaderSize + kept > total)
        total = oldPad + plenxdefaultallocator_detail::kHeaderSize + kept;
    void* block = LLAllocator::Realloc(oldBlock, total, oldSize + kOverhead + 8);
    if (block == nullptr)
    {
        // The old block stays valid; should its window have been taken meanwhile it is
        // merely unregistered, and freeing it later still works from its header.
        (void)RegisterAllocation(ptr);
        return nullptr;
    }

    // A block resized in place may still have its old slack poisoned.
    memorypoisoning::Unpoison(block, total);
    const std::size_t newPad = plenxdefaultallocator_detail::PadFor(block, align);
    char* bytes = static_cast<char*>(block);
    if (newPad != oldPad)
        std::memmove(bytes + newPad + plenxdefaultallocator_detail::kHeaderSize, bytes + oldPad + plenxdefaultallocator_detail::kHeaderSize, kept);
    void* newPtr = AddHeaderAndFooter(block, size, align);
    if (!RegisterAllocation(newPtr))
    {
        LLAllocator::Free(block, size + kOverhead + 8);
        return nullptr;
    }
    plenxdefaultallocator_detail::PoisonAroundData(block, total, newPtr, size);
    return newPtr;
}

template <class LLAllocator>
void PlenxDefaultAllocator<LLAllocator>::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    const std::size_t size = GetPtrSize(ptr);
    void* block = SystemBlockOf(ptr);
    RegisterDeallocation(ptr);
    LLAllocator::Free(block, size + kOverhead + 8);
}

template <class LLAllocator>
bool PlenxDefaultAllocator<LLAllocator>::TryDeallocate(void* ptr)
{
    if (ptr == nullptr)
        return false;
    // Only a registered block's header may be read: anything else is not ours.
    if (!RegisterDeallocation(ptr))
        return false;
    LLAllocator::Free(SystemBlockOf(ptr), GetPtrSize(ptr) + kOverhead + 8);
    return true;
}

template <class LLAllocator>
bool PlenxDefaultAllocator<LLAllocator>::Contains(const void* ptr) const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Registry.Contains(ptr);
}

template <class LLAllocator>
std::size_t PlenxDefaultAllocator<LLAllocator>::GetPtrSize(const void* ptr) const
{
    return static_cast<std::size_t>(ReadHeader(ptr) >> 1);
}

template <class LLAllocator>
int PlenxDefaultAllocator<LLAllocator>::GetUsedRegistryWindowCount() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Registry.GetUsedWindowCount();
}
