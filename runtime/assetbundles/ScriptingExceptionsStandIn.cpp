/*
 * Builds exception records for scripting out parameters from a managed exception class name and a
 * printf-style message.
 */
#include "runtime/assetbundles/ScriptingExceptionsStandIn.h"

#include "runtime/utilities/Format.h"

#include <cstdarg>

namespace
{
// Formats with the caller's va_list, which each public function starts before this call and ends
// after it.
Scripting::CreatedExceptionStandIn Make(const char* className, const char* format, va_list arguments)
{
    Scripting::CreatedExceptionStandIn exception;
    exception.className = className;
    exception.message = VFormat(format, arguments);
    return exception;
}
} // namespace

namespace Scripting
{
// The three creators differ only in the class name they record: invalid operation, argument, or
// argument out of range.
CreatedExceptionStandIn CreateInvalidOperationException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    CreatedExceptionStandIn exception = Make("System.InvalidOperationException", format, arguments);
    va_end(arguments);
    return exception;
}

CreatedExceptionStandIn CreateArgumentException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    CreatedExceptionStandIn exception = Make("System.ArgumentException", format, arguments);
    va_end(arguments);
    return exception;
}

CreatedExceptionStandIn CreateOutOfRangeException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    CreatedExceptionStandIn exception = Make("System.ArgumentOutOfRangeException", format, arguments);
    va_end(arguments);
    return exception;
}
} // namespace Scripting
