#include "runtime/utilities/UTF16String.h"

#include "runtime/allocator/Allocation.h"

#include <cstring>

namespace
{
// Scratch space up to this size is taken on the stack.
constexpr std::size_t kMaxStackScratch = 1999;
} // namespace

UTF16String::UTF16String(MemLabelId label) : m_Text(nullptr), m_Length(0), m_Owns(false), m_Label(label)
{
}

UTF16String::UTF16String(const char* utf8, MemLabelId label) : UTF16String(label)
{
    const std::size_t bytes = utf8 != nullptr ? std::strlen(utf8) : 0;
    if (bytes == 0)
        return;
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

void UTF16String::BorrowString(ScriptingStringPtr managed)
{
    Release();
    if (managed == nullptr || scripting_string_length(managed) == 0)
        return;
    m_Text = const_cast<UTF16*>(scripting_string_chars(managed));
    m_Length = scripting_string_length(managed);
}

ScriptingStringPtr UTF16String::GetScriptingString() const
{
    if (m_Length == 0)
        return nullptr;
    // Zero-filled, so the converted text is terminated whatever its length (a unit takes
    // at most three bytes, a surrogate pair four).
    const std::size_t bytes = 4 * static_cast<std::size_t>(m_Length) + 1;
    char stackBuffer[kMaxStackScratch];
    char* utf8 = stackBuffer;
    if (bytes <= sizeof(stackBuffer))
        std::memset(stackBuffer, 0, bytes);
    else
        utf8 = static_cast<char*>(calloc_internal(bytes, 1, 16, kMemTempAlloc, kAllocateOptionNone, __FILE__, __LINE__));
    int written = 0;
    ConvertUTF16toUTF8(m_Text, m_Length, utf8, written);
    ScriptingStringPtr managed = scripting_string_new(utf8);
    if (utf8 != stackBuffer)
        free_alloc_internal(utf8, kMemTempAlloc);
    return managed;
}
