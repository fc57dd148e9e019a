/*
 * Keeps a platform string as a heap copy of its bytes with two counts: the byte length for copying
 * out and the UTF-16 length for size queries. Creation counts the UTF-16 units once; the
 * maximum-size call turns that length into a byte bound, and CFStringGetCString copies the bytes
 * and their zero into a buffer that the caller sizes from that bound.
 */
#include "platform/corefoundation/CFString.h"

#include "runtime/allocator/Allocation.h"

#include <cstring>
#include <new>

struct PlatformString
{
    char* text;
    // Bytes of text without the terminating zero.
    std::size_t bytes;
    CFIndex length;
};

CFStringRef CFStringCreateWithCString(const void*, const char* text, CFStringEncoding encoding)
{
    if (text == nullptr || (encoding != kCFStringEncodingASCII && encoding != kCFStringEncodingUTF8))
        return nullptr;
    const std::size_t bytes = std::strlen(text);
    CFIndex length = 0;
    for (std::size_t i = 0; i < bytes; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Continuation bytes (10xxxxxx) add nothing, and a lead byte of 0xF0 or more starts a
        // four-byte sequence, which is a surrogate pair in UTF-16; U+00E9 then U+1F600 take 2 + 4
        // bytes and count 1 + 2 = 3 units.
        if ((c & 0xC0) != 0x80)
            length += c >= 0xF0 ? 2 : 1;
    }
    PlatformString* string = PLX_NEW(PlatformString, kMemString);
    string->text = static_cast<char*>(PLX_MALLOC(kMemString, bytes + 1));
    std::memcpy(string->text, text, bytes + 1);
    string->bytes = bytes;
    string->length = length;
    return string;
}

void CFRelease(CFStringRef string)
{
    if (string == nullptr)
        return;
    PlatformString* owned = const_cast<PlatformString*>(string);
    PLX_FREE(kMemString, owned->text);
    plx_delete(owned, kMemString);
}

CFIndex CFStringGetLength(CFStringRef string)
{
    return string != nullptr ? string->length : 0;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    if (encoding == kCFStringEncodingASCII)
        return length;
    if (encoding == kCFStringEncodingUTF8)
        return length * 3;
    return -1;
}

bool CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    if (string == nullptr || buffer == nullptr || bufferSize <= 0)
        return false;
    if (encoding == kCFStringEncodingASCII)
    {
        for (std::size_t i = 0; i < string->bytes; ++i)
        {
            // Creation does not check the text, so an ASCII copy refuses any byte of 0x80 or more
            // here.
            if (static_cast<unsigned char>(string->text[i]) >= 0x80)
                return false;
        }
    }
    else if (encoding != kCFStringEncodingUTF8)
    {
        return false;
    }
    // The buffer must hold the zero too: 5 bytes of text need a size of at least 6.
    if (string->bytes + 1 > static_cast<std::size_t>(bufferSize))
        return false;
    std::memcpy(buffer, string->text, string->bytes + 1);
    return true;
}
