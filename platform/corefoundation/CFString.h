#pragma once
// The platform's string objects (CFStringRef and the calls the engine makes on them). A
// string keeps its text as UTF-8 and understands the ASCII and UTF-8 encodings; it is
// immutable once made, so it may be read from any thread.

#include <cstdint>

typedef long CFIndex;
typedef std::uint32_t CFStringEncoding;
inline constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

struct PlatformString;
typedef const PlatformString* CFStringRef;

// A new platform string holding a copy of a UTF-8 or ASCII text; null for a null text
// or an unknown encoding. Released with CFRelease.
CFStringRef CFStringCreateWithCString(const void* allocator, const char* text, CFStringEncoding encoding);
void CFRelease(CFStringRef string);

// Length in UTF-16 units.
CFIndex CFStringGetLength(CFStringRef string);
// Bytes that a text of length UTF-16 units may need in the encoding, without the zero;
// -1 for an unknown encoding.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Writes the zero-terminated text into buffer; false when it does not fit or cannot be
// represented in the encoding.
bool CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
