#pragma once
// A byte stream from exactly one writing thread to exactly one reading thread over a fixed
// ring. The writer reserves room for a value, stores it and commits; the reader reserves the
// same sizes in the same order, reads and releases. Each side keeps its own position and
// limit and only touches shared state when it runs past its limit, so the common case costs
// no atomic operation. A side that runs out of room or data spins first and then sleeps on
// its semaphore; before sleeping it checks whether the other side moved meanwhile and wakes
// a sleeping peer, so no wake-up is lost.
//
// Layout rule both sides follow: every value starts at a multiple of its alignment (at least
// 4) and occupies a multiple of 4 bytes. A value that does not fit before the end of the
// ring is placed at offset 0 of the next lap; both sides decide this from the same sizes, so
// they skip the same tail. A value larger than half the ring must be streamed
// (WriteStreamingData), which commits chunk by chunk so that the reader consumes while the
// writer produces.
//
// The same class serves as a growable recording buffer for one thread (mode 2) and as a
// read-only stream over bytes that already exist (mode 1). ThreadedBlockAllocatingBuffer
// replaces the ring by a chain of blocks, so its writer never waits.

#include "runtime/allocator/MemLabelId.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class Semaphore;

class ThreadedStreamBuffer
{
public:
    enum Mode : std::int32_t
    {
        // Between two threads, over a ring of the size given at creation.
        kModeThreaded = 0,
        // Over bytes that already exist; also the state after SetDefaults.
        kModeReadOnly = 1,
        // One thread records into an owned buffer that grows when full.
        kModeGrowable = 2,
        // Set by ThreadedBlockAllocatingBuffer.
        kModeBlockAllocating = 3,
    };

    static constexpr std::uint32_t kSpinCount = 10000;
    static constexpr std::uint32_t kMinimumGrowableSize = 4096;
    static constexpr std::size_t kCacheLineSize = 64;

    // Called with true before a side sleeps and with false after it wakes.
    typedef void (*WaitCallback)(bool waiting);
    // Called by a spinning reader; true when it did useful work.
    typedef bool (*PollFunction)();
    // Fills at most capacity bytes at destination, stores how many in written and answers
    // whether more chunks follow.
    typedef bool (*StreamProducer)(void* userData, void* destination, std::uint32_t capacity,
                                   std::uint32_t& written);
    // Receives one chunk.
    typedef void (*StreamConsumer)(void* userData, const void* data, std::uint32_t length);

    struct SharedState
    {
        // Absolute stream positions (bytes since the start, wrapping at 2^32), published
        // between full barriers, each on its own cache line.
        alignas(kCacheLineSize) std::uint32_t readerPosition;
        alignas(kCacheLineSize) std::uint32_t writerPosition;
        void Reset();
    };

    struct alignas(kCacheLineSize) BufferState
    {
        char* buffer;
        // Offset of the next byte.
        std::uint32_t position;
        // Offset up to which this side may go without looking at the other side.
        std::uint32_t limit;
        std::uint32_t size;
        // Absolute stream position of the buffer's first byte in the current lap.
        std::uint32_t lapBase;
        // The other side's waiting flag, kept on the line of the side that clears it: in the
        // reader's state the writer-waiting flag, in the writer's the reader-waiting flag.
        std::uint32_t otherWaiting;
        void Reset();
    };

    // Empty, read-only mode.
    explicit ThreadedStreamBuffer(MemLabelId label = kMemThread);
    // Empty, then Create(mode, size).
    ThreadedStreamBuffer(Mode mode, std::uint32_t size, MemLabelId label = kMemThread);
    // A read-only stream over size bytes at data, which stay the caller's.
    ThreadedStreamBuffer(const void* data, std::uint32_t size);
    // Frees the owned buffer and both semaphores.
    virtual ~ThreadedStreamBuffer();
    ThreadedStreamBuffer(const ThreadedStreamBuffer&) = delete;
    ThreadedStreamBuffer& operator=(const ThreadedStreamBuffer&) = delete;

    // Sets the mode, resets both sides, (re)allocates the owned buffer when size is not 0
    // (64-byte aligned) and gives it to both sides; mode 0 creates the semaphores.
    void Create(Mode mode, std::uint32_t size);
    void CreateReadOnly(const void* data, std::uint32_t size);
    // Read-only mode with every field cleared; nothing is freed.
    virtual void SetDefaults();
    void CreateSemaphores();
    void DestroySemaphores();

    Mode GetMode() const { return m_Mode; }

    // ---- Writer side ----------------------------------------------------------------

