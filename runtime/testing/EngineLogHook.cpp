// Feeds the engine's reports into the test log capture through the global log-callback
// list, so tests see exactly what the engine's own log callbacks see.
#include "runtime/testing/LogCapture.h"

#include "runtime/core/callbacks/GlobalCallbacks.h"

namespace plenxtest
{
namespace
{
void Hook(const DebugStringToFileData& data, LogType type, bool)
{
    RecordLog({type, data.message != nullptr ? data.message : "", data.file != nullptr ? data.file : "", data.line,
               data.flags, data.instanceID});
}
} // namespace

void InstallEngineLogHook()
{
    GlobalCallbacks::Get().logMessage.Unregister(Hook);
    GlobalCallbacks::Get().logMessage.Register(Hook);
}
} // namespace plenxtest
