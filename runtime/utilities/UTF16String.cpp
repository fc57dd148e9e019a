/*
 * Manages a UTF-16 buffer that is either owned, allocated under m_Label, or borrowed. Every path
 * that replaces the text goes through Release, which frees only owned blocks.
 */
#include "runtime/utilities/UTF16String.h"

#include "runtime/allocator/Allocation.h"

#include <cstring>

UTF16String::UTF16String(MemLabelId label) : m_Text(nullptr), m_Length(0), m_Owns(false), m_Label(label)
{
}

UTF16String::UTF16String(const char* utf8, MemLabelId label) : UTF16String(label)
{
    const std::size_t bytes = utf8 != nullptr ? std::strlen(utf8) : 0;
    if (bytes == 0)
        return;
    // Two bytes per input byte is one unit each, which is enough because UTF-8 never yields more
    // UTF-16 units than bytes. On malformed input the block stays owned, with length 0, until
    // Release.
    m_Text = static_cast<UTF16*>(malloc_internal(2 * bytes, 16, m_Label, kAllocateOptionNone, __FILE__, __LINE__));
    m_Owns = true;
    int written = 0;
    ConvertUTF8toUTF16(utf8, static_cast<int>(bytes), m_Text, written);
    m_Length = written;
}

UTF16String::UTF16String(const UTF16String& other) : UTF16String(other, other.m_Label)
{
}

UTF16String::UTF16String(const UTF16String& other, MemLabelId label) : UTF16String(label)
{
    CopyFrom(other);
}

UTF16String::~UTF16String()
{
    Release();
}

UTF16String& UTF16String::operator=(const UTF16String& other)
{
    CopyString(other);
    return *this;
}

void UTF16String::CopyString(const UTF16String& other)
{
    if (&other == this)
        return;
    Release();
    CopyFrom(other);
}

// Expects the empty state, since it does not free what this string held. The copy is owned even
// when the other string borrowed its text.
void UTF16String::CopyFrom(const UTF16String& other)
{
    if (other.m_Length == 0)
        return;
    const std::size_t bytes = 2 * static_cast<std::size_t>(other.m_Length);
    m_Text = static_cast<UTF16*>(malloc_internal(bytes, 16, m_Label, kAllocateOptionNone, __FILE__, __LINE__));
    std::memcpy(m_Text, other.m_Text, bytes);
    m_Length = other.m_Length;
    m_Owns = true;
}

void UTF16String::Release()
{
    if (m_Owns)
        free_alloc_internal(m_Text, m_Label);
    m_Text = nullptr;
    m_Length = 0;
    m_Owns = false;
}

void UTF16String::BorrowText(const UTF16* units, int length)
{
    Release();
    if (units == nullptr || length == 0)
        return;
    m_Text = const_cast<UTF16*>(units);
    m_Length = length;
}
