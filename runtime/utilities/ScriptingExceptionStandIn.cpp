/*
 * Formats a printf-style message and throws it as a native exception that carries the managed
 * InvalidOperationException class name.
 */
#include "runtime/utilities/ScriptingExceptionStandIn.h"

#include "runtime/utilities/Format.h"

#include <cstdarg>

namespace Scripting
{
void RaiseInvalidOperationException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const core::string message = VFormat(format, arguments);
    va_end(arguments);
    throw ManagedExceptionStandIn("System.InvalidOperationException", std::string(message.c_str()));
}
} // namespace Scripting
