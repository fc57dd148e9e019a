#pragma once
// Walks a command buffer's stream record by record with the alignments the recorders wrote
// (RenderingCommandBufferStream.h): the command ID, then the payload, then any data after it.
// Every read is checked against the stream's end: a record cut short reads as null and ends
// the walk.

#include "runtime/camera/renderloops/RenderingCommandBufferStream.h"

#include <cstddef>
#include <cstdint>

class RenderingCommandBufferReader
{
public:
    RenderingCommandBufferReader(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}

    // The next command's ID; false at the end of the stream (or when the rest is too short
    // for an ID).
    bool NextCommand(std::int32_t& id)
    {
        const void* at = Take(4, 4);
        if (at == nullptr)
            return false;
        id = *static_cast<const std::int32_t*>(at);
        return true;
    }
    // The payload of the current command, at its alignment; null when it runs past the end.
    template <typename Payload> const Payload* ReadPayload()
    {
        return static_cast<const Payload*>(Take(alignof(Payload), sizeof(Payload)));
    }
    // Data after a payload (4-byte aligned elements); null when it runs past the end.
    const void* ReadData(std::size_t bytes) { return Take(4, bytes); }

    std::size_t GetPosition() const { return m_Position; }
    bool AtEnd() const { return m_Position >= m_Size; }

private:
    const void* Take(std::size_t alignment, std::size_t bytes)
    {
        const std::size_t at = (m_Position + alignment - 1) & ~(alignment - 1);
        if (at > m_Size || bytes > m_Size - at)
        {
            m_Position = m_Size;
            return nullptr;
        }
        m_Position = at + bytes;
        return m_Data + at;
    }

    const std::uint8_t* m_Data;
    std::size_t m_Size;
    std::size_t m_Position = 0;
};
