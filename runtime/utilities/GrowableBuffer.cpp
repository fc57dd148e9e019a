/*
 * Owns one aligned block taken from the allocator under the buffer's label. The inline writers in
 * the header call EnlargeBuffer when a write would pass the capacity, and that reallocates the
 * block, so earlier data pointers may move.
 */
#include "runtime/utilities/GrowableBuffer.h"

#include "runtime/allocator/Allocation.h"

#include <algorithm>

GrowableBuffer::GrowableBuffer(MemLabelId label, std::size_t initialCapacity, std::size_t growStep)
    : m_Label(label), m_Data(nullptr), m_Capacity(initialCapacity), m_Size(0), m_GrowStep(growStep)
{
    m_Data = static_cast<std::uint8_t*>(
        malloc_internal(initialCapacity, kAlignment, label, kAllocateOptionNone, __FILE__, __LINE__));
}

GrowableBuffer::GrowableBuffer(const GrowableBuffer& other)
    : m_Label(other.m_Label), m_Data(nullptr), m_Capacity(other.m_Capacity), m_Size(other.m_Size),
      m_GrowStep(other.m_GrowStep)
{
    // The copy gets the full capacity, but only the used bytes are copied into it.
    m_Data = static_cast<std::uint8_t*>(malloc_internal(static_cast<std::size_t>(m_Capacity), kAlignment, m_Label,
                                                        kAllocateOptionNone, __FILE__, __LINE__));
    if (m_Size != 0)
        std::memcpy(m_Data, other.m_Data, static_cast<std::size_t>(m_Size));
}

GrowableBuffer::~GrowableBuffer()
{
    free_alloc_internal(m_Data, m_Label);
}

void GrowableBuffer::EnlargeBuffer(std::size_t position, std::size_t end)
{
    // With capacity 256 and step 8192, an 8-byte write at position 256 adds 8192, giving 8448.
    m_Capacity += std::max<std::uint64_t>(m_GrowStep, end - position);
    // With a small step, alignment padding can leave the end beyond the grown capacity.
    m_Capacity = std::max<std::uint64_t>(m_Capacity, end);
    m_Data = static_cast<std::uint8_t*>(realloc_internal(m_Data, static_cast<std::size_t>(m_Capacity), kAlignment,
                                                         m_Label, kAllocateOptionNone, __FILE__, __LINE__));
}
