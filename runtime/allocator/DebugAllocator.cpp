/*
 * Serves each block from a private mapping whose last page is the guard, and places the block so
 * it ends at or just below that page, with a 16-byte header in front. Allocate sizes the mapping.
 * VirtualPageAllocateAndProtect places it at rising addresses taken from the shared m_NextAddress
 * and protects the guard. Deallocate reads the header back to unmap the whole mapping. Statistics
 * change under the mutex, while placement takes no lock because each caller reserves its own
 * address range with one atomic add.
 */
#include "runtime/allocator/DebugAllocator.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
constexpr std::uint32_t kMagic = 0x0D09F00D;
constexpr int kPlacementAttempts = 33;

#if defined(__linux__)
// Linux places anonymous mappings top-down, so the page mapped "anywhere" lies just below
// the libraries and growing upward from it would run straight into them. Blocks start this
// far below it instead, in the free range between the program's heap and the mappings,
// where they can grow for a long time.
constexpr std::uint64_t kGrowthRoom = std::uint64_t(1) << 44;
#endif

// Rounds up to a multiple of unit; for example, 5000 with unit 4096 gives 8192.
inline std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}
} // namespace

DebugAllocator::DebugAllocator(const char* name)
    : BaseAllocator(name)
    , m_PageSize(static_cast<std::size_t>(getpagesize()))
    , m_AllocationGranularity(m_PageSize)
{
    // A throwaway page shows where the kernel places mappings now, and blocks start just above it.
    void* page = mmap(nullptr, m_PageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return; // next address 0: the kernel chooses, placements are checked all the same
    std::uint64_t next = reinterpret_cast<std::uint64_t>(page) + m_PageSize;
#if defined(__linux__)
    if (next > 2 * kGrowthRoom)
        next -= kGrowthRoom;
#endif
    m_NextAddress.store(next, std::memory_order_relaxed);
    munmap(page, m_PageSize);
}

void* DebugAllocator::VirtualPageAllocateAndProtect(std::size_t total)
{
    // Each attempt reserves a wider range than the last: the mapping size plus a gap of 2^k - 1
    // pages, rounded to the granularity. For example, total 8192 on 4096-byte pages reserves 8192,
    // then 12288, then 20480. The counter moves on even when the mapping fails or is rejected, so
    // a retry never asks for the same address.
    for (int k = 0; k < kPlacementAttempts; ++k)
    {
        const std::uint64_t advance =
            RoundUp(total - m_PageSize + (std::uint64_t(m_PageSize) << k), m_AllocationGranularity);
        const std::uint64_t hint = m_NextAddress.fetch_add(advance, std::memory_order_relaxed);
        void* mapping = mmap(reinterpret_cast<void*>(hint), total, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            continue;
        // A mapping the kernel put more than one granule below the hint would reuse lower,
        // possibly freed addresses, so it is dropped and the next attempt runs; one at or above
        // the hint is kept.
        if (reinterpret_cast<std::uint64_t>(mapping) + m_AllocationGranularity < hint)
        {
            munmap(mapping, total);
            continue;
        }
        char* guard = static_cast<char*>(mapping) + total - m_PageSize;
        if (m_ProtectionMode == kProtectionReadOnly)
            mprotect(guard, m_PageSize, PROT_READ);
        else if (m_ProtectionMode == kProtectionNoAccess)
        {
            // MADV_FREE lets the kernel discard the guard page's contents, as kProtectionNoAccess
            // allows.
            mprotect(guard, m_PageSize, PROT_NONE);
            madvise(guard, m_PageSize, MADV_FREE);
        }
        return mapping;
    }
    return nullptr;
}

void DebugAllocator::VirtualPageDecommitAndProtect(void* address, std::size_t size)
{
    munmap(address, size);
}

void DebugAllocator::RegisterAllocation(const Header& header)
{
    Mutex::AutoLock lock(m_Mutex);
    m_TotalRequestedBytes += header.size;
    m_BookKeepingMemoryUsage += header.overhead;
    m_TotalReservedBytes += header.size + header.overhead;
    ++m_NumAllocations;
    if (m_TotalRequestedBytes > m_PeakRequestedBytes)
        m_PeakRequestedBytes = m_TotalRequestedBytes;
}

void DebugAllocator::RegisterDeallocation(const Header& header)
{
    Mutex::AutoLock lock(m_Mutex);
    m_TotalRequestedBytes -= header.size;
    m_BookKeepingMemoryUsage -= header.overhead;
    m_TotalReservedBytes -= header.size + header.overhead;
    --m_NumAllocations;
}

void* DebugAllocator::Allocate(std::size_t size, int align)
{
    const std::size_t alignment = static_cast<std::size_t>(align);
    // The fixed part covers alignment slack, the header and the guard. Because the division below
    // rounds down by less than a page, total is at least size + alignment + 16 bytes plus the
    // guard page. For example, size 100, align 16 and 4096-byte pages give fixed 8223 and total
    // 8192.
    const std::size_t fixed = alignment + 2 * m_PageSize + 15;
    if (size > SIZE_MAX - fixed)
        return nullptr;
    const std::size_t total = (size + fixed) / m_PageSize * m_PageSize;
    // The header keeps offset and overhead in 16 bits each; the offset is below the overhead.
    if (total - size > 0xFFFF)
        return nullptr;

    char* mapping = static_cast<char*>(VirtualPageAllocateAndProtect(total));
    if (mapping == nullptr)
        return nullptr;
    const std::uintptr_t guard = reinterpret_cast<std::uintptr_t>(mapping) + total - m_PageSize;
    // The start is rounded down, so the block ends at most alignment - 1 bytes before the guard.
    // In the example, the guard at offset 4096 gives start 3984, the header at 3968 and overhead
    // 8092.
    const std::uintptr_t start = (guard - size) / alignment * alignment;

    Header header;
    header.size = size;
    header.offset = static_cast<std::uint16_t>(start - reinterpret_cast<std::uintptr_t>(mapping));
    header.overhead = static_cast<std::uint16_t>(total - size);
    header.magic = kMagic;
    std::memcpy(reinterpret_cast<void*>(start - sizeof(Header)), &header, sizeof(Header));
    RegisterAllocation(header);
    return reinterpret_cast<void*>(start);
}

void* DebugAllocator::Reallocate(void* ptr, std::size_t size, int align)
{
    void* block = Allocate(size, align);
    if (ptr == nullptr || block == nullptr)
        return block;
    const std::size_t oldSize = GetPtrSize(ptr);
    std::memcpy(block, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr);
    return block;
}

void DebugAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    Header header;
    std::memcpy(&header, static_cast<char*>(ptr) - sizeof(Header), sizeof(Header));
    RegisterDeallocation(header);
    // The mapping starts offset bytes below ptr and is size plus overhead bytes long, guard page
    // included.
    VirtualPageDecommitAndProtect(static_cast<char*>(ptr) - header.offset, header.size + header.overhead);
}

bool DebugAllocator::Contains(const void* ptr) const
{
    if (ptr == nullptr)
        return false;
    std::uint32_t magic;
    // The magic is the header's last field, in the 4 bytes just before the block.
    std::memcpy(&magic, static_cast<const char*>(ptr) - 4, 4);
    return magic == kMagic;
}

std::size_t DebugAllocator::GetPtrSize(const void* ptr) const
{
    if (ptr == nullptr)
        return 0;
    std::uint64_t size;
    std::memcpy(&size, static_cast<const char*>(ptr) - sizeof(Header), sizeof(size));
    return static_cast<std::size_t>(size);
}
