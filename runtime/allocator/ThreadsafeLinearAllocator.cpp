/*
 * Hands out job memory by bumping a shared block's offset with one atomic add, and falls back to
 * TempOverflow when the request is a block or larger, or when no block has room. Allocate stamps a
 * 16-byte header before each pointer. Deallocate reads it back to check that the pointer is live,
 * to find its block or its overflow start, and to find the frame slot to decrement. The current
 * block changes only under m_Mutex, through SelectFreeBlock and TryMakeCurrent, and ReleaseLive
 * revives a block that empties while no block is current. FrameMaintenance advances the frame
 * number that both paths use for the four-frame age check. Block memory is poisoned when the block
 * is created, and only live allocations are unpoisoned.
 */
#include "runtime/allocator/ThreadsafeLinearAllocator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemoryManager.h"
#include "runtime/allocator/MemoryPoisoning.h"
#include "runtime/logging/LogAssert.h"

#include <cstring>
#include <new>

namespace
{
// Deallocate refuses any pointer whose header lacks kLiveMagic, and freeing overwrites it with
// kFreedMagic, so a second free of the same pointer is reported instead of being repeated.
constexpr std::uint32_t kLiveMagic = 0x0D06F00D;
constexpr std::uint32_t kFreedMagic = 0x0DCDCDCD;
// Requested sizes above 48 bits are refused by Allocate, because the frame stamp takes the top 16
// bits of the same header word.
constexpr std::uint64_t kSizeMask = (std::uint64_t(1) << 48) - 1;
// Takes the place of a block index in bits 0-7, and kMaxBlockCount of 256 keeps every index inside
// those 8 bits.
constexpr std::uint64_t kOverflowBit = std::uint64_t(1) << 8;
constexpr int kMaxBlockSize = 16 * 1024 * 1024;
// The header's distance field has 23 bits.
constexpr std::size_t kMaxAlignment = std::size_t(1) << 22;
// Deallocate computes ages with the same mask, so a stamp from before a wrap still gives a small
// age: stamp 65535 at frame 1 gives age 2.
constexpr std::uint32_t kFrameMask = 0xFFFF;

inline std::uint32_t MagicOf(std::uint64_t info)
{
    // Reads bits 32-59 only, so the frame slot in bits 60-63 does not affect the magic comparison.
    return static_cast<std::uint32_t>((info >> 32) & 0x0FFFFFFF);
}
inline std::uint64_t WithMagic(std::uint64_t info, std::uint32_t magic)
{
    return (info & ~(std::uint64_t(0x0FFFFFFF) << 32)) | (static_cast<std::uint64_t>(magic) << 32);
}
inline int SlotOf(std::uint64_t info)
{
    // The mask keeps the slot in 0-3, the index range of m_FrameCounts.
    return static_cast<int>(info >> 60) & 3;
}
inline int BlockIndexOf(std::uint64_t info)
{
    return static_cast<int>(info & 0xFF);
}
inline std::size_t DistanceOf(std::uint64_t info)
{
    return static_cast<std::size_t>((info >> 9) & 0x7FFFFF);
}

// Headers stay poisoned in sanitizer builds (the blocks are, but for the live allocations).
inline ThreadsafeLinearAllocatorHeader ReadHeader(const void* ptr)
{
    return memorypoisoning::LoadUnchecked<ThreadsafeLinearAllocatorHeader>(static_cast<const char*>(ptr) - 16);
}
inline void WriteHeader(void* ptr, const ThreadsafeLinearAllocatorHeader& header)
{
    memorypoisoning::StoreUnchecked(static_cast<char*>(ptr) - 16, header);
}
} // namespace

