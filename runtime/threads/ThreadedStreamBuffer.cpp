#include "runtime/threads/ThreadedStreamBuffer.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Semaphore.h"

#include <algorithm>
#include <immintrin.h>

namespace
{
inline void FullBarrier()
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

// Clears the flag when it is exactly 1; true when this call cleared it.
inline bool ConsumeWaitingFlag(std::uint32_t& flag)
{
    std::uint32_t expected = 1;
    return __atomic_compare_exchange_n(&flag, &expected, 0u, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// The bytes before the position are written before it is, and the store comes before the
// look at the other side's waiting flag (one locked exchange is the full barrier).
inline void PublishPosition(std::uint32_t& word, std::uint32_t value)
{
    (void)__atomic_exchange_n(&word, value, __ATOMIC_SEQ_CST);
}

// A plain look first, so that a publication to a side that is not asleep swaps nothing.
inline bool IsFlagSet(const std::uint32_t& flag)
{
    return __atomic_load_n(&flag, __ATOMIC_SEQ_CST) != 0;
}
} // namespace

void ThreadedStreamBuffer::SharedState::Reset()
{
    readerPosition = 0;
    writerPosition = 0;
}

void ThreadedStreamBuffer::BufferState::Reset()
{
    buffer = nullptr;
    position = 0;
    limit = 0;
    size = 0;
    lapBase = 0;
    otherWaiting = 0;
}

ThreadedStreamBuffer::ThreadedStreamBuffer(MemLabelId label)
    : m_Mode(kModeReadOnly), m_OwnedBuffer(nullptr), m_Label(label), m_WriterSemaphore(nullptr),
      m_ReaderSemaphore(nullptr), m_ReaderWaitCallback(nullptr), m_WriterWaitCallback(nullptr),
      m_PollFunction(nullptr)
{
    m_Shared.Reset();
    m_Reader.Reset();
    m_Writer.Reset();
}

ThreadedStreamBuffer::ThreadedStreamBuffer(Mode mode, std::uint32_t size, MemLabelId label)
    : ThreadedStreamBuffer(label)
{
    Create(mode, size);
}

ThreadedStreamBuffer::ThreadedStreamBuffer(const void* data, std::uint32_t size) : ThreadedStreamBuffer(kMemThread)
{
    CreateReadOnly(data, size);
}

ThreadedStreamBuffer::~ThreadedStreamBuffer()
{
    if (m_OwnedBuffer != nullptr)
        PLX_FREE(m_Label, m_OwnedBuffer);
    m_OwnedBuffer = nullptr;
    DestroySemaphores();
}

void ThreadedStreamBuffer::Create(Mode mode, std::uint32_t size)
{
    m_Mode = mode;
    m_Shared.Reset();
    m_Reader.Reset();
    m_Writer.Reset();
    if (size != 0)
    {
        m_OwnedBuffer = static_cast<char*>(PLX_REALLOC_ALIGNED(m_Label, m_OwnedBuffer, size, kCacheLineSize));
        m_Reader.buffer = m_OwnedBuffer;
        m_Reader.size = size;
        m_Writer.buffer = m_OwnedBuffer;
        m_Writer.size = size;
    }
    m_Writer.limit = size;
    if (mode == kModeThreaded)
        CreateSemaphores();
}

void ThreadedStreamBuffer::CreateReadOnly(const void* data, std::uint32_t size)
{
    m_Mode = kModeReadOnly;
    m_Shared.Reset();
    m_Reader.Reset();
    m_Writer.Reset();
    m_Reader.buffer = static_cast<char*>(const_cast<void*>(data));
    m_Reader.limit = size;
    m_Reader.size = size;
    m_Shared.writerPosition = size;
}

void ThreadedStreamBuffer::SetDefaults()
{
    m_Mode = kModeReadOnly;
    m_OwnedBuffer = nullptr;
    m_WriterSemaphore = nullptr;
    m_ReaderSemaphore = nullptr;
    m_Shared.Reset();
    m_Reader.Reset();
    m_Writer.Reset();
    m_ReaderWaitCallback = nullptr;
    m_WriterWaitCallback = nullptr;
    m_PollFunction = nullptr;
}

void ThreadedStreamBuffer::CreateSemaphores()
{
    if (m_WriterSemaphore == nullptr)
        m_WriterSemaphore = PLX_NEW(Semaphore, kMemThread)();
    if (m_ReaderSemaphore == nullptr)
        m_ReaderSemaphore = PLX_NEW(Semaphore, kMemThread)();
}

void ThreadedStreamBuffer::DestroySemaphores()
{
    PLX_DELETE(m_WriterSemaphore, kMemThread);
    PLX_DELETE(m_ReaderSemaphore, kMemThread);
}

std::uint32_t ThreadedStreamBuffer::LoadReaderPosition() const
{
    return __atomic_load_n(&m_Shared.readerPosition, __ATOMIC_ACQUIRE);
}

std::uint32_t ThreadedStreamBuffer::LoadWriterPosition() const
{
    return __atomic_load_n(&m_Shared.writerPosition, __ATOMIC_ACQUIRE);
}

// ---- Writer side ------------------------------------------------------------------------

void ThreadedStreamBuffer::CommitWrite()
{
    // A sleeping reader sets its flag, then looks at the position again: with the barrier
    // after our store, one of the two always sees the other's.
    PublishPosition(m_Shared.writerPosition, m_Writer.lapBase + m_Writer.position);
    if (IsFlagSet(m_Writer.otherWaiting) && ConsumeWaitingFlag(m_Writer.otherWaiting))
        m_ReaderSemaphore->Signal();
}

void ThreadedStreamBuffer::SendWriteSignal()
{
    if (m_ReaderSemaphore != nullptr)
        m_ReaderSemaphore->Signal();
}

void ThreadedStreamBuffer::HandleOutOfBufferToWriteTo(std::uint32_t& position, std::uint32_t& end)
{
    if (m_Mode == kModeGrowable)
    {
        const std::uint32_t newSize = std::max({end, kMinimumGrowableSize, m_Writer.size * 2});
        m_OwnedBuffer = static_cast<char*>(PLX_REALLOC_ALIGNED(m_Label, m_OwnedBuffer, newSize, kCacheLineSize));
        m_Reader.buffer = m_OwnedBuffer;
        m_Reader.size = newSize;
        m_Writer.buffer = m_OwnedBuffer;
        m_Writer.size = newSize;
        m_Writer.limit = newSize;
        return;
    }

    const std::uint32_t size = m_Writer.size;
    if (end > size)
    {
        // The value does not fit before the end of the ring: skip the tail.
        end -= position;
        position = 0;
        m_Writer.position = 0;
        m_Writer.lapBase += size;
    }

    std::uint32_t readerPosition = LoadReaderPosition();
    auto limitFor = [&](std::uint32_t reader) {
        return ClampToBufferSize(static_cast<std::int32_t>(reader + size - m_Writer.lapBase), size);
    };
    m_Writer.limit = limitFor(readerPosition);
    if (end <= m_Writer.limit)
        return;

    for (std::uint32_t i = 0; i < kSpinCount && end > m_Writer.limit; ++i)
    {
        _mm_pause();
        readerPosition = LoadReaderPosition();
        m_Writer.limit = limitFor(readerPosition);
    }

    while (end > m_Writer.limit)
    {
        // The flag is set, not counted up: a wake-up that came from elsewhere leaves it at
        // 1, and a count of 2 could never be taken back by the reader's 1-to-0 swap.
        __atomic_store_n(&m_Reader.otherWaiting, 1u, __ATOMIC_SEQ_CST);
        FullBarrier();
        // The reader may have released between our last look and setting the flag, without
        // seeing the flag: then we take our own flag and the wait below returns at once.
        const std::uint32_t now = LoadReaderPosition();
        if (now != readerPosition && ConsumeWaitingFlag(m_Reader.otherWaiting))
            m_WriterSemaphore->Signal();
        // A reader that sleeps waiting for our data is woken before we sleep.
        if (ConsumeWaitingFlag(m_Writer.otherWaiting))
            m_ReaderSemaphore->Signal();
        if (m_WriterWaitCallback != nullptr)
            m_WriterWaitCallback(true);
        m_WriterSemaphore->WaitForSignal();
        if (m_WriterWaitCallback != nullptr)
            m_WriterWaitCallback(false);
        readerPosition = LoadReaderPosition();
        m_Writer.limit = limitFor(readerPosition);
    }
}

void ThreadedStreamBuffer::WriteStreamingData(const void* source, std::uint32_t size, std::uint32_t alignment,
                                              std::uint32_t chunkSize)
{
    WriteValueType<std::uint32_t>(size);
    const std::uint32_t a = std::max(alignment, 4u);
    const char* bytes = static_cast<const char*>(source);
    for (std::uint32_t done = 0; done < size;)
    {
        const std::uint32_t length = std::min(chunkSize, size - done);
        void* room = GetWriteData(ReserveWrite(AlignUp(length, a), alignment));
        std::memcpy(room, bytes + done, length);
        CommitWrite();
        done += length;
    }
    CommitWrite();
}

void ThreadedStreamBuffer::WriteStreamingData(StreamProducer producer, void* userData, std::uint32_t alignment,
                                              std::uint32_t chunkSize)
{
    const std::uint32_t a = std::max(alignment, 4u);
    bool more = true;
    while (more)
    {
        const std::uint32_t offset = ReserveWrite(AlignUp(chunkSize + 4, a), alignment);
        std::uint32_t written = 0;
        more = producer(userData, static_cast<char*>(GetWriteData(offset)) + 4, chunkSize, written);
        if (written > chunkSize)
            written = chunkSize;
        std::memcpy(GetWriteData(offset), &written, sizeof(written));
        // The growable buffer may move on this reservation; the length is stored already.
        WriteValueType<std::uint32_t>(more ? 1u : 0u);
        CommitWrite();
    }
    CommitWrite();
}

// ---- Reader side ------------------------------------------------------------------------

void ThreadedStreamBuffer::ReleaseRead()
{
    // As CommitWrite, with the sides swapped.
    PublishPosition(m_Shared.readerPosition, m_Reader.lapBase + m_Reader.position);
    if (IsFlagSet(m_Reader.otherWaiting) && ConsumeWaitingFlag(m_Reader.otherWaiting))
        m_WriterSemaphore->Signal();
}

void ThreadedStreamBuffer::SendReadSignal()
{
    if (m_WriterSemaphore != nullptr)
        m_WriterSemaphore->Signal();
}

bool ThreadedStreamBuffer::HasDataToRead() const
{
    const std::uint32_t readerAbsolute = m_Reader.lapBase + m_Reader.position;
    return static_cast<std::int32_t>(LoadWriterPosition() - readerAbsolute) > 0;
}

void ThreadedStreamBuffer::HandleOutOfBufferToReadFrom(std::uint32_t& position, std::uint32_t& end)
{
    if (end > m_Reader.size)
    {
        // The writer placed this value at the start of the next lap.
        end -= position;
        position = 0;
        m_Reader.position = 0;
        m_Reader.lapBase += m_Reader.size;
    }
    WaitForData(end);
}

void ThreadedStreamBuffer::WaitForData(std::uint32_t end)
{
    const std::uint32_t size = m_Reader.size;
    std::uint32_t writerPosition = LoadWriterPosition();
    auto readableFor = [&](std::uint32_t writer) {
        return ClampToBufferSize(static_cast<std::int32_t>(writer - m_Reader.lapBase), size);
    };
    m_Reader.limit = readableFor(writerPosition);
    if (end <= m_Reader.limit)
        return;

    if (m_ReaderSemaphore == nullptr)
    {
        // Only a threaded stream has a writer to wait for: reading past the end of recorded
        // bytes is a caller error, reported instead of sleeping forever.
        AssertString("ThreadedStreamBuffer: read past the end of the data in a stream without a writer thread");
        return;
    }

    for (;;)
    {
        for (std::uint32_t i = 0; i < kSpinCount && end > m_Reader.limit; ++i)
        {
            if (m_PollFunction != nullptr && m_PollFunction())
                i = 0;
            else
                _mm_pause();
            writerPosition = LoadWriterPosition();
            m_Reader.limit = readableFor(writerPosition);
        }
        if (end <= m_Reader.limit)
            return;

        bool polled = false;
        while (end > m_Reader.limit)
        {
            if (m_PollFunction != nullptr && m_PollFunction())
            {
                polled = true;
                break;
            }
            _mm_pause();
            __atomic_store_n(&m_Writer.otherWaiting, 1u, __ATOMIC_SEQ_CST);
            FullBarrier();
            const std::uint32_t now = LoadWriterPosition();
            if (now != writerPosition && ConsumeWaitingFlag(m_Writer.otherWaiting))
                m_ReaderSemaphore->Signal();
            if (ConsumeWaitingFlag(m_Reader.otherWaiting))
                m_WriterSemaphore->Signal();
            if (m_ReaderWaitCallback != nullptr)
                m_ReaderWaitCallback(true);
            m_ReaderSemaphore->WaitForSignal();
            if (m_ReaderWaitCallback != nullptr)
                m_ReaderWaitCallback(false);
            writerPosition = LoadWriterPosition();
            m_Reader.limit = readableFor(writerPosition);
        }
        if (!polled)
            return;
    }
}

void ThreadedStreamBuffer::ReadStreamingData(void* destination, std::uint32_t size, std::uint32_t alignment,
                                             std::uint32_t chunkSize)
{
    // The length word is the caller's size; it is not checked.
    ReserveRead(4);
    const std::uint32_t a = std::max(alignment, 4u);
    char* bytes = static_cast<char*>(destination);
    for (std::uint32_t done = 0; done < size;)
    {
        const std::uint32_t length = std::min(chunkSize, size - done);
        const void* chunk = GetReadData(ReserveRead(AlignUp(length, a), alignment));
        if (bytes != nullptr)
            std::memcpy(bytes + done, chunk, length);
        ReleaseRead();
        done += length;
    }
    ReleaseRead();
}

std::uint32_t ThreadedStreamBuffer::ReadStreamingData(StreamConsumer consumer, void* userData,
                                                      std::uint32_t alignment, std::uint32_t chunkSize)
{
    const std::uint32_t a = std::max(alignment, 4u);
    std::uint32_t total = 0;
    bool more = true;
    while (more)
    {
        const char* chunk = static_cast<const char*>(GetReadData(ReserveRead(AlignUp(chunkSize + 4, a), alignment)));
        std::uint32_t length;
        std::memcpy(&length, chunk, sizeof(length));
        if (length > chunkSize)
            length = chunkSize;
        consumer(userData, chunk + 4, length);
        more = ReadValueType<std::uint32_t>() != 0;
        ReleaseRead();
        total += length;
    }
    return total;
}

// ---- Growable mode ----------------------------------------------------------------------

void ThreadedStreamBuffer::ResetGrowable()
{
    m_Writer.position = 0;
    __atomic_store_n(&m_Shared.writerPosition, 0u, __ATOMIC_SEQ_CST);
}

std::uint32_t ThreadedStreamBuffer::GetCurrentSize() const
{
    return m_Mode == kModeGrowable ? m_Writer.position : m_Writer.size;
}
