/*
 * Builds exception records that a binding hands back through its out parameter. Each factory
 * formats its printf-style arguments into the message and sets its fixed managed class name, so
 * IsSet is true on the result.
 */
#include "runtime/mono/ScriptingExceptionsStandIn.h"

#include "runtime/utilities/Format.h"

#include <cstdarg>

namespace
{
// The class name is a string literal from the macro, kept by pointer. The argument list is
// consumed by VFormat, so a caller must not reuse it without a fresh va_start.
Scripting::CreatedExceptionStandIn Make(const char* className, const char* format, va_list arguments)
{
    Scripting::CreatedExceptionStandIn exception;
    exception.className = className;
    exception.message = VFormat(format, arguments);
    return exception;
}
} // namespace

// Each factory formats its message into an exception of its own managed class.
#define PLENX_EXCEPTION_FACTORY(NAME, CLASS_NAME)                                                                      \
    CreatedExceptionStandIn NAME(const char* format, ...)                                                              \
    {                                                                                                                  \
        va_list arguments;                                                                                             \
        va_start(arguments, format);                                                                                   \
        CreatedExceptionStandIn exception = Make(CLASS_NAME, format, arguments);                                       \
        va_end(arguments);                                                                                             \
        return exception;                                                                                              \
    }

namespace Scripting
{
// Each expansion defines one variadic function that calls va_end before returning the record by
// value.
PLENX_EXCEPTION_FACTORY(CreateInvalidOperationException, "System.InvalidOperationException")
PLENX_EXCEPTION_FACTORY(CreateArgumentException, "System.ArgumentException")
PLENX_EXCEPTION_FACTORY(CreateOutOfRangeException, "System.ArgumentOutOfRangeException")
} // namespace Scripting
