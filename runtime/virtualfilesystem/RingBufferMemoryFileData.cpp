/*
 * Passes bytes from one writer to one reader in blocks. Write fills m_WriteBlock and, once it is
 * full, publishes it to m_ReadyBlocks under m_DataMutex. Read finds bytes by their position
 * relative to m_ReleasedBytes, the count of bytes already given back. ConsumeReadBytes moves
 * finished blocks to m_FreeBlocks under m_FreeListMutex, and GetNewWriteBlock reuses those before
 * it allocates. One semaphore wakes the writer when a block returns, and the other wakes the
 * reader when data or the end arrives. The WaitDisabled flags make a side return instead of
 * waiting, and the ForGood flags keep SetBlocking(true) from turning waiting back on after
 * destruction has begun.
 */
#include "runtime/virtualfilesystem/RingBufferMemoryFileData.h"

#include "runtime/allocator/Allocation.h"

#include <algorithm>
#include <cstring>

RingBufferMemoryFileData::RingBufferMemoryFileData(MemLabelId label)
    : MemoryFileData(label), m_BlockLabel(label), m_AllocatedBlocks(0), m_BlockSize(kDefaultBlockSize),
      m_MaxBlocks(kDefaultMaxBlocks), m_WriteOffset(0), m_WriteBlock(nullptr), m_ReleasedBytes(0), m_ReadyBytes(0),
      m_ReadyBlocks(label), m_FreeBlocks(label), m_Growable(true), m_WriteDone(false),
      m_WriterWaitDisabledForGood(false), m_WriterWaitDisabled(false), m_ReaderWaitDisabledForGood(false),
      m_ReaderWaitDisabled(false)
{
    m_ReadyBlocks.reserve(4);
    m_FreeBlocks.reserve(4);
    // Both semaphores exist before any side can wait on them.
    m_WriterSemaphore.Create();
    m_ReaderSemaphore.Create();
}

RingBufferMemoryFileData::~RingBufferMemoryFileData()
{
    // Waits are switched off for good and both semaphores signalled, so that a thread still
    // waiting wakes and returns instead of waiting again.
    m_WriterWaitDisabledForGood = m_WriterWaitDisabled = true;
    m_ReaderWaitDisabledForGood = m_ReaderWaitDisabled = true;
    m_WriterSemaphore.Signal();
    m_ReaderSemaphore.Signal();
    PLX_FREE(m_BlockLabel, m_WriteBlock);
    for (std::uint8_t* block : m_ReadyBlocks)
        PLX_FREE(m_BlockLabel, block);
    for (std::uint8_t* block : m_FreeBlocks)
        PLX_FREE(m_BlockLabel, block);
    m_WriterSemaphore.Destroy();
    m_ReaderSemaphore.Destroy();
}

void RingBufferMemoryFileData::SetBlockSize(std::uint64_t size)
{
    Mutex::AutoLock lock(m_FreeListMutex);
    // All blocks must share one size, since positions are divided by it, so the size is fixed once
    // any block has been allocated.
    if (m_AllocatedBlocks == 0 && size != 0)
        m_BlockSize = size;
}

void RingBufferMemoryFileData::SetMaxAllocatedBlocksCount(std::uint64_t count)
{
    Mutex::AutoLock lock(m_FreeListMutex);
    // E.g. with the default of 4, asking for 2 keeps 4.
    m_MaxBlocks = std::max(m_MaxBlocks, count);
}

std::uint64_t RingBufferMemoryFileData::GetAllocatedBlocksCount() const
{
    Mutex::AutoLock lock(m_FreeListMutex);
    return m_AllocatedBlocks;
}

