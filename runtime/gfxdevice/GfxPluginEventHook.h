#pragma once
// The native plug-ins' render events as the device forwards them (a script's plug-in
// marker): the plug-in loader (runtime/plugininterface) sets the function when the engine
// starts; main thread. Left null, no plug-in hears the event.

typedef void (*GfxPluginRenderMarkerFunc)(int eventID);

void SetGfxPluginRenderMarker(GfxPluginRenderMarkerFunc function);
GfxPluginRenderMarkerFunc GetGfxPluginRenderMarker();

// The native plug-ins' rendering-extension queries as the device asks them: true when any
// plug-in answers the query true. Set by the plug-in loader with the marker; left null, no
// plug-in answers.
typedef bool (*GfxPluginRenderingExtQueryFunc)(int queryType);

void SetGfxPluginRenderingExtQuery(GfxPluginRenderingExtQueryFunc function);
GfxPluginRenderingExtQueryFunc GetGfxPluginRenderingExtQuery();
