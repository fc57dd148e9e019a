#pragma once
// Stand-in for the services of the scripting runtime that the core foundation calls:
// whether the managed runtime is up, and its lookup of compiled script methods by code
// address. Without a managed runtime both say "nothing": not initialised, no lookup.
// Managed strings are stood in for by native blocks of UTF-16 units, made and read with
// the runtime's names; a raised managed exception by a native one. Replaced when the
// scripting runtime lands.

#include "runtime/containers/String.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// Whether the managed runtime has been loaded and initialised.
bool IsMonoInitialized();
// Lets tests stand in for a loaded runtime.
void SetMonoInitializedStandIn(bool initialized);

// Names the managed method whose compiled code contains the address, or returns null;
// always null while no managed runtime is bound.
char* mono_pmip(void* address);
// Lets tests stand in for the runtime's lookup (null removes it).
void SetMonoPmipStandIn(char* (*lookup)(void* address));

// ---- Managed strings ------------------------------------------------------------------

// A managed string: its UTF-16 units as the managed runtime holds them (characters
// above U+FFFF as surrogate pairs).
struct ScriptingStringStandIn;
typedef ScriptingStringStandIn* ScriptingStringPtr;

// A new managed string from zero-terminated UTF-8; null for a null or malformed text.
ScriptingStringPtr scripting_string_new(const char* utf8);
// A new managed string holding these units (for tests: any units, lone surrogates too).
ScriptingStringPtr scripting_string_new_utf16(const std::uint16_t* units, int length);
// The string's UTF-16 units, valid while the string lives.
const std::uint16_t* scripting_string_chars(ScriptingStringPtr string);
// The number of UTF-16 units.
int scripting_string_length(ScriptingStringPtr string);
// The text in UTF-8 as a new string; empty for null.
core::string scripting_cpp_string_for(ScriptingStringPtr string);
// Stands in for the collector: frees a string made above (null does nothing).
void scripting_string_release_stand_in(ScriptingStringPtr string);

// ---- Managed exceptions ---------------------------------------------------------------

namespace Scripting
{
// Without a managed runtime there is no script frame to unwind to: a raise throws a native
// exception that carries the managed exception's class and message, so the native caller
// never resumes, as with a real raise, and tests can catch it.
class ManagedExceptionStandIn : public std::runtime_error
{
public:
    ManagedExceptionStandIn(const char* className, const std::string& message)
        : std::runtime_error(message), m_ClassName(className)
    {
    }
    // The managed exception class, e.g. "System.InvalidOperationException".
    const char* GetClassName() const { return m_ClassName; }

private:
    const char* m_ClassName;
};

// Raises System.InvalidOperationException with the printf-style formatted message; does
// not return.
[[noreturn]] void RaiseInvalidOperationException(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace Scripting

// ---- Managed runtime generation ---------------------------------------------------------

// The managed runtime generation the player runs: 0 the legacy runtime ("Mono" folders),
// 1 the newer one ("MonoBleedingEdge" folders). 0 until the scripting runtime sets it.
struct ScriptingManager
{
    static int GetScriptingRuntimeVersion();
    static void SetScriptingRuntimeVersion(int version);
};