    // Room for size bytes (rounded up to 4) at the alignment; the offset of the room in
    // the writer's buffer, valid until the next reservation.
    std::uint32_t ReserveWrite(std::uint32_t size, std::uint32_t alignment = 4)
    {
        std::uint32_t position = m_Writer.position;
        if (alignment > 4)
            position = AlignUp(position, alignment);
        std::uint32_t end = position + RoundUp4(size);
        if (end > m_Writer.limit)
            HandleOutOfBufferToWriteTo(position, end);
        m_Writer.position = end;
        return position;
    }
    void* GetWriteData(std::uint32_t offset) { return m_Writer.buffer + offset; }
    // Reserves and returns the address of the room.
    void* GetWriteDataPointer(std::uint32_t size, std::uint32_t alignment = 4)
    {
        return GetWriteData(ReserveWrite(size, alignment));
    }
    template <typename T>
    void WriteValueType(const T& value, std::uint32_t alignment = alignof(T) > 4 ? alignof(T) : 4)
    {
        std::memcpy(GetWriteDataPointer(sizeof(T), alignment), &value, sizeof(T));
    }
    // Makes everything reserved so far visible to the reader, and wakes it if it sleeps.
    void CommitWrite();
    // A block of any size: a 4-byte length, then chunks of chunkSize bytes, each committed.
    void WriteStreamingData(const void* source, std::uint32_t size, std::uint32_t alignment = 4,
                            std::uint32_t chunkSize = 4096);
    // Chunks from a producer until it answers false.
    void WriteStreamingData(StreamProducer producer, void* userData, std::uint32_t alignment = 4,
                            std::uint32_t chunkSize = 4096);
    void SendWriteSignal();
    // The largest value ReserveWrite may take on a ring: half the ring.
    std::uint32_t GetMaxNonStreamSize() const { return m_Writer.size / 2; }
    void WriteMagicValue() {}

    // ---- Reader side ----------------------------------------------------------------

    // The offset of the next size bytes (rounded up to 4) at the alignment in the reader's
    // buffer; waits until the writer committed them.
    std::uint32_t ReserveRead(std::uint32_t size, std::uint32_t alignment = 4)
    {
        std::uint32_t position = m_Reader.position;
        if (alignment > 4)
            position = AlignUp(position, alignment);
        std::uint32_t end = position + RoundUp4(size);
        if (end > m_Reader.limit)
            HandleOutOfBufferToReadFrom(position, end);
        m_Reader.position = end;
        return position;
    }
    const void* GetReadData(std::uint32_t offset) const { return m_Reader.buffer + offset; }
    const void* GetReadDataPointer(std::uint32_t size, std::uint32_t alignment = 4)
    {
        return GetReadData(ReserveRead(size, alignment));
    }
    template <typename T>
    T ReadValueType(std::uint32_t alignment = alignof(T) > 4 ? alignof(T) : 4)
    {
        T value;
        std::memcpy(&value, GetReadDataPointer(sizeof(T), alignment), sizeof(T));
        return value;
    }
    // Hands everything read so far back to the writer, and wakes it if it sleeps.
    void ReleaseRead();
    // The mirror of WriteStreamingData; a null destination skips the data.
    void ReadStreamingData(void* destination, std::uint32_t size, std::uint32_t alignment = 4,
                           std::uint32_t chunkSize = 4096);
    // The mirror of the producer form; answers the total bytes handed to the consumer.
    std::uint32_t ReadStreamingData(StreamConsumer consumer, void* userData, std::uint32_t alignment = 4,
                                    std::uint32_t chunkSize = 4096);
    void SendReadSignal();
    // Whether the writer committed bytes beyond the reader's position.
    bool HasDataToRead() const;
    void ReadMagicValue() {}

    // ---- Growable mode --------------------------------------------------------------

    // Starts a new recording: writer position and published position 0.
    void ResetGrowable();
    // Bytes written in growable mode, else the writer's buffer size.
    std::uint32_t GetCurrentSize() const;
    // The reader's buffer (in growable mode the recorded bytes).
    const void* GetBuffer() const { return m_Reader.buffer; }

    void SetReaderWaitCallback(WaitCallback callback) { m_ReaderWaitCallback = callback; }
    void SetWriterWaitCallback(WaitCallback callback) { m_WriterWaitCallback = callback; }
    void SetPollFunction(PollFunction poll) { m_PollFunction = poll; }

    // value clamped to 0..size.
    static std::uint32_t ClampToBufferSize(std::int32_t value, std::uint32_t size)
    {
        if (value < 0)
            return 0;
        return static_cast<std::uint32_t>(value) > size ? size : static_cast<std::uint32_t>(value);
    }

protected:
    // Called when a reservation runs past the reader's limit: waits for data or moves to
    // the next lap; may move position and end.
    virtual void HandleOutOfBufferToReadFrom(std::uint32_t& position, std::uint32_t& end);
    // Called when a reservation runs past the writer's limit: grows, waits for room or
    // moves to the next lap; may move position and end.
    virtual void HandleOutOfBufferToWriteTo(std::uint32_t& position, std::uint32_t& end);

    static std::uint32_t RoundUp4(std::uint32_t size) { return (size + 3u) & ~3u; }
    static std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment)
    {
        return (value + alignment - 1) & ~(alignment - 1);
    }

    std::uint32_t LoadReaderPosition() const;
    std::uint32_t LoadWriterPosition() const;
    // Waits until end fits below what the writer published (the base part of running out
    // of data, after any lap change).
    void WaitForData(std::uint32_t end);

    Mode m_Mode;
    char* m_OwnedBuffer;
    MemLabelId m_Label;
    // The writer sleeps on it while the ring is full; the reader signals it.
    Semaphore* m_WriterSemaphore;
    // The reader sleeps on it while nothing is committed; the writer signals it.
    Semaphore* m_ReaderSemaphore;
    SharedState m_Shared;
    BufferState m_Reader;
    BufferState m_Writer;
    WaitCallback m_ReaderWaitCallback;
    WaitCallback m_WriterWaitCallback;
    PollFunction m_PollFunction;
};
