#include "runtime/gfxdevice/threaded/GfxCommandStream.h"

namespace gfxstream
{
void WriteString(ThreadedStreamBuffer& stream, const char* text, std::size_t length)
{
    const std::uint32_t count = static_cast<std::uint32_t>(length + 1);
    stream.WriteValueType<std::uint32_t>(count, 4);
    char* characters = static_cast<char*>(stream.GetWriteDataPointer(count, 4));
    if (length != 0)
        std::memcpy(characters, text, length);
    characters[length] = '\0';
}

const char* ReadString(ThreadedStreamBuffer& stream, std::uint32_t& length)
{
    const std::uint32_t count = stream.ReadValueType<std::uint32_t>(4);
    const char* characters = static_cast<const char*>(stream.GetReadDataPointer(count, 4));
    length = count != 0 ? count - 1 : 0;
    return characters;
}

bool IsStreamedBufferData(const ThreadedStreamBuffer& stream, std::size_t size)
{
    // A recording (and the read-only view a replay reads it through) holds its data inline.
    const ThreadedStreamBuffer::Mode mode = stream.GetMode();
    const bool betweenThreads =
        mode == ThreadedStreamBuffer::kModeThreaded || mode == ThreadedStreamBuffer::kModeBlockAllocating;
    return betweenThreads && size > stream.GetMaxNonStreamSize();
}

void WriteBufferData(ThreadedStreamBuffer& stream, const void* data, std::size_t size, bool byPointer)
{
    if (byPointer)
    {
        stream.WriteValueType<const void*>(data, 8);
        stream.CommitWrite();
        return;
    }
    if (IsStreamedBufferData(stream, size))
    {
        stream.WriteStreamingData(data, static_cast<std::uint32_t>(size), 4, kStreamingChunkSize);
        return;
    }
    // The reader may be waiting for room behind this reservation: what came before goes first.
    stream.CommitWrite();
    void* room = stream.GetWriteDataPointer(static_cast<std::uint32_t>(size), 4);
    if (size != 0)
        std::memcpy(room, data, size);
    stream.CommitWrite();
}

const void* ReadBufferData(ThreadedStreamBuffer& stream, dynamic_array<std::uint8_t>& scratch, std::size_t size,
                           bool byPointer)
{
    if (byPointer)
    {
        const void* data = stream.ReadValueType<const void*>(8);
        stream.ReleaseRead();
        return data;
    }
    if (IsStreamedBufferData(stream, size))
    {
        scratch.resize_uninitialized(size);
        stream.ReadStreamingData(scratch.data(), static_cast<std::uint32_t>(size), 4, kStreamingChunkSize);
        return scratch.data();
    }
    // A writer blocked on room may need the bytes read so far before it can finish the data.
    stream.ReleaseRead();
    return stream.GetReadDataPointer(static_cast<std::uint32_t>(size), 4);
}

void ReadBufferDataComplete(ThreadedStreamBuffer& stream, dynamic_array<std::uint8_t>& scratch)
{
    stream.ReleaseRead();
    scratch.clear();
}
} // namespace gfxstream
