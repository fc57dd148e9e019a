#include "runtime/utilities/CRC32.h"

#include <array>

namespace
{
constexpr std::array<std::uint32_t, 256> MakeCRCTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCRCTable = MakeCRCTable();
static_assert(kCRCTable[1] == 0x77073096u && kCRCTable[255] == 0x2D02EF8Du, "CRC-32 table");

inline std::uint32_t FeedByte(std::uint32_t state, std::uint8_t b)
{
    return (state >> 8) ^ kCRCTable[(state ^ b) & 0xFF];
}
}

std::uint32_t CRCFeed(std::uint32_t state, const std::uint8_t* data, std::size_t length)
{
    if (length & 1)
        state = FeedByte(state, *data++);
    for (std::size_t pairs = length >> 1; pairs != 0; --pairs, data += 2)
    {
        state = FeedByte(state, data[0]);
        state = FeedByte(state, data[1]);
    }
    return state;
}