// Out-of-range arguments are clamped rather than refused: blockSize -5 becomes 0, and maxBlocks
// 1000 becomes 256.
ThreadsafeLinearAllocator::ThreadsafeLinearAllocator(int blockSize, int maxBlocks, const char* name)
    : BaseAllocator(name)
    , m_BlockSize(blockSize < 0 ? 0 : blockSize > kMaxBlockSize ? kMaxBlockSize : blockSize)
    , m_MaxBlocks(maxBlocks < 0 ? 0 : maxBlocks > kMaxBlockCount ? kMaxBlockCount : maxBlocks)
{
    m_Blocks = static_cast<Block*>(MemoryManager::LowLevelAllocate(sizeof(Block) * static_cast<std::size_t>(m_MaxBlocks)));
    // Without a block table m_CurrentBlock stays -1 and m_MaxBlocks 0, so every request goes to
    // TempOverflow.
    if (m_Blocks == nullptr)
    {
        m_MaxBlocks = 0;
        return;
    }
    for (int i = 0; i < m_MaxBlocks; ++i)
        new (&m_Blocks[i]) Block{nullptr, {0}};
    // With m_BlockCount 0 this creates block 0 and makes it current.
    SelectFreeBlock();
}

ThreadsafeLinearAllocator::~ThreadsafeLinearAllocator()
{
    // Only blocks 0 to count-1 were given memory by SelectFreeBlock.
    const int count = m_BlockCount.load();
    for (int i = 0; i < count; ++i)
    {
        // The block has been poisoned outside live allocations since SelectFreeBlock and
        // Deallocate, so it is unpoisoned whole before it goes back.
        memorypoisoning::Unpoison(m_Blocks[i].memory, static_cast<std::size_t>(m_BlockSize));
        MemoryManager::LowLevelFree(m_Blocks[i].memory, static_cast<std::size_t>(m_BlockSize));
    }
    MemoryManager::LowLevelFree(m_Blocks, sizeof(Block) * static_cast<std::size_t>(m_MaxBlocks));
}

bool ThreadsafeLinearAllocator::TryMakeCurrent(int blockIndex)
{
    std::atomic<std::uint64_t>& state = m_Blocks[blockIndex].state;
    std::uint64_t seen = state.load(std::memory_order_acquire);
    // The exchange to 0 clears the used offset and the live count together, and it succeeds only
    // while the live count is zero, so an allocation whose fetch_add races in makes it fail and
    // the count is checked again.
    do
    {
        if (LiveCount(seen) != 0)
            return false;
    } while (!state.compare_exchange_weak(seen, 0, std::memory_order_acq_rel, std::memory_order_acquire));
    // Published only after the reset, so a thread that reads the new index with acquire sees
    // offset 0.
    m_CurrentBlock.store(blockIndex, std::memory_order_release);
    return true;
}

bool ThreadsafeLinearAllocator::SelectFreeBlock()
{
    const int current = m_CurrentBlock.load(std::memory_order_acquire);
    const int count = m_BlockCount.load(std::memory_order_acquire);
    // Existing empty blocks are reused before a new one is made; the current block is skipped
    // because the caller found it full.
    for (int i = 0; i < count; ++i)
        if (i != current && TryMakeCurrent(i))
            return true;
    // With the table full the caller sets no current block, and requests overflow until a block
    // empties.
    if (count >= m_MaxBlocks)
        return false;
    char* memory = static_cast<char*>(MemoryManager::LowLevelAllocate(static_cast<std::size_t>(m_BlockSize)));
    if (memory == nullptr)
        return false;
    // The whole new block starts poisoned; Allocate unpoisons each allocation's bytes.
    memorypoisoning::Poison(memory, static_cast<std::size_t>(m_BlockSize));
    m_Blocks[count].memory = memory;
    m_Blocks[count].state.store(0, std::memory_order_relaxed);
    // Memory and state are written before the count rises with release, so FindBlock and the other
    // readers that load the count with acquire see a complete entry.
    m_BlockCount.store(count + 1, std::memory_order_release);
    m_CurrentBlock.store(count, std::memory_order_release);
    return true;
}

