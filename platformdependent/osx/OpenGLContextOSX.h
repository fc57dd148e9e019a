#pragma once
// The shell's OpenGL contexts: one hidden master context that owns every shared GL object,
// and window contexts that share with it, each asking for the 3.2 core profile whatever
// level the back end uses later. Pixel formats are given as the system's attribute lists;
// "force-gl-ref" (g_ForceGLRefDevice) asks every context for the software renderer. Calls made off
// the device's thread while a device exists hold the device's thread ownership. Failures are
// logged with the system's error text and leave no context. Main thread.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/opengles/GraphicsContextGL.h"

#include <cstdint>

typedef dynamic_array<std::int32_t> PixelAttributes;

void GeneratePixelAttributes(int colorBits, int depthBits, int stencilBits, PixelAttributes& attrs,
                             GfxDeviceLevelGL level, bool doubleBuffer, bool displayMask);
void MakeMasterGLContext(GfxDeviceLevelGL level);
// An empty record on failure. Width and height are not used.
GraphicsContextGL MakeNewContextGL(GfxDeviceLevelGL level, int width, int height, int displayMask, bool doubleBuffer,
                                   bool lowColor, DepthBufferFormat depth);
// A new heap record (the caller owns it), or null on failure.
GraphicsContextGL* MakeNewContext(GfxDeviceLevelGL level, int width, int height, int displayMask, bool doubleBuffer,
                                  DepthBufferFormat depth);
void SetSyncToVBL(GraphicsContextGL* context, int interval);
void CleanupMasterContextOSX(GraphicsContextGL* context);
// Makes these contexts and the secondary displays' windows the OpenGL back end's window
// system (runtime/gfxdevice/opengles/GLWindowSystem.h): the shell's start, before the engine
// starts.
void InstallShellGLWindowSystem();

// At quit: the main context and then the master go; with any device but the OpenGL one
// there is no GL to flush or call (the null device made no context).
void CleanupGraphicsContextsGL();
