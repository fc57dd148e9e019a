#pragma once
// Stand-in for the native plug-in loader: loading the plug-ins marked for preloading once
// the settings managers are loaded (the build settings start it), and sending render events
// to the plug-ins that registered for them (the graphics device's custom markers). No
// plug-in is ever loaded: the stand-in counts its calls, for tests. Replaced when native
// plug-ins land; the callers keep the names.

// Loads every plug-in the build settings list as preloaded.
void PluginsInitializePreloadedPlugins();
int GetPreloadedPluginsInitializationCountStandIn();

// Sends a render event to the native plug-ins that registered for it.
void PluginsRenderMarker(int eventID);
// The last event sent and how many were sent.
int GetLastPluginsRenderMarkerStandIn();
int GetPluginsRenderMarkerCountStandIn();
