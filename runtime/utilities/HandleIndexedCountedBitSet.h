#pragma once
// A handle-indexed bit set that also keeps the number of its set bits: the manager counts
// the bits it sets and clears on issue and free, Set and Clear count the owner's changes.

#include "runtime/utilities/BitSetUtility.h"
#include "runtime/utilities/HandleManager.h"

#include <cstdint>

class HandleIndexedCountedBitSet
{
public:
    // Registers with the manager, before its first Allocate.
    HandleIndexedCountedBitSet(HandleManager& manager, bool initialValue)
        : m_Manager(&manager), m_Bits(nullptr), m_Count(0)
    {
        manager.RegisterBitSet(&m_Bits, &m_Count, initialValue);
    }
    // Unregisters and frees the bits; the manager must still live.
    ~HandleIndexedCountedBitSet() { m_Manager->UnregisterBitSet(&m_Bits); }
    HandleIndexedCountedBitSet(const HandleIndexedCountedBitSet&) = delete;
    HandleIndexedCountedBitSet& operator=(const HandleIndexedCountedBitSet&) = delete;

    bool IsSet(std::int32_t handle) const { return BitSetUtility::IsBitSet(m_Bits, static_cast<std::uint32_t>(handle)); }
    void Set(std::int32_t handle)
    {
        if (!IsSet(handle))
        {
            BitSetUtility::SetBit(m_Bits, static_cast<std::uint32_t>(handle));
            ++m_Count;
        }
    }
    void Clear(std::int32_t handle)
    {
        if (IsSet(handle))
        {
            BitSetUtility::ClearBit(m_Bits, static_cast<std::uint32_t>(handle));
            --m_Count;
        }
    }

    std::int32_t GetCount() const { return m_Count; }
    // Null until the manager first grows.
    std::uint32_t* GetBits() const { return m_Bits; }

private:
    HandleManager* m_Manager;
    std::uint32_t* m_Bits;
    std::int32_t m_Count;
};
