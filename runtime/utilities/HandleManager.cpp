/*
 * Issues small integer handles and keeps every registered side table sized and initialised for
 * them. Allocate reuses the most recently freed handle or takes the next unused one; when it needs
 * a new slot at full capacity, it first doubles the capacity and reallocates each registered bit
 * set and plain-data array. It then sets or clears the handle's bit in each bit set and copies
 * each array's issue value into the handle's slot. Free undoes this with the free values and puts
 * the handle on the free list. Owners register the address of their pointer, so the manager can
 * replace that pointer on growth and free its storage on unregistration.
 */
#include "runtime/utilities/HandleManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/utilities/BitSetUtility.h"

#include <cstring>

HandleManager::HandleManager()
    : m_Capacity(0), m_HandleCount(0), m_ScratchCounter(0), m_FreeHandles(kMemDynamicArray),
      m_BitSets(kMemDynamicArray), m_Arrays(kMemDynamicArray)
{
}

HandleManager::~HandleManager() = default;

std::int32_t HandleManager::Allocate()
{
    std::int32_t handle;
    if (!m_FreeHandles.empty())
    {
        // Freed handles are reused last in, first out.
        handle = m_FreeHandles.back();
        m_FreeHandles.pop_back();
    }
    else
    {
        handle = m_HandleCount;
        if (m_HandleCount >= m_Capacity)
        {
            // Capacity goes 0, 1, 2, 4, 8. GrowBitSet receives the old capacity before m_Capacity
            // changes.
            const std::int32_t newCapacity = m_Capacity < 1 ? 1 : m_Capacity * 2;
            GrowBitSet(m_Capacity, newCapacity);
            GrowPodArray(newCapacity);
            m_Capacity = newCapacity;
        }
        ++m_HandleCount;
    }

    const std::uint32_t bit = static_cast<std::uint32_t>(handle);
    // New storage is not zeroed on growth; each handle's bit and array element are written here
    // before the handle is returned.
    for (const BitSetEntry& entry : m_BitSets)
    {
        if (entry.initialValue != 0)
        {
            // Bit sets registered without a count point at m_ScratchCounter, so this increment
            // needs no null check.
            ++*entry.count;
            BitSetUtility::SetBit(*entry.bits, bit);
        }
        else
            BitSetUtility::ClearBit(*entry.bits, bit);
    }
    for (const ArrayEntry& entry : m_Arrays)
        std::memcpy(static_cast<char*>(*entry.array) + static_cast<std::size_t>(handle) * entry.elementSize,
                    entry.valueOnIssue, entry.elementSize);
    return handle;
}

void HandleManager::Free(std::int32_t handle)
{
    const std::uint32_t bit = static_cast<std::uint32_t>(handle);
    for (const BitSetEntry& entry : m_BitSets)
    {
        // The count drops only for a bit that was set, which keeps it in step with owner changes
        // made through Set and Clear.
        if (BitSetUtility::IsBitSet(*entry.bits, bit))
            --*entry.count;
        BitSetUtility::ClearBit(*entry.bits, bit);
    }
    for (const ArrayEntry& entry : m_Arrays)
        std::memcpy(static_cast<char*>(*entry.array) + static_cast<std::size_t>(handle) * entry.elementSize,
                    entry.valueOnFree, entry.elementSize);
    m_FreeHandles.push_back(handle);
}

void HandleManager::GrowBitSet(std::int32_t oldCapacity, std::int32_t newCapacity)
{
    const std::uint32_t oldBlocks = BitSetUtility::GetNumberOfBlocks(static_cast<std::uint32_t>(oldCapacity));
    const std::uint32_t newBlocks = BitSetUtility::GetNumberOfBlocks(static_cast<std::uint32_t>(newCapacity));
    // Bit sets are reallocated only when the block count changes, not on every doubling.
    if (oldBlocks == newBlocks)
        return;
    for (BitSetEntry& entry : m_BitSets)
        *entry.bits = static_cast<std::uint32_t*>(
            PLX_REALLOC_ALIGNED(kMemDefault, *entry.bits, newBlocks * sizeof(std::uint32_t), 16));
}

void HandleManager::GrowPodArray(std::int32_t newCapacity)
{
    for (ArrayEntry& entry : m_Arrays)
        *entry.array = PLX_REALLOC_ALIGNED(kMemDefault, *entry.array,
                                           static_cast<std::size_t>(newCapacity) * entry.elementSize, 16);
}

void HandleManager::RegisterBitSet(std::uint32_t** bits, std::int32_t* count, bool initialValue)
{
    *bits = nullptr;
    if (count != nullptr)
        *count = 0;
    m_BitSets.push_back(BitSetEntry{bits, count != nullptr ? count : &m_ScratchCounter,
                                    static_cast<std::uint8_t>(initialValue ? 1 : 0)});
}

void HandleManager::UnregisterBitSet(std::uint32_t** bits)
{
    for (std::size_t i = 0; i < m_BitSets.size(); ++i)
    {
        if (m_BitSets[i].bits != bits)
            continue;
        if (*bits != nullptr)
            PLX_FREE(kMemDefault, *bits);
        *bits = nullptr;
        // Removal swaps in the last entry, so the order of entries is not kept; an address that
        // was never registered is ignored.
        m_BitSets[i] = m_BitSets.back();
        m_BitSets.pop_back();
        return;
    }
}

void HandleManager::RegisterPodArray(std::uint32_t elementSize, void** array, const void* valueOnIssue,
                                     const void* valueOnFree)
{
    *array = nullptr;
    m_Arrays.push_back(ArrayEntry{elementSize, array, valueOnIssue, valueOnFree});
}

void HandleManager::UnregisterPodArray(void** array)
{
    for (std::size_t i = 0; i < m_Arrays.size(); ++i)
    {
        if (m_Arrays[i].array != array)
            continue;
        if (*array != nullptr)
            PLX_FREE(kMemDefault, *array);
        *array = nullptr;
        m_Arrays[i] = m_Arrays.back();
        m_Arrays.pop_back();
        return;
    }
}

void HandleManager::SetHandleArrayInvalid(std::int32_t* handles, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i)
        handles[i] = -1;
}

bool HandleManager::IsValidHandle(std::int32_t handle) const
{
    if (!IsInValidHandleRange(handle))
        return false;
    // Takes time in proportion to the number of freed handles.
    for (std::int32_t freed : m_FreeHandles)
        if (freed == handle)
            return false;
    return true;
}
