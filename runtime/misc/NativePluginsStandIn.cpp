#include "runtime/misc/NativePluginsStandIn.h"

namespace
{
int s_Initializations = 0;
}

void PluginsInitializePreloadedPlugins()
{
    ++s_Initializations;
}

int GetPreloadedPluginsInitializationCountStandIn()
{
    return s_Initializations;
}
