#pragma once
// Stand-in for the creation of the Metal back end until it lands: it cannot be created yet,
// so a request for it answers null and device creation falls back as it does for a back end
// that fails to initialise. Device creation reaches it through the factory that
// RegisterGraphicsBackEndsStandIn registers. The name stays. (The OpenGL device's stand-in is
// the OpenGL back end's, runtime/gfxdevice/opengles/OpenGLBackEndStandIn.h.)

#include "runtime/gfxdevice/GfxDeviceTypes.h"

class GfxDevice;

// The Metal device; null (this machine has no Metal device).
GfxDevice* CreateMetalGfxDevice();

// Registers the Metal device's creation as the back end of renderer 16 (the engine start,
// before the device is made).
void RegisterGraphicsBackEndsStandIn();
