/*
 * Converts between UTF-8, UTF-16 and UTF-32 by checking and decoding one UTF-8 sequence at a time.
 * CheckSequence validates a sequence against the lead-byte table and the second-byte limits, and
 * DecodeSequence turns it into a code point. DecodeUTF8 loops over both, handing each code point
 * to a store function that decides the output unit. UTF-16 to UTF-8 goes the other way through
 * EncodeUTF8, joining surrogate pairs first.
 */
#include "runtime/utilities/UnicodeConversion.h"

#include <cstddef>

namespace
{
// Trailing bytes that follow each lead byte (4 and 5 for the long forms that are never
// legal).
constexpr std::uint8_t kTrailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// What the lead and continuation bytes of a sequence add up to beyond its code point.
constexpr UTF32 kOffsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                       0x03C82080u, 0xFA082080u, 0x82082080u};

// The lead-byte marker, indexed by the sequence's byte count.
constexpr UTF8 kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

constexpr UTF16 kReplacementCharacter = 0xFFFD;

// Checks the sequence at source, of which available bytes remain, without reading past
// them. Sets length to the sequence's byte count.
ConversionResult CheckSequence(const UTF8* source, std::size_t available, std::size_t& length)
{
    // The lead byte is judged before any continuation byte is read, and continuation bytes only as
    // far as available reaches. So "E0 80" is illegal at its second byte, while "E2 82" at the end
    // of the input is exhausted.
    const UTF8 lead = source[0];
    const std::size_t trailing = kTrailingBytesForUTF8[lead];
    length = trailing + 1;
    if (trailing > 3 || (lead >= 0x80 && lead < 0xC2) || lead > 0xF4)
        return kSourceIllegal;
    const std::size_t present = available < length ? available : length;
    for (std::size_t i = 1; i < present; ++i)
    {
        const UTF8 byte = source[i];
        UTF8 low = 0x80;
        UTF8 high = 0xBF;
        if (i == 1)
        {
            switch (lead)
            {
            case 0xE0: low = 0xA0; break; // overlong three-byte forms
            case 0xED: high = 0x9F; break; // encoded surrogates
            case 0xF0: low = 0x90; break; // overlong four-byte forms
            case 0xF4: high = 0x8F; break; // above U+10FFFF
            default: break;
            }
        }
        if (byte < low || byte > high)
            return kSourceIllegal;
    }
    return available < length ? kSourceExhausted : kConversionOK;
}

// Sums the bytes shifted by 6 bits each, then subtracts the markers collected along the way: for
// C3 A9, (0xC3 << 6) + 0xA9 = 0x3169, and subtracting 0x3080 gives U+00E9.
UTF32 DecodeSequence(const UTF8* source, std::size_t length)
{
    UTF32 ch = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        ch <<= 6;
        ch += source[i];
    }
    return ch - kOffsetsFromUTF8[length - 1];
}

template <typename TUnit, typename TStore>
ConversionResult DecodeUTF8(const UTF8** sourceStart, const UTF8* sourceEnd, TUnit** targetStart, TStore store)
{
    // Stops at the first sequence that is not complete and well-formed, leaving the source cursor
    // at its start and returning that sequence's result.
    ConversionResult result = kConversionOK;
    const UTF8* source = *sourceStart;
    TUnit* target = *targetStart;
    while (source < sourceEnd)
    {
        std::size_t length = 0;
        result = CheckSequence(source, static_cast<std::size_t>(sourceEnd - source), length);
        if (result != kConversionOK)
            break;
        *target++ = store(DecodeSequence(source, length));
        source += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Picks the byte count from the code point, fills the continuation bytes from the last backwards
// with 6 bits each, then marks the lead: U+20AC gives AC, then 82, then 0x2 | 0xE0 = E2.
int EncodeUTF8(UTF32 ch, char* out)
{
    int bytes;
    if (ch < 0x80u)
        bytes = 1;
    else if (ch < 0x800u)
        bytes = 2;
    else if (ch < 0x10000u)
        bytes = 3;
    else
        bytes = 4;
    for (int i = bytes - 1; i > 0; --i)
    {
        out[i] = static_cast<char>((ch | 0x80u) & 0xBFu);
        ch >>= 6;
    }
    out[0] = static_cast<char>(ch | kFirstByteMark[bytes]);
    return bytes;
}
} // namespace

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags)
{
    return DecodeUTF8(sourceStart, sourceEnd, targetStart,
                      [](UTF32 ch) { return ch > 0xFFFFu ? kReplacementCharacter : static_cast<UTF16>(ch); });
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags)
{
    return DecodeUTF8(sourceStart, sourceEnd, targetStart, [](UTF32 ch) { return ch; });
}

