/*
 * Counts preload requests and keeps the last render marker and a running marker count in
 * file-local integers that the getters report; no plug-in is loaded and no event goes anywhere.
 */
#include "runtime/misc/NativePluginsStandIn.h"

namespace
{
int s_Initializations = 0;
int s_LastRenderMarker = 0;
int s_RenderMarkerCount = 0;
} // namespace

void PluginsInitializePreloadedPlugins()
{
    ++s_Initializations;
}

int GetPreloadedPluginsInitializationCountStandIn()
{
    return s_Initializations;
}

void PluginsRenderMarker(int eventID)
{
    s_LastRenderMarker = eventID;
    ++s_RenderMarkerCount;
}

int GetLastPluginsRenderMarkerStandIn()
{
    return s_LastRenderMarker;
}

int GetPluginsRenderMarkerCountStandIn()
{
    return s_RenderMarkerCount;
}
