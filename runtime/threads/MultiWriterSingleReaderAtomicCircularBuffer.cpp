/*
 * Writers advance the reserved offset with a compare-exchange, fill their record, then move the
 * committed offset past it in reservation order. The single reader consumes records from the read
 * offset up to the committed one. Every record size is a multiple of 4 starting from offset 0, so
 * a 4-byte length header never straddles the ring's end, though a payload may.
 */
#include "runtime/threads/MultiWriterSingleReaderAtomicCircularBuffer.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/ThreadHelper.h"

#include <cstring>

// The result is at least 8 and at most 2^30: a size the constructor's assert accepts comes back
// unchanged, while 100 would become 128.
static std::int32_t RoundUpToPowerOfTwo(std::int32_t size)
{
    std::int32_t p = 8;
    while (p < size && p < (1 << 30))
        p <<= 1;
    return p;
}

MultiWriterSingleReaderAtomicCircularBuffer::MultiWriterSingleReaderAtomicCircularBuffer(std::int32_t size)
{
    AssertMsg(size >= 8 && (size & (size - 1)) == 0, "The ring size must be a power of two of at least 8");
    m_Size = RoundUpToPowerOfTwo(size);
    m_BufferStart = static_cast<std::uint8_t*>(
        malloc_internal(static_cast<std::size_t>(m_Size), 16, kMemThread, kAllocateOptionNone, __FILE__, __LINE__));
    m_BufferEnd = m_BufferStart + m_Size;
}

MultiWriterSingleReaderAtomicCircularBuffer::~MultiWriterSingleReaderAtomicCircularBuffer()
{
    free_alloc_internal(m_BufferStart, kMemThread);
}

