#pragma once
// Stand-in for the scripting runtime's raising of managed exceptions, until the scripting
// runtime lands (it then belongs with the other scripting stand-ins). Without a managed
// runtime there is no script frame to unwind to: the raise throws a native exception that
// carries the managed exception's class and message, so the native caller never resumes,
// as with a real raise, and tests can catch it.

#include <stdexcept>
#include <string>

namespace Scripting
{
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
