#pragma once
// The back ends above the device as device creation reaches them: one factory per renderer.
// Each back end registers its own (the OpenGL family, Metal) at the engine start, before the
// device is made; main thread. A renderer without a factory cannot be made, as a back end that
// fails to start (the null device needs none: it is the device's own).

#include "runtime/gfxdevice/GfxDeviceTypes.h"

class GfxDevice;

// The back end for the renderer; null when it cannot be made.
typedef GfxDevice* (*GfxBackEndFactory)(GfxDeviceRenderer renderer);

// Null removes the renderer's factory; renderers outside the table are ignored. A back end
// that cannot hand its device between threads (its contexts stay current on the thread that
// made them) registers as not threadable: the engine then drives it directly, never from the
// render thread, whatever the threading mode would be.
void RegisterGfxBackEndFactory(GfxDeviceRenderer renderer, GfxBackEndFactory factory, bool threadable = true);
GfxBackEndFactory GetGfxBackEndFactory(GfxDeviceRenderer renderer);
// True unless the renderer's registered back end said it is not threadable.
bool IsGfxBackEndThreadable(GfxDeviceRenderer renderer);
