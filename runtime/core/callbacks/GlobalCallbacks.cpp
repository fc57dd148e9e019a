#include "runtime/core/callbacks/GlobalCallbacks.h"

namespace
{
// Constant-initialised: static constructors may log before main.
constinit GlobalCallbacks gGlobalCallback;
} // namespace

// The lists keep their positions: raisers and listeners of other modules agree on them.
static_assert(offsetof(GlobalCallbacks, garbageCollectSharedAssets) == 8 * sizeof(CallbackArray));
static_assert(offsetof(GlobalCallbacks, rendererCullingOutputReady) == 42 * sizeof(CallbackArray));
static_assert(offsetof(GlobalCallbacks, logMessage) == 54 * sizeof(CallbackArray));
static_assert(offsetof(GlobalCallbacks, activeSceneChanged) ==
              offsetof(GlobalCallbacks, logMessage) + sizeof(LogMessageCallbackArray));
static_assert(sizeof(GlobalCallbacks) == 60 * sizeof(CallbackArray) + sizeof(LogMessageCallbackArray),
              "61 lists");

void ReportCallbackRegistrationFailed()
{
    DebugStringToFile("Callback registration failed. Increase kMaxCallback.", 0, "", 172,
                      kLogFlagError | kLogFlagFatal);
}

GlobalCallbacks& GlobalCallbacks::Get()
{
    return gGlobalCallback;
}
