/*
 * Keeps the input module's managed callbacks in one function-local table. It also keeps a
 * name-to-function list of internal calls, which is searched linearly.
 */
#include "runtime/mono/InputScriptingStandIn.h"

#include "runtime/containers/DynamicArray.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <cstring>

namespace
{
struct InternalCall
{
    const char* name;
    const void* function;
};

dynamic_array<InternalCall>& GetInternalCalls()
{
    static dynamic_array<InternalCall> s_Calls(kMemMono);
    return s_Calls;
}
} // namespace

InputScriptingClasses& GetInputScriptingClasses()
{
    static InputScriptingClasses s_Classes;
    return s_Classes;
}

void LogManagedInputException(const Scripting::ManagedExceptionStandIn& exception)
{
    ErrorString(Format("%s: %s", exception.GetClassName(), exception.what()));
}

void scripting_add_internal_call(const char* name, const void* function)
{
    // Registering a name again replaces its function in place, so each name appears at most once
    // in the list.
    for (InternalCall& call : GetInternalCalls())
        if (std::strcmp(call.name, name) == 0)
        {
            call.function = function;
            return;
        }
    // The entry stores the caller's name pointer rather than a copy of the text, so that string
    // must outlive the entry.
    GetInternalCalls().push_back(InternalCall{name, function});
}

const void* FindInternalCallStandIn(const char* name)
{
    for (const InternalCall& call : GetInternalCalls())
        if (std::strcmp(call.name, name) == 0)
            return call.function;
    return nullptr;
}
