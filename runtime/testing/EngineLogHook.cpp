// Feeds the engine's reports into the test log capture.
#include "runtime/testing/LogCapture.h"

// Provided by the logging stand-in until logging lands.
typedef void (*StandInLogHook)(const char* message, const char* file, int line, std::uint32_t flags, int instanceID);
void SetStandInLogHook(StandInLogHook hook);

namespace plenxtest
{
namespace
{
LogType TypeFromFlags(std::uint32_t flags)
{
    if (flags & 0x20000)
        return kLogTypeException;
    if (flags & 0x102951)
        return kLogTypeError;
    if (flags & 0x200002)
        return kLogTypeAssert;
    if (flags & 0x1280)
        return kLogTypeWarning;
    return kLogTypeLog;
}

void Hook(const char* message, const char* file, int line, std::uint32_t flags, int instanceID)
{
    RecordLog({TypeFromFlags(flags), message ? message : "", file ? file : "", line, flags, instanceID});
}
} // namespace

void InstallEngineLogHook()
{
    SetStandInLogHook(Hook);
}
} // namespace plenxtest
