#pragma once
// Stand-in for the services of the player lifecycle that the core foundation calls:
// runtime start and shut-down and the player settings manager. Replaced when the player
// lifecycle lands; its callers keep these names.

#include "runtime/logging/LogAssert.h"

#include <cstdint>

// ---- Runtime start and shut-down ----------------------------------------------------

// Starts the runtime on the main thread: records the main thread, builds the memory
// manager's allocators, starts the virtual file system and runs the ordered start-up
// callbacks. Does nothing while the
// runtime is started.
void RuntimeInitialize();
// Runs the ordered shut-down callbacks, stops the virtual file system (the current
// directory becomes empty), runs the memory manager's final maintenance, releases
// the log handlers and destroys the memory manager. Does nothing unless started.
void RuntimeCleanup();
bool IsRuntimeInitialized();

// ---- Player settings ----------------------------------------------------------------

class PlayerSettings
{
public:
    // The stored active colour space: 0 gamma, 1 linear.
    std::int32_t GetColorSpace() const { return m_ActiveColorSpace; }

    std::int32_t m_ActiveColorSpace = 0;
    bool usePlayerLog = true;
    // Input start-up: the new input system's native back end, and the legacy one.
    bool enableNativePlatformBackendsForNewInputSystem = false;
    bool disableOldInputManagerSupport = false;
    // Stack-trace mode per log type 0 to 5.
    StackTraceLogType m_StackTraceTypes[kLogTypeNumLevels] = {
        kStackTraceLogScriptOnly, kStackTraceLogScriptOnly, kStackTraceLogScriptOnly,
        kStackTraceLogNone,       kStackTraceLogScriptOnly, kStackTraceLogScriptOnly};
};

// The player settings manager, or null while it is not loaded.
PlayerSettings* GetPlayerSettingsPtr();
// Only called once the settings are loaded.
PlayerSettings& GetPlayerSettings();
// Stands in for loading the settings into their manager slot: makes them current and
// applies their six stack-trace modes to logging. Null unloads them (the caller keeps
// ownership either way).
void SetPlayerSettingsStandIn(PlayerSettings* settings);
