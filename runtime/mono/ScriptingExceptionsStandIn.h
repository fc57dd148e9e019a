#pragma once
// Stand-in for the scripting runtime's creation of managed exceptions that a binding hands
// back to its script through an out parameter, instead of raising them itself: the
// exception's managed class and message. Replaced when the scripting runtime lands;
// callers keep these names.

#include "runtime/containers/String.h"

namespace Scripting
{
struct CreatedExceptionStandIn
{
    const char* className = nullptr; // null: no exception
    core::string message;

    bool IsSet() const { return className != nullptr; }
};

CreatedExceptionStandIn CreateInvalidOperationException(const char* format, ...) __attribute__((format(printf, 1, 2)));
CreatedExceptionStandIn CreateArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
CreatedExceptionStandIn CreateOutOfRangeException(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace Scripting

// The out parameter of a binding: stays unset unless the binding fails.
typedef Scripting::CreatedExceptionStandIn ScriptingExceptionOut;