void* ThreadsafeLinearAllocator::Allocate(std::size_t size, int align)
{
    // Worked: size 100, align 8 gives alignment 16 and needed 100+16+15 = 131; the pointer lands
    // 16 to 31 bytes after raw and ends by raw+131.
    const std::size_t alignment = align > 16 ? static_cast<std::size_t>(align) : 16;
    if (alignment > kMaxAlignment || size > kSizeMask)
        return nullptr;
    const std::size_t needed = ThreadsafeLinearAllocatorHeader::CalculateNeededAllocationSize(size, alignment);

    char* raw = nullptr;
    int blockIndex = -1;
    // A request needing the block size or more goes straight to overflow.
    if (needed < static_cast<std::size_t>(m_BlockSize))
    {
        // One add reserves needed bytes in the offset half and counts one live allocation in the
        // upper half.
        const std::uint64_t add = static_cast<std::uint64_t>(needed) + kOneLive;
        int current = m_CurrentBlock.load(std::memory_order_acquire);
        while (current >= 0)
        {
            Block& block = m_Blocks[current];
            // A block seen full takes no more adds, so its offset word never wraps.
            if (UsedOffset(block.state.load(std::memory_order_relaxed)) <= static_cast<std::uint32_t>(m_BlockSize))
            {
                // The offset before the add is this allocation's start, so concurrent adds each
                // get a separate range.
                const std::uint64_t before = block.state.fetch_add(add, std::memory_order_acq_rel);
                const std::uint64_t end = static_cast<std::uint64_t>(UsedOffset(before)) + needed;
                // When the range runs past the end, the bytes stay claimed, because the offset
                // only grows until TryMakeCurrent resets it, and only the live count is handed
                // back.
                if (end <= static_cast<std::uint64_t>(m_BlockSize))
                {
                    raw = block.memory + (end - needed);
                    blockIndex = current;
                    break;
                }
                ReleaseLive(current);
            }
            {
                // Only a thread that still sees the block it failed on replaces it; the others
                // retry with whatever block is current by then. If no block is free, -1 sends
                // later requests to overflow until ReleaseLive revives a block.
                Mutex::AutoLock lock(m_Mutex);
                if (m_CurrentBlock.load(std::memory_order_acquire) == current && !SelectFreeBlock())
                    m_CurrentBlock.store(-1, std::memory_order_release);
            }
            current = m_CurrentBlock.load(std::memory_order_acquire);
        }
    }

    if (raw == nullptr)
    {
        // Counted before the call, so Contains, which skips the header check while the count is
        // zero, recognises the pointer once it is returned.
        m_OverflowCount.fetch_add(1, std::memory_order_acq_rel);
        // needed already includes the header and the alignment padding, so the raw block only
        // needs 16-byte alignment.
        raw = static_cast<char*>(malloc_internal(needed, 16, kMemTempOverflow, kAllocateOptionNone, __FILE__, __LINE__));
        if (raw == nullptr)
        {
            m_OverflowCount.fetch_sub(1, std::memory_order_acq_rel);
            return nullptr;
        }
    }

    const std::uintptr_t rawAddress = reinterpret_cast<std::uintptr_t>(raw);
    // At least 16 bytes past raw, which leaves room for the header even when raw is already
    // aligned.
    char* ptr = reinterpret_cast<char*>((rawAddress + 16 + alignment - 1) & ~static_cast<std::uintptr_t>(alignment - 1));
    // Read once, so the stamp and the slot come from the same frame.
    const std::uint32_t frame = m_Frame.load(std::memory_order_acquire);
    const int slot = static_cast<int>(frame & 3);
    ThreadsafeLinearAllocatorHeader header;
    header.sizeAndFrame = static_cast<std::uint64_t>(size) | (static_cast<std::uint64_t>(frame & kFrameMask) << 48);
    header.info = (blockIndex >= 0 ? static_cast<std::uint64_t>(blockIndex) : kOverflowBit) |
                  (static_cast<std::uint64_t>(ptr - raw) << 9) | (static_cast<std::uint64_t>(kLiveMagic) << 32) |
                  (static_cast<std::uint64_t>(slot) << 60);
    WriteHeader(ptr, header);
    // An overflow allocation's padding and header are poisoned inside the overflow block
    // (its tail stays with it).
    if (blockIndex < 0)
        memorypoisoning::Poison(raw, static_cast<std::size_t>(ptr - raw));
    memorypoisoning::Unpoison(ptr, size);
    // Counted in the stamp's slot; Deallocate decrements the same slot while the stamp is less
    // than four frames old.
    m_FrameCounts[slot].fetch_add(1, std::memory_order_acq_rel);
    return ptr;
}

