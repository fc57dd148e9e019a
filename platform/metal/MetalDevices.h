#pragma once
// The Metal layer of this machine: there is no Metal here, so the framework does not load,
// the device list is empty and no display has a current Metal device. The shell then falls
// back to OpenGL as it does on a computer without Metal.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

// Whether the Metal framework could be loaded.
bool MTLFrameworkAvailable();
// The names of all Metal devices, in Metal's order.
dynamic_array<core::string> MTLCopyAllDeviceNames();
