#pragma once
// A byte ring in which many threads write variable-sized records and one thread reads
// them. A record is a 32-bit length followed by the payload padded to a multiple of 4,
// and may wrap around the ring's end. Writers reserve space with a compare-exchange on
// the reserved offset, copy, then publish strictly in reservation order: a writer waits
// (sleeping 1 microsecond per look) until every earlier reservation is published, so a
// writer that reserves and never publishes blocks every later writer.

#include <atomic>
#include <cstdint>

// The address of a reserved record's header.
typedef std::uint8_t* AtomicCircularBufferHandle;

class MultiWriterSingleReaderAtomicCircularBuffer
{
public:
    // size: a power of two; the ring is allocated under label Thread, 16-byte aligned.
    explicit MultiWriterSingleReaderAtomicCircularBuffer(std::int32_t size);
    ~MultiWriterSingleReaderAtomicCircularBuffer();
    MultiWriterSingleReaderAtomicCircularBuffer(const MultiWriterSingleReaderAtomicCircularBuffer&) = delete;
    MultiWriterSingleReaderAtomicCircularBuffer& operator=(const MultiWriterSingleReaderAtomicCircularBuffer&) = delete;

    // Any thread. Null when the record does not fit; the ring is never filled completely.
    AtomicCircularBufferHandle ReserveSpaceForData(std::uint32_t length);
    // Copies into the reserved payload at offset, wrapping at the ring's end.
    void CopyDataToBuffer(AtomicCircularBufferHandle handle, const void* source, std::uint32_t offset,
                          std::int32_t length);
    // Copies (when source is not null and length above 0), then publishes the record.
    void CopyDataAndMakeAvailableForRead(AtomicCircularBufferHandle handle, const void* source, std::uint32_t offset,
                                         std::int32_t length);

    // Reader thread only. The next record's length, 0 when none is published.
    std::uint32_t GetNextPayloadSize() const;
    // Copies the next record's payload into destination and consumes it. False when none
    // is published, or when capacity cannot hold the payload (the record then stays).
    bool ReadNextPayload(void* destination, std::uint32_t capacity);

    void ValidateSentinels() {}

    std::int32_t GetSize() const { return m_Size; }

private:
    std::uint32_t RecordSize(std::uint32_t length) const { return (length + 7) & ~3u; }
    void CopyOut(void* destination, std::uint32_t offset, std::uint32_t length) const;

    std::uint8_t* m_BufferStart;
    std::uint8_t* m_BufferEnd;
    std::int32_t m_Size;
    std::atomic<std::uint32_t> m_ReadOffset{0};
    std::atomic<std::uint32_t> m_CommittedOffset{0};
    std::atomic<std::uint32_t> m_ReservedOffset{0};
};