void ThreadsafeLinearAllocator::ReleaseLive(int blockIndex)
{
    // Leaves the offset untouched; only TryMakeCurrent resets a block.
    const std::uint64_t before = m_Blocks[blockIndex].state.fetch_sub(kOneLive, std::memory_order_acq_rel);
    // Only the last release on a block while no block is current does any work, and the check is
    // repeated under the mutex because another thread may have set a current block in between.
    if (LiveCount(before) != 1 || m_CurrentBlock.load(std::memory_order_acquire) != -1)
        return;
    Mutex::AutoLock lock(m_Mutex);
    if (m_CurrentBlock.load(std::memory_order_acquire) == -1)
        TryMakeCurrent(blockIndex);
}

void ThreadsafeLinearAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    ThreadsafeLinearAllocatorHeader header = ReadHeader(ptr);
    const std::uint64_t info = header.info;
    // Also catches a second free, because the first one overwrites the magic.
    if (MagicOf(info) != kLiveMagic)
    {
        DebugStringToFile("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!", 0, __FILE__,
                          __LINE__, kLogFlagError);
        return;
    }
    header.info = WithMagic(info, kFreedMagic);
    WriteHeader(ptr, header);
    // Before the block can be taken back: the space may be handed out again at once.
    memorypoisoning::Poison(ptr, static_cast<std::size_t>(header.sizeAndFrame & kSizeMask));

    // The four-frame check empties a slot's count when the slot comes round again; a block
    // freed after that must not take its count from the allocations made since.
    const std::uint32_t stamp = static_cast<std::uint32_t>(header.sizeAndFrame >> 48);
    // Worked: stamp 10 is slot 2, and FrameMaintenance empties slot 2 when m_Frame goes from 13 to
    // 14; a free at frame 13 gives age 3 and decrements, while one at frame 14 gives age 4 and
    // leaves the slot alone.
    const std::uint32_t age = (m_Frame.load(std::memory_order_acquire) - stamp) & kFrameMask;
    if (age < static_cast<std::uint32_t>(kFrameSlots))
    {
        std::atomic<int>& count = m_FrameCounts[SlotOf(info)];
        int seen = count.load(std::memory_order_relaxed);
        // The loop never takes the count below zero.
        while (seen > 0 && !count.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel))
        {
        }
    }

    if (info & kOverflowBit)
    {
        // The distance covers the padding and header that Allocate poisoned; they are unpoisoned
        // before TempOverflow takes the block back.
        char* raw = static_cast<char*>(ptr) - DistanceOf(info);
        memorypoisoning::Unpoison(raw, DistanceOf(info));
        free_alloc_internal(raw, kMemTempOverflow);
        m_OverflowCount.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    ReleaseLive(BlockIndexOf(info));
}

void* ThreadsafeLinearAllocator::Reallocate(void* ptr, std::size_t size, int align)
{
    if (ptr == nullptr)
        return Allocate(size, align);
    const std::size_t alignment = align > 16 ? static_cast<std::size_t>(align) : 16;
    const std::size_t oldSize = GetPtrSize(ptr);
    // A size no larger than the current one, at a fitting alignment, keeps the same pointer, and
    // the allocation is not shrunk.
    if (oldSize >= size && (reinterpret_cast<std::uintptr_t>(ptr) & (alignment - 1)) == 0)
        return ptr;
    // On failure the old pointer stays valid and still belongs to the caller.
    void* moved = Allocate(size, align);
    if (moved == nullptr)
        return nullptr;
    // Copies the smaller of the old requested size and the new size.
    std::memcpy(moved, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr);
    return moved;
}

int ThreadsafeLinearAllocator::FindBlock(const void* ptr) const
{
    const char* p = static_cast<const char*>(ptr);
    const int count = m_BlockCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (p >= m_Blocks[i].memory && p < m_Blocks[i].memory + m_BlockSize)
            return i;
    return -1;
}

