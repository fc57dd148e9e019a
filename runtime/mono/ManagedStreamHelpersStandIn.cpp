/*
 * Gives one process-wide helper table and reports no current scripting domain.
 */
#include "runtime/mono/ManagedStreamHelpersStandIn.h"

ManagedStreamHelpersStandIn& GetManagedStreamHelpersStandIn()
{
    static ManagedStreamHelpersStandIn s_Helpers;
    return s_Helpers;
}

ScriptingDomainPtr scripting_domain_get()
{
    return nullptr;
}
