/*
 * Implements the comparisons, searches, affix tests, joins, trimming and splitting declared in the
 * header. Every case-insensitive routine compares through Fold; the length-taking EndsWith forms
 * serve the other overloads, and both Split forms share SplitBy, differing only in how a separator
 * byte is recognised.
 */
#include "runtime/utilities/StringUtilities.h"

#include <cstring>

namespace
{
inline unsigned char Fold(char c)
{
    // The cast to unsigned char keeps bytes of 128 and above positive, so they sort after ASCII.
    return static_cast<unsigned char>(ToLower(c));
}
}

int StrCmp(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const unsigned char ca = static_cast<unsigned char>(*a);
        const unsigned char cb = static_cast<unsigned char>(*b);
        // Stops at the first difference or a shared terminator; a shorter text sorts first because
        // its 0 is below any byte, so "ab" against "abc" gives 0 - 'c'.
        if (ca != cb || ca == 0)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

int StrNCmp(const char* a, const char* b, std::size_t n)
{
    // With n of 0 nothing is read and 0 is returned.
    for (; n != 0; --n, ++a, ++b)
    {
        const unsigned char ca = static_cast<unsigned char>(*a);
        const unsigned char cb = static_cast<unsigned char>(*b);
        if (ca != cb || ca == 0)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
    return 0;
}

int StrICmp(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const unsigned char ca = Fold(*a);
        const unsigned char cb = Fold(*b);
        if (ca != cb || ca == 0)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

int StrNICmp(const char* a, const char* b, std::size_t n)
{
    for (; n != 0; --n, ++a, ++b)
    {
        const unsigned char ca = Fold(*a);
        const unsigned char cb = Fold(*b);
        if (ca != cb || ca == 0)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
    return 0;
}

const char* StrStr(const char* text, const char* pattern)
{
    return std::strstr(text, pattern);
}

const char* StrIStr(const char* text, const char* pattern)
{
    if (pattern == nullptr || *pattern == '\0')
        return text;
    const unsigned char first = Fold(*pattern);
    for (; *text != '\0'; ++text)
    {
        if (Fold(*text) != first)
            continue;
        const char* t = text + 1;
        const char* p = pattern + 1;
        while (*p != '\0' && Fold(*t) == Fold(*p))
        {
            ++t;
            ++p;
        }
        if (*p == '\0')
            return text;
        // The text ran out during a partial match, so no later start can hold the whole pattern:
        // for "abAB" and "ABc" the try at position 2 reaches the end and null is returned.
        if (*t == '\0')
            return nullptr;
    }
    return nullptr;
}

bool BeginsWith(const char* text, const char* prefix)
{
    // A shorter text fails at its terminator, which differs from the non-zero prefix byte, so
    // nothing past it is read.
    for (; *prefix != '\0'; ++text, ++prefix)
    {
        if (*text != *prefix)
            return false;
    }
    return true;
}

bool BeginsWithCaseInsensitive(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix)
    {
        if (Fold(*text) != Fold(*prefix))
            return false;
    }
    return true;
}

bool EndsWith(const char* text, std::size_t textLength, const char* suffix, std::size_t suffixLength)
{
    if (suffixLength > textLength)
        return false;
    // memcmp compares zero bytes like any other; a zero-length suffix matches without reading
    // either text.
    return suffixLength == 0 || std::memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

bool EndsWithCaseInsensitive(const char* text, std::size_t textLength, const char* suffix, std::size_t suffixLength)
{
    if (suffixLength > textLength)
        return false;
    // StrNICmp ends at a terminator, so from a zero byte shared by both tails the rest counts as
    // equal; a zero-length suffix gives 0 and matches.
    return StrNICmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

bool EndsWith(const char* text, const char* suffix)
{
    return EndsWith(text, std::strlen(text), suffix, std::strlen(suffix));
}

bool EndsWithCaseInsensitive(const char* text, const char* suffix)
{
    return EndsWithCaseInsensitive(text, std::strlen(text), suffix, std::strlen(suffix));
}

core::string ConcatWithSeparator(const core::string_with_label<kMemTempAllocId>& a, const char* separator,
                                 const core::string_with_label<kMemTempAllocId>& b)
{
    core::string result(a);
    // "a", "/", "" gives "a", and "", "/", "b" gives "b".
    if (!a.empty() && !b.empty())
        result.append(separator);
    result.append(b);
    return result;
}

core::string ConcatWithSeparator(const core::string_with_label<kMemTempAllocId>& a, char separator,
                                 const core::string_with_label<kMemTempAllocId>& b)
{
    const char text[2] = {separator, '\0'};
    return ConcatWithSeparator(a, text, b);
}

core::string Append(const char* a, const char* b)
{
    const std::size_t aLength = std::strlen(a);
    const std::size_t bLength = std::strlen(b);
    core::string result;
    result.reserve(aLength + bLength);
    result.append(a, aLength);
    result.append(b, bLength);
    return result;
}

core::string Append(const core::string& a, const char* b)
{
    const std::size_t bLength = std::strlen(b);
    core::string result;
    result.reserve(a.size() + bLength);
    result.append(a);
    result.append(b, bLength);
    return result;
}

core::string Trim(const core::string& s, const core::string& characters)
{
    const std::size_t first = s.find_first_not_of(characters.view());
    if (first == core::string::npos)
        return core::string();
    // A found first guarantees a last at or after it: "  ab " with " " gives first 2, last 3 and
    // "ab".
    const std::size_t last = s.find_last_not_of(characters.view());
    return s.substr(first, last - first + 1);
}

namespace
{
template <typename IsSeparator>
void SplitBy(const core::string& s, IsSeparator isSeparator, std::vector<core::string>& parts, int maxParts)
{
    const char* text = s.c_str();
    const std::size_t size = s.size();
    const MemLabelId label = s.get_memory_label();
    std::size_t position = 0;
    // maxParts only counts down, so a start of 0 or below never reaches 1 and sets no limit; a
    // start of 1 skips the loop, so a non-empty s is kept whole.
    while (maxParts != 1)
    {
        std::size_t next = position;
        while (next < size && !isSeparator(text[next]))
            ++next;
        if (next == size)
            break;
        // Adjacent separators give empty pieces, which are dropped without counting toward
        // maxParts.
        if (next != position)
        {
            parts.emplace_back(text + position, next - position, label);
            --maxParts;
        }
        position = next + 1;
    }
    // With "a,,b,c", ',' and maxParts 2, "a" is taken, the count reaches 1, and the tail from
    // position 2, ",b,c", becomes the last piece.
    if (position < size)
        parts.emplace_back(text + position, size - position, label);
}
}

void Split(const core::string& s, char separator, std::vector<core::string>& parts, int maxParts)
{
    SplitBy(
        s, [separator](char c) { return c == separator; }, parts, maxParts);
}

void Split(const core::string& s, const char* separators, std::vector<core::string>& parts, int maxParts)
{
    if (separators == nullptr || *separators == '\0')
    {
        if (!s.empty())
            parts.emplace_back(s.c_str(), s.size(), s.get_memory_label());
        return;
    }
    // The zero byte is excluded because strchr would find the separators' own terminator and split
    // at every zero byte in s.
    SplitBy(
        s, [separators](char c) { return c != '\0' && std::strchr(separators, c) != nullptr; }, parts, maxParts);
}