AtomicCircularBufferHandle MultiWriterSingleReaderAtomicCircularBuffer::ReserveSpaceForData(std::uint32_t length)
{
    const std::uint32_t size = static_cast<std::uint32_t>(m_Size);
    // A record as large as the ring can never fit, and its end would wrap onto free space.
    if (length >= size)
        return nullptr;
    // Example: length 5 gives a 12-byte record, 4 for the header plus 5 rounded up to 8; length 0
    // gives 4.
    const std::uint32_t recordSize = RecordSize(length);
    if (recordSize >= size)
        return nullptr;
    const std::uint32_t m = size - 1;

    std::uint32_t w = m_ReservedOffset.load(std::memory_order_acquire);
    for (;;)
    {
        const std::uint32_t r = m_ReadOffset.load(std::memory_order_acquire);
        const std::uint32_t end = w + recordSize;
        // These four checks refuse any record whose end would reach the read offset. The first two
        // cover a reserved offset just before it, the third a record that does not wrap, and the
        // fourth a record that wraps past the ring's end.
        if (r - w == 1)
            return nullptr;
        if (r == 0 && w == m)
            return nullptr;
        if (r > w && end >= r)
            return nullptr;
        // Example: size 16, read 0, reserved 12, length 5: end is 24, masked 8, which is at or
        // past read 0 while read is not after reserved, so null.
        if (end != (end & m) && (end & m) >= r && r <= w)
            return nullptr;
        if (m_ReservedOffset.compare_exchange_weak(w, end & m, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }
    std::uint8_t* header = m_BufferStart + w;
    std::memcpy(header, &length, sizeof(length));
    return header;
}

void MultiWriterSingleReaderAtomicCircularBuffer::CopyDataToBuffer(AtomicCircularBufferHandle handle,
                                                                   const void* source, std::uint32_t offset,
                                                                   std::int32_t length)
{
    if (source == nullptr || length <= 0)
        return;
    std::uint32_t recordLength;
    std::memcpy(&recordLength, handle, sizeof(recordLength));
    // The sum is taken in 64 bits so that a huge offset cannot wrap around and slip past the
    // check.
    if (static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(length) > recordLength)
    {
        AssertString("Copy past the end of a reserved ring record");
        return;
    }
    std::uint8_t* destination = handle + 4 + offset;
    while (destination >= m_BufferEnd)
        destination -= m_Size;
    // Example: size 16, header at 8, offset 2: the payload starts at 14, so 2 bytes go before the
    // end and the rest continue at the ring's start.
    const std::size_t toEnd = static_cast<std::size_t>(m_BufferEnd - destination);
    const std::size_t first = static_cast<std::size_t>(length) < toEnd ? static_cast<std::size_t>(length) : toEnd;
    std::memcpy(destination, source, first);
    if (first < static_cast<std::size_t>(length))
        std::memcpy(m_BufferStart, static_cast<const std::uint8_t*>(source) + first, length - first);
}

void MultiWriterSingleReaderAtomicCircularBuffer::CopyDataAndMakeAvailableForRead(AtomicCircularBufferHandle handle,
                                                                                  const void* source,
                                                                                  std::uint32_t offset,
                                                                                  std::int32_t length)
{
    CopyDataToBuffer(handle, source, offset, length);

    std::uint32_t recordLength;
    std::memcpy(&recordLength, handle, sizeof(recordLength));
    const std::uint32_t m = static_cast<std::uint32_t>(m_Size) - 1;
    const std::uint32_t position = static_cast<std::uint32_t>(handle - m_BufferStart);
    const std::uint32_t next = (position + RecordSize(recordLength)) & m;
    for (;;)
    {
        // Waiting until committed equals this record's position is what enforces reservation
        // order: no later writer can publish until every earlier one has moved committed past its
        // own record.
        std::uint32_t committed = m_CommittedOffset.load(std::memory_order_acquire);
        if (committed == position &&
            m_CommittedOffset.compare_exchange_strong(committed, next, std::memory_order_acq_rel))
            return;
        ThreadHelper::SleepInSeconds(0.000001);
    }
}

std::uint32_t MultiWriterSingleReaderAtomicCircularBuffer::GetNextPayloadSize() const
{
    const std::uint32_t r = m_ReadOffset.load(std::memory_order_relaxed);
    // Acquire pairs with the writer's exchange on the committed offset, so the header bytes are
    // visible; a published record of length 0 also reports 0.
    if (r == m_CommittedOffset.load(std::memory_order_acquire))
        return 0;
    std::uint32_t length;
    std::memcpy(&length, m_BufferStart + r, sizeof(length));
    return length;
}

void MultiWriterSingleReaderAtomicCircularBuffer::CopyOut(void* destination, std::uint32_t offset,
                                                          std::uint32_t length) const
{
    const std::uint32_t size = static_cast<std::uint32_t>(m_Size);
    // r + 4 equals the size when the header fills the ring's last four bytes; masking then starts
    // the payload at offset 0.
    offset &= size - 1;
    const std::uint32_t toEnd = size - offset;
    const std::uint32_t first = length < toEnd ? length : toEnd;
    std::memcpy(destination, m_BufferStart + offset, first);
    if (first < length)
        std::memcpy(static_cast<std::uint8_t*>(destination) + first, m_BufferStart, length - first);
}

bool MultiWriterSingleReaderAtomicCircularBuffer::ReadNextPayload(void* destination, std::uint32_t capacity)
{
    const std::uint32_t r = m_ReadOffset.load(std::memory_order_relaxed);
    if (r == m_CommittedOffset.load(std::memory_order_acquire))
        return false;
    std::uint32_t length;
    std::memcpy(&length, m_BufferStart + r, sizeof(length));
    if (length > capacity)
        return false;
    CopyOut(destination, r + 4, length);
    // The release store comes after the copy, so a writer that acquires the read offset reuses
    // this space only after it has been read out.
    m_ReadOffset.store((r + RecordSize(length)) & (static_cast<std::uint32_t>(m_Size) - 1), std::memory_order_release);
    return true;
}
