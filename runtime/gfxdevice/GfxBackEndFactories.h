#pragma once
// The back ends above the device as device creation reaches them: one factory per renderer.
// Each back end registers its own (the OpenGL family, Metal) at the engine start, before the
// device is made; main thread. A renderer without a factory cannot be made, as a back end that
// fails to start (the null device needs none: it is the device's own).

#include "runtime/gfxdevice/GfxDeviceTypes.h"

class GfxDevice;

// The back end for the renderer; null when it cannot be made.
typedef GfxDevice* (*GfxBackEndFactory)(GfxDeviceRenderer renderer);

// Null removes the renderer's factory; renderers outside the table are ignored.
void RegisterGfxBackEndFactory(GfxDeviceRenderer renderer, GfxBackEndFactory factory);
GfxBackEndFactory GetGfxBackEndFactory(GfxDeviceRenderer renderer);
