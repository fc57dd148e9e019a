#pragma once
// Stand-in for the globals of the process entry that the screens, windows and contexts read:
// the graphics back end the shell chose at start-up, the borderless ("popupwindow") window
// flag, the "force-gl-ref" software-renderer flag and whether the start-up dialog runs.
// Replaced when the process entry lands; the callers keep these names.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

extern GfxDeviceRenderer g_Renderer;
extern bool g_PopUpWindow;
extern bool g_ForceGLRef;
extern bool gIsConfiguring;
