#pragma once
// Stand-in for the creation of the OpenGL core and Metal back ends until they land: neither
// can be created yet, so a request for one answers null and device creation falls back as it
// does for a back end that fails to initialise. The names stay.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

class GfxDevice;

// The OpenGL device for renderer 8, 11 or 17; null.
GfxDevice* CreateGLESGfxDevice(GfxDeviceRenderer renderer);
// The Metal device; null (this machine has no Metal device).
GfxDevice* CreateMetalGfxDevice();