bool ConvertUTF8toUTF16(const char* utf8, int length, UTF16* out, int& outLength)
{
    const UTF8* source = reinterpret_cast<const UTF8*>(utf8);
    // A negative length converts nothing. The target end allows one unit per source byte, and a
    // cut-off final sequence (kSourceExhausted) still counts as success.
    const UTF8* sourceEnd = source + (length > 0 ? length : 0);
    UTF16* target = out;
    if (ConvertUTF8toUTF16(&source, sourceEnd, &target, target + (sourceEnd - source), kLenientConversion) ==
        kSourceIllegal)
    {
        outLength = 0;
        return false;
    }
    outLength = static_cast<int>(target - out);
    return true;
}

bool ConvertUTF16toUTF8(const UTF16* utf16, int length, char* out, int& outLength)
{
    char* target = out;
    for (int i = 0; i < length; ++i)
    {
        UTF32 ch = utf16[i];
        // A high surrogate joins only a directly following low one: D83D DE00 gives ((0x3D << 10)
        // + 0x200) + 0x10000 = U+1F600 and consumes both units.
        if (ch >= 0xD800u && ch <= 0xDBFFu && i + 1 < length && utf16[i + 1] >= 0xDC00u && utf16[i + 1] <= 0xDFFFu)
        {
            ch = ((ch - 0xD800u) << 10) + (utf16[i + 1] - 0xDC00u) + 0x10000u;
            ++i;
        }
        target += EncodeUTF8(ch, target);
    }
    outLength = static_cast<int>(target - out);
    return true;
}

bool ConvertUTF16toUTF8(const UTF16* utf16, int length, core::string& out)
{
    const int units = length > 0 ? length : 0;
    // Four bytes per unit is the upper bound; the string shrinks to the bytes written afterwards.
    out.resize(static_cast<std::size_t>(units) * 4);
    int written = 0;
    ConvertUTF16toUTF8(utf16, units, out.data(), written);
    out.resize(static_cast<std::size_t>(written));
    return true;
}

bool ConvertUTF8toUTF32(const core::string& utf8, dynamic_array<UTF32>& out)
{
    // A string yields at most one code point per byte, so the array is sized to the byte count
    // before the conversion and shrunk to what was written.
    out.resize_uninitialized(utf8.size(), kExactResize);
    const UTF8* source = reinterpret_cast<const UTF8*>(utf8.data());
    UTF32* target = out.data();
    if (ConvertUTF8toUTF32(&source, source + utf8.size(), &target, target + utf8.size(), kLenientConversion) ==
        kSourceIllegal)
    {
        out.resize_uninitialized(0);
        return false;
    }
    out.resize_uninitialized(static_cast<std::size_t>(target - out.data()));
    return true;
}

bool IsUtf16InAsciiRange(const UTF16* units, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (units[i] >= 0x80u)
            return false;
    }
    return true;
}

bool FastTestAndConvertUtf16ToAscii(char* out, const UTF16* units, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (units[i] >= 0x80u)
            return false;
        out[i] = static_cast<char>(units[i]);
    }
    return true;
}
