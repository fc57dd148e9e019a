#pragma once
// How values travel in a render-thread command stream, written by the client and read back
// by the worker in the same order and with the same sizes:
// - 32-bit values, floats, enumerations and records made only of such members: alignment 4;
// - pointers, 64-bit values and records holding either: alignment 8, the bytes skipped to
//   reach it left unwritten;
// - a boolean argument: a 4-byte slot holding 0 or 1 (the byte-wide writer leaves the other
//   three bytes unwritten and its reader reads the first only);
// - a string: a 32-bit count of its length plus one, then its characters with the NUL in a
//   reservation of that count rounded up to 4 (read in place);
// - bulk data: by pointer (the caller keeps it alive until the command ran), inline in the
//   stream, or, above half a ring's capacity, streamed in 4096-byte chunks that the reader
//   consumes while the writer produces. A growable stream always takes it inline.
// Data read in place stays valid until the reader next hands its bytes back to the writer.

#include "runtime/containers/DynamicArray.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gfxstream
{
inline constexpr std::uint32_t kStreamingChunkSize = 4096;

// A value at its alignment (4, or 8 for values aligned to 8 and more).
template <class T>
inline void Write(ThreadedStreamBuffer& stream, const T& value)
{
    stream.WriteValueType<T>(value, alignof(T) >= 8 ? 8u : 4u);
}
template <class T>
inline T Read(ThreadedStreamBuffer& stream)
{
    return stream.ReadValueType<T>(alignof(T) >= 8 ? 8u : 4u);
}
// A record whose members are 32-bit or smaller, at alignment 4 whatever the record's own.
template <class T>
inline void WriteRecord4(ThreadedStreamBuffer& stream, const T& value)
{
    std::memcpy(stream.GetWriteDataPointer(sizeof(T), 4), &value, sizeof(T));
}
template <class T>
inline void ReadRecord4(ThreadedStreamBuffer& stream, T& out)
{
    std::memcpy(static_cast<void*>(&out), stream.GetReadDataPointer(sizeof(T), 4), sizeof(T));
}
// A record holding pointers or 64-bit members, at alignment 8, copied whole.
template <class T>
inline void WriteRecord8(ThreadedStreamBuffer& stream, const T& value)
{
    std::memcpy(stream.GetWriteDataPointer(sizeof(T), 8), static_cast<const void*>(&value), sizeof(T));
}
template <class T>
inline void ReadRecord8(ThreadedStreamBuffer& stream, T& out)
{
    std::memcpy(static_cast<void*>(&out), stream.GetReadDataPointer(sizeof(T), 8), sizeof(T));
}
inline void WriteBool(ThreadedStreamBuffer& stream, bool value)
{
    stream.WriteValueType<std::uint32_t>(value ? 1u : 0u, 4);
}
inline bool ReadBool(ThreadedStreamBuffer& stream)
{
    return stream.ReadValueType<std::uint32_t>(4) != 0;
}
// One byte in a 4-byte slot.
inline void WriteBoolByte(ThreadedStreamBuffer& stream, bool value)
{
    *static_cast<std::uint8_t*>(stream.GetWriteDataPointer(1, 4)) = value ? 1 : 0;
}
inline bool ReadBoolByte(ThreadedStreamBuffer& stream)
{
    return *static_cast<const std::uint8_t*>(stream.GetReadDataPointer(1, 4)) != 0;
}

void WriteString(ThreadedStreamBuffer& stream, const char* text, std::size_t length);
// The characters in place (NUL-terminated); length receives the string's length.
const char* ReadString(ThreadedStreamBuffer& stream, std::uint32_t& length);

// Makes everything written so far visible and wakes a sleeping reader.
inline void Submit(ThreadedStreamBuffer& stream)
{
    stream.CommitWrite();
}
// Hands everything read so far back to the writer and wakes it if it waits.
inline void Publish(ThreadedStreamBuffer& stream)
{
    stream.ReleaseRead();
}

// Bulk data of a size both sides know from the command's earlier arguments.
void WriteBufferData(ThreadedStreamBuffer& stream, const void* data, std::size_t size, bool byPointer);
// The data's address: the writer's pointer, a place in the stream, or scratch filled from
// the streamed chunks. End its use with ReadBufferDataComplete.
const void* ReadBufferData(ThreadedStreamBuffer& stream, dynamic_array<std::uint8_t>& scratch, std::size_t size,
                           bool byPointer);
void ReadBufferDataComplete(ThreadedStreamBuffer& stream, dynamic_array<std::uint8_t>& scratch);
// Whether bulk data of this size is streamed in chunks on this stream.
bool IsStreamedBufferData(const ThreadedStreamBuffer& stream, std::size_t size);
} // namespace gfxstream
