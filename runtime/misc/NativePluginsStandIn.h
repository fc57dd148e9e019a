#pragma once
// Stand-in for the native plug-in loader that the build settings start: loading the
// plug-ins marked for preloading once the settings managers are loaded. The stand-in
// loads nothing and counts its calls, for tests. Replaced when native plug-ins land; the
// callers keep the name.

// Loads every plug-in the build settings list as preloaded.
void PluginsInitializePreloadedPlugins();
int GetPreloadedPluginsInitializationCountStandIn();
