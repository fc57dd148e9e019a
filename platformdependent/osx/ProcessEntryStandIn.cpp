/*
 * Defines the start-up globals: OpenGL Core renderer, every flag off.
 */
#include "platformdependent/osx/ProcessEntryStandIn.h"

GfxDeviceRenderer g_Renderer = kGfxRendererOpenGLCore;
bool g_PopUpWindow = false;
bool g_ForceGLRef = false;
bool gIsConfiguring = false;
