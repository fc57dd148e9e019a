#pragma once
// Conversions between the engine's UTF-8, the UTF-16 of managed strings, the GUI and text
// rendering, and UTF-32 code points.
//
// The decoders follow the published reference conversions of Unicode, Inc. with the
// engine's two changes: UTF-16 output is limited to the Basic Multilingual Plane (every
// character above U+FFFF becomes U+FFFD, no surrogate pairs are produced), and no target
// space is checked: callers size targets from the source (one unit per UTF-8 byte, four
// UTF-8 bytes per UTF-16 unit), which always suffices, so no bounds test is made per
// character. Every sequence is checked before it is decoded, in both modes: a lead byte
// from 0x80 to 0xC1 or above 0xF4, a continuation byte outside 0x80 to 0xBF, or a second
// byte that would make an overlong form, an encoded surrogate or a value above U+10FFFF
// is malformed. Malformed input is reported, never repaired. Nothing here keeps state.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

#include <cstdint>

typedef std::uint8_t UTF8;
typedef std::uint16_t UTF16;
typedef std::uint32_t UTF32;

enum ConversionFlags : int
{
    kStrictConversion = 0,
    kLenientConversion = 1,
};

enum ConversionResult : int
{
    kConversionOK = 0,
    kSourceExhausted = 1, // the source ends inside a multi-byte sequence
    kTargetExhausted = 2,
    kSourceIllegal = 3, // malformed source
};

// Core forms: convert [*sourceStart, sourceEnd) and advance both cursors past what was
// converted; on a malformed or cut-off sequence the source cursor stays at its start.
// The target end is not consulted (see above).
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags);

// Converts length bytes into out (room for length units). Malformed input: outLength 0
// and false. Otherwise outLength is the units written (a sequence cut off at the end is
// dropped) and true.
bool ConvertUTF8toUTF16(const char* utf8, int length, UTF16* out, int& outLength);

// UTF-16 to UTF-8: a high surrogate followed by a low one is one character; every other
// unit, an unpaired surrogate included, is a character of its own. out must hold
// 4 * length bytes; outLength is the bytes written. Always true.
bool ConvertUTF16toUTF8(const UTF16* utf16, int length, char* out, int& outLength);
// The same into a string, which ends up holding exactly the converted text.
bool ConvertUTF16toUTF8(const UTF16* utf16, int length, core::string& out);

// Code points of a UTF-8 string. Malformed input: an empty array and false.
bool ConvertUTF8toUTF32(const core::string& utf8, dynamic_array<UTF32>& out);

// Whether every unit is below 128 (true for no units).
bool IsUtf16InAsciiRange(const UTF16* units, int count);
// Writes each unit as one byte while units are below 128. False at the first unit of 128
// or more (out then holds the bytes before it); true when all count units were written.
bool FastTestAndConvertUtf16ToAscii(char* out, const UTF16* units, int count);
