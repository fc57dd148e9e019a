/*
 * Each managed-runtime service here only records its own name in the shared call log, so tests can
 * check which of them ran and in what order.
 */
#include "runtime/mono/ManagedRuntimeStandIn.h"

#include "runtime/core/callbacks/StandInCallLog.h"

void InitializeManagedClassManagers()
{
    GetStandInCallLog().Record("InitializeManagedClassManagers");
}

void CleanupManagedClassManagers()
{
    GetStandInCallLog().Record("CleanupManagedClassManagers");
}

void WillDestroyScriptableObject()
{
    GetStandInCallLog().Record("WillDestroyScriptableObject");
}

void UnloadManagedRuntime()
{
    GetStandInCallLog().Record("UnloadManagedRuntime");
}

void CollectManagedHeapFully()
{
    GetStandInCallLog().Record("CollectManagedHeapFully");
}
