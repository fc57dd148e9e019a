#include "runtime/misc/EngineServicesStandIn.h"

EngineServicesStandIn& GetEngineServicesStandIn()
{
    static EngineServicesStandIn s_Services;
    return s_Services;
}
