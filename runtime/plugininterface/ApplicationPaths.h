#pragma once
// Where the player finds the managed runtime and the native plug-ins inside its bundle.
// Any thread.

#include "runtime/containers/String.h"

// The managed runtime's library and its folder for the runtime generation the boot
// configuration chose ("scripting-runtime-version" "latest": the latest, else the legacy
// one); the pair "mono-codegen"="qordex" loads the ahead-of-time compiled user assembly
// library instead.
void GetMonoPaths(core::string& libraryPath, core::string& runtimeFolder);
// A plain file passes through; a bundle folder gives the existing executable its
// "Contents/Info.plist" names as "CFBundleExecutable" (an absolute path, a path relative
// to the bundle that starts with "Contents/MacOS/", or a path inside "Contents/MacOS");
// anything else gives the empty path.
core::string BundlePathToExecutablePath(const core::string& path);
// The executable of the plug-in bundle "<name>.bundle" in the application's
// "Contents/Plugins", or the name itself when there is none.
core::string FindPluginExecutable(const core::string& name);