void RingBufferMemoryFileData::SetBlocking(bool blocking)
{
    if (blocking)
    {
        m_WriterSemaphore.Reset();
        m_ReaderSemaphore.Reset();
        // Waiting resumes only on a side the destructor has not switched off.
        m_WriterWaitDisabled = m_WriterWaitDisabledForGood.load();
        m_ReaderWaitDisabled = m_ReaderWaitDisabledForGood.load();
        return;
    }
    m_WriterWaitDisabled = true;
    m_ReaderWaitDisabled = true;
    // The signal wakes a side that is already waiting, so that it sees its flag and returns.
    m_WriterSemaphore.Signal();
    m_ReaderSemaphore.Signal();
}

// ---- Writer -------------------------------------------------------------------------------

std::uint8_t* RingBufferMemoryFileData::GetNewWriteBlock()
{
    m_FreeListMutex.Lock();
    for (;;)
    {
        // Blocks the reader gave back are reused before any new allocation.
        if (!m_FreeBlocks.empty())
        {
            std::uint8_t* block = m_FreeBlocks.back();
            m_FreeBlocks.pop_back();
            m_FreeListMutex.Unlock();
            return block;
        }
        // A growable buffer allocates past m_MaxBlocks. The count is raised under the lock, and
        // the allocation happens outside it.
        if (m_Growable || m_AllocatedBlocks < m_MaxBlocks)
        {
            ++m_AllocatedBlocks;
            m_FreeListMutex.Unlock();
            return static_cast<std::uint8_t*>(PLX_MALLOC(m_BlockLabel, static_cast<std::size_t>(m_BlockSize.load())));
        }
        if (m_WriterWaitDisabled)
        {
            m_FreeListMutex.Unlock();
            return nullptr;
        }
        // The mutex is released before waiting so that ConsumeReadBytes can return a block and
        // signal; the loop then checks again.
        m_FreeListMutex.Unlock();
        m_WriterSemaphore.WaitForSignal();
        m_FreeListMutex.Lock();
    }
}

std::uint64_t RingBufferMemoryFileData::Write(std::uint64_t, std::uint64_t size, const void* bytes)
{
    // After NotifyWriteDone, every write is refused.
    if (m_WriteDone)
        return 0;
    // The size is loaded once, so that a single write uses one block size throughout.
    const std::uint64_t blockSize = m_BlockSize.load();
    const std::uint8_t* in = static_cast<const std::uint8_t*>(bytes);
    std::uint64_t written = 0;
    while (written < size)
    {
        if (m_WriteBlock == nullptr)
        {
            m_WriteBlock = GetNewWriteBlock();
            if (m_WriteBlock == nullptr)
                break;
            m_WriteOffset = 0;
        }
        // E.g. with 32768-byte blocks, offset 30000 and 5000 bytes, 2768 bytes fill and publish
        // the block, and 2232 start a new one.
        const std::uint64_t chunk = std::min(blockSize - m_WriteOffset, size - written);
        std::memcpy(m_WriteBlock + m_WriteOffset, in + written, static_cast<std::size_t>(chunk));
        m_WriteOffset += chunk;
        written += chunk;
        // Only full blocks count in m_ReadyBytes while the writer is active, so the reader never
        // sees a block that is still being filled.
        if (m_WriteOffset == blockSize)
        {
            {
                Mutex::AutoLock lock(m_DataMutex);
                m_ReadyBlocks.push_back(m_WriteBlock);
                m_ReadyBytes += blockSize;
            }
            m_WriteBlock = nullptr;
            m_WriteOffset = 0;
            if (!m_ReaderWaitDisabled)
                m_ReaderSemaphore.Signal();
        }
    }
    return written;
}

void RingBufferMemoryFileData::NotifyWriteDone()
{
    // A partly filled block is published with only its filled bytes, so the last ready block can
    // be short.
    if (m_WriteBlock != nullptr)
    {
        Mutex::AutoLock lock(m_DataMutex);
        m_ReadyBlocks.push_back(m_WriteBlock);
        m_ReadyBytes += m_WriteOffset;
    }
    m_WriteBlock = nullptr;
    m_WriteOffset = 0;
    m_WriteDone = true;
    if (!m_ReaderWaitDisabled)
        m_ReaderSemaphore.Signal();
}

