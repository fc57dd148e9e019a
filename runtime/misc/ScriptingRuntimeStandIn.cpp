/*
 * Keeps process-wide state for whether the managed runtime counts as initialised and for an
 * optional address-to-method-name lookup; each Set function stores a value and the matching getter
 * returns it unchanged. A managed string is one block allocated under kMemMono: an int length
 * header, then that many UTF-16 units and a zero unit. scripting_string_new counts the units
 * first, allocates, then encodes, and scripting_string_release_stand_in frees the block.
 * RaiseInvalidOperationException formats its message and throws ManagedExceptionStandIn, and the
 * runtime generation is a plain static integer.
 */
#include "runtime/misc/ScriptingRuntimeStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/UnicodeConversion.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <new>

namespace
{
bool s_MonoInitialized = false;
char* (*s_PmipLookup)(void* address) = nullptr;
} // namespace

char* mono_pmip(void* address)
{
    // With no lookup installed the answer is null, so every caller has to handle a null name.
    return s_PmipLookup != nullptr ? s_PmipLookup(address) : nullptr;
}

void SetMonoPmipStandIn(char* (*lookup)(void* address))
{
    s_PmipLookup = lookup;
}

bool IsMonoInitialized()
{
    return s_MonoInitialized;
}

void SetMonoInitializedStandIn(bool initialized)
{
    s_MonoInitialized = initialized;
}

// ---- Managed strings ------------------------------------------------------------------

// The units (and a terminating zero) follow the header in the same block.
struct ScriptingStringStandIn
{
    int length;
    // The units begin right after the header, at this + 1, so they only exist in blocks made by
    // NewString.
    std::uint16_t* Units() { return reinterpret_cast<std::uint16_t*>(this + 1); }
};

namespace
{
ScriptingStringPtr NewString(int length)
{
    // One unit more than length for the terminating zero; a length of 3 needs the header plus 8
    // bytes.
    const std::size_t bytes = sizeof(ScriptingStringStandIn) + sizeof(std::uint16_t) * (length + 1);
    // The header is built in place in the raw block, so the block goes back through PLX_FREE under
    // the same label, never through delete.
    ScriptingStringPtr string = new (PLX_MALLOC(kMemMono, bytes)) ScriptingStringStandIn{length};
    // The zero unit lets the units also be read as a zero-terminated text.
    string->Units()[length] = 0;
    return string;
}
} // namespace

ScriptingStringPtr scripting_string_new(const char* utf8)
{
    if (utf8 == nullptr)
        return nullptr;
    // The managed runtime keeps characters above U+FFFF as surrogate pairs.
    dynamic_array<UTF32> codePoints(kMemTempAlloc);
    // If the conversion fails, nothing is allocated and the caller gets null.
    if (!ConvertUTF8toUTF32(core::string(core::kStringBorrow, utf8, kMemTempAlloc), codePoints))
        return nullptr;
    int length = 0;
    // Sizing comes first: a code point above U+FFFF takes two UTF-16 units.
    for (UTF32 ch : codePoints)
        length += ch > 0xFFFFu ? 2 : 1;
    ScriptingStringPtr string = NewString(length);
    std::uint16_t* out = string->Units();
    for (UTF32 ch : codePoints)
    {
        if (ch > 0xFFFFu)
        {
            // For example, U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD800 +
            // 0x3D = 0xD83D and the low unit 0xDC00 + 0x200 = 0xDE00.
            ch -= 0x10000u;
            *out++ = static_cast<std::uint16_t>(0xD800u + (ch >> 10));
            *out++ = static_cast<std::uint16_t>(0xDC00u + (ch & 0x3FFu));
        }
        else
        {
            *out++ = static_cast<std::uint16_t>(ch);
        }
    }
    return string;
}

ScriptingStringPtr scripting_string_new_utf16(const std::uint16_t* units, int length)
{
    // A negative length makes an empty string and copies nothing.
    ScriptingStringPtr string = NewString(length > 0 ? length : 0);
    if (length > 0)
        std::memcpy(string->Units(), units, sizeof(std::uint16_t) * length);
    return string;
}

const std::uint16_t* scripting_string_chars(ScriptingStringPtr string)
{
    return string->Units();
}

int scripting_string_length(ScriptingStringPtr string)
{
    return string->length;
}

core::string scripting_cpp_string_for(ScriptingStringPtr string)
{
    core::string result;
    if (string != nullptr)
        ConvertUTF16toUTF8(string->Units(), string->length, result);
    return result;
}

void scripting_string_release_stand_in(ScriptingStringPtr string)
{
    if (string != nullptr)
        PLX_FREE(kMemMono, string);
}

namespace Scripting
{
void RaiseInvalidOperationException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The message is formatted before va_end, so the argument list is closed before the throw
    // unwinds the stack.
    const core::string message = VFormat(format, arguments);
    va_end(arguments);
    // The class name is a string literal, so the pointer the exception keeps stays valid for the
    // life of the program.
    throw ManagedExceptionStandIn("System.InvalidOperationException", std::string(message.c_str()));
}
} // namespace Scripting

namespace
{
int s_ScriptingRuntimeVersion = 0;
}

int ScriptingManager::GetScriptingRuntimeVersion()
{
    return s_ScriptingRuntimeVersion;
}

void ScriptingManager::SetScriptingRuntimeVersion(int version)
{
    s_ScriptingRuntimeVersion = version;
}
