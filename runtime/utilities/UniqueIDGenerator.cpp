#include "runtime/utilities/UniqueIDGenerator.h"

#include "runtime/logging/LogAssert.h"

UniqueIDGenerator::UniqueIDGenerator(MemLabelId label) : m_Slots(label), m_FreeHead(1)
{
    m_Slots.push_back(kIndexMask);
}

UniqueSmallID UniqueIDGenerator::CreateID()
{
    if (m_FreeHead == m_Slots.size())
    {
        const std::uint32_t n = static_cast<std::uint32_t>(m_Slots.size());
        if (n >= kMaxSlots)
        {
            // The index would need a 25th bit and alias slot 0 onwards.
            ErrorString("UniqueIDGenerator: all 16777215 identifiers are in use");
            return 0;
        }
        m_Slots.push_back((n + 1) & kIndexMask);
    }
    const std::uint32_t index = m_FreeHead;
    const std::uint32_t old = m_Slots[index];
    // A free slot never links to slot 0: a 0 is the wrapped successor of the last possible
    // slot and means that no slot is free.
    const std::uint32_t next = old & kIndexMask;
    m_FreeHead = next != 0 ? next : static_cast<std::uint32_t>(m_Slots.size());
    const std::uint32_t version = ((old >> kVersionShift) + 1) & 0xFFu;
    const UniqueSmallID id = (version << kVersionShift) | index;
    m_Slots[index] = id;
    return id;
}

void UniqueIDGenerator::DestroyPureIndex(std::uint32_t index)
{
    m_Slots[index] = (m_Slots[index] & ~kIndexMask) | (m_FreeHead & kIndexMask);
    m_FreeHead = index;
}

void UniqueIDGenerator::DestroyAllIndices()
{
    const std::uint32_t count = static_cast<std::uint32_t>(m_Slots.size());
    for (std::uint32_t i = 1; i < count; ++i)
        if ((m_Slots[i] & kIndexMask) == i)
            DestroyPureIndex(i);
}

void UniqueIDGenerator::Cleanup()
{
    m_Slots.clear();
    m_FreeHead = 0xFFFFFFFFu;
}