bool ThreadsafeLinearAllocator::IsLiveOverflow(const void* ptr, std::size_t* distance) const
{
    const ThreadsafeLinearAllocatorHeader header = ReadHeader(ptr);
    // Needs both the live magic and the overflow bit; a freed overflow header carries kFreedMagic
    // instead.
    if (MagicOf(header.info) != kLiveMagic || !(header.info & kOverflowBit))
        return false;
    *distance = DistanceOf(header.info);
    return true;
}

bool ThreadsafeLinearAllocator::Contains(const void* ptr) const
{
    if (ptr == nullptr)
        return false;
    if (FindBlock(ptr) >= 0)
        return true;
    // While no overflow allocation is outstanding, the header is not read at all.
    if (m_OverflowCount.load(std::memory_order_acquire) <= 0)
        return false;
    // An overflow allocation is owned by the TempOverflow allocator from its raw start;
    // the header names that start.
    BaseAllocator* overflow = GetMemoryManager().GetAllocator(kMemTempOverflow);
    std::size_t distance = 0;
    return overflow != nullptr && IsLiveOverflow(ptr, &distance) &&
           overflow->Contains(static_cast<const char*>(ptr) - distance);
}

std::size_t ThreadsafeLinearAllocator::GetPtrSize(const void* ptr) const
{
    // The size the caller asked for, not the padded size that was reserved.
    return static_cast<std::size_t>(ReadHeader(ptr).sizeAndFrame & kSizeMask);
}

std::size_t ThreadsafeLinearAllocator::GetAllocatedMemorySize() const
{
    std::size_t total = 0;
    const int count = m_BlockCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
    {
        const std::uint64_t state = m_Blocks[i].state.load(std::memory_order_relaxed);
        // Only blocks holding live allocations count, and the offset is clamped because adds that
        // did not fit can carry it past the block size.
        if (LiveCount(state) > 0)
            total += UsedOffset(state) < static_cast<std::uint32_t>(m_BlockSize) ? UsedOffset(state)
                                                                                : static_cast<std::uint32_t>(m_BlockSize);
    }
    return total;
}

std::size_t ThreadsafeLinearAllocator::GetReservedMemorySize() const
{
    // Counts every created block, busy or not, since blocks are returned only by the destructor.
    return static_cast<std::size_t>(m_BlockCount.load(std::memory_order_acquire)) * static_cast<std::size_t>(m_BlockSize);
}

void ThreadsafeLinearAllocator::FrameMaintenance(bool cleanup)
{
    // Relaxed is enough because FrameMaintenance is the only place that stores m_Frame.
    const std::uint32_t frame = m_Frame.load(std::memory_order_relaxed);
    const int next = static_cast<int>((frame + 1) & 3);
    // This is the slot about to be reused, so a nonzero count means allocations stamped four
    // frames ago: frame 10 (slot 2) is found when the frame moves from 13 to 14.
    if (m_FrameCounts[next].exchange(0, std::memory_order_acq_rel) > 0)
        DebugStringToFile("Internal: JobTempAlloc has allocations that are more than 4 frames old - this is not allowed "
                          "and likely a leak",
                          0, __FILE__, __LINE__, kLogFlagScriptingWarning);
    // Published after the exchange, so an Allocate that reads the new frame counts into a slot
    // that was already emptied.
    m_Frame.store(frame + 1, std::memory_order_release);

    if (!cleanup)
        return;
    const int count = m_BlockCount.load(std::memory_order_acquire);
    // Warns at most once, on the first block found with live allocations.
    for (int i = 0; i < count; ++i)
        if (LiveCount(m_Blocks[i].state.load(std::memory_order_acquire)) > 0)
        {
            DebugStringToFile(
                "Internal: There are remaining Allocations on the JobTempAlloc. This is a leak, and will impact performance",
                0, __FILE__, __LINE__, kLogFlagScriptingWarning);
            return;
        }
}
