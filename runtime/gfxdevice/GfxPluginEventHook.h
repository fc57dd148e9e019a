#pragma once
// The native plug-ins' render events as the device forwards them (a script's plug-in
// marker): the plug-in loader (runtime/plugininterface) sets the function when the engine
// starts; main thread. Left null, no plug-in hears the event.

typedef void (*GfxPluginRenderMarkerFunc)(int eventID);

void SetGfxPluginRenderMarker(GfxPluginRenderMarkerFunc function);
GfxPluginRenderMarkerFunc GetGfxPluginRenderMarker();
