#pragma once
// A 32-bit mask stored as the "BitField" type (version 2, one child "m_Bits"): the layer masks
// of cameras, lights and projectors. Data of version 1 stored masks of 16 layers: when their
// bit 5 was set, the mask read also covers layers 16 to 31, which did not exist then.

#include "runtime/serialize/SerializationFlags.h"

#include <cstdint>

struct BitField
{
    std::uint32_t m_Bits = 0;

    BitField() = default;
    constexpr explicit BitField(std::uint32_t bits) : m_Bits(bits) {}

    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Bits, "m_Bits", kHiddenFieldMeta | kCompactFormMeta);
        if (transfer.IsVersionSmallerOrEqual(1) && (m_Bits & (1u << 5)) != 0)
            m_Bits |= 0xFFFF0000u;
    }
};
