#pragma once
// A 32-bit layer mask as the stored forms keep it: "BitField" version 2, one "m_Bits".

#include <cstdint>

struct BitField
{
    std::uint32_t m_Bits = 0;

    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Bits, "m_Bits");
    }
};
