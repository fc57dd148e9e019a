#pragma once
// The start-up loaders of the project-wide managers into the manager context
// (runtime/baseclasses/ManagerContext.h): they read the global managers file through the
// persistent manager and know the build settings, so they sit above both. Each returns an
// error text, empty on success. Main thread.

#include "runtime/containers/String.h"

// The managers of slots 0, 1, 10, 6, 11 and 18, in that order, from the global managers
// file; build settings written by an engine older than the player reads fail with
// "Incompatible build settings.".
core::string PlayerLoadSettingsAndInput(const core::string& path);
// The remaining project-wide managers of the mask, then the preload list and the whole
// assets file, integrated.
core::string PlayerLoadGlobalManagers(const char* managersPath, const char* assetsPath, unsigned int slotMask);
