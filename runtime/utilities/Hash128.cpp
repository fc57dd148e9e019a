/*
 * Converts hashes to and from 32 lowercase hexadecimal digits, two per byte in byte order.
 * Hash128ToChars writes exactly 32 characters with no terminator, so the string form builds its
 * result from the explicit length 32.
 */
#include "runtime/utilities/Hash128.h"

namespace
{
const char kHexDigits[] = "0123456789abcdef";

// Characters that are not hexadecimal digits count as 0.
inline std::uint8_t HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return 0;
}

void Hash128ToChars(const Hash128& hash, char* out)
{
    for (int i = 0; i < 16; ++i)
    {
        std::uint8_t b = hash.hashData.u8[i];
        out[2 * i] = kHexDigits[b >> 4];
        out[2 * i + 1] = kHexDigits[b & 0xF];
    }
}
}

Hash128 StringToHash128(const char* text, std::size_t length)
{
    Hash128 hash;
    std::size_t count = length / 2;
    if (count > 16)
        count = 16;
    for (std::size_t i = 0; i < count; ++i)
    {
        // The high digit comes first, so "a1" gives 16 * 10 + 1 = 161. An odd last character is
        // never read, because count is length / 2.
        hash.hashData.u8[i] = static_cast<std::uint8_t>(16 * HexValue(static_cast<unsigned char>(text[2 * i])) +
                                                        HexValue(static_cast<unsigned char>(text[2 * i + 1])));
    }
    return hash;
}

core::string Hash128ToString(const Hash128& hash)
{
    char text[32];
    Hash128ToChars(hash, text);
    return core::string(text, 32);
}

core::string Hash128ToString(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2, std::uint32_t word3)
{
    // The words are stored little-endian, so word0 = 0x04030201 prints as "01020304", followed by
    // the digits of words 1 to 3.
    Hash128 hash;
    hash.hashData.u32[0] = word0;
    hash.hashData.u32[1] = word1;
    hash.hashData.u32[2] = word2;
    hash.hashData.u32[3] = word3;
    return Hash128ToString(hash);
}

Hash128 StringToHash128(const core::string& text)
{
    return StringToHash128(text.data(), text.size());
}