// ---- Reader -------------------------------------------------------------------------------

std::uint64_t RingBufferMemoryFileData::Read(std::uint64_t position, std::uint64_t size, void* buffer) const
{
    const std::uint64_t blockSize = m_BlockSize.load();
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t read = 0;
    while (read < size)
    {
        const std::uint8_t* block = nullptr;
        std::uint64_t chunk = 0;
        std::uint64_t inBlock = 0;
        bool writerDone;
        {
            Mutex::AutoLock lock(m_DataMutex);
            // Bytes before m_ReleasedBytes were given back and can no longer be read, so the read
            // stops with what it has.
            if (position + read < m_ReleasedBytes)
                return read;
            // The offset counts from the first ready block; e.g. with 32768-byte blocks, 65536
            // bytes released and position 70000, the offset is 4464, in block 0 at 4464.
            const std::uint64_t offset = position + read - m_ReleasedBytes;
            const std::size_t index = static_cast<std::size_t>(offset / blockSize);
            // Read under the lock that NotifyWriteDone published the last block under.
            writerDone = m_WriteDone;
            // The check on m_ReadyBytes also caps the chunk, so a short last block is never read
            // past its filled bytes.
            if (index < m_ReadyBlocks.size() && m_ReadyBytes > offset)
            {
                block = m_ReadyBlocks[index];
                inBlock = offset % blockSize;
                chunk = std::min({blockSize - inBlock, size - read, m_ReadyBytes - offset});
            }
        }
        if (block != nullptr)
        {
            // Only this reader gives blocks back, so the block stays while it is copied.
            std::memcpy(out + read, block + inBlock, static_cast<std::size_t>(chunk));
            read += chunk;
            continue;
        }
        // With no data ready, the read returns if the stream has ended or waits are off; otherwise
        // it waits for the writer and tries again.
        if (writerDone || m_ReaderWaitDisabled)
            return read;
        m_ReaderSemaphore.WaitForSignal();
    }
    return read;
}

void RingBufferMemoryFileData::ConsumeReadBytes(std::uint64_t position)
{
    const std::uint64_t blockSize = m_BlockSize.load();
    dynamic_array<std::uint8_t*> released(kMemTempAlloc);
    {
        Mutex::AutoLock lock(m_DataMutex);
        // Nothing goes back until a whole block lies before the position; e.g. with 32768-byte
        // blocks and nothing released, position 40000 frees one block, and a second block goes
        // back only from 65536.
        if (position < m_ReleasedBytes + blockSize)
            return;
        std::size_t count = 0;
        while (count < m_ReadyBlocks.size() && m_ReleasedBytes + blockSize <= position)
        {
            // The last block of a finished stream may hold fewer bytes than a block.
            const std::uint64_t bytes = std::min(blockSize, m_ReadyBytes);
            m_ReleasedBytes += bytes;
            m_ReadyBytes -= bytes;
            released.push_back(m_ReadyBlocks[count++]);
        }
        // The released entries are removed in one erase after the loop.
        m_ReadyBlocks.erase(m_ReadyBlocks.begin(), m_ReadyBlocks.begin() + count);
    }
    // The free list is locked only after m_DataMutex is released, so this method never holds both
    // mutexes at once.
    if (released.empty())
        return;
    {
        Mutex::AutoLock lock(m_FreeListMutex);
        for (std::uint8_t* block : released)
            m_FreeBlocks.push_back(block);
    }
    if (!m_WriterWaitDisabled)
        m_WriterSemaphore.Signal();
}

std::uint64_t RingBufferMemoryFileData::Size() const
{
    Mutex::AutoLock lock(m_DataMutex);
    // While writing, this counts only published bytes.
    return m_ReleasedBytes + m_ReadyBytes;
}
