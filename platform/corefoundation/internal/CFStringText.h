#pragma once
// The UTF-8 text of a platform string, for the layer's own records.

#include "runtime/containers/String.h"
#include "platform/corefoundation/CFString.h"

#include <cstring>

// An empty text for a null string or one that cannot be converted.
inline core::string CFStringText(CFStringRef string)
{
    if (string == nullptr)
        return core::string();
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    core::string text;
    text.resize(static_cast<std::size_t>(size));
    if (!CFStringGetCString(string, text.data(), size, kCFStringEncodingUTF8))
        return core::string();
    text.resize(std::strlen(text.c_str()));
    return text;
}
