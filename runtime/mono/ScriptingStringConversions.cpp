#include "runtime/mono/ScriptingStringConversions.h"

#include "runtime/allocator/Allocation.h"

#include <cstring>

namespace
{
// Scratch space up to this size is taken on the stack.
constexpr std::size_t kMaxStackScratch = 1999;
} // namespace

void BorrowString(UTF16String& text, ScriptingStringPtr managed)
{
    if (managed == nullptr)
        text.BorrowText(nullptr, 0);
    else
        text.BorrowText(scripting_string_chars(managed), scripting_string_length(managed));
}

ScriptingStringPtr GetScriptingString(const UTF16String& text)
{
    const int length = text.GetLength();
    if (length == 0)
        return nullptr;
    // Zero-filled, so the converted text is terminated whatever its length (a unit takes
    // at most three bytes, a surrogate pair four).
    const std::size_t bytes = 4 * static_cast<std::size_t>(length) + 1;
    char stackBuffer[kMaxStackScratch];
    char* utf8 = stackBuffer;
    if (bytes <= sizeof(stackBuffer))
        std::memset(stackBuffer, 0, bytes);
    else
        utf8 =
            static_cast<char*>(calloc_internal(bytes, 1, 16, kMemTempAlloc, kAllocateOptionNone, __FILE__, __LINE__));
    int written = 0;
    ConvertUTF16toUTF8(text.GetText(), length, utf8, written);
    ScriptingStringPtr managed = scripting_string_new(utf8);
    if (utf8 != stackBuffer)
        free_alloc_internal(utf8, kMemTempAlloc);
    return managed;
}

PropertyName PropertyNameFromString(ScriptingStringPtr managed)
{
    if (managed == nullptr)
        return PropertyName();
    return PropertyNameFromUTF16(scripting_string_chars(managed), scripting_string_length(managed));
}
