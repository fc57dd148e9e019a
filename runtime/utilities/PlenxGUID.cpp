/*
 * Makes, converts and orders 128-bit identifiers held as four 32-bit words. A new value starts as
 * 16 random bytes from getrandom, or from the kernel's random UUID text when that call fails. It
 * then gets the version-4 and variant bits and is packed four bytes per word, lowest byte first.
 * The text form writes each word's eight hexadecimal digits lowest nibble first, StringToGUID
 * reads it back, and the other text and comparison helpers are built on that one conversion.
 */
#include "runtime/utilities/PlenxGUID.h"

#include "runtime/utilities/Format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

namespace
{
const char kHexDigits[] = "0123456789abcdef";

// Gives the value 0 to 15 of one hexadecimal digit in either case, or -1 for anything else;
// callers use -1 to skip or reject the character.
int HexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Sixteen bytes of a new random (version 4) UUID, in the UUID's byte order.
void CreateUUIDBytes(std::uint8_t bytes[16])
{
    std::size_t got = 0;
    // The loop is needed because getrandom may return fewer bytes than asked, or fail with EINTR;
    // any other error leaves got below 16.
    while (got < 16)
    {
        ssize_t n = getrandom(bytes + got, 16 - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
    if (got < 16)
    {
        // Kernels without getrandom still publish random UUIDs as text.
        char text[40] = {};
        std::FILE* f = std::fopen("/proc/sys/kernel/random/uuid", "r");
        if (f != nullptr)
        {
            if (std::fgets(text, sizeof(text), f) == nullptr)
                text[0] = 0;
            std::fclose(f);
        }
        // Packs the hex digits two per byte, high nibble first, and skips the hyphens; with no
        // file or no text nothing is overwritten.
        int out = 0;
        for (const char* p = text; *p != 0 && out < 32; ++p)
        {
            int d = HexDigitValue(static_cast<unsigned char>(*p));
            if (d < 0)
                continue;
            if ((out & 1) == 0)
                bytes[out / 2] = static_cast<std::uint8_t>(d << 4);
            else
                bytes[out / 2] |= static_cast<std::uint8_t>(d);
            ++out;
        }
    }
    // Sets the high nibble of byte 6 to 4 (version 4) and the top two bits of byte 8 to binary 10
    // (variant), whichever source filled the bytes.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
}
}

void PlenxGUID::Init()
{
    std::uint8_t bytes[16] = {};
    CreateUUIDBytes(bytes);
    // Packs lowest byte first: bytes 01 02 03 04 become data[0] = 0x04030201.
    for (int i = 0; i < 4; ++i)
    {
        data[i] = static_cast<std::uint32_t>(bytes[4 * i]) | static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                  static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
    }
}

PlenxGUID GenerateGUID()
{
    PlenxGUID guid;
    guid.Init();
    return guid;
}

void GUIDToString(const PlenxGUID& guid, char* out)
{
    for (int i = 0; i < 4; ++i)
    {
        for (int k = 0; k < 8; ++k)
            out[8 * i + k] = kHexDigits[(guid.data[i] >> (4 * k)) & 0xF];
    }
}

PlenxGUID StringToGUID(const char* text, std::size_t length)
{
    if (length != kGUIDStringLength)
        return PlenxGUID();
    PlenxGUID guid;
    for (int i = 0; i < 4; ++i)
    {
        std::uint32_t word = 0;
        for (int k = 0; k < 8; ++k)
        {
            int d = HexDigitValue(static_cast<unsigned char>(text[8 * i + k]));
            if (d < 0)
                return PlenxGUID();
            word |= static_cast<std::uint32_t>(d) << (4 * k);
        }
        guid.data[i] = word;
    }
    return guid;
}

// This order differs from operator<: 0x10 in data[0] writes as "01000000" and 0x01 as "10000000",
// so 0x10 sorts first here but last by operator<.
bool CompareGUIDStringLess(const PlenxGUID& a, const PlenxGUID& b)
{
    char textA[kGUIDStringLength];
    char textB[kGUIDStringLength];
    GUIDToString(a, textA);
    GUIDToString(b, textB);
    return std::memcmp(textA, textB, kGUIDStringLength) < 0;
}

core::string GUIDToString(const PlenxGUID& guid)
{
    char text[kGUIDStringLength + 1];
    GUIDToString(guid, text);
    text[kGUIDStringLength] = 0;
    return core::string(text, kGUIDStringLength);
}

core::string GUIDToStringWithHyphens(const PlenxGUID& guid)
{
    char text[kGUIDStringLength + 1];
    GUIDToString(guid, text);
    text[kGUIDStringLength] = 0;
    core::string a(text, 8), b(text + 8, 4), c(text + 12, 4), d(text + 16, 4), e(text + 20, 12);
    return Format("%s-%s-%s-%s-%s", a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str());
}

PlenxGUID StringToGUID(const core::string& text)
{
    return StringToGUID(text.data(), text.size());
}
