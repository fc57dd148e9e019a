/*
 * Keeps a file's content in one buffer of m_Capacity bytes, of which m_Length are used. A borrowed
 * buffer is written in place and only within its length. Reallocate replaces it with owned memory:
 * a copy when the buffer is borrowed, a realloc when it is owned. Each operation holds m_Mutex,
 * and Lock hands out m_Data with the mutex still held until Unlock.
 */
#include "runtime/virtualfilesystem/SingleBlockMemoryFileData.h"

#include "runtime/allocator/Allocation.h"

#include <algorithm>
#include <cstring>

SingleBlockMemoryFileData::SingleBlockMemoryFileData(MemLabelId label, void* bytes, std::uint64_t size,
                                                     bool takeOwnership)
    : MemoryFileData(label), m_BlockLabel(label), m_Data(nullptr), m_Length(0), m_Capacity(0), m_Borrowed(false)
{
    // A size without bytes reserves owned capacity, while the length stays 0.
    if (bytes != nullptr && size > 0)
    {
        m_Data = static_cast<std::uint8_t*>(bytes);
        m_Length = size;
        m_Capacity = size;
        m_Borrowed = !takeOwnership;
    }
    else if (size > 0)
        Reallocate(size);
}

SingleBlockMemoryFileData::~SingleBlockMemoryFileData()
{
    // A borrowed buffer belongs to the lender and is never freed here.
    if (!m_Borrowed)
        PLX_FREE(m_BlockLabel, m_Data);
}

bool SingleBlockMemoryFileData::Reallocate(std::uint64_t capacity)
{
    // A capacity that size_t cannot express is refused before any allocation.
    if (capacity > static_cast<std::uint64_t>(SIZE_MAX))
        return false;
    std::uint8_t* block;
    if (m_Borrowed)
    {
        block = static_cast<std::uint8_t*>(PLX_MALLOC_NULL(m_BlockLabel, static_cast<std::size_t>(capacity)));
        // At most the new capacity is copied out of the lender's buffer.
        if (block != nullptr && m_Length != 0)
            std::memcpy(block, m_Data, static_cast<std::size_t>(std::min(m_Length, capacity)));
    }
    else
        block = static_cast<std::uint8_t*>(realloc_internal(m_Data, static_cast<std::size_t>(capacity), 16,
                                                            m_BlockLabel, kAllocateOptionReturnNullIfOutOfMemory,
                                                            __FILE__, __LINE__));
    // On failure, the data, the capacity and the borrowed state stay as they were.
    if (block == nullptr)
        return false;
    m_Data = block;
    m_Capacity = capacity;
    m_Borrowed = false;
    return true;
}

bool SingleBlockMemoryFileData::Lock(void*& bytes)
{
    m_Mutex.Lock();
    // Empty content yields null, even when a buffer is reserved.
    bytes = m_Length != 0 ? m_Data : nullptr;
    return true;
}

void SingleBlockMemoryFileData::Unlock(void*)
{
    m_Mutex.Unlock();
}

std::uint64_t SingleBlockMemoryFileData::Read(std::uint64_t position, std::uint64_t size, void* buffer) const
{
    Mutex::AutoLock lock(m_Mutex);
    if (position >= m_Length || size == 0)
        return 0;
    const std::uint64_t count = std::min(size, m_Length - position);
    std::memcpy(buffer, m_Data + position, static_cast<std::size_t>(count));
    return count;
}

std::uint64_t SingleBlockMemoryFileData::Write(std::uint64_t position, std::uint64_t size, const void* bytes)
{
    Mutex::AutoLock lock(m_Mutex);
    if (size == 0)
        return 0;
    std::uint64_t count = size;
    if (m_Borrowed)
    {
        // A borrowed buffer is written only within its length; e.g. with length 100, a write of 20
        // bytes at 90 copies 10.
        if (position >= m_Length)
            return 0;
        count = std::min(size, m_Length - position);
    }
    else
    {
        if (position > UINT64_MAX - size)
            return 0;
        const std::uint64_t end = position + size;
        // Growth at least doubles the capacity; e.g. with capacity 100, a write ending at 150
        // reallocates to 200.
        if (end > m_Capacity && !Reallocate(std::max(end, m_Capacity * 2)))
            return 0;
        // A gap before the write reads as zeros, never as old heap contents.
        if (position > m_Length)
            std::memset(m_Data + m_Length, 0, static_cast<std::size_t>(position - m_Length));
        m_Length = std::max(m_Length, end);
    }
    std::memcpy(m_Data + position, bytes, static_cast<std::size_t>(count));
    return count;
}

void SingleBlockMemoryFileData::SetLength(std::uint64_t length)
{
    Mutex::AutoLock lock(m_Mutex);
    // Growing past the capacity reallocates, which also ends borrowing. Shrinking keeps the buffer
    // and its capacity.
    if (m_Capacity < length && !Reallocate(length))
        return;
    // The bytes the content grows by are zeroed.
    if (length > m_Length && !m_Borrowed)
        std::memset(m_Data + m_Length, 0, static_cast<std::size_t>(length - m_Length));
    m_Length = length;
}

std::uint64_t SingleBlockMemoryFileData::Size() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Length;
}

MemoryFileData* SingleBlockMemoryFileData::Clone() const
{
    Mutex::AutoLock lock(m_Mutex);
    // The copy reserves m_Length bytes of owned memory, labelled kMemFile, and gets its content
    // through Write; it is never borrowed.
    SingleBlockMemoryFileData* copy = PLX_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, nullptr, m_Length, false);
    if (m_Length != 0)
        copy->Write(0, m_Length, m_Data);
    return copy;
}
