/*
 * Converts bytes to and from lowercase hexadecimal and encodes bytes as Base64 with optional line
 * breaks. The hex functions take a count of bytes and write no terminator; the caller provides
 * room for 2 * count characters or count bytes.
 */
#include "runtime/utilities/StringEncodings.h"

#include <cstring>

namespace
{
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline std::uint8_t HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    // Not validated: any other character reads as a nibble of its low bits.
    return static_cast<std::uint8_t>(c & 0xF);
}
}

void BytesToHexString(const void* bytes, std::size_t count, char* out)
{
    const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < count; ++i)
    {
        // High nibble first: 0xA7 becomes 'a' then '7'.
        out[2 * i] = kHexDigits[p[i] >> 4];
        out[2 * i + 1] = kHexDigits[p[i] & 0xF];
    }
}

void HexStringToBytes(const char* hex, std::size_t count, void* out)
{
    std::uint8_t* p = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < count; ++i)
        p[i] = static_cast<std::uint8_t>((HexValue(hex[2 * i]) << 4) | HexValue(hex[2 * i + 1]));
}

void Base64Encode(const std::uint8_t* bytes, std::size_t count, core::string& out, int lineLength,
                  const char* separator)
{
    out.clear();
    if (count == 0)
        return;

    const std::size_t separatorLength = separator != nullptr ? std::strlen(separator) : 0;
    // Lines are broken only when both a line length and a non-empty separator are given; a line
    // length of 1 to 3 still yields one group per line.
    const bool breakLines = lineLength != 0 && separatorLength != 0;
    const std::size_t groups = (count + 2) / 3;
    std::size_t groupsPerLine = breakLines ? static_cast<std::size_t>(lineLength) / 4 : 0;
    if (breakLines && groupsPerLine == 0)
        groupsPerLine = 1;
    // One separator per line, the last included: 100 bytes make 34 groups, and a line length of 76
    // gives 19 per line, so 2 lines and 136 plus two separator lengths are reserved.
    std::size_t reserved = 4 * groups;
    if (breakLines)
        reserved += separatorLength * ((groups + groupsPerLine - 1) / groupsPerLine);
    out.reserve(reserved);

    std::size_t groupsOnLine = 0;
    for (std::size_t i = 0; i < count; i += 3)
    {
        // The separator is written only when a line is already full, so none precedes the first
        // group.
        if (breakLines && groupsOnLine == groupsPerLine)
        {
            out.append(separator, separatorLength);
            groupsOnLine = 0;
        }
        const std::size_t left = count - i;
        const std::uint32_t b0 = bytes[i];
        // Missing bytes read as 0: one remaining byte yields two characters and "==", two yield
        // three characters and "=".
        const std::uint32_t b1 = left > 1 ? bytes[i + 1] : 0;
        const std::uint32_t b2 = left > 2 ? bytes[i + 2] : 0;
        const std::uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
        char group[4];
        group[0] = kBase64Alphabet[(triple >> 18) & 0x3F];
        group[1] = kBase64Alphabet[(triple >> 12) & 0x3F];
        group[2] = left > 1 ? kBase64Alphabet[(triple >> 6) & 0x3F] : '=';
        group[3] = left > 2 ? kBase64Alphabet[triple & 0x3F] : '=';
        out.append(group, 4);
        ++groupsOnLine;
    }
    if (breakLines)
        out.append(separator, separatorLength);
}
