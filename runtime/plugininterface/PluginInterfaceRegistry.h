#pragma once
// The registry of function tables that native plug-ins reach the engine through, keyed by
// 128-bit identifiers, and the graphics table every plug-in may use. The registry is built
// by the ordered start-up before anything registers into it and lives until the ordered
// shut-down. Registration and lookup happen on the main thread (start-up and plug-in
// loading) and take no lock; the event-ID reservation is atomic and may be called from any
// thread.

#include "runtime/plugininterface/IPlenxInterfaces.h"

#include <cstdint>

// The table handed to every plug-in's load entry.
IPlenxInterfaces& GetPlenxInterfaces();

// The renderer kind reported to plug-ins (a GfxDeviceRenderer; the null device, 4, until a
// device reports its initialisation).
std::int32_t GetPluginsRenderer();
void SetPluginsRenderer(std::int32_t renderer);

// Adds count to the process-wide event-ID counter (starting at 9) and returns the new value.
std::int32_t ReserveEventIDRange(std::int32_t count);
