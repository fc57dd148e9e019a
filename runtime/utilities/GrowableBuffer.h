#pragma once
// GrowableBuffer: a labelled byte buffer, 64-byte aligned, that grows by at least a fixed
// step; rendering command streams are recorded into it (256 bytes at first, then at least
// 8192 more at a time, and at least the capacity so far once the stream is long). Values are
// written at their natural alignment. Belongs to one thread at a time.

#include "runtime/allocator/MemLabelId.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class GrowableBuffer
{
public:
    static constexpr std::size_t kAlignment = 64;

    GrowableBuffer(MemLabelId label, std::size_t initialCapacity, std::size_t growStep);
    // Same label, capacity, used size and step; the used bytes are copied.
    GrowableBuffer(const GrowableBuffer& other);
    GrowableBuffer& operator=(const GrowableBuffer&) = delete;
    ~GrowableBuffer();

    // Grows the capacity by the larger of the growth step and end - position (and at least
    // to end).
    void EnlargeBuffer(std::size_t position, std::size_t end);

    // Appends a value at the used size rounded up to the value's alignment.
    template <typename T>
    void WriteValue(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "values are stored as bytes");
        const std::size_t position = (m_Size + alignof(T) - 1) & ~(alignof(T) - 1);
        if (m_Capacity < position + sizeof(T))
            EnlargeBuffer(position, position + sizeof(T));
        std::memcpy(m_Data + position, &value, sizeof(T));
        m_Size = position + sizeof(T);
    }

    // Room for bytes at the used size rounded up to the alignment (a power of two): the skipped
    // bytes are zeroed, the used size moves past the room, and its address is returned (valid
    // until the buffer grows again). Growing here also takes the current capacity into
    // account, so that a long stream of small appends is copied a bounded number of times in
    // total instead of once per step.
    std::uint8_t* Append(std::size_t alignment, std::size_t bytes)
    {
        const std::size_t used = static_cast<std::size_t>(m_Size);
        const std::size_t position = (used + alignment - 1) & ~(alignment - 1);
        if (m_Capacity < position + bytes)
            EnlargeBuffer(position, position + std::max<std::size_t>(bytes, static_cast<std::size_t>(m_Capacity)));
        if (position != used)
            std::memset(m_Data + used, 0, position - used);
        m_Size = position + bytes;
        return m_Data + position;
    }

    // Forgets the contents; the block stays.
    void Clear() { m_Size = 0; }

    std::uint8_t* GetData() { return m_Data; }
    const std::uint8_t* GetData() const { return m_Data; }
    std::size_t GetSize() const { return static_cast<std::size_t>(m_Size); }
    std::size_t GetCapacity() const { return static_cast<std::size_t>(m_Capacity); }
    std::size_t GetGrowStep() const { return static_cast<std::size_t>(m_GrowStep); }
    MemLabelId GetLabel() const { return m_Label; }

private:
    MemLabelId m_Label;
    std::uint8_t* m_Data;
    std::uint64_t m_Capacity;
    std::uint64_t m_Size;
    std::uint64_t m_GrowStep;
};
