/*
 * Recognizes a URL by a leading run of ASCII letters followed by "://"; the string overload
 * forwards its characters.
 */
#include "runtime/utilities/URL.h"

namespace
{
inline bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
}

bool IsURL(const char* text)
{
    const char* p = text;
    while (IsAsciiLetter(*p))
        ++p;
    return p != text && p[0] == ':' && p[1] == '/' && p[2] == '/';
}

bool IsURL(const core::string& text)
{
    return IsURL(text.c_str());
}
