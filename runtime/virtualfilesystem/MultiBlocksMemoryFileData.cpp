/*
 * Stores a file's content as a list of fixed-size blocks, where a byte at position p lives in
 * block p / block size at offset p % block size, and a null entry is a hole that reads as zeros.
 * Write first makes the list long enough through ResizeBlockList, then allocates the blocks it
 * touches. Read walks the same chunks, copying from blocks or zero-filling holes. SetLength trims
 * or extends the list and zeroes the tail of the new last block. Each public method holds m_Mutex,
 * and Lock leaves it held until Unlock, which frees only a copy that Lock made.
 */
#include "runtime/virtualfilesystem/MultiBlocksMemoryFileData.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>

namespace
{
// Upper bound on block list entries: a larger request is refused without trying an allocation.
constexpr std::uint64_t kMaxBlockListEntries = std::uint64_t(1) << 27;
}

// A block size of 0 becomes the default, so the divisions and remainders by m_BlockSize below
// never divide by zero.
MultiBlocksMemoryFileData::MultiBlocksMemoryFileData(MemLabelId label, std::uint64_t blockSize)
    : MemoryFileData(label), m_BlockLabel(label), m_BlockSize(blockSize != 0 ? blockSize : kDefaultBlockSize),
      m_Blocks(label), m_Size(0)
{
    m_Blocks.reserve(64);
}

MultiBlocksMemoryFileData::~MultiBlocksMemoryFileData()
{
    for (std::uint8_t* block : m_Blocks)
        PLX_FREE(m_BlockLabel, block);
}

std::uint8_t* MultiBlocksMemoryFileData::NewBlock() const
{
    // Blocks are zeroed so that the unwritten parts of a block read as zeros; a null result is
    // passed on so that Write can stop part way.
    void* block = PLX_MALLOC_NULL(m_BlockLabel, static_cast<std::size_t>(m_BlockSize));
    if (block != nullptr)
        std::memset(block, 0, static_cast<std::size_t>(m_BlockSize));
    return static_cast<std::uint8_t*>(block);
}

bool MultiBlocksMemoryFileData::ResizeBlockList(std::uint64_t length)
{
    // One entry more than whole blocks below the length, as many as a write there touches.
    const std::uint64_t wanted = length / m_BlockSize + 1;
    // Only growth past the current capacity needs the check; e.g. with 8192-byte blocks a length
    // of 20000 wants 20000 / 8192 + 1 = 3 entries.
    if (wanted > m_Blocks.capacity())
    {
        // A far position (a sparse file, or a damaged size) can ask for more entries than
        // memory holds. Beyond a list of a gigabyte (a terabyte of content in the default
        // blocks) the request is refused outright; below it the list's growth is tried first
        // without the allocator's out-of-memory failure. Either way the request is refused
        // as a single block that cannot grow refuses it.
        const std::uint64_t capacity = std::max<std::uint64_t>(wanted, std::uint64_t(m_Blocks.capacity()) * 2);
        // The probe is an allocation as large as the grown list, freed straight away; it only
        // tests that the memory can be had before the list itself grows.
        void* probe = wanted <= kMaxBlockListEntries
                          ? PLX_MALLOC_NULL(m_BlockLabel, static_cast<std::size_t>(capacity * sizeof(std::uint8_t*)))
                          : nullptr;
        if (probe == nullptr)
        {
            ErrorString(Format("A memory file cannot grow to %llu bytes: no memory for its list of %llu blocks",
                               static_cast<unsigned long long>(length), static_cast<unsigned long long>(wanted)));
            return false;
        }
        PLX_FREE(m_BlockLabel, probe);
    }
    const std::size_t entries = static_cast<std::size_t>(wanted);
    // When the list shrinks, the blocks past the new end are freed here, before resize drops their
    // pointers.
    for (std::size_t i = entries; i < m_Blocks.size(); ++i)
        PLX_FREE(m_BlockLabel, m_Blocks[i]);
    // Entries added by growth start as null, so they are holes.
    m_Blocks.resize_initialized(entries, nullptr, kDoubleOnResize);
    return true;
}

std::uint64_t MultiBlocksMemoryFileData::Read(std::uint64_t position, std::uint64_t size, void* buffer) const
{
    Mutex::AutoLock lock(m_Mutex);
    // Reads never go past m_Size, whatever the list or the blocks hold.
    if (position >= m_Size)
        return 0;
    const std::uint64_t count = std::min(size, m_Size - position);
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint64_t done = 0; done < count;)
    {
        const std::uint64_t at = position + done;
        const std::size_t index = static_cast<std::size_t>(at / m_BlockSize);
        const std::uint64_t offset = at % m_BlockSize;
        // A chunk stops at the block's end; e.g. with 8192-byte blocks, position 8000 and size 500
        // copy 192 bytes from block 0 at offset 8000, then 308 bytes from block 1 at offset 0.
        const std::uint64_t chunk = std::min(m_BlockSize - offset, count - done);
        // An index past the list or a null entry is a hole and yields zeros.
        const std::uint8_t* block = index < m_Blocks.size() ? m_Blocks[index] : nullptr;
        if (block != nullptr)
            std::memcpy(out + done, block + offset, static_cast<std::size_t>(chunk));
        else
            std::memset(out + done, 0, static_cast<std::size_t>(chunk));
        done += chunk;
    }
    return count;
}

