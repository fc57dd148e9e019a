#pragma once
// One bit per handle of a HandleManager, kept sized and initialised by the manager: the
// bit of a new handle takes the initial value, the bit of a freed handle is cleared.

#include "runtime/utilities/BitSetUtility.h"
#include "runtime/utilities/HandleManager.h"

#include <cstdint>

class HandleIndexedBitSet
{
public:
    // Registers with the manager, before its first Allocate.
    HandleIndexedBitSet(HandleManager& manager, bool initialValue) : m_Manager(&manager), m_Bits(nullptr)
    {
        manager.RegisterBitSet(&m_Bits, nullptr, initialValue);
    }
    // Unregisters and frees the bits; the manager must still live.
    ~HandleIndexedBitSet() { m_Manager->UnregisterBitSet(&m_Bits); }
    HandleIndexedBitSet(const HandleIndexedBitSet&) = delete;
    HandleIndexedBitSet& operator=(const HandleIndexedBitSet&) = delete;

    bool IsSet(std::int32_t handle) const { return BitSetUtility::IsBitSet(m_Bits, static_cast<std::uint32_t>(handle)); }
    void Set(std::int32_t handle) { BitSetUtility::SetBit(m_Bits, static_cast<std::uint32_t>(handle)); }
    void Clear(std::int32_t handle) { BitSetUtility::ClearBit(m_Bits, static_cast<std::uint32_t>(handle)); }

    // Null until the manager first grows.
    std::uint32_t* GetBits() const { return m_Bits; }

private:
    HandleManager* m_Manager;
    std::uint32_t* m_Bits;
};