std::uint64_t MultiBlocksMemoryFileData::Write(std::uint64_t position, std::uint64_t size, const void* bytes)
{
    Mutex::AutoLock lock(m_Mutex);
    // A write of nothing leaves the content as it is, as on disk.
    if (size == 0 || position > UINT64_MAX - size)
        return 0;
    // The list is grown only when the entry for the end position is missing; e.g. with 8192-byte
    // blocks and 1 entry, a write of 10 bytes at 8190 ends at 8200, needs index 1, and grows the
    // list to 8200 / 8192 + 1 = 2.
    if (m_Blocks.size() <= (position + size) / m_BlockSize && !ResizeBlockList(position + size))
        return 0;
    const std::uint8_t* in = static_cast<const std::uint8_t*>(bytes);
    for (std::uint64_t done = 0; done < size;)
    {
        const std::uint64_t at = position + done;
        const std::size_t index = static_cast<std::size_t>(at / m_BlockSize);
        const std::uint64_t offset = at % m_BlockSize;
        const std::uint64_t chunk = std::min(m_BlockSize - offset, size - done);
        // A block is allocated on its first write; if that fails, the chunks already copied stay
        // written.
        if (m_Blocks[index] == nullptr && (m_Blocks[index] = NewBlock()) == nullptr)
        {
            // The size grows to cover the bytes copied before the failure, and that count is
            // returned.
            m_Size = std::max(m_Size, at);
            return done;
        }
        std::memcpy(m_Blocks[index] + offset, in + done, static_cast<std::size_t>(chunk));
        done += chunk;
    }
    // Write only ever grows the size; SetLength is the only way to shrink it.
    m_Size = std::max(m_Size, position + size);
    return size;
}

void MultiBlocksMemoryFileData::SetLength(std::uint64_t length)
{
    Mutex::AutoLock lock(m_Mutex);
    // When the list cannot be had, both the content and m_Size stay as they were.
    if (!ResizeBlockList(length))
        return;
    const std::size_t entries = m_Blocks.size();
    // What lies beyond the new end reads as zeros if the file grows again.
    if (std::uint8_t* last = m_Blocks[entries - 1])
    {
        // E.g. with 8192-byte blocks, a length of 10000 leaves 2 entries; block 1 keeps 1808 bytes
        // and 6384 are zeroed. A length of 16384 leaves 3 entries, keep is 0, and all of block 2
        // is zeroed.
        const std::uint64_t keep = length % m_BlockSize;
        std::memset(last + keep, 0, static_cast<std::size_t>(m_BlockSize - keep));
    }
    m_Size = length;
}

std::uint64_t MultiBlocksMemoryFileData::Size() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Size;
}

bool MultiBlocksMemoryFileData::Lock(void*& bytes)
{
    m_Mutex.Lock();
    // An empty file yields null. Content that fits in block 0 is handed out in place, without a
    // copy. Anything else is gathered into one new buffer through Read, and the pointer is null if
    // that buffer cannot be had. The result is true in all three cases.
    if (m_Size == 0)
        bytes = nullptr;
    else if (m_Size <= m_BlockSize && !m_Blocks.empty() && m_Blocks[0] != nullptr)
        bytes = m_Blocks[0];
    else
    {
        bytes = PLX_MALLOC_NULL(m_BlockLabel, static_cast<std::size_t>(m_Size));
        if (bytes != nullptr)
            Read(0, m_Size, bytes);
    }
    return true;
}

void MultiBlocksMemoryFileData::Unlock(void* bytes)
{
    // Anything other than block 0 was allocated by Lock and is freed before the mutex is released.
    if (bytes != nullptr && (m_Blocks.empty() || bytes != m_Blocks[0]))
        PLX_FREE(m_BlockLabel, bytes);
    m_Mutex.Unlock();
}

MemoryFileData* MultiBlocksMemoryFileData::Clone() const
{
    Mutex::AutoLock lock(m_Mutex);
    // The copy is labelled kMemFile whatever this object's label. It has the same block size and
    // list length; holes stay holes, and allocated blocks are copied whole.
    MultiBlocksMemoryFileData* copy = PLX_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, m_BlockSize);
    copy->m_Blocks.resize_initialized(m_Blocks.size(), nullptr);
    for (std::size_t i = 0; i < m_Blocks.size(); ++i)
    {
        if (m_Blocks[i] != nullptr && (copy->m_Blocks[i] = copy->NewBlock()) != nullptr)
            std::memcpy(copy->m_Blocks[i], m_Blocks[i], static_cast<std::size_t>(m_BlockSize));
    }
    copy->m_Size = m_Size;
    return copy;
}

std::size_t MultiBlocksMemoryFileData::GetBlockEntryCount() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Blocks.size();
}

std::size_t MultiBlocksMemoryFileData::GetAllocatedBlockCount() const
{
    Mutex::AutoLock lock(m_Mutex);
    // Counts the non-null entries, i.e. the blocks actually allocated.
    return static_cast<std::size_t>(std::count_if(m_Blocks.begin(), m_Blocks.end(), [](std::uint8_t* b) { return b != nullptr; }));
}

bool MultiBlocksMemoryFileData::IsBlockAllocated(std::size_t index) const
{
    Mutex::AutoLock lock(m_Mutex);
    return index < m_Blocks.size() && m_Blocks[index] != nullptr;
}
